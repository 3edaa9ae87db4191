// Where the client takes the code of system DLLs from: the system directory,
// never its own folder. The client runs as administrator, and users start it
// from wherever they saved it (the Downloads folder, often); Windows looks
// for a DLL that is not a KnownDLL in the program's folder first, so a file
// of that name dropped beside landu.exe would run with administrator rights.
// DLLs that are not KnownDLLs are therefore never imported statically: each
// adapter loads its own with LoadSystemLibrary and looks its routines up once.
#pragma once

#include <windows.h>

namespace landu::win32 {

// What RestrictDllSearch managed to set, best first.
enum class DllSearch {
  // SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32): every later load
  // by bare name looks in the system directory only (Windows 8 and later,
  // Windows 7 and Vista with the update that adds the LOAD_LIBRARY_SEARCH_
  // flags).
  kSystemDirectoryOnly,
  // SetDllDirectoryW(L""): the working directory is out of the search, the
  // program's folder is not; only loads by full path are safe.
  kWorkingDirectoryRemoved,
  // Neither routine exists (Windows 2000, XP before its first service pack).
  kUnchanged,
};

// The first thing the process does: restricts where later loads look. Both
// routines are looked up in kernel32 at run time, so that the program still
// starts on systems without them.
DllSearch RestrictDllSearch();

// How LoadSystemLibrary reaches the system directory.
enum class SystemLoad {
  // LoadLibraryExW(name, LOAD_LIBRARY_SEARCH_SYSTEM32), where the flag exists.
  kSearchFlag,
  // LoadLibraryExW(system directory + name, LOAD_WITH_ALTERED_SEARCH_PATH):
  // the DLL's own imports are then looked for beside it, in the system
  // directory, before the program's folder.
  kFullPath,
};

// Whether this system knows the LOAD_LIBRARY_SEARCH_ flags (kernel32 exports
// AddDllDirectory wherever it does). Asked once.
bool HasSearchFlags();

// The form this system takes: kSearchFlag where it has the flags, kFullPath
// otherwise.
SystemLoad PreferredSystemLoad();

// Loads `name`, a bare file name such as L"rasapi32.dll", from the system
// directory. A name with a path, a drive or a directory part is refused
// (nullptr), as is a DLL the system directory does not hold: no copy in the
// program's folder, the working directory or PATH is ever taken in its place.
// The module stays loaded for the life of the process unless freed.
HMODULE LoadSystemLibrary(const wchar_t* name);
HMODULE LoadSystemLibrary(const wchar_t* name, SystemLoad form);

// A routine of a loaded module as a pointer of the type `Fn`; nullptr when the
// module is null or lacks the routine.
template <typename Fn>
Fn SystemRoutine(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace landu::win32

// The routine `routine` of `module`, typed as the platform header declares it,
// so that a table of routines cannot disagree with the headers:
//   auto dial = LANDU_SYSTEM_ROUTINE(module, RasDialA);
// The name is only used in an unevaluated context: nothing is imported.
#define LANDU_SYSTEM_ROUTINE(module, routine) \
  ::landu::win32::SystemRoutine<decltype(&routine)>((module), #routine)
