#include "adapters/older_windows.h"

namespace landu::win32 {
namespace {

// The routines are looked up on first use and kept. These run early (the
// thread library may call them before any constructor of this program has
// run) and from any thread, so the cache is a plain atomic that needs no
// initialisation and no lock: two threads that look up at once find the same
// answer. A routine kernel32 lacks is remembered as kMissing.
void* const kMissing = reinterpret_cast<void*>(1);

void* LookUp(std::atomic<void*>& cache, const char* name) {
  void* routine = cache.load(std::memory_order_acquire);
  if (routine == nullptr) {
    // kernel32 is mapped into every process from the system directory.
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC found = kernel ? GetProcAddress(kernel, name) : nullptr;
    routine = found ? reinterpret_cast<void*>(found) : kMissing;
    cache.store(routine, std::memory_order_release);
  }
  return routine == kMissing ? nullptr : routine;
}

std::atomic<void*> get_tick_count64{nullptr};
std::atomic<void*> add_vectored_handler{nullptr};
std::atomic<void*> remove_vectored_handler{nullptr};

ExtendedTickCount process_ticks;

}  // namespace

std::uint64_t ExtendedTickCount::Next(std::uint64_t count, std::uint32_t now) {
  const std::uint32_t ahead = now - static_cast<std::uint32_t>(count);  // modulo 2^32
  return count + ahead;
}

std::uint64_t ExtendedTickCount::Advance(TickSource source) {
  std::uint64_t count = count_.load();
  for (;;) {
    // Read after the load: the reading is no older than the one that made
    // `count`. A failed exchange reloads `count`, and the loop reads again.
    const std::uint64_t next = Next(count, source());
    if (next == count || count_.compare_exchange_weak(count, next)) return next;
  }
}

ULONGLONG WINAPI EmulatedTickCount64() {
  return process_ticks.Advance([]() -> std::uint32_t { return GetTickCount(); });
}

ULONGLONG WINAPI TickCount64() {
  using Fn = ULONGLONG(WINAPI*)();
  if (void* routine = LookUp(get_tick_count64, "GetTickCount64")) {
    return reinterpret_cast<Fn>(routine)();
  }
  return EmulatedTickCount64();
}

PVOID WINAPI AddVectoredHandlerWherePossible(ULONG first, PVECTORED_EXCEPTION_HANDLER handler) {
  using Fn = PVOID(WINAPI*)(ULONG, PVECTORED_EXCEPTION_HANDLER);
  if (void* routine = LookUp(add_vectored_handler, "AddVectoredExceptionHandler")) {
    return reinterpret_cast<Fn>(routine)(first, handler);
  }
  return nullptr;
}

ULONG WINAPI RemoveVectoredHandlerWherePossible(PVOID handle) {
  using Fn = ULONG(WINAPI*)(PVOID);
  if (handle == nullptr) return 0;
  if (void* routine = LookUp(remove_vectored_handler, "RemoveVectoredExceptionHandler")) {
    return reinterpret_cast<Fn>(routine)(handle);
  }
  return 0;
}

}  // namespace landu::win32
