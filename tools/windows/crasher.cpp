// Crashes on purpose, with the client's own crash reports installed: the test
// of those reports runs it (tests/windows/crash_reports_test.cpp). Never
// shipped.
//
//   crasher.exe [folder] [full-path]   the log and crashes\ in `folder`
//       (default: the client's own, %ProgramData%\Landu); "full-path" loads
//       dbghelp the way systems without LOAD_LIBRARY_SEARCH_SYSTEM32 do.
#include <windows.h>

#include <string>

#include "adapters/crash_reports.h"
#include "adapters/data_folder.h"
#include "adapters/system_library.h"
#include "platform/log.h"

int wmain(int argc, wchar_t** argv) {
  const bool full_path = argc > 2 && std::wstring(argv[2]) == L"full-path";
  landu::win32::ProcessDiagnostics diagnostics(
      argc > 1 ? std::wstring(argv[1]) : landu::win32::DataFolder(),
      full_path ? landu::win32::SystemLoad::kFullPath : landu::win32::PreferredSystemLoad());
  landu::Log("crasher: writing through a null pointer");
  // The pointer is read at run time: the compiler cannot see that it is null.
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
  return 0;
}
