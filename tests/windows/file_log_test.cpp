// The diagnostic log's file under Wine: its lines (UTF-8, time with
// milliseconds, thread), the writer thread that stores them without being
// asked, the two files of the size cap, the limit on what waits, a folder
// that cannot be written, which loses lines and nothing else, and a file in
// the log's place that is a second name of another, which is never written.
#include "adapters/file_log.h"

#include <windows.h>
#include <shlobj.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "adapters/data_folder.h"
#include "adapters/text.h"
#include "support/temp_folder.h"

namespace landu::win32 {
namespace {

constexpr DWORD kPatienceMs = 10000;
constexpr DWORD kNeverMs = 600000;  // a writer thread that never wakes by itself

// A fresh folder of its own for each test.
class TempFolder : public landu::testing::TempFolder {
 public:
  TempFolder() : landu::testing::TempFolder(L"landu-log-test") {}
};

std::string ReadAll(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string data;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
    data.append(buffer, read);
  CloseHandle(file);
  return data;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The file's lines without the byte order mark and the CR LF ends.
std::vector<std::string> Lines(const std::string& data) {
  std::vector<std::string> lines;
  std::string text = data.rfind("\xEF\xBB\xBF", 0) == 0 ? data.substr(3) : data;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

FileLog::Options OptionsFor(const TempFolder& folder) {
  FileLog::Options options;
  options.folder = folder.path();
  return options;
}

TEST(FileLogTest, LinesCarryTheTimeTheThreadAndTheEventInUtf8) {
  TempFolder folder;
  FileLog log(OptionsFor(folder));
  log.Write("start-up: 岚渡");
  DWORD other_thread = 0;
  std::thread([&] {
    other_thread = GetCurrentThreadId();
    log.Write("from a worker");
  }).join();
  log.Flush();

  const std::string data = ReadAll(folder.path() + L"\\landu.log");
  EXPECT_EQ(data.rfind("\xEF\xBB\xBF", 0), 0u) << "a new file begins with the UTF-8 mark";
  const std::vector<std::string> lines = Lines(data);
  ASSERT_EQ(lines.size(), 2u);
  const std::regex form(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[(\d+)\] (.*))");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, form)) << lines[0];
  EXPECT_EQ(m[1].str(), std::to_string(GetCurrentThreadId()));
  EXPECT_EQ(m[2].str(), "start-up: 岚渡");
  ASSERT_TRUE(std::regex_match(lines[1], m, form)) << lines[1];
  EXPECT_EQ(m[1].str(), std::to_string(other_thread));
  EXPECT_EQ(m[2].str(), "from a worker");
}

TEST(FileLogTest, TheWriterStoresLinesWithoutBeingAskedAndAppendsToAnEarlierRun) {
  TempFolder folder;
  {
    FileLog earlier(OptionsFor(folder));
    earlier.Write("earlier run");
  }
  FileLog log(OptionsFor(folder));
  log.Write("this run");
  const std::wstring path = folder.path() + L"\\landu.log";
  const DWORD start = GetTickCount();
  while (Lines(ReadAll(path)).size() < 2 && GetTickCount() - start < kPatienceMs) Sleep(20);
  const std::vector<std::string> lines = Lines(ReadAll(path));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], ::testing::EndsWith("] earlier run"));
  EXPECT_THAT(lines[1], ::testing::EndsWith("] this run"));
}

// Two files of at most the cap: the full one becomes landu.old.log, replacing
// the one before, and the newest lines are always in landu.log.
TEST(FileLogTest, TwoFilesOfAtMostTheCap) {
  TempFolder folder;
  FileLog::Options options = OptionsFor(folder);
  options.max_file_bytes = 1000;
  options.flush_interval_ms = kNeverMs;
  FileLog log(options);
  for (int i = 0; i < 100; ++i) {
    log.Write("event number " + std::to_string(i));
    if (i % 7 == 0) log.Flush();  // chunks of several lines, as the writer stores them
  }
  log.Flush();
  const std::string current = ReadAll(log.path());
  const std::string old = ReadAll(log.old_path());
  EXPECT_LE(current.size(), 1000u);
  EXPECT_LE(old.size(), 1000u);
  const std::vector<std::string> current_lines = Lines(current);
  const std::vector<std::string> old_lines = Lines(old);
  ASSERT_FALSE(current_lines.empty());
  ASSERT_FALSE(old_lines.empty());
  EXPECT_THAT(current_lines.back(), ::testing::EndsWith("] event number 99"));
  // The old file ends where the current one begins: nothing in between lost.
  const auto number = [](const std::string& line) {
    return std::stoi(line.substr(line.rfind(' ') + 1));
  };
  EXPECT_EQ(number(old_lines.back()) + 1, number(current_lines.front()));
  EXPECT_GT(number(old_lines.front()), 0) << "the first file was replaced";
  for (const auto& lines : {old_lines, current_lines}) {
    for (std::size_t i = 1; i < lines.size(); ++i)
      EXPECT_EQ(number(lines[i - 1]) + 1, number(lines[i]));
  }
}

TEST(FileLogTest, WhatExceedsTheWaitingLimitIsDroppedAndCounted) {
  TempFolder folder;
  FileLog::Options options = OptionsFor(folder);
  options.flush_interval_ms = kNeverMs;
  // Room for three and a half lines (their length depends on the thread id).
  const std::size_t line =
      FormatLogLine(LogStamp{2026, 1, 1, 0, 0, 0, 0, GetCurrentThreadId()}, "waiting line 0")
          .size();
  options.max_pending_bytes = 3 * line + line / 2;
  FileLog log(options);
  for (int i = 0; i < 10; ++i) log.Write("waiting line " + std::to_string(i));
  log.Flush();
  const std::vector<std::string> lines = Lines(ReadAll(log.path()));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_THAT(lines[0], ::testing::EndsWith("] waiting line 0"));
  EXPECT_THAT(lines[2], ::testing::EndsWith("] waiting line 2"));
  EXPECT_THAT(lines[3], ::testing::EndsWith("] log: 7 lines dropped (the file could not keep up)"));
}

TEST(FileLogTest, TheEndAndACrashStoreWhatWaits) {
  TempFolder folder;
  FileLog::Options options = OptionsFor(folder);
  options.flush_interval_ms = kNeverMs;
  {
    FileLog log(options);
    log.Write("before the end");
  }
  EXPECT_THAT(Lines(ReadAll(folder.path() + L"\\landu.log")),
              ::testing::ElementsAre(::testing::EndsWith("] before the end")));
  FileLog log(options);
  log.Write("waiting");
  log.WriteAtCrash("crash: here");
  EXPECT_THAT(Lines(ReadAll(log.path())),
              ::testing::ElementsAre(::testing::EndsWith("] before the end"),
                                     ::testing::EndsWith("] waiting"),
                                     ::testing::EndsWith("] crash: here")));
}

// A folder that cannot be made (a file has its name) loses the lines: every
// call returns, and nothing else happens.
TEST(FileLogTest, AnUnwritableFolderLosesLinesAndNothingElse) {
  TempFolder folder;
  HANDLE blocker =
      CreateFileW(folder.path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(blocker, INVALID_HANDLE_VALUE);
  CloseHandle(blocker);
  {
    FileLog log(OptionsFor(folder));
    for (int i = 0; i < 1000; ++i) log.Write("nowhere to go");
    log.Flush();
    log.WriteAtCrash("crash: nowhere");
  }
  EXPECT_FALSE(Exists(folder.path() + L"\\landu.log"));
  FileLog nameless(FileLog::Options{});  // no folder at all
  nameless.Write("nothing");
  nameless.Flush();
}

// The real file system, with the identity the log records for the folder
// it makes kept here rather than in the machine's registry.
class RecordingFolders final : public FolderSystem {
 public:
  DWORD Create(const std::wstring& path, const wchar_t* sddl) override { return real_.Create(path, sddl); }
  std::optional<FolderFacts> Inspect(const std::wstring& path) override { return real_.Inspect(path); }
  std::vector<FolderEntry> Entries(const std::wstring& folder) override { return real_.Entries(folder); }
  DWORD MoveAside(const std::wstring& path, const std::wstring& new_name) override {
    return real_.MoveAside(path, new_name);
  }
  std::wstring Recorded() override { return recorded; }
  void Record(const std::wstring& identity) override { recorded = identity; }
  std::wstring OwnAccount() override { return real_.OwnAccount(); }

  std::wstring recorded;

 private:
  SystemFolders real_;
};

// The data folder gone in the middle of a run is made again by the log and
// recorded as the client's, so that the next start keeps it rather than
// moving it aside as a folder someone else prepared; a log of its own
// folder records nothing.
TEST(FileLogTest, ADataFolderMadeAgainIsRecordedAsTheClients) {
  for (const bool data_folder : {true, false}) {
    SCOPED_TRACE(data_folder ? "the data folder" : "a folder of its own");
    TempFolder gone;  // not there: the log makes it
    const std::wstring& folder = gone.path();
    RecordingFolders folders;
    FileLog::Options options;
    options.folder = folder;
    if (data_folder) options.folders = &folders;
    {
      FileLog log(options);
      log.Write("the folder was gone");
      log.Flush();
    }
    EXPECT_EQ(Lines(ReadAll(folder + L"\\landu.log")).size(), 1u);
    const auto made = SystemFolders().Inspect(folder);
    ASSERT_TRUE(made.has_value());
    ASSERT_FALSE(made->identity.empty());
    EXPECT_EQ(folders.recorded, data_folder ? made->identity : std::wstring());
    if (data_folder) {
      EXPECT_EQ(WhyNotTheClients(*made, folders.recorded), "");
    }
  }
}

// The folder every account finds: %ProgramData%\Landu, not the profile of
// whoever was elevated.
TEST(FileLogTest, TheFolderIsUnderTheCommonApplicationData) {
  const std::wstring folder = DataFolder();
  ASSERT_FALSE(folder.empty());
  wchar_t common[MAX_PATH];
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common)));
  EXPECT_EQ(folder, std::wstring(common) + L"\\Landu");
}

// A landu.log that is a second name of another file (a hard link planted
// while the folder was someone else's) is never written: it is moved aside
// as it is (the other file keeps its bytes and its one other name), the log
// goes on in a file of its own, and its first line says so, once.
TEST(FileLogTest, ALogFileWithASecondNameIsMovedAsideAndSaidOnce) {
  TempFolder folder;
  TempFolder elsewhere;
  CreateDirectoryW(folder.path().c_str(), nullptr);
  CreateDirectoryW(elsewhere.path().c_str(), nullptr);
  const std::wstring victim = elsewhere.path() + L"\\victim.txt";
  HANDLE file = CreateFileW(victim.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, "victim", 6, &written, nullptr);
  CloseHandle(file);
  FileLog::Options options = OptionsFor(folder);
  options.flush_interval_ms = kNeverMs;
  options.reopen_pause_ms = 0;
  FileLog log(options);
  ASSERT_TRUE(CreateHardLinkW(log.path().c_str(), victim.c_str(), nullptr));
  for (int i = 0; i < 3; ++i) {
    log.Write("line " + std::to_string(i));
    log.Flush();
  }
  log.WriteAtCrash("crash: stored too");
  EXPECT_EQ(ReadAll(victim), "victim");

  // The second name, under the name that says it was found.
  std::vector<std::wstring> found;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder.path() + L"\\landu.log.found-*").c_str(), &entry);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  do found.push_back(entry.cFileName);
  while (FindNextFileW(search, &entry));
  FindClose(search);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(ReadAll(folder.path() + L"\\" + found[0]), "victim");

  const std::vector<std::string> lines = Lines(ReadAll(log.path()));
  ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
  EXPECT_THAT(lines[0], ::testing::HasSubstr(
                            "landu.log is a link or has a second name; not followed, moved aside "
                            "as " + WideToUtf8(found[0])));
  EXPECT_THAT(lines[1], ::testing::EndsWith("] line 0"));
  EXPECT_THAT(lines[3], ::testing::EndsWith("] line 2"));
  EXPECT_THAT(lines[4], ::testing::EndsWith("] crash: stored too"));
  DeleteFileW((folder.path() + L"\\" + found[0]).c_str());
}

}  // namespace
}  // namespace landu::win32
