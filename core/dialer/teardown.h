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
//
// Only this user's connections are touched: with fast user switching every
// session runs a copy of the client, and they all dial the same entry.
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
  // The port and the sleep belong to the caller and may go once this returns:
  // from here on no tear-down calls them (one not yet started does nothing,
  // a running one stops at its next poll), and this waits until none is
  // still inside a call.
  ~RasTeardown();
  RasTeardown(const RasTeardown&) = delete;
  RasTeardown& operator=(const RasTeardown&) = delete;

  // Hangs up `handle` and waits until the connection is gone, on a thread of
  // its own: returns at once. A handle of 0 (no connection) and a handle
  // already being torn down are left alone.
  void HangUp(std::uint32_t handle);
  // Hangs up, as above, every connection of this user's that RAS lists for
  // `entry` (OwnConnections): one that an earlier run of the client left up
  // (it crashed, or was ended from outside) or one whose tear-down ran out of
  // time. Returns how many it found. The entry is remembered for the Waiter.
  std::size_t HangUpEntry(const AnsiBytes& entry);
  // True while a tear-down is under way.
  bool Pending() const;
  // Waits until no tear-down is under way, at most `limit_ms` of real time;
  // true when none is left.
  bool WaitForAll(std::uint32_t limit_ms) const;
  // The wait of a new dial, as a function that outlives this object (it runs
  // on a worker, which may still be running as the process ends): waits as
  // WaitForAll, then lists the entry HangUpEntry last named again and hangs
  // up once more, and waits for, each connection of this user's still there.
  // True when none is left. A dial that finds one all the same is refused
  // (StartDial) rather than made over a port RAS still holds.
  std::function<bool(std::uint32_t limit_ms)> Waiter() const;
  // For the end of the process: waits as WaitForAll, then hangs up once more
  // each connection whose tear-down ran out of time (or is still running) and
  // that RAS still knows, and waits for it; true when nothing was left over.
  // No tear-down starts afterwards.
  bool Finish(std::uint32_t limit_ms);

  // The step itself, on the calling thread: true when the connection was gone
  // within `limit_ms` (counted in polls, so that a fake sleep counts too).
  static bool HangUpAndWait(RasPort& ras, SleepPort& sleep, std::uint32_t handle,
                            std::uint32_t limit_ms = kLimitMs);

  // The handles of the connections RAS lists for `entry` that are this
  // user's: those the system says are (Vista on), and, where it cannot say
  // (XP, Server 2003, 2000), those listed while no other session runs a copy
  // of the client. Another user's connection is left alone.
  static std::vector<std::uint32_t> OwnConnections(RasPort& ras, const AnsiBytes& entry);

 private:
  // Shared with the tear-downs' threads and the dial's wait, which may
  // outlive this object; they call the port only while it is open.
  struct Shared {
    Shared(RasPort& ras, SleepPort& sleep) : ras(ras), sleep(sleep) {}
    RasPort& ras;
    SleepPort& sleep;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::uint32_t> running;  // the handles being torn down
    std::vector<std::uint32_t> overdue;  // tear-downs that ran out of time
    AnsiBytes entry;                     // the entry HangUpEntry last named
    int inside = 0;                      // threads that may be calling the port
    bool closed = false;

    bool WaitForAll(std::uint32_t limit_ms) const;
    // Counts the caller as inside unless the port is closed.
    bool Enter();
    void Leave();
    bool Closed() const;
    // One tear-down: hang-up, then polls until gone, or closed, or the limit.
    bool TearDown(std::uint32_t handle);
    // The dial's second look (Waiter).
    bool CheckEntryAgain();
  };

  void Close();

  StartThreadFunction start_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace landu
