#include "platform/threads.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace landu {
namespace {

void RunDroppingExceptions(const std::function<void(std::size_t)>& task, std::size_t i) noexcept {
  try {
    task(i);
  } catch (...) {
  }
}

void RunOnJoinedThreads(std::size_t count, const std::function<void(std::size_t)>& task) {
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    try {
      threads.emplace_back([&task, i] { RunDroppingExceptions(task, i); });
    } catch (const std::system_error&) {
      RunDroppingExceptions(task, i);  // no thread to spare: run it here
    }
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

void RunTogether(std::size_t count, const std::function<void(std::size_t)>& task,
                 const StartThreadFunction& start) {
  if (!start) {
    RunOnJoinedThreads(count, task);
    return;
  }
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
      RunDroppingExceptions(task, i);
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

void StartDetached(const StartThreadFunction& start, std::function<void()> work) {
  auto guarded = [work = std::move(work)]() noexcept {
    try {
      work();
    } catch (...) {
    }
  };
  if (start) {
    try {
      start(guarded);
    } catch (...) {
      guarded();  // `start` failed before running it: run it here
    }
    return;
  }
  try {
    std::thread(guarded).detach();
  } catch (const std::system_error&) {
    guarded();  // no thread to spare
  }
}

}  // namespace landu
