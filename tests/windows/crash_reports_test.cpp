// Crash reports under Wine: tools/windows/crasher.exe, which installs the
// client's crash reports and then writes through a null pointer, leaves a
// minidump and a line in the log, ends with the exception's code, and keeps
// only the five newest dumps.
#include "adapters/crash_reports.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace landu::win32 {
namespace {

constexpr DWORD kPatienceMs = 60000;

std::wstring Beside(const wchar_t* name) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self);
  return path.substr(0, path.rfind(L'\\') + 1) + name;
}

std::vector<std::wstring> Dumps(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*.dmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadAll(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string data;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
    data.append(buffer, read);
  CloseHandle(file);
  return data;
}

void MakeFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

// Wine hands an exception that the program passed on to its debugger, which
// would show a dialog on the test's display and wait for a click.
void NoCrashDialog() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\WineDbg", 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &key, nullptr) == ERROR_SUCCESS) {
    const DWORD zero = 0;
    RegSetValueExW(key, L"ShowCrashDialog", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero),
                   sizeof zero);
    RegCloseKey(key);
  }
}

// Runs crasher.exe with `folder` (and "full-path": dbghelp loaded the way
// systems without LOAD_LIBRARY_SEARCH_SYSTEM32 load it); its exit code.
DWORD RunCrasher(const std::wstring& folder, bool full_path = false) {
  std::wstring command = L"\"" + Beside(L"crasher.exe") + L"\" \"" + folder + L"\"" +
                         (full_path ? L" full-path" : L"");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "crasher.exe did not start: " << GetLastError();
    return 0;
  }
  DWORD code = 0;
  if (WaitForSingleObject(process.hProcess, kPatienceMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    ADD_FAILURE() << "crasher.exe did not end";
  }
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

// Checks one crash's dump and log line; `dumps` are the folder's dumps after it.
void ExpectReport(const std::wstring& folder, const std::vector<std::wstring>& dumps) {
  ASSERT_FALSE(dumps.empty());
  const std::wstring fresh = folder + L"\\crashes\\" + dumps.back();
  const std::string dump = ReadAll(fresh);
  ASSERT_GE(dump.size(), 32u);
  EXPECT_EQ(dump.substr(0, 4), "MDMP");
  const std::string log = ReadAll(folder + L"\\landu.log");
  EXPECT_THAT(log, ::testing::HasSubstr("] crasher: writing through a null pointer\r\n"));
  EXPECT_THAT(log, ::testing::HasSubstr("] crash: exception 0xC0000005 at "));
  const std::string fresh_text(fresh.begin(), fresh.end());  // the temporary path is ASCII here
  EXPECT_THAT(log, ::testing::HasSubstr("; dump " + fresh_text + "\r\n"));
}

// A first crash: nothing of the client's folder exists yet (its parent does,
// as %ProgramData% always does), and the report makes it. dbghelp comes from
// the system directory through the client's one loader, in either of its
// forms.
TEST(CrashReportsTest, ACrashLeavesADumpAndALogLineAndEndsAsWindowsWould) {
  NoCrashDialog();
  for (const bool full_path : {false, true}) {
    SCOPED_TRACE(full_path ? "dbghelp by full path" : "dbghelp by the search flag");
    const testing::TempFolder temp(L"landu-crash-test");
    const std::wstring base = temp.Create();
    const std::wstring folder = base + L"\\Landu";
    EXPECT_EQ(RunCrasher(folder, full_path), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    const std::vector<std::wstring> dumps = Dumps(folder + L"\\crashes");
    EXPECT_EQ(dumps.size(), 1u);
    ExpectReport(folder, dumps);
  }
}

TEST(CrashReportsTest, OnlyTheFiveNewestDumpsAreKept) {
  NoCrashDialog();
  const testing::TempFolder temp(L"landu-crash-test");
  // The client's own folder (made as the client makes it), which the crash
  // finds and keeps.
  const std::wstring folder = temp.Create() + L"\\Landu";
  ASSERT_EQ(PrepareDataFolder(folder).state, DataFolderReport::State::kCreated);
  const std::wstring crashes = folder + L"\\crashes";
  CreateDirectoryW(crashes.c_str(), nullptr);
  // Six dumps from earlier crashes, older than any new one.
  for (int i = 1; i <= 6; ++i) {
    MakeFile(crashes + L"\\landu-20200101-000000-00" + std::to_wstring(i) + L"-1.dmp");
  }
  EXPECT_EQ(RunCrasher(folder), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  // The four newest earlier ones and the new dump.
  const std::vector<std::wstring> dumps = Dumps(crashes);
  EXPECT_EQ(dumps.size(), 5u);
  ASSERT_GE(dumps.size(), 4u);
  for (int i = 3; i <= 6; ++i) {
    EXPECT_EQ(dumps[i - 3], L"landu-20200101-000000-00" + std::to_wstring(i) + L"-1.dmp");
  }
  ExpectReport(folder, dumps);
}

TEST(CrashReportsTest, PruningKeepsTheNewestByName) {
  const testing::TempFolder temp(L"landu-crash-test");
  const std::wstring folder = temp.Create();
  for (const wchar_t* name :
       {L"landu-20250101-000000-000-9.dmp", L"landu-20240101-000000-000-9.dmp",
        L"landu-20260101-000000-000-9.dmp", L"other.dmp"}) {
    MakeFile(folder + L"\\" + name);
  }
  // An old "dump" that is a second name of a file elsewhere (planted as a
  // hard link): the delete goes through a handle that sees two names, so
  // neither name goes, and it is counted.
  const testing::TempFolder other(L"landu-crash-victim");
  const std::wstring victim = other.Create() + L"\\victim.txt";
  MakeFile(victim);
  ASSERT_TRUE(CreateHardLinkW((folder + L"\\landu-20230101-000000-000-9.dmp").c_str(),
                              victim.c_str(), nullptr));
  EXPECT_EQ(PruneCrashDumps(folder, 2), 1);
  EXPECT_THAT(Dumps(folder),
              ::testing::ElementsAre(L"landu-20230101-000000-000-9.dmp",
                                     L"landu-20250101-000000-000-9.dmp",
                                     L"landu-20260101-000000-000-9.dmp", L"other.dmp"));
  EXPECT_NE(GetFileAttributesW(victim.c_str()), INVALID_FILE_ATTRIBUTES);
  PruneCrashDumps(folder + L"\\missing", 2);  // no folder: nothing to do
}

}  // namespace
}  // namespace landu::win32
