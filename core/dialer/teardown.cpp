#include "dialer/teardown.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/log.h"
#include "platform/threads.h"

namespace landu {

RasTeardown::RasTeardown(RasPort& ras, SleepPort& sleep, StartThreadFunction start)
    : ras_(ras), sleep_(sleep), start_(std::move(start)) {}

bool RasTeardown::HangUpAndWait(RasPort& ras, SleepPort& sleep, std::uint32_t handle,
                                std::uint32_t limit_ms) {
  ras.HangUp(handle);
  for (std::uint32_t waited = 0;; waited += kPollMs) {
    const RasConnectStatus status = ras.ConnectStatus(handle);
    if (status.result == kRasInvalidHandle) {
      Log("ras: connection ", handle, " hung up, gone after ", waited, " ms");
      return true;
    }
    if (status.result != 0) {
      // RAS cannot say more about it (the service stopped, the library is
      // missing): waiting longer would learn nothing.
      Log("ras: connection ", handle, " hung up, its state unknown (error ", status.result, ")");
      return true;
    }
    if (waited >= limit_ms) {
      Log("ras: connection ", handle, " still there ", limit_ms, " ms after its hang-up (state ",
          status.state, ")");
      return false;
    }
    sleep.Sleep(kPollMs);
  }
}

void RasTeardown::HangUp(std::uint32_t handle) {
  if (handle == 0) return;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    std::vector<std::uint32_t>& running = shared_->running;
    if (std::find(running.begin(), running.end(), handle) != running.end()) return;
    running.push_back(handle);
  }
  auto work = [shared = shared_, &ras = ras_, &sleep = sleep_, handle] {
    HangUpAndWait(ras, sleep, handle);
    std::lock_guard<std::mutex> lock(shared->mutex);
    std::vector<std::uint32_t>& running = shared->running;
    running.erase(std::find(running.begin(), running.end(), handle));
    shared->changed.notify_all();
  };
  if (start_) {
    StartDetached(start_, std::move(work));
  } else {
    work();
  }
}

std::size_t RasTeardown::HangUpEntry(const AnsiBytes& entry) {
  std::size_t found = 0;
  for (const RasConnection& connection : ras_.Connections()) {
    if (connection.entry != entry) continue;
    Log("ras: connection ", connection.handle, " of the entry is still up: hang-up");
    HangUp(connection.handle);
    ++found;
  }
  return found;
}

bool RasTeardown::Pending() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return !shared_->running.empty();
}

bool RasTeardown::Shared::WaitForAll(std::uint32_t limit_ms) const {
  std::unique_lock<std::mutex> lock(mutex);
  return changed.wait_for(lock, std::chrono::milliseconds(limit_ms),
                          [this] { return running.empty(); });
}

bool RasTeardown::WaitForAll(std::uint32_t limit_ms) const {
  return shared_->WaitForAll(limit_ms);
}

std::function<bool(std::uint32_t)> RasTeardown::Waiter() const {
  return [shared = shared_](std::uint32_t limit_ms) { return shared->WaitForAll(limit_ms); };
}

}  // namespace landu
