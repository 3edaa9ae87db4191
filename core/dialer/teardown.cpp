#include "dialer/teardown.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/log.h"
#include "platform/threads.h"

namespace landu {
namespace {

bool Contains(const std::vector<std::uint32_t>& handles, std::uint32_t handle) {
  return std::find(handles.begin(), handles.end(), handle) != handles.end();
}

void Remove(std::vector<std::uint32_t>& handles, std::uint32_t handle) {
  handles.erase(std::remove(handles.begin(), handles.end(), handle), handles.end());
}

// The hang-up and the polls; `stop` (when given) ends the polls early, as if
// the limit had come.
bool HangUpAndPoll(RasPort& ras, SleepPort& sleep, std::uint32_t handle, std::uint32_t limit_ms,
                   const std::function<bool()>& stop) {
  ras.HangUp(handle);
  for (std::uint32_t waited = 0;; waited += RasTeardown::kPollMs) {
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
    if (waited >= limit_ms || (stop && stop())) {
      Log("ras: connection ", handle, " still there ", waited, " ms after its hang-up (state ",
          status.state, ")");
      return false;
    }
    sleep.Sleep(RasTeardown::kPollMs);
  }
}

}  // namespace

RasTeardown::RasTeardown(RasPort& ras, SleepPort& sleep, StartThreadFunction start)
    : start_(std::move(start)), shared_(std::make_shared<Shared>(ras, sleep)) {}

RasTeardown::~RasTeardown() { Close(); }

void RasTeardown::Close() {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  shared_->closed = true;
  shared_->changed.notify_all();
  // Each stops at its next poll, at most one call and one pause away.
  shared_->changed.wait(lock, [this] { return shared_->inside == 0; });
}

bool RasTeardown::HangUpAndWait(RasPort& ras, SleepPort& sleep, std::uint32_t handle,
                                std::uint32_t limit_ms) {
  return HangUpAndPoll(ras, sleep, handle, limit_ms, {});
}

std::vector<std::uint32_t> RasTeardown::OwnConnections(RasPort& ras, const AnsiBytes& entry) {
  std::vector<std::uint32_t> own;
  int asked = -1;  // ClientInOtherSession's answer, asked at most once
  for (const RasConnection& connection : ras.Connections()) {
    if (connection.entry != entry) continue;
    bool ours = connection.owner == RasOwner::kThisUser;
    if (connection.owner == RasOwner::kUnknown) {
      if (asked < 0) asked = ras.ClientInOtherSession() ? 1 : 0;
      ours = asked == 0;
    }
    if (ours) {
      own.push_back(connection.handle);
    } else {
      Log("ras: connection ", connection.handle, " of the entry is ",
          connection.owner == RasOwner::kOtherUser ? "another user's"
                                                   : "of unknown owner while another session "
                                                     "runs the client",
          ": left alone");
    }
  }
  return own;
}

bool RasTeardown::Shared::Enter() {
  std::lock_guard<std::mutex> lock(mutex);
  if (closed) return false;
  ++inside;
  return true;
}

void RasTeardown::Shared::Leave() {
  std::lock_guard<std::mutex> lock(mutex);
  --inside;
  changed.notify_all();
}

bool RasTeardown::Shared::Closed() const {
  std::lock_guard<std::mutex> lock(mutex);
  return closed;
}

bool RasTeardown::Shared::TearDown(std::uint32_t handle) {
  const bool gone = HangUpAndPoll(ras, sleep, handle, kLimitMs, [this] { return Closed(); });
  std::lock_guard<std::mutex> lock(mutex);
  Remove(running, handle);
  if (gone) {
    Remove(overdue, handle);
  } else if (!Contains(overdue, handle)) {
    overdue.push_back(handle);
  }
  changed.notify_all();
  return gone;
}

void RasTeardown::HangUp(std::uint32_t handle) {
  if (handle == 0) return;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->closed || Contains(shared_->running, handle)) return;
    shared_->running.push_back(handle);
  }
  auto work = [shared = shared_, handle] {
    if (!shared->Enter()) {
      // Started after the end: the port may be gone; nothing is called.
      std::lock_guard<std::mutex> lock(shared->mutex);
      Remove(shared->running, handle);
      shared->changed.notify_all();
      return;
    }
    shared->TearDown(handle);
    shared->Leave();
  };
  if (start_) {
    StartDetached(start_, std::move(work));
  } else {
    work();
  }
}

std::size_t RasTeardown::HangUpEntry(const AnsiBytes& entry) {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->entry = entry;
  }
  const std::vector<std::uint32_t> own = OwnConnections(shared_->ras, entry);
  for (const std::uint32_t handle : own) {
    Log("ras: connection ", handle, " of the entry is still up: hang-up");
    HangUp(handle);
  }
  return own.size();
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

// The first look at the entry came before the wait: a tear-down that ran out
// of time, or a connection that came up meanwhile, is still listed. Each gets
// one more hang-up here, on the dial's worker, and no third.
bool RasTeardown::Shared::CheckEntryAgain() {
  AnsiBytes name;
  {
    std::lock_guard<std::mutex> lock(mutex);
    name = entry;
  }
  if (name.empty()) return true;
  std::vector<std::uint32_t> again;
  for (const std::uint32_t handle : OwnConnections(ras, name)) {
    std::lock_guard<std::mutex> lock(mutex);
    if (Contains(running, handle)) continue;  // still in its first tear-down
    running.push_back(handle);
    again.push_back(handle);
  }
  for (const std::uint32_t handle : again) {
    Log("ras: connection ", handle, " of the entry still listed after the wait: hang-up once more");
    TearDown(handle);
  }
  return OwnConnections(ras, name).empty();
}

std::function<bool(std::uint32_t)> RasTeardown::Waiter() const {
  return [shared = shared_](std::uint32_t limit_ms) {
    shared->WaitForAll(limit_ms);
    if (!shared->Enter()) return false;
    const bool free = shared->CheckEntryAgain();
    shared->Leave();
    return free;
  };
}

bool RasTeardown::Finish(std::uint32_t limit_ms) {
  const bool all_ended = WaitForAll(limit_ms);
  std::vector<std::uint32_t> left;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    left = shared_->overdue;
    for (const std::uint32_t handle : shared_->running) {
      if (!Contains(left, handle)) left.push_back(handle);
    }
  }
  // The tear-downs still running stop here; what they left gets its second
  // hang-up on this thread, while the port is still there.
  Close();
  if (!all_ended) Log("end: a connection was still closing after ", limit_ms, " ms");
  bool clean = true;
  for (const std::uint32_t handle : left) {
    const RasConnectStatus status = shared_->ras.ConnectStatus(handle);
    if (status.result != 0) continue;  // gone meanwhile, or RAS cannot say
    Log("end: connection ", handle, " still closing: hang-up once more");
    clean = HangUpAndWait(shared_->ras, shared_->sleep, handle) && clean;
  }
  return clean;
}

}  // namespace landu
