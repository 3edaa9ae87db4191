// Crash reports: an exception that nothing handles leaves a minidump in
// %LOCALAPPDATA%\Landu\crashes and a line in the diagnostic log, then the
// process ends as Windows would have ended it (the filter passes the
// exception on). Only the five newest dumps are kept.
#pragma once

#include <string>

#include "adapters/file_log.h"

namespace landu::win32 {

inline constexpr int kKeptCrashDumps = 5;

// Installs the process's unhandled-exception filter. dbghelp.dll is loaded
// here, from the system directory only, so that the filter itself loads
// nothing. `log` may be null; it must outlive the process's last exception.
void InstallCrashReports(const std::wstring& folder, FileLog* log);

// Deletes all but the `keep` newest "landu-*.dmp" in `folder` (their names
// begin with the time they were written).
void PruneCrashDumps(const std::wstring& folder, int keep);

// The diagnostic log and the crash reports of one process, for its whole
// run: the log in `folder` (landu.log), the dumps in `folder`\crashes.
class ProcessDiagnostics {
 public:
  explicit ProcessDiagnostics(const std::wstring& folder = DiagnosticsFolder());
  // The log's sink is removed, then what waits is stored.
  ~ProcessDiagnostics();
  ProcessDiagnostics(const ProcessDiagnostics&) = delete;
  ProcessDiagnostics& operator=(const ProcessDiagnostics&) = delete;

  FileLog& log() { return log_; }

 private:
  FileLog log_;
};

}  // namespace landu::win32
