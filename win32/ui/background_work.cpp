#include "ui/background_work.h"

#include "adapters/threads.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace landu::ui {

namespace {

// Posted to the hidden window when a piece of work has finished.
constexpr UINT kWorkFinished = WM_APP + 1;
// The hidden window's timer for the end of a pause.
constexpr UINT_PTR kPauseTimer = 1;

}  // namespace

// What the window thread and the workers share. The workers hold it by a
// shared pointer, so it outlives the object when work is still running as
// the client ends.
struct Win32BackgroundWork::Shared {
  struct Pending {
    std::uint64_t id = 0;
    Owner owner = nullptr;
    bool finished = false;
    std::function<void()> done;
  };

  std::mutex mutex;
  std::condition_variable idle;
  HWND window = nullptr;  // null once the results are no longer wanted
  int running = 0;
  std::uint64_t next_id = 0;
  std::deque<Pending> pending;  // in the order of the posts, of all owners

  // Called by a worker when its work is over (thrown or not).
  void Finish(std::uint64_t id) {
    const std::lock_guard<std::mutex> lock(mutex);
    for (Pending& p : pending) {
      if (p.id == id) {
        p.finished = true;
        break;
      }
    }
    if (window) PostMessageW(window, kWorkFinished, 0, 0);
    --running;
    idle.notify_all();
  }

  // The first `done` whose work has finished and which no unfinished work
  // posted earlier by the same owner holds back.
  std::function<void()> TakeNextDone(bool* found) {
    const std::lock_guard<std::mutex> lock(mutex);
    std::vector<Owner> waiting;  // owners with unfinished work ahead
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      const bool held = std::find(waiting.begin(), waiting.end(), it->owner) != waiting.end();
      if (!it->finished) {
        if (!held) waiting.push_back(it->owner);
        continue;
      }
      if (held) continue;
      std::function<void()> done = std::move(it->done);
      pending.erase(it);
      *found = true;
      return done;
    }
    *found = false;
    return nullptr;
  }
};

Win32BackgroundWork::Win32BackgroundWork(HINSTANCE instance) : shared_(std::make_shared<Shared>()) {
  if (Create({kClassName, instance, 0}, L"", 0, 0, 0, 0, HWND_MESSAGE)) shared_->window = hwnd();
}

Win32BackgroundWork::~Win32BackgroundWork() {
  std::deque<Shared::Pending> dropped;
  {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->window = nullptr;
    dropped.swap(shared_->pending);
    shared_->idle.wait_for(lock, kShutdownWait, [this] { return shared_->running == 0; });
  }
  dropped.clear();  // outside the lock: a `done`'s captures may do anything as they go
  Destroy();
}

void Win32BackgroundWork::Post(Owner owner, std::function<void()> work, std::function<void()> done) {
  std::uint64_t id = 0;
  {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    id = shared_->next_id++;
    shared_->pending.push_back({id, owner, false, std::move(done)});
    ++shared_->running;
  }
  auto run = [shared = shared_, id, work = std::move(work)]() mutable {
    try {
      if (work) work();
    } catch (...) {
      // Dropped, as the port promises; `done` still runs.
    }
    work = nullptr;  // its captures go on the thread that used them
    shared->Finish(id);
  };
  if (!win32::StartThread(std::move(run))) {
    // No thread could be had: the work ran here, as everything once did, and
    // its `done` still comes from the message loop.
  }
}

// Runs every `done` whose turn has come. Each is taken off the queue before
// it runs, so that a `done` that opens a modal window lets the ones after it
// run from that window's loop.
void Win32BackgroundWork::RunFinished() {
  for (;;) {
    if (const DWORD wait = pause_ ? pause_() : 0; wait > 0) {
      SetTimer(kPauseTimer, wait, true);
      return;
    }
    bool found = false;
    std::function<void()> done = shared_->TakeNextDone(&found);
    if (!found) return;
    try {
      if (done) done();
    } catch (...) {
      // Dropped; the next result still runs.
    }
  }
}

void Win32BackgroundWork::Resume() {
  if (IsOpen()) PostMessageW(hwnd(), kWorkFinished, 0, 0);
}

LRESULT Win32BackgroundWork::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kWorkFinished) {
    RunFinished();
    return 0;
  }
  if (message == WM_TIMER && wparam == kPauseTimer) {
    SetTimer(kPauseTimer, 0, false);
    RunFinished();
    return 0;
  }
  return Default(message, wparam, lparam);
}

}  // namespace landu::ui
