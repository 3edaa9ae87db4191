#include "platform/threads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace landu {
namespace {

using ::testing::Each;
using ::testing::Eq;

// What a starter did, for the test to check and to clean up after.
struct Spawned {
  std::atomic<int> starts{0};
  std::mutex mutex;
  std::vector<std::thread> threads;

  ~Spawned() {
    for (std::thread& thread : threads) thread.join();
  }
};

// How the threads are had: each way must still run every task once and
// return only after the last has finished.
struct Starter {
  std::string name;
  std::function<StartThreadFunction(Spawned& spawned)> make;  // null: no starter
};

void PrintTo(const Starter& starter, std::ostream* os) { *os << starter.name; }

class RunTogetherTest : public ::testing::TestWithParam<Starter> {};

TEST_P(RunTogetherTest, RunsEveryTaskOnceAndReturnsAfterTheLast) {
  Spawned spawned;
  const StartThreadFunction start = GetParam().make ? GetParam().make(spawned) : nullptr;
  std::vector<int> runs(40, 0);
  std::atomic<int> finished{0};
  RunTogether(
      runs.size(),
      [&](std::size_t i) {
        ++runs[i];
        if (i % 7 == 3) throw std::runtime_error("a probe that throws");
        ++finished;
      },
      start);
  // Read before the threads are joined: RunTogether itself waited for them.
  EXPECT_THAT(runs, Each(Eq(1)));
  EXPECT_EQ(finished.load(), 40 - 6);  // 3, 10, 17, 24, 31, 38 threw
  EXPECT_EQ(spawned.starts.load(), start ? 40 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Starters, RunTogetherTest,
    ::testing::Values(
        // The core's own: std::threads, joined.
        Starter{"NoStarter", nullptr},
        // Threads of the platform's making, which RunTogether cannot join.
        Starter{"PlatformThreads",
                [](Spawned& spawned) -> StartThreadFunction {
                  return [&spawned](std::function<void()> work) {
                    ++spawned.starts;
                    std::lock_guard<std::mutex> lock(spawned.mutex);
                    spawned.threads.emplace_back(std::move(work));
                  };
                }},
        // No thread can be had: the work runs on the caller's thread.
        Starter{"NoThreadToSpare",
                [](Spawned& spawned) -> StartThreadFunction {
                  return [&spawned](std::function<void()> work) {
                    ++spawned.starts;
                    work();
                  };
                }},
        // Starting fails before the work ran.
        Starter{"StartThrows",
                [](Spawned& spawned) -> StartThreadFunction {
                  return [&spawned](std::function<void()>) {
                    ++spawned.starts;
                    throw std::runtime_error("no thread");
                  };
                }}),
    [](const ::testing::TestParamInfo<Starter>& info) { return info.param.name; });

TEST(RunTogetherTest, NothingToRunReturnsAtOnce) {
  int calls = 0;
  RunTogether(0, [&](std::size_t) { ++calls; }, [&](std::function<void()>) { ++calls; });
  RunTogether(0, [&](std::size_t) { ++calls; });
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace landu
