// Owning wrappers for the Win32 handles the adapters open: each closes its
// handle exactly once, with the routine that matches its kind.
#pragma once

#include <windows.h>

#include <utility>

namespace landu::win32 {

template <typename Handle, typename Traits>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) : handle_(handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~UniqueHandle() { reset(); }

  Handle get() const { return handle_; }
  explicit operator bool() const { return Traits::IsValid(handle_); }
  // For routines that return the handle through an out parameter.
  Handle* put() {
    reset();
    return &handle_;
  }
  Handle release() { return std::exchange(handle_, Traits::Invalid()); }
  void reset(Handle handle = Traits::Invalid()) {
    Handle old = std::exchange(handle_, handle);
    if (Traits::IsValid(old)) Traits::Close(old);
  }

 private:
  Handle handle_ = Traits::Invalid();
};

struct RegKeyTraits {
  static HKEY Invalid() { return nullptr; }
  static bool IsValid(HKEY key) { return key != nullptr; }
  static void Close(HKEY key) { RegCloseKey(key); }
};
using UniqueRegKey = UniqueHandle<HKEY, RegKeyTraits>;

struct ServiceTraits {
  static SC_HANDLE Invalid() { return nullptr; }
  static bool IsValid(SC_HANDLE handle) { return handle != nullptr; }
  static void Close(SC_HANDLE handle) { CloseServiceHandle(handle); }
};
using UniqueServiceHandle = UniqueHandle<SC_HANDLE, ServiceTraits>;

// Kernel handles whose failure value is NULL (mutexes, threads, events).
struct KernelTraits {
  static HANDLE Invalid() { return nullptr; }
  static bool IsValid(HANDLE handle) { return handle != nullptr; }
  static void Close(HANDLE handle) { CloseHandle(handle); }
};
using UniqueKernelHandle = UniqueHandle<HANDLE, KernelTraits>;

// Memory handed back by the system with LocalAlloc (DPAPI output blobs).
struct LocalMemoryTraits {
  static BYTE* Invalid() { return nullptr; }
  static bool IsValid(BYTE* memory) { return memory != nullptr; }
  static void Close(BYTE* memory) { LocalFree(memory); }
};
using UniqueLocalMemory = UniqueHandle<BYTE*, LocalMemoryTraits>;

}  // namespace landu::win32
