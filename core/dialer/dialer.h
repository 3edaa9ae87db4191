// DialFunction: the phonebook entry "loxa", the start of a dial, and the
// notifier that turns the Remote Access Service's reports into the login
// window's progress line (DialStatusText, ProgressSeconds, Dialing,
// ConnectedSignal).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "state/client_state.h"
#include "platform/ports.h"
#include "dialer/ras_ports.h"
#include "dialer/teardown.h"

namespace landu {

// dwVpnStrategy values the callers pass to WriteDialEntry.
inline constexpr std::int16_t kVpnPptpOnly = 1;   // VS_PptpOnly: the completion step's neutral entry
inline constexpr std::int16_t kVpnPptpFirst = 2;  // VS_PptpFirst: 模式一
inline constexpr std::int16_t kVpnL2tpFirst = 4;  // VS_L2tpFirst: 模式二

// WriteDialEntry: writes the phonebook entry (RasSetEntryPropertiesA) and, if
// that succeeded, its stored credentials (RasSetCredentialsA). True only when
// both calls returned 0. Texts are UTF-8 and reach RAS in the ANSI code page.
bool WriteDialEntry(RasPort& ras, const AnsiCodec& codec, std::int32_t os_version_code,
                    const std::string& device_type, const std::string& entry,
                    const std::string& user, const std::string& password,
                    const std::string& phone_number, std::int16_t strategy);

// StartDial: RasDialA with the dial parameters of `entry`, `user` and
// `password`; `notifier` receives the progress from the service's thread.
// `conn_handle` is ConnHandle itself: it holds the new connection's handle
// before the first notification runs, so a failure reported while RasDialA is
// still running hangs up this dial, not the one before it. Returns RasDialA's
// own value: non-zero means the dial was refused at once and no notification
// will follow (see DialNotify::ApplyDialError). `dial` is the dial's number
// (DialNotify::BeginDial), which its notifications carry. While RAS still
// lists a connection of this user's on the entry (RasTeardown::OwnConnections)
// nothing is dialed: the result is ERROR_PORT_NOT_AVAILABLE (633) and
// `conn_handle` is 0.
std::uint32_t StartDial(RasPort& ras, const AnsiCodec& codec, DialNotifier& notifier,
                        std::uint32_t dial, const std::string& entry, const std::string& user,
                        const std::string& password, std::atomic<std::uint32_t>& conn_handle);

// The progress text of a connection state, or nullopt for a state the dialer
// does not report.
std::optional<std::string> DialStateText(std::uint32_t state);

// The explanation shown for a RAS error code (a default text with the code
// appended for codes without their own).
std::string DialErrorText(std::uint32_t error);

// The notification routine handed to RasDialA. One object serves every dial
// of the process; it touches the rest of the client only through the client
// state (the four dial values, each change made as a whole, and ConnHandle).
//
// Only the current dial's notifications count: the one BeginDial numbered
// last. A late report of a dial the user cancelled, arriving once the next
// dial has started, must not delete that dial's entry, hang up its handle or
// overwrite its progress. The check and the changes a notification makes
// happen under one lock, which BeginDial takes too, so no dial can start
// between the check and the changes.
class DialNotify final : public DialNotifier {
 public:
  DialNotify(ClientState& state, RasPort& ras, RasTeardown& teardown);

  // Makes a new dial the current one and returns its number, for StartDial.
  // Call it on the window thread before anything of the new dial is written
  // (the entry, Dialing), so that a stale failure cannot undo those.
  std::uint32_t BeginDial();
  // The current dial was cancelled: from now on its reports change nothing (a
  // Connected that arrives after the cancel must not hand the connection
  // over). No dial is current until the next BeginDial.
  void RetireDial();
  // The number of the current dial (0 before the first).
  std::uint32_t CurrentDial();

  // Called on the Remote Access Service's thread for each state change and
  // on failure (error != 0). A notification of another dial than the current
  // one changes nothing and calls nothing.
  void OnDialEvent(std::uint32_t dial, std::uint32_t state, std::uint32_t error) override;

  // For a dial that RasDialA refused at once (StartDial returned `error`, not
  // 0): runs the same error path as a notified failure, so that Dialing goes
  // back to 0 and the user sees why. Call it on the window thread once
  // StartDial has returned (ConnHandle then holds what RasDialA gave). It does
  // returns at once: the hang-up and the wait for the connection to go run
  // on a thread of their own, as for a notified failure.
  void ApplyDialError(std::uint32_t error);

 private:
  void ApplyState(std::uint32_t state);
  void FailDial(std::uint32_t error);

  ClientState& state_;
  RasPort& ras_;
  RasTeardown& teardown_;
  std::mutex dial_mutex_;
  std::uint32_t current_dial_ = 0;  // guarded by dial_mutex_
};

}  // namespace landu
