#include "adapters/memory_protector.h"

#include "adapters/system_library.h"

namespace landu::win32 {
namespace {

// CRYPTPROTECTMEMORY_SAME_PROCESS and RTL_ENCRYPT_OPTION_SAME_PROCESS: only
// this process can read the block back.
constexpr DWORD kSameProcess = 0;

}  // namespace

Win32MemoryProtector::Routines Win32MemoryProtector::FromSystem() {
  // crypt32 is not a KnownDLL: from the system directory only.
  const HMODULE crypt32 = LoadSystemLibrary(L"crypt32.dll");
  Routines crypt{SystemRoutine<Routine>(crypt32, "CryptProtectMemory"),
                 SystemRoutine<Routine>(crypt32, "CryptUnprotectMemory"), false,
                 "CryptProtectMemory"};
  if (crypt.protect && crypt.unprotect) return crypt;
  // advapi32 is imported already; GetModuleHandle searches nothing.
  const HMODULE advapi32 = GetModuleHandleW(L"advapi32.dll");
  Routines rtl{SystemRoutine<Routine>(advapi32, "SystemFunction040"),
               SystemRoutine<Routine>(advapi32, "SystemFunction041"), true, "RtlEncryptMemory"};
  if (rtl.protect && rtl.unprotect) return rtl;
  return {};
}

namespace {

bool Run(const Win32MemoryProtector::Routines& routines, Win32MemoryProtector::Routine routine,
         std::string& block) {
  if (routine == nullptr || block.empty() || block.size() % MemoryProtector::kBlockSize != 0) {
    return false;
  }
  const LONG answer = routine(block.data(), static_cast<DWORD>(block.size()), kSameProcess);
  return routines.answers_status ? answer == 0 : answer != 0;
}

}  // namespace

bool Win32MemoryProtector::Protect(std::string& block) {
  return Run(routines_, routines_.protect, block);
}

bool Win32MemoryProtector::Unprotect(std::string& block) {
  return Run(routines_, routines_.unprotect, block);
}

}  // namespace landu::win32
