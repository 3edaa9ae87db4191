// The Remote Access Service as the dialer sees it. The records are built byte
// for byte in the core (dial_records.h) and handed through unchanged; the
// adapter over rasapi32 passes them to the A routines as they are.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "routes/route_ports.h"
#include "state/link_stats.h"

namespace landu {

// Receives RasDialA's notifications (the three-argument form: message, state,
// error), each with the number of the dial that caused it: the number that
// dial's RasPort::Dial was given. Called on the Remote Access Service's own
// thread.
class DialNotifier {
 public:
  virtual ~DialNotifier() = default;
  virtual void OnDialEvent(std::uint32_t dial, std::uint32_t state, std::uint32_t error) = 0;
};

// What RasGetConnectStatusA answers for a connection handle.
struct RasConnectStatus {
  std::uint32_t result = 0;  // the routine's own value: 0, or ERROR_INVALID_HANDLE (6) once RAS
                             // has let the connection go
  std::uint32_t state = 0;   // rasconnstate, when result is 0
  std::uint32_t error = 0;   // dwError, when result is 0
};

inline constexpr std::uint32_t kRasInvalidHandle = 6;          // ERROR_INVALID_HANDLE
inline constexpr std::uint32_t kRasConnectedState = 8192;      // RASCS_Connected
inline constexpr std::uint32_t kRasDisconnectedState = 8193;   // RASCS_Disconnected

// Whose a listed connection is, as far as the system says. From Vista on
// RASCONN's dwFlags carry RASCF_OwnerKnown and RASCF_OwnerMatch; XP, Server
// 2003 and 2000 say nothing of the owner.
enum class RasOwner {
  kUnknown,    // the system does not say (or RASCF_OwnerKnown is not set)
  kThisUser,   // RASCF_OwnerKnown and RASCF_OwnerMatch
  kOtherUser,  // RASCF_OwnerKnown without RASCF_OwnerMatch
};

// One connection RasEnumConnectionsA lists.
struct RasConnection {
  std::uint32_t handle = 0;  // hrasconn
  AnsiBytes entry;           // szEntryName
  RasOwner owner = RasOwner::kUnknown;
};

inline constexpr std::uint32_t kRasPortNotAvailable = 633;  // ERROR_PORT_NOT_AVAILABLE

class RasPort : public RasTunnelPort {
 public:
  // RasSetEntryPropertiesA(NULL, entry, record, record.size(), NULL, 0).
  virtual std::uint32_t SetEntryProperties(const AnsiBytes& entry, const std::string& record) = 0;
  // RasSetCredentialsA(NULL, entry, record, FALSE).
  virtual std::uint32_t SetCredentials(const AnsiBytes& entry, const std::string& record) = 0;
  // RasDialA(NULL, NULL, params, 0, notifier, &handle). Returns RasDialA's
  // value. The new connection's handle goes into `conn_handle` (ConnHandle)
  // before any notification of this dial reaches `notifier`: the service may
  // report a failure before RasDialA has returned, and the notifier then hangs
  // up whatever ConnHandle holds. Notifications come from the service's thread,
  // each with `dial`, also when they arrive after later dials have started.
  virtual std::uint32_t Dial(const std::string& params, std::uint32_t dial,
                             DialNotifier& notifier, std::atomic<std::uint32_t>& conn_handle) = 0;
  // No notification reaches any notifier after this returns, and none is
  // still running in one: for the end of the process, before the notifier
  // and the state it writes go away.
  virtual void StopNotifications() = 0;
  // RasHangUpA(handle); the result is ignored by every caller.
  virtual void HangUp(std::uint32_t handle) = 0;
  // RasGetConnectionStatistics with RAS_STATS (dwSize 60); nullopt unless it
  // returns 0.
  virtual std::optional<RasStatistics> Statistics(std::uint32_t handle) = 0;
  // RasGetConnectStatusA with RASCONNSTATUSA (dwSize 288). After RasHangUpA the
  // handle answers for a while yet; ERROR_INVALID_HANDLE says the connection
  // is gone and its port free.
  virtual RasConnectStatus ConnectStatus(std::uint32_t handle) = 0;
  // RasEnumConnectionsA with the largest RASCONNA record the system knows
  // (720 bytes from Vista on, 704 on XP and Server 2003, 692 on 2000): every
  // connection the service holds, whoever dialed it, each with its owner as
  // far as the system says. Empty when the call fails.
  virtual std::vector<RasConnection> Connections() = 0;
  // True when a copy of the client runs in another session (another user's,
  // with fast user switching): the connections whose owner the system does
  // not say may then be that user's.
  virtual bool ClientInOtherSession() = 0;
};

}  // namespace landu
