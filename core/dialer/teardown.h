// Ending a connection the way the Remote Access Service asks: RasHangUpA,
// then RasGetConnectStatusA on the old handle until it answers
// ERROR_INVALID_HANDLE. Until then the connection's state machine is still
// closing its port: a process that ends at once, or a dial of the same entry
// made at once, can leave the port in a bad state ("Disconnecting",
// learn.microsoft.com/windows/win32/rras/disconnecting, and the remarks of
// RasHangUp). Every handle the client holds is torn down this way, also after
// a failed dial or a drop, and always off the window thread and outside the
// dial's notifier, where a hang-up takes effect only once the notifier has
// returned.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "dialer/ras_ports.h"
#include "platform/ports.h"

namespace landu {

class RasTeardown {
 public:
  // How often the old handle is asked, and for how long at most.
  static constexpr std::uint32_t kPollMs = 50;
  static constexpr std::uint32_t kLimitMs = 3000;

  // `start` gives each tear-down a thread of its own; left empty, a tear-down
  // runs on the thread that asks for it (the tests' choice).
  RasTeardown(RasPort& ras, SleepPort& sleep, StartThreadFunction start = {});
  RasTeardown(const RasTeardown&) = delete;
  RasTeardown& operator=(const RasTeardown&) = delete;

  // Hangs up `handle` and waits until the connection is gone, on a thread of
  // its own: returns at once. A handle of 0 (no connection) and a handle
  // already being torn down are left alone.
  void HangUp(std::uint32_t handle);
  // Hangs up, as above, every connection RAS lists for `entry`: one that an
  // earlier run of the client left up (it crashed, or was ended from outside)
  // or one whose tear-down ran out of time. Returns how many it found.
  std::size_t HangUpEntry(const AnsiBytes& entry);
  // True while a tear-down is under way.
  bool Pending() const;
  // Waits until no tear-down is under way, at most `limit_ms` of real time;
  // true when none is left. For a dial that must not start over a connection
  // still closing, and for the end of the process.
  bool WaitForAll(std::uint32_t limit_ms) const;
  // The same wait as a function that outlives this object: for work on a
  // worker, which may still be running as the process ends.
  std::function<bool(std::uint32_t limit_ms)> Waiter() const;

  // The step itself, on the calling thread: true when the connection was gone
  // within `limit_ms` (counted in polls, so that a fake sleep counts too).
  static bool HangUpAndWait(RasPort& ras, SleepPort& sleep, std::uint32_t handle,
                            std::uint32_t limit_ms = kLimitMs);

 private:
  // Shared with the tear-downs' threads, which may outlive a wait that gave up.
  struct Shared {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::uint32_t> running;  // the handles being torn down
    bool WaitForAll(std::uint32_t limit_ms) const;
  };

  RasPort& ras_;
  SleepPort& sleep_;
  StartThreadFunction start_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace landu
