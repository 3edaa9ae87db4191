/*
 * Keeps the process's DLL loads inside the system directory. RestrictDllSearch narrows the search
 * for the whole process, trying SetDefaultDllDirectories before SetDllDirectoryW.
 * LoadSystemLibrary then loads a checked bare name either with the system-only search flag or by
 * its full path in the system directory, picking the form by HasSearchFlags unless the caller
 * names one.
 */
#include "adapters/system_library.h"

#include <cwchar>
#include <string>

namespace landu::win32 {
namespace {

// kernel32 is mapped into every process before the program's first
// instruction, and always from the system directory.
HMODULE Kernel32() { return GetModuleHandleW(L"kernel32.dll"); }

// A bare file name: no directory part, no drive, nothing that climbs out of
// the system directory once appended to it.
bool IsBareName(const wchar_t* name) {
  if (name == nullptr || *name == L'\0') return false;
  // A backslash, slash or colon marks a directory or drive part, so names such as C:y.dll or
  // sub/y.dll are refused.
  if (std::wcspbrk(name, L"\\/:") != nullptr) return false;
  return std::wcscmp(name, L".") != 0 && std::wcscmp(name, L"..") != 0;
}

std::wstring SystemDirectory() {
  wchar_t directory[MAX_PATH];
  const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
  // Zero means failure, and a value of MAX_PATH or more is the size the path would need; both give
  // an empty string, which LoadSystemLibrary treats as failure.
  if (length == 0 || length >= MAX_PATH) return {};
  return std::wstring(directory, length);
}

}  // namespace

DllSearch RestrictDllSearch() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  using SetDllDirectoryWFn = BOOL(WINAPI*)(LPCWSTR);
  const HMODULE kernel = Kernel32();
  const auto set_default =
      SystemRoutine<SetDefaultDllDirectoriesFn>(kernel, "SetDefaultDllDirectories");
  // A routine that exists but answers FALSE falls through to the weaker SetDllDirectoryW attempt.
  if (set_default != nullptr && set_default(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    return DllSearch::kSystemDirectoryOnly;
  }
  const auto set_directory = SystemRoutine<SetDllDirectoryWFn>(kernel, "SetDllDirectoryW");
  if (set_directory != nullptr && set_directory(L"")) return DllSearch::kWorkingDirectoryRemoved;
  return DllSearch::kUnchanged;
}

bool HasSearchFlags() {
  static const bool has = GetProcAddress(Kernel32(), "AddDllDirectory") != nullptr;
  return has;
}

SystemLoad PreferredSystemLoad() {
  return HasSearchFlags() ? SystemLoad::kSearchFlag : SystemLoad::kFullPath;
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
  return LoadSystemLibrary(name, PreferredSystemLoad());
}

HMODULE LoadSystemLibrary(const wchar_t* name, SystemLoad form) {
  if (!IsBareName(name)) return nullptr;
  if (form == SystemLoad::kSearchFlag) {
    return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  const std::wstring directory = SystemDirectory();
  if (directory.empty()) return nullptr;
  return LoadLibraryExW((directory + L"\\" + name).c_str(), nullptr,
                        LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace landu::win32
