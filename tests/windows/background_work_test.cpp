// BackgroundWork over Win32: work on other threads, results back on the
// posting thread from its message loop, in the order of the posts. Its window
// is message-only; where Wine can make no window at all (no display), the
// tests skip.
#include "ui/background_work.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace landu::ui {
namespace {

using ::testing::ElementsAre;

constexpr DWORD kPatienceMs = 10000;  // a generous bound; the waits end far sooner
// Two presenters that post work.
const int kOwners[2] = {};
constexpr BackgroundWork::Owner kOwner = &kOwners[0];
constexpr BackgroundWork::Owner kOtherOwner = &kOwners[1];

// Runs the thread's message loop until `until` holds or the patience is out.
bool PumpUntil(const std::function<bool()>& until) {
  const DWORD start = GetTickCount();
  while (!until()) {
    if (GetTickCount() - start > kPatienceMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  return true;
}

// Runs the loop for a while, for results that must not come.
void PumpFor(DWORD ms) {
  const DWORD start = GetTickCount();
  PumpUntil([&] { return GetTickCount() - start >= ms; });
}

class BackgroundWorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!work_.ok()) GTEST_SKIP() << "Wine made no window (no display)";
  }

  Win32BackgroundWork work_{GetModuleHandleW(nullptr)};
};

TEST_F(BackgroundWorkTest, WorkRunsOnAnotherThreadAndDoneOnThePostingThreadFromItsLoop) {
  const DWORD ui_thread = GetCurrentThreadId();
  std::atomic<DWORD> work_thread{0};
  std::atomic<bool> worked{false};
  DWORD done_thread = 0;
  bool done = false;

  work_.Post(kOwner, [&] {
               work_thread = GetCurrentThreadId();
               worked = true;
             },
             [&] {
               done_thread = GetCurrentThreadId();
               done = true;
             });
  // However quick the work, its result waits for the loop.
  const DWORD start = GetTickCount();
  while (!worked && GetTickCount() - start < kPatienceMs) Sleep(1);
  Sleep(20);
  EXPECT_FALSE(done);

  ASSERT_TRUE(PumpUntil([&] { return done; }));
  EXPECT_NE(work_thread.load(), ui_thread);
  EXPECT_EQ(done_thread, ui_thread);
}

TEST_F(BackgroundWorkTest, ResultsComeInTheOrderOfThePostsWhateverOrderTheWorkEnds) {
  std::atomic<bool> last_worked{false};
  std::vector<int> order;
  auto wait_for_last = [&] {
    const DWORD start = GetTickCount();
    while (!last_worked && GetTickCount() - start < kPatienceMs) Sleep(1);
  };
  work_.Post(kOwner, wait_for_last, [&] { order.push_back(1); });
  work_.Post(kOwner, wait_for_last, [&] { order.push_back(2); });
  work_.Post(kOwner, [&] { last_worked = true; }, [&] { order.push_back(3); });

  ASSERT_TRUE(PumpUntil([&] { return order.size() == 3; }));
  EXPECT_THAT(order, ElementsAre(1, 2, 3));
}

// The self-test window's results must not queue behind the login window's
// list fetch, which may take many seconds.
TEST_F(BackgroundWorkTest, OneOwnersResultsNeverWaitForAnothers) {
  std::atomic<bool> release{false};
  std::vector<int> order;
  work_.Post(kOwner, [&] {
    const DWORD start = GetTickCount();
    while (!release && GetTickCount() - start < kPatienceMs) Sleep(1);
  }, [&] { order.push_back(1); });
  work_.Post(kOtherOwner, [] {}, [&] { order.push_back(2); });
  work_.Post(kOwner, [] {}, [&] { order.push_back(3); });
  work_.Post(kOtherOwner, [] {}, [&] { order.push_back(4); });

  ASSERT_TRUE(PumpUntil([&] { return order.size() == 2; })) << ::testing::PrintToString(order);
  EXPECT_THAT(order, ElementsAre(2, 4));  // the slow owner's later result still waits
  release = true;
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 4; }));
  EXPECT_THAT(order, ElementsAre(2, 4, 1, 3));
}

TEST_F(BackgroundWorkTest, WhatWorkOrDoneThrowsIsDroppedAndTheRestGoesOn) {
  std::vector<int> done;
  work_.Post(kOwner, [] { throw std::runtime_error("work failed"); }, [&] { done.push_back(1); });
  work_.Post(kOwner, [] {}, [&] {
    done.push_back(2);
    throw std::runtime_error("done failed");
  });
  work_.Post(kOwner, [] {}, [&] { done.push_back(3); });

  ASSERT_TRUE(PumpUntil([&] { return done.size() == 3; }));
  EXPECT_THAT(done, ElementsAre(1, 2, 3));
}

TEST(BackgroundWorkShutdownTest, ResultsStillToComeAreDroppedWhenItGoes) {
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  bool done = false;
  {
    Win32BackgroundWork work(GetModuleHandleW(nullptr));
    if (!work.ok()) GTEST_SKIP() << "Wine made no window (no display)";
    work.Post(
        &work, [&] {
          while (!release) Sleep(1);
          Sleep(50);
          finished = true;
        },
        [&] { done = true; });
    // Let the work end while the destructor waits for it.
    std::thread([&] {
      Sleep(50);
      release = true;
    }).detach();
  }
  EXPECT_TRUE(finished);  // the destructor waited for running work
  PumpFor(200);
  EXPECT_FALSE(done);
}

}  // namespace
}  // namespace landu::ui
