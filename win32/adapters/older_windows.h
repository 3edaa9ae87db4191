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
// wrap every 49.7 days (GetTickCount, as Microsoft documents it). Each step
// adds how far the new reading is ahead of the last one, modulo 2^32: right
// for any gap between two readings shorter than 49.7 days, across a wrap too,
// and never a stop. A gap of 49.7 days or more (no wait of the client lasted
// that long, but a guest connected for weeks may read nothing) loses whole
// periods of 2^32 ms: the count is then behind, and still moves on, which the
// thread library's waits take as an early time-out at worst.
//
// The reading is taken after the count it is compared with has been loaded,
// and the count only changes if nobody changed it meanwhile (otherwise the
// step is made again with a fresh reading): so a reading is never older than
// the one that made the count, and nothing needs to tell a stale reading
// from one 25 days ahead. (QueryPerformanceCounter, from Windows 2000 on,
// would need no wraps, but on machines of XP's time Microsoft documents it
// leaping forward on some chipsets and differing between processors.)
class ExtendedTickCount {
 public:
  using TickSource = std::uint32_t (*)();

  // Reads `source` and returns the count after that reading.
  std::uint64_t Advance(TickSource source);
  // Where the count stands, for tests.
  void Reset(std::uint64_t count) { count_.store(count); }

  // The step alone: the count that follows `count` for a reading `now` taken
  // after it (a count of 0, nothing read yet, takes the reading as it is).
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
