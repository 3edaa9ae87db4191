#include "platform/threads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace landu {
namespace {

using ::testing::Each;
using ::testing::Eq;

// How the threads are had: each way must still run every task once and
// return only after the last has finished.
struct Starter {
  std::string name;
  std::function<StartThreadFunction(std::atomic<int>& started)> make;
};

void PrintTo(const Starter& starter, std::ostream* os) { *os << starter.name; }

class RunTogetherTest : public ::testing::TestWithParam<Starter> {};

TEST_P(RunTogetherTest, RunsEveryTaskOnceAndReturnsAfterTheLast) {
  std::atomic<int> started{0};
  const StartThreadFunction start = GetParam().make(started);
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
  EXPECT_THAT(runs, Each(Eq(1)));
  EXPECT_EQ(finished.load(), 40 - 6);  // 3, 10, 17, 24, 31, 38 threw
  EXPECT_EQ(started.load(), 40);
}

INSTANTIATE_TEST_SUITE_P(
    Starters, RunTogetherTest,
    ::testing::Values(
        Starter{"StdThreads",
                [](std::atomic<int>& started) -> StartThreadFunction {
                  return [&started](std::function<void()> work) {
                    ++started;
                    StartStdThread(std::move(work));
                  };
                }},
        // No thread can be had: the work runs on the caller's thread.
        Starter{"NoThreadToSpare",
                [](std::atomic<int>& started) -> StartThreadFunction {
                  return [&started](std::function<void()> work) {
                    ++started;
                    work();
                  };
                }},
        // Starting fails before the work ran.
        Starter{"StartThrows",
                [](std::atomic<int>& started) -> StartThreadFunction {
                  return [&started](std::function<void()>) {
                    ++started;
                    throw std::runtime_error("no thread");
                  };
                }}),
    [](const ::testing::TestParamInfo<Starter>& info) { return info.param.name; });

TEST(RunTogetherTest, NothingToRunReturnsAtOnce) {
  int calls = 0;
  RunTogether(0, [&](std::size_t) { ++calls; }, [&](std::function<void()>) { ++calls; });
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace landu
