// The fallbacks for the thread library's imports that XP and 2000 lack.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "adapters/older_windows.h"

namespace landu::win32 {
namespace {

constexpr std::uint64_t k2To32 = 0x100000000ull;
constexpr std::uint64_t kDayMs = 24ull * 60 * 60 * 1000;

// A GetTickCount of the test's own: the low 32 bits of a true millisecond
// count since boot.
std::atomic<std::uint64_t> fake_since_boot{0};
std::uint32_t FakeTickCount() { return static_cast<std::uint32_t>(fake_since_boot.load()); }

TEST(ExtendedTickCount, TheStepAddsHowFarTheReadingIsAheadModuloTheWrap) {
  const struct {
    const char* what;
    std::uint64_t count;
    std::uint32_t now;
    std::uint64_t next;
  } cases[] = {
      {"the first reading, however late", 0, 0xF0000000u, 0xF0000000u},
      {"forward", 1000, 1500, 1500},
      {"the same reading", 1500, 1500, 1500},
      {"across the wrap", 0xFFFFFF00u, 0x100u, k2To32 + 0x100u},
      {"after a wrap", 3 * k2To32 + 10, 20, 3 * k2To32 + 20},
      {"more than half the range ahead: 30 days", 10, 10 + static_cast<std::uint32_t>(30 * kDayMs),
       10 + 30 * kDayMs},
      {"one millisecond short of the whole range", k2To32 + 5, 4, 2 * k2To32 + 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtendedTickCount::Next(c.count, c.now), c.next) << c.what;
  }
}

// The client's waits (a tear-down's 3 s, WinInet's deadline, the WMI bound)
// are the thread library's: end = count + limit, then wait again while the
// count is below end. After a long time without a reading (a connected guest
// makes no timed wait for days) such a wait must still end.
TEST(ExtendedTickCount, AWaitAfterALongSilenceStillEnds) {
  const struct {
    const char* what;
    std::uint64_t silence_ms;
    std::uint64_t counted;  // how far the count moves across the silence
  } cases[] = {
      {"no silence", 0, 0},
      {"25 days (past half the 32-bit range)", 25 * kDayMs, 25 * kDayMs},
      {"49.7 days (the whole range but one millisecond)", k2To32 - 1, k2To32 - 1},
      {"50 days: a whole period is lost, the count still moves", 50 * kDayMs,
       50 * kDayMs - k2To32},
  };
  for (const std::uint64_t boot : {std::uint64_t{60000}, std::uint64_t{0xFFFF0000u}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      ExtendedTickCount ticks;
      fake_since_boot = boot;
      const std::uint64_t before = ticks.Advance(&FakeTickCount);
      fake_since_boot += c.silence_ms;
      const std::uint64_t end = ticks.Advance(&FakeTickCount) + 3000;
      EXPECT_EQ(end - 3000 - before, c.counted);
      int steps = 0;
      while (ticks.Advance(&FakeTickCount) < end && steps < 10) {
        fake_since_boot += 1000;  // a WAIT_TIMEOUT of one second
        ++steps;
      }
      EXPECT_EQ(steps, 3) << "the 3 s wait ended after 3 s";
    }
  }
}

// Threads that read at once across the wrap: each sees a count that never
// goes back, and the count ends where the readings do.
TEST(ExtendedTickCount, NeverGoesBackWhenThreadsReadAtOnce) {
  ExtendedTickCount ticks;
  fake_since_boot = 0xFFFFFF00u;
  ticks.Reset(0xFFFFFF00u);
  std::vector<std::thread> threads;
  std::vector<std::uint64_t> last(4, 0);
  for (std::size_t t = 0; t < last.size(); ++t) {
    threads.emplace_back([&ticks, &last, t] {
      for (int i = 0; i < 20000; ++i) {
        ++fake_since_boot;  // the clock moves between and during the readings
        const std::uint64_t count = ticks.Advance(&FakeTickCount);
        EXPECT_GE(count, last[t]);
        last[t] = count;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(ticks.Advance(&FakeTickCount), 0xFFFFFF00ull + 4 * 20000);
}

constexpr DWORD kTestException = 0xE0DE0001u;
int handled = 0;

LONG WINAPI Handler(PEXCEPTION_POINTERS info) {
  if (info->ExceptionRecord->ExceptionCode != kTestException) return EXCEPTION_CONTINUE_SEARCH;
  ++handled;
  return EXCEPTION_CONTINUE_EXECUTION;
}

TEST(OlderWindowsFallbacks, AnswerAsTheSystemRoutinesWhereTheyExist) {
  // Wine's kernel32 has all three, so the fallbacks call them.
  const ULONGLONG system = GetTickCount64();
  const ULONGLONG ours = TickCount64();
  EXPECT_LT(ours - system, 1000u);
  // Without GetTickCount64 the count comes from GetTickCount.
  const DWORD before = GetTickCount();
  const std::uint64_t emulated = EmulatedTickCount64();
  const DWORD after = GetTickCount();
  EXPECT_GE(emulated, before);
  EXPECT_LE(emulated, after);

  handled = 0;
  PVOID handle = AddVectoredHandlerWherePossible(1, &Handler);
  ASSERT_NE(handle, nullptr);
  RaiseException(kTestException, 0, 0, nullptr);
  EXPECT_EQ(handled, 1);
  EXPECT_NE(RemoveVectoredHandlerWherePossible(handle), 0u);
  EXPECT_EQ(RemoveVectoredHandlerWherePossible(nullptr), 0u);
}

}  // namespace
}  // namespace landu::win32
