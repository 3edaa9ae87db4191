// The Remote Access Service over rasapi32's A routines.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dialer/ras_ports.h"

namespace landu::win32 {

// Records arrive from the core built byte for byte (dial_records.h) and are
// passed on with exactly their own size; the records this adapter fills itself
// (RASPPPIPA, RAS_STATS) get the sizes of the oldest systems the client serves.
// rasapi32.dll comes from the system directory (LoadSystemLibrary) on the
// first call; where it or one of its nine routines is missing, the routines
// that answer a code answer ERROR_DLL_NOT_FOUND, Statistics nullopt, the
// projected address is empty, the connection list is empty and the others do
// nothing.
//
// Each instance marks this session as running the client (SessionMarkerName),
// so that a copy in another session (fast user switching) can tell, where
// the system does not say whose a connection is.
class Win32Ras final : public RasPort {
 public:
  Win32Ras();
  ~Win32Ras() override;
  Win32Ras(const Win32Ras&) = delete;
  Win32Ras& operator=(const Win32Ras&) = delete;

  // The global name that marks `session` as running a copy of the client.
  static std::wstring SessionMarkerName(std::uint32_t session);

  std::uint32_t SetEntryProperties(const AnsiBytes& entry, const std::string& record) override;
  std::uint32_t SetCredentials(const AnsiBytes& entry, const std::string& record) override;
  // RasDialA's notification routine has no context argument, so the notifier
  // is registered process-wide for the dials that follow, and each dial gets
  // an entry point of its own that tells its notifications from the others'.
  // Dial holds the notifier's lock from before RasDialA until it has stored
  // the new handle in `conn_handle`: a notification that arrives meanwhile on
  // the service's thread waits for the lock, and so finds ConnHandle naming
  // this dial.
  std::uint32_t Dial(const std::string& params, std::uint32_t dial, DialNotifier& notifier,
                     std::atomic<std::uint32_t>& conn_handle) override;
  void StopNotifications() override;
  void HangUp(std::uint32_t handle) override;
  std::optional<RasStatistics> Statistics(std::uint32_t handle) override;
  RasConnectStatus ConnectStatus(std::uint32_t handle) override;
  std::vector<RasConnection> Connections() override;
  // True while a marker of another session than this one exists.
  bool ClientInOtherSession() override;
  std::string ProjectedAddress(std::uint32_t conn_handle) override;
  void DeleteEntry(const AnsiBytes& name) override;

 private:
  // One RasEnumConnectionsA in the `record_size` form; `wrong_size` is set
  // when the system does not know that form (ERROR_INVALID_SIZE).
  std::vector<RasConnection> ConnectionsOfSize(std::uint32_t record_size, bool* wrong_size);

  std::atomic<std::uint32_t> known_size_{720};  // the RASCONNA form to try first
  std::uint32_t session_ = 0;
  void* session_marker_ = nullptr;  // HANDLE
};

}  // namespace landu::win32
