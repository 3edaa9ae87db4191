#include "platform/threads.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace landu {
namespace {

void RunDroppingExceptions(const std::function<void()>& work) noexcept {
  try {
    if (work) work();
  } catch (...) {
  }
}

}  // namespace

void StartStdThread(std::function<void()> work) {
  auto owned = std::make_shared<std::function<void()>>(std::move(work));
  try {
    std::thread([owned] { RunDroppingExceptions(*owned); }).detach();
  } catch (const std::system_error&) {
    RunDroppingExceptions(*owned);  // no thread to spare: run it here
  }
}

void RunTogether(std::size_t count, const std::function<void(std::size_t)>& task,
                 const StartThreadFunction& start) {
  // Shared with the threads, which may still hold it for a moment after the
  // last one has counted itself out.
  struct Latch {
    std::mutex mutex;
    std::condition_variable all_done;
    std::size_t running = 0;
  };
  auto latch = std::make_shared<Latch>();
  latch->running = count;
  for (std::size_t i = 0; i < count; ++i) {
    // `task` outlives every call: this function returns only after the last.
    auto one = [latch, &task, i] {
      try {
        task(i);
      } catch (...) {
      }
      std::lock_guard<std::mutex> lock(latch->mutex);
      if (--latch->running == 0) latch->all_done.notify_all();
    };
    try {
      start(one);
    } catch (...) {
      one();  // `start` failed before running it: run it here
    }
  }
  std::unique_lock<std::mutex> lock(latch->mutex);
  latch->all_done.wait(lock, [&latch] { return latch->running == 0; });
}

}  // namespace landu
