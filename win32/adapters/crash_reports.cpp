#include "adapters/crash_reports.h"

#include <windows.h>
#include <dbghelp.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "adapters/data_folder.h"
#include "adapters/file_log.h"
#include "adapters/system_library.h"
#include "adapters/text.h"
#include "platform/log.h"

namespace landu::win32 {
namespace {

using MiniDumpWriteDumpFn = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
                                          PMINIDUMP_EXCEPTION_INFORMATION,
                                          PMINIDUMP_USER_STREAM_INFORMATION,
                                          PMINIDUMP_CALLBACK_INFORMATION);

// Threads and their stacks, stack memory filtered down to what a stack trace
// needs: no heap, so no password or other text the client held.
constexpr MINIDUMP_TYPE kDumpType =
    static_cast<MINIDUMP_TYPE>(MiniDumpNormal | MiniDumpFilterMemory);

// Set once at installation, read by the filter.
wchar_t g_folder[MAX_PATH] = {};
FileLog* g_log = nullptr;
MiniDumpWriteDumpFn g_write_dump = nullptr;
volatile LONG g_crashing = 0;

// Makes the dumps' folder inside the data folder, which hands its security
// down to it; a folder or link of that name found there is used only when it
// is a plain folder.
bool DumpFolderReady(const wchar_t* folder) {
  DWORD attributes = GetFileAttributesW(folder);  // of a link itself
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    CreateDirectoryW(folder, nullptr);
    attributes = GetFileAttributesW(folder);
  }
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !IsLink(attributes);
}

// Writes the dump; fills `path` with its name. The memory it uses is on the
// stack: the heap may be what broke.
bool WriteDump(EXCEPTION_POINTERS* exception, wchar_t (&path)[MAX_PATH]) {
  if (g_write_dump == nullptr || g_folder[0] == L'\0') return false;
  if (!DumpFolderReady(g_folder)) return false;
  SYSTEMTIME now;
  GetLocalTime(&now);
  // The name begins with the time, so that name order is age order.
  if (_snwprintf(path, MAX_PATH, L"%ls\\landu-%04u%02u%02u-%02u%02u%02u-%03u-%lu.dmp", g_folder,
                 now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                 now.wMilliseconds, GetCurrentProcessId()) < 0) {
    return false;
  }
  path[MAX_PATH - 1] = L'\0';
  // A new file only (the name is the process's own): nothing already there,
  // a link least of all, is written through.
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  MINIDUMP_EXCEPTION_INFORMATION info{};
  info.ThreadId = GetCurrentThreadId();
  info.ExceptionPointers = exception;
  info.ClientPointers = FALSE;
  const BOOL written = g_write_dump(GetCurrentProcess(), GetCurrentProcessId(), file, kDumpType,
                                    &info, nullptr, nullptr);
  CloseHandle(file);
  if (!written) DeleteFileW(path);
  return written != FALSE;
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
  // One report per process: a second thread crashing meanwhile only passes.
  if (InterlockedExchange(&g_crashing, 1) != 0) return EXCEPTION_CONTINUE_SEARCH;
  wchar_t path[MAX_PATH] = {};
  const bool dumped = WriteDump(exception, path);
  const int links = dumped ? PruneCrashDumps(g_folder, kKeptCrashDumps) : 0;
  if (g_log != nullptr) {
    const EXCEPTION_RECORD* record = exception ? exception->ExceptionRecord : nullptr;
    char line[MAX_PATH * 3 + 160];
    char dump[MAX_PATH * 3] = "none";
    if (dumped) WideCharToMultiByte(CP_UTF8, 0, path, -1, dump, sizeof dump, nullptr, nullptr);
    std::snprintf(line, sizeof line, "crash: exception 0x%08lX at %p on thread %lu; dump %s%s",
                  record ? record->ExceptionCode : 0UL, record ? record->ExceptionAddress : nullptr,
                  GetCurrentThreadId(), dump,
                  links > 0 ? "; links among the dumps left alone" : "");
    g_log->WriteAtCrash(line);
  }
  // Windows goes on as it would have without this filter.
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void InstallCrashReports(const std::wstring& folder, FileLog* log, SystemLoad dbghelp_load) {
  if (folder.size() < MAX_PATH - 40) wcscpy(g_folder, folder.c_str());
  g_log = log;
  // The loader every system DLL of the client goes through: the system
  // directory only, by flag or by full path with the DLL's own imports
  // looked for beside it (adapters/system_library.h).
  g_write_dump = LANDU_SYSTEM_ROUTINE(LoadSystemLibrary(L"dbghelp.dll", dbghelp_load),
                                      MiniDumpWriteDump);
  SetUnhandledExceptionFilter(OnUnhandledException);
}

int PruneCrashDumps(const std::wstring& folder, int keep) {
  // The folder itself must not be a link: the deletes would happen wherever
  // it points.
  if (IsLink(GetFileAttributesW(folder.c_str()))) return 1;
  std::vector<std::wstring> names;
  int links = 0;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\landu-*.dmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    if (IsLink(found.dwFileAttributes)) {
      ++links;  // left alone, neither counted nor followed
    } else if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      names.push_back(found.cFileName);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  if (static_cast<int>(names.size()) <= keep) return links;
  std::sort(names.begin(), names.end());
  // Each through a handle that is seen to be that very dump (a plain file
  // with one name, in this folder), never by name: a link or a second name
  // put there since the listing is left alone and counted.
  for (std::size_t i = 0; i + keep < names.size(); ++i) {
    if (!DeletePlainFile(folder, names[i])) ++links;
  }
  return links;
}

namespace {

// The log of the data folder, which records the folder when it has to make
// it again.
FileLog::Options LogOptions(const std::wstring& folder) {
  static SystemFolders folders;
  FileLog::Options options;
  options.folder = folder;
  options.folders = &folders;
  return options;
}

}  // namespace

ProcessDiagnostics::ProcessDiagnostics(const std::wstring& folder, SystemLoad dbghelp_load)
    : folder_report_(PrepareDataFolder(folder)),
      log_(LogOptions(folder_report_.usable() ? folder : std::wstring())) {
  SetLogSink(&log_);
  const std::string told = DescribeDataFolder(folder, folder_report_);
  if (!told.empty()) {
    Log(told);
    // Where the log itself cannot go, a debugger still sees it.
    if (!folder_report_.usable()) OutputDebugStringW(Utf8ToWide(told + "\n").c_str());
  }
  InstallCrashReports(folder_report_.usable() ? folder + L"\\crashes" : std::wstring(), &log_,
                      dbghelp_load);
}

ProcessDiagnostics::~ProcessDiagnostics() { SetLogSink(nullptr); }

}  // namespace landu::win32
