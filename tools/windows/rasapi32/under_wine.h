// Whether a program runs under Wine: Wine's ntdll exports wine_get_version,
// Windows' never does. Shared by the simulator's entry point and its test.
#pragma once

#include <windows.h>

namespace landu::rassim {

inline bool ExportsWineVersion(HMODULE ntdll) {
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

inline bool RunsUnderWine() { return ExportsWineVersion(GetModuleHandleW(L"ntdll.dll")); }

}  // namespace landu::rassim
