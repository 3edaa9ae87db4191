// Routines that the statically linked thread library (winpthreads) imports but
// that older Windows lacks. landu.exe satisfies those imports itself
// (app/import_fallbacks.cpp): each fallback calls the system's routine where
// kernel32 exports it, looked up at run time, and otherwise does without.
//   GetTickCount64                   Vista and later: GetTickCount, extended to 64 bits
//   AddVectoredExceptionHandler      XP and later: no handler (null)
//   RemoveVectoredExceptionHandler   XP and later: nothing to remove (0)
// winpthreads uses the tick count for the time limits of its waits, and the
// vectored handler only to name threads for a debugger, which it skips when
// the handler could not be added.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace landu::win32 {

// A 64-bit count of milliseconds made from successive 32-bit readings that
// wrap every 49.7 days. A reading that is ahead of the count by less than half
// the 32-bit range moves it forward (across a wrap too); one that is behind
// (a reading taken before another thread's later one) leaves it as it is, so
// the count never goes back. It must be read at least once every 24.8 days,
// which the waits that use it do many times over.
class ExtendedTickCount {
 public:
  // The count after a 32-bit reading `now`.
  std::uint64_t Advance(std::uint32_t now);
  // Where the count stands, for tests.
  void Reset(std::uint64_t count) { count_.store(count); }

  // The step alone: the count that follows `count` for the reading `now`; a
  // count of 0 (nothing read yet) takes the first reading as it is.
  static std::uint64_t Next(std::uint64_t count, std::uint32_t now);

 private:
  std::atomic<std::uint64_t> count_{0};
};

// GetTickCount extended to 64 bits by one process-wide ExtendedTickCount.
ULONGLONG WINAPI EmulatedTickCount64();

// The fallbacks themselves, with the system's calling convention.
ULONGLONG WINAPI TickCount64();
PVOID WINAPI AddVectoredHandlerWherePossible(ULONG first, PVECTORED_EXCEPTION_HANDLER handler);
ULONG WINAPI RemoveVectoredHandlerWherePossible(PVOID handle);

}  // namespace landu::win32
