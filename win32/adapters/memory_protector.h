// Secrets kept in the process's memory, protected while not in use:
// CryptProtectMemory (crypt32, Windows Server 2003, Vista and later) or, where
// it is missing (XP), RtlEncryptMemory (advapi32's SystemFunction040). Both
// are looked up once at run time, both with the same-process option: the
// block can be read back only by this process.
#pragma once

#include <windows.h>

#include <string>

#include "platform/ports.h"

namespace landu::win32 {

class Win32MemoryProtector final : public MemoryProtector {
 public:
  // The routines a protect or unprotect call goes to.
  using Routine = LONG(WINAPI*)(void* block, DWORD size, DWORD flags);
  struct Routines {
    Routine protect = nullptr;
    Routine unprotect = nullptr;
    // CryptProtectMemory answers a BOOL (non-zero: done); RtlEncryptMemory an
    // NTSTATUS (0: done).
    bool answers_status = false;
    const char* name = "none";  // for the log
  };
  // CryptProtectMemory and CryptUnprotectMemory where crypt32 has them, else
  // SystemFunction040 and SystemFunction041 (returning NTSTATUS, 0 for
  // success), else none.
  static Routines FromSystem();

  Win32MemoryProtector() : routines_(FromSystem()) {}
  explicit Win32MemoryProtector(Routines routines) : routines_(routines) {}

  bool Protect(std::string& block) override;
  bool Unprotect(std::string& block) override;
  const Routines& routines() const { return routines_; }

 private:
  Routines routines_;
};

}  // namespace landu::win32
