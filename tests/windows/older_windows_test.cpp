// The fallbacks for the thread library's imports that XP and 2000 lack.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "adapters/older_windows.h"

namespace landu::win32 {
namespace {

struct TickCase {
  const char* what;
  std::uint64_t count;
  std::uint32_t now;
  std::uint64_t next;
};

TEST(ExtendedTickCount, FollowsTheReadingsAcrossTheWrap) {
  constexpr std::uint64_t k2To32 = 0x100000000ull;
  const TickCase cases[] = {
      {"the first reading, however late", 0, 0xF0000000u, 0xF0000000u},
      {"forward", 1000, 1500, 1500},
      {"the same reading", 1500, 1500, 1500},
      {"across the wrap", 0xFFFFFF00u, 0x100u, k2To32 + 0x100u},
      {"after a wrap", 3 * k2To32 + 10, 20, 3 * k2To32 + 20},
      {"a stale reading (another thread's was later)", 5000, 4000, 5000},
      {"a stale reading from before the wrap", k2To32 + 5, 0xFFFFFFF0u, k2To32 + 5},
      {"almost half the range ahead", 10, 10 + 0x7FFFFFFFu, 10 + 0x7FFFFFFFull},
  };
  for (const TickCase& c : cases) {
    EXPECT_EQ(ExtendedTickCount::Next(c.count, c.now), c.next) << c.what;
  }
}

TEST(ExtendedTickCount, NeverGoesBackWhenThreadsReadOutOfOrder) {
  ExtendedTickCount ticks;
  ticks.Reset(0xFFFFFF00u);
  std::vector<std::thread> threads;
  std::vector<std::uint64_t> last(4, 0);
  for (std::size_t t = 0; t < last.size(); ++t) {
    threads.emplace_back([&ticks, &last, t] {
      // Readings that straddle the wrap, each thread a little behind the others.
      std::uint32_t now = 0xFFFFFF00u + static_cast<std::uint32_t>(t);
      for (int i = 0; i < 20000; ++i, now += 1) {
        const std::uint64_t count = ticks.Advance(now - static_cast<std::uint32_t>(t) * 3);
        EXPECT_GE(count, last[t]);
        last[t] = count;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(ticks.Advance(0xFFFFFF00u + 20000 + 3), 0xFFFFFF00ull + 20000 + 3);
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
