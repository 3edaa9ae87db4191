// Crash reports: an exception that nothing handles leaves a minidump in the
// data folder's crashes\ (%ProgramData%\Landu\crashes) and a line in the
// diagnostic log, then the process ends as Windows would have ended it (the
// filter passes the exception on). Only the five newest dumps are kept. A
// dump is only ever a new file, and neither its folder nor an old dump is
// followed through a link.
#pragma once

#include <string>

#include "adapters/data_folder.h"
#include "adapters/file_log.h"
#include "adapters/system_library.h"

namespace landu::win32 {

inline constexpr int kKeptCrashDumps = 5;

// Installs the process's unhandled-exception filter. dbghelp.dll is loaded
// here with LoadSystemLibrary (in the form given; the system's own by
// default), so that the filter itself loads nothing. `log` may be null; it
// must outlive the process's last exception.
void InstallCrashReports(const std::wstring& folder, FileLog* log,
                         SystemLoad dbghelp_load = PreferredSystemLoad());

// Deletes all but the `keep` newest "landu-*.dmp" in `folder` (their names
// begin with the time they were written). Links are neither followed nor
// deleted, and a folder that is a link is left as it is; the answer is how
// many links were found (1 for the folder itself).
int PruneCrashDumps(const std::wstring& folder, int keep);

// The diagnostic log and the crash reports of one process, for its whole
// run: the folder is made the client's own first (PrepareDataFolder, which
// the log's first line reports when it had to take the folder back or could
// not use it), then the log in `folder` (landu.log), the dumps in
// `folder`\crashes.
class ProcessDiagnostics {
 public:
  explicit ProcessDiagnostics(const std::wstring& folder = DataFolder(),
                              SystemLoad dbghelp_load = PreferredSystemLoad());
  // The log's sink is removed, then what waits is stored.
  ~ProcessDiagnostics();
  ProcessDiagnostics(const ProcessDiagnostics&) = delete;
  ProcessDiagnostics& operator=(const ProcessDiagnostics&) = delete;

  FileLog& log() { return log_; }
  const DataFolderReport& folder_report() const { return folder_report_; }

 private:
  DataFolderReport folder_report_;
  FileLog log_;
};

}  // namespace landu::win32
