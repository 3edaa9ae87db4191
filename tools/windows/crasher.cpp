// Crashes on purpose, with the client's own crash reports installed: the test
// of those reports runs it (tests/windows/crash_reports_test.cpp). Never
// shipped.
//
//   crasher.exe [folder]   the log and crashes\ in `folder` (default: the
//                          client's own, %LOCALAPPDATA%\Landu)
#include <windows.h>

#include <string>

#include "adapters/crash_reports.h"
#include "platform/log.h"

int wmain(int argc, wchar_t** argv) {
  landu::win32::ProcessDiagnostics diagnostics(argc > 1 ? std::wstring(argv[1])
                                                        : landu::win32::DiagnosticsFolder());
  landu::Log("crasher: writing through a null pointer");
  // The pointer is read at run time: the compiler cannot see that it is null.
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
  return 0;
}
