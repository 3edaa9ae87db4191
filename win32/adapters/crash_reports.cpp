#include "adapters/crash_reports.h"

#include <windows.h>
#include <dbghelp.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "adapters/file_log.h"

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

// dbghelp from the system directory, never from beside the program or the
// current directory; systems without LOAD_LIBRARY_SEARCH_SYSTEM32 refuse the
// flag, and get the full path instead.
HMODULE LoadDbgHelp() {
  if (HMODULE module = LoadLibraryExW(L"dbghelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    return module;
  }
  wchar_t path[MAX_PATH];
  const UINT length = GetSystemDirectoryW(path, MAX_PATH);
  if (length == 0 || length + 14 >= MAX_PATH) return nullptr;
  wcscat(path, L"\\dbghelp.dll");
  return LoadLibraryW(path);
}

// Makes the folder and any missing parent (%LOCALAPPDATA%\Landu itself may not
// exist yet when the client crashes before the log's first write).
void MakeFolders(const wchar_t* folder) {
  wchar_t partial[MAX_PATH];
  for (std::size_t i = 0; folder[i] != L'\0' && i + 1 < MAX_PATH; ++i) {
    if (folder[i] == L'\\' && i > 2) {
      partial[i] = L'\0';
      CreateDirectoryW(partial, nullptr);  // fails harmlessly when it exists
    }
    partial[i] = folder[i];
  }
  CreateDirectoryW(folder, nullptr);
}

// Writes the dump; fills `path` with its name. The memory it uses is on the
// stack: the heap may be what broke.
bool WriteDump(EXCEPTION_POINTERS* exception, wchar_t (&path)[MAX_PATH]) {
  if (g_write_dump == nullptr || g_folder[0] == L'\0') return false;
  MakeFolders(g_folder);
  SYSTEMTIME now;
  GetLocalTime(&now);
  // The name begins with the time, so that name order is age order.
  if (_snwprintf(path, MAX_PATH, L"%ls\\landu-%04u%02u%02u-%02u%02u%02u-%03u-%lu.dmp", g_folder,
                 now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                 now.wMilliseconds, GetCurrentProcessId()) < 0) {
    return false;
  }
  path[MAX_PATH - 1] = L'\0';
  HANDLE file =
      CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  if (dumped) PruneCrashDumps(g_folder, kKeptCrashDumps);
  if (g_log != nullptr) {
    const EXCEPTION_RECORD* record = exception ? exception->ExceptionRecord : nullptr;
    char line[MAX_PATH * 3 + 160];
    char dump[MAX_PATH * 3] = "none";
    if (dumped) WideCharToMultiByte(CP_UTF8, 0, path, -1, dump, sizeof dump, nullptr, nullptr);
    std::snprintf(line, sizeof line, "crash: exception 0x%08lX at %p on thread %lu; dump %s",
                  record ? record->ExceptionCode : 0UL, record ? record->ExceptionAddress : nullptr,
                  GetCurrentThreadId(), dump);
    g_log->WriteAtCrash(line);
  }
  // Windows goes on as it would have without this filter.
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void InstallCrashReports(const std::wstring& folder, FileLog* log) {
  if (folder.size() < MAX_PATH - 40) wcscpy(g_folder, folder.c_str());
  g_log = log;
  if (HMODULE dbghelp = LoadDbgHelp()) {
    g_write_dump = reinterpret_cast<MiniDumpWriteDumpFn>(
        reinterpret_cast<void*>(GetProcAddress(dbghelp, "MiniDumpWriteDump")));
  }
  SetUnhandledExceptionFilter(OnUnhandledException);
}

void PruneCrashDumps(const std::wstring& folder, int keep) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\landu-*.dmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  if (static_cast<int>(names.size()) <= keep) return;
  std::sort(names.begin(), names.end());
  for (std::size_t i = 0; i + keep < names.size(); ++i) {
    DeleteFileW((folder + L"\\" + names[i]).c_str());
  }
}

ProcessDiagnostics::ProcessDiagnostics(const std::wstring& folder) : log_({folder}) {
  SetLogSink(&log_);
  InstallCrashReports(folder.empty() ? folder : folder + L"\\crashes", &log_);
}

ProcessDiagnostics::~ProcessDiagnostics() { SetLogSink(nullptr); }

}  // namespace landu::win32
