// A Remote Access Service that records every call, for the dialer's tests and
// for presenters that dial. Safe to call from several threads (the notifier
// calls it from the service's thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "state/client_state.h"
#include "dialer/ras_ports.h"

namespace landu::testing {

class FakeRasPort final : public RasPort {
 public:
  struct Call {
    std::string routine;  // "SetEntryProperties", "SetCredentials", "Dial", "HangUp", ...
    AnsiBytes name;       // the entry name, where the routine takes one
    std::string record;   // the record bytes, where the routine takes one
    std::uint32_t handle = 0;
    // The dial values at the moment of the call, when a state is watched.
    std::optional<DialProgress::Values> dial;
  };

  // Scripted results.
  std::uint32_t entry_result = 0;
  std::uint32_t credentials_result = 0;
  std::uint32_t dial_result = 0;
  std::uint32_t dial_handle = 0x5A5A0001;
  // Notifications (state, error) that the service sends while Dial is still
  // running, from a thread of its own, as RAS may: Dial returns only after
  // the notifier has taken them all. Dial stores the handle before them, as
  // the port promises.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> notify_during_dial;
  std::string projected_address;
  std::optional<RasStatistics> statistics;
  // RasGetConnectStatusA: a live handle answers `live_status`; a hung-up one
  // answers RASCS_Disconnected for `linger_polls` more queries, then
  // ERROR_INVALID_HANDLE, as the service does while it closes the port.
  RasConnectStatus live_status{0, kRasConnectedState, 0};
  int linger_polls = 0;
  // What RasEnumConnectionsA lists; a connection leaves the list once its
  // hang-up has gone through (ConnectStatus then answers ERROR_INVALID_HANDLE),
  // except one of `stuck`, whose port the service never lets go.
  std::vector<RasConnection> connections;
  std::vector<std::uint32_t> stuck;
  // What ClientInOtherSession answers.
  bool client_in_other_session = false;

  // Makes every recorded call carry a snapshot of this state's dial values.
  void Watch(const ClientState& state) { watched_ = &state; }

  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<std::string> routines() const {
    std::vector<std::string> names;
    for (const Call& call : calls()) names.push_back(call.routine);
    return names;
  }
  DialNotifier* last_notifier() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return notifier_;
  }
  // The number the last Dial was given.
  std::uint32_t last_dial() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dial_;
  }
  // A notification of the last dial, as the service sends it.
  void NotifyLastDial(std::uint32_t state, std::uint32_t error) {
    last_notifier()->OnDialEvent(last_dial(), state, error);
  }
  bool notifications_stopped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
  }
  // Lets a test put its own events (a sleep, say) into the same sequence.
  void Note(const std::string& routine) { Record({routine, {}, {}, 0, {}}); }

  std::uint32_t SetEntryProperties(const AnsiBytes& entry, const std::string& record) override {
    Record({"SetEntryProperties", entry, record, 0, {}});
    return entry_result;
  }
  std::uint32_t SetCredentials(const AnsiBytes& entry, const std::string& record) override {
    Record({"SetCredentials", entry, record, 0, {}});
    return credentials_result;
  }
  std::uint32_t Dial(const std::string& params, std::uint32_t dial, DialNotifier& notifier,
                     std::atomic<std::uint32_t>& conn_handle) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      notifier_ = &notifier;
      dial_ = dial;
    }
    Record({"Dial", {}, params, 0, {}});
    conn_handle = dial_handle;
    if (!notify_during_dial.empty()) {
      std::thread service([this, dial, &notifier] {
        for (const auto& [state, error] : notify_during_dial) notifier.OnDialEvent(dial, state, error);
      });
      service.join();
    }
    return dial_result;
  }
  void StopNotifications() override {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  void HangUp(std::uint32_t handle) override {
    Record({"HangUp", {}, {}, handle, {}});
    std::lock_guard<std::mutex> lock(mutex_);
    if (hung_up_.count(handle) == 0) hung_up_[handle] = linger_polls;
  }
  RasConnectStatus ConnectStatus(std::uint32_t handle) override {
    Record({"ConnectStatus", {}, {}, handle, {}});
    std::lock_guard<std::mutex> lock(mutex_);
    const auto hung_up = hung_up_.find(handle);
    if (hung_up == hung_up_.end()) return live_status;
    if (IsStuck(handle)) return {0, kRasDisconnectedState, 0};
    if (hung_up->second <= 0) return {kRasInvalidHandle, 0, 0};
    --hung_up->second;
    return {0, kRasDisconnectedState, 0};
  }
  std::vector<RasConnection> Connections() override {
    Record({"Connections", {}, {}, 0, {}});
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<RasConnection> listed;
    for (const RasConnection& connection : connections) {
      const auto hung_up = hung_up_.find(connection.handle);
      const bool gone =
          hung_up != hung_up_.end() && hung_up->second <= 0 && !IsStuck(connection.handle);
      if (!gone) listed.push_back(connection);
    }
    return listed;
  }
  bool ClientInOtherSession() override {
    Record({"ClientInOtherSession", {}, {}, 0, {}});
    return client_in_other_session;
  }
  std::optional<RasStatistics> Statistics(std::uint32_t handle) override {
    Record({"Statistics", {}, {}, handle, {}});
    return statistics;
  }
  std::string ProjectedAddress(std::uint32_t conn_handle) override {
    Record({"ProjectedAddress", {}, {}, conn_handle, {}});
    return projected_address;
  }
  void DeleteEntry(const AnsiBytes& name) override { Record({"DeleteEntry", name, {}, 0, {}}); }

 private:
  bool IsStuck(std::uint32_t handle) const {
    for (std::uint32_t s : stuck) {
      if (s == handle) return true;
    }
    return false;
  }
  void Record(Call call) {
    if (watched_ != nullptr) call.dial = watched_->dial.Snapshot();
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  DialNotifier* notifier_ = nullptr;
  std::uint32_t dial_ = 0;
  bool stopped_ = false;
  std::map<std::uint32_t, int> hung_up_;  // handle -> polls it still answers
  const ClientState* watched_ = nullptr;
};

}  // namespace landu::testing
