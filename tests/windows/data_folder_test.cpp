// The data folder (%ProgramData%\Landu) under Wine: its security descriptor
// and the judgement of one found there, read by the system's own SDDL parser;
// how a folder found in each state is prepared, through a file system that
// stands in for the one Wine lacks (Wine keeps no access lists and shows no
// owner but its own); and the files that are refused instead of followed.
#include "adapters/data_folder.h"

#include <windows.h>
#include <sddl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "adapters/text.h"

namespace landu::win32 {
namespace {

// One entry of an access list, as the system reads it from SDDL.
struct Ace {
  BYTE type;
  BYTE flags;
  ACCESS_MASK mask;
  std::wstring sid;
  bool operator==(const Ace& o) const {
    return type == o.type && flags == o.flags && mask == o.mask && sid == o.sid;
  }
};

std::wstring SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return L"?";
  std::wstring result(text);
  LocalFree(text);
  return result;
}

struct Parsed {
  std::wstring owner;
  bool is_protected = false;
  std::vector<Ace> aces;
};

Parsed Parse(const wchar_t* sddl) {
  Parsed parsed;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr)) {
    ADD_FAILURE() << "not SDDL: " << WideToUtf8(sddl);
    return parsed;
  }
  PSID owner = nullptr;
  BOOL defaulted = FALSE, present = FALSE;
  if (GetSecurityDescriptorOwner(sd, &owner, &defaulted) && owner) parsed.owner = SidText(owner);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  parsed.is_protected = (control & SE_DACL_PROTECTED) != 0;
  PACL dacl = nullptr;
  if (GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) && present && dacl) {
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      void* raw = nullptr;
      GetAce(dacl, i, &raw);
      auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
      parsed.aces.push_back(
          {ace->Header.AceType, ace->Header.AceFlags, ace->Mask, SidText(&ace->SidStart)});
    }
  }
  LocalFree(sd);
  return parsed;
}

constexpr BYTE kBothInherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

TEST(DataFolder, ItsSecurityIsAdministratorsAndSystemFullUsersReadNothingInherited) {
  const Parsed parsed = Parse(kDataFolderSecurity);
  EXPECT_EQ(parsed.owner, L"S-1-5-32-544");
  EXPECT_TRUE(parsed.is_protected);
  EXPECT_THAT(parsed.aces,
              ::testing::UnorderedElementsAre(
                  Ace{ACCESS_ALLOWED_ACE_TYPE, kBothInherit, FILE_ALL_ACCESS, L"S-1-5-18"},
                  Ace{ACCESS_ALLOWED_ACE_TYPE, kBothInherit, FILE_ALL_ACCESS, L"S-1-5-32-544"},
                  Ace{ACCESS_ALLOWED_ACE_TYPE, kBothInherit, FILE_GENERIC_READ, L"S-1-5-32-545"}));
  EXPECT_TRUE(IsClosedToOthers(kDataFolderSecurity));
  EXPECT_EQ(DataFolder().substr(DataFolder().size() - 6), L"\\Landu");
}

// The installer's list for the install folder (installer/folders.nsh), read
// by the system's parser: Administrators own it; they and SYSTEM have full
// control, Users (every account) read and execute; nothing inherited. And the
// data folder's list there is the client's own.
TEST(DataFolder, TheInstallersListsAreReadAsTheyMean) {
  const char* source = std::getenv("LANDU_SOURCE_DIR");
  if (!source) GTEST_SKIP() << "LANDU_SOURCE_DIR names the sources (ctest sets it)";
  std::string path = std::string("Z:") + source + "/installer/folders.nsh";
  std::replace(path.begin(), path.end(), '/', '\\');
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  std::string text(1 << 16, '\0');
  DWORD read = 0;
  ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr);
  CloseHandle(file);
  text.resize(read);
  const auto define = [&text](const std::string& name) {
    const std::string start = "!define " + name + " \"";
    const std::size_t at = text.find(start);
    if (at == std::string::npos) return std::wstring();
    const std::size_t from = at + start.size();
    return Utf8ToWide(text.substr(from, text.find('"', from) - from));
  };
  const std::wstring install = define("INSTALL_FOLDER_SECURITY");
  ASSERT_FALSE(install.empty());
  const Parsed parsed = Parse(install.c_str());
  EXPECT_EQ(parsed.owner, L"S-1-5-32-544");
  EXPECT_TRUE(parsed.is_protected);
  EXPECT_THAT(parsed.aces,
              ::testing::UnorderedElementsAre(
                  Ace{ACCESS_ALLOWED_ACE_TYPE, kBothInherit, FILE_ALL_ACCESS, L"S-1-5-18"},
                  Ace{ACCESS_ALLOWED_ACE_TYPE, kBothInherit, FILE_ALL_ACCESS, L"S-1-5-32-544"},
                  Ace{ACCESS_ALLOWED_ACE_TYPE, kBothInherit,
                      FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, L"S-1-5-32-545"}));
  // Closed to others by the client's own measure, too.
  EXPECT_TRUE(IsClosedToOthers(install));
  EXPECT_EQ(define("DATA_FOLDER_SECURITY"), kDataFolderSecurity);
}

TEST(DataFolder, AFolderIsTheClientsOwnOnlyWhenOwnedByAdministratorsAndClosedToOthers) {
  const wchar_t* kOurs = L"D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)";
  struct Case {
    std::wstring sddl;
    bool closed;
  };
  const Case cases[] = {
      {std::wstring(L"O:BA") + kOurs, true},
      {std::wstring(L"O:SY") + kOurs, true},
      // Windows' own folders: read and execute for users, deny entries.
      {L"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICI;GRGX;;;AU)", true},
      {L"O:BAD:P(A;;FA;;;BA)(D;;FA;;;WD)", true},
      // Another owner: an unelevated program made it (Wine's view of any
      // folder, too), or the user that was elevated owns it.
      {std::wstring(L"O:S-1-5-21-1-2-3-1001") + kOurs, false},
      {std::wstring(L"O:BU") + kOurs, false},
      {std::wstring(L"O:WD") + kOurs, false},
      // Not protected: ProgramData's entries come down (CREATOR OWNER full
      // control, Users may create and write).
      {L"O:BAD:AI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)", false},
      // More than reading for someone else.
      {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)", false},
      {L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;AU)", false},
      {L"O:BAD:P(A;OICI;FA;;;BA)(A;CIIO;FA;;;CO)", false},
      {L"O:BAD:P(A;OICI;FA;;;BA)(A;;FW;;;WD)", false},
      {L"O:BAD:P(A;OICI;FA;;;BA)(A;;GA;;;S-1-5-21-1-2-3-1001)", false},
      {L"O:BAD:P(A;OICI;FA;;;BA)(A;;WD;;;BU)", false},  // may rewrite the list
      {L"O:BAD:P(A;OICI;FA;;;BA)(A;;SD;;;BU)", false},  // may delete it
      // No list at all, or a null one: everyone may do anything.
      {L"O:BA", false},
      {L"O:BAD:NO_ACCESS_CONTROL", false},
      // Nothing the client can judge.
      {L"", false},
      {L"not SDDL", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsClosedToOthers(c.sddl), c.closed) << WideToUtf8(c.sddl);
  }
}

// Inside the client's folder the list comes down from the folder, so it need
// not be protected; the owner may also be the client's own account (where
// the system makes the creator the owner), which the list may name too.
TEST(DataFolder, AnEntryIsTheClientsOnlyWhenOwnedByAdministratorsOrItselfAndClosedToOthers) {
  const std::wstring self = L"S-1-5-21-1-2-3-500";
  const std::wstring inherited = L"D:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;FR;;;BU)";
  struct Case {
    std::wstring sddl;
    bool closed;
  };
  const Case cases[] = {
      {L"O:BA" + inherited, true},
      {L"O:SY" + inherited, true},
      {L"O:" + self + inherited, true},
      // Wine's view of a file the client made: its account, Everyone read.
      {L"O:" + self + L"D:(A;;FA;;;SY)(A;;FA;;;" + self + L")(A;;0x1200a9;;;WD)", true},
      // The user's own file, or a list that lets the user write.
      {L"O:S-1-5-21-1-2-3-1001" + inherited, false},
      {L"O:BAD:AI(A;ID;FA;;;BA)(A;;FA;;;S-1-5-21-1-2-3-1001)", false},
      {L"O:BAD:AI(A;ID;FA;;;BA)(A;OICIIO;FA;;;CO)", false},
      {L"O:BAD:AI(A;ID;FA;;;BA)(A;;0x1301bf;;;BU)", false},
      {L"O:BA", false},
      {L"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsClosedEntry(c.sddl, self), c.closed) << WideToUtf8(c.sddl);
  }
  // Without the account named, only Administrators and SYSTEM own.
  EXPECT_FALSE(IsClosedEntry(L"O:" + self + inherited, L""));
}

// A file system of the test's making: names with their facts, folders with
// their entries; and what was done to it.
class FakeFolders final : public FolderSystem {
 public:
  std::map<std::wstring, FolderFacts> items;
  std::map<std::wstring, std::vector<FolderEntry>> entries;
  std::wstring recorded;
  DWORD create_error = 0;
  DWORD move_error = 0;
  int taken_names = 0;  // aside names that exist already
  std::vector<std::wstring> calls;

  DWORD Create(const std::wstring& path, const wchar_t* sddl) override {
    calls.push_back(L"create " + path + L" " + sddl);
    if (create_error != 0) return create_error;
    items[path] = FolderFacts{FILE_ATTRIBUTE_DIRECTORY, 1, sddl, L"NEW"};
    entries.erase(path);
    return 0;
  }
  std::optional<FolderFacts> Inspect(const std::wstring& path) override {
    const auto found = items.find(path);
    if (found == items.end()) return std::nullopt;
    return found->second;
  }
  std::vector<FolderEntry> Entries(const std::wstring& folder) override { return entries[folder]; }
  DWORD MoveAside(const std::wstring& path, const std::wstring& new_name) override {
    calls.push_back(L"move " + path + L" to " + new_name);
    if (taken_names > 0) {
      --taken_names;
      return ERROR_ALREADY_EXISTS;
    }
    if (move_error == 0) items.erase(path);
    return move_error;
  }
  std::wstring Recorded() override { return recorded; }
  void Record(const std::wstring& identity) override {
    calls.push_back(L"record " + identity);
    recorded = identity;
  }
  std::wstring OwnAccount() override { return L"S-1-5-21-1-2-3-500"; }
};

TEST(DataFolder, AFolderFoundInEachStateIsKeptOrMovedAsideNeverCleaned) {
  using State = DataFolderReport::State;
  const std::wstring root = L"C:\\ProgramData\\Landu";
  const std::wstring crashes = root + L"\\crashes";
  const std::wstring ours = kDataFolderSecurity;
  const std::wstring users = L"O:S-1-5-21-1-2-3-1001D:AI(A;OICI;FA;;;S-1-5-21-1-2-3-1001)";
  const std::wstring inherited = L"O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;FR;;;BU)";
  const std::wstring wine = L"O:S-1-5-21-1-2-3-500D:(A;OICI;FA;;;SY)(A;OICI;FA;;;S-1-5-21-1-2-3-500)";
  const FolderFacts folder{FILE_ATTRIBUTE_DIRECTORY, 1, ours, L"OLD"};
  const FolderEntry log{L"landu.log", {FILE_ATTRIBUTE_ARCHIVE, 1, inherited, L"1"}};
  const FolderEntry users_log{L"landu.log", {FILE_ATTRIBUTE_ARCHIVE, 1, users, L"1"}};
  const FolderEntry hard_link{L"landu.old.log", {FILE_ATTRIBUTE_ARCHIVE, 2, inherited, L"2"}};
  const FolderEntry symlink{L"landu.old.log", {FILE_ATTRIBUTE_REPARSE_POINT, 1, {}, L""}};
  const FolderEntry dumps{L"crashes", {FILE_ATTRIBUTE_DIRECTORY, 1, inherited, L"3"}};
  const FolderEntry users_dumps{L"crashes", {FILE_ATTRIBUTE_DIRECTORY, 1, users, L"3"}};
  const FolderEntry dump{L"landu-1.dmp", {FILE_ATTRIBUTE_ARCHIVE, 1, inherited, L"4"}};
  const FolderEntry linked_dump{L"landu-2.dmp", {FILE_ATTRIBUTE_ARCHIVE, 3, inherited, L"5"}};
  const std::wstring aside = L"Landu.found-20261213-101500";
  const std::wstring move = L"move " + root + L" to " + aside;
  const std::wstring create = L"create " + root + L" " + ours;
  struct Case {
    const char* what;
    std::optional<FolderFacts> there;
    std::map<std::wstring, std::vector<FolderEntry>> entries;
    std::wstring recorded;
    DWORD create_error;
    DWORD move_error;
    State state;
    std::vector<std::wstring> calls;
    const char* found;  // what the log line says was found
  };
  const Case cases[] = {
      {"missing: made with the client's security, and recorded", std::nullopt, {}, L"", 0, 0,
       State::kCreated, {create, L"record NEW"}, ""},
      {"missing and cannot be made", std::nullopt, {}, L"", ERROR_ACCESS_DENIED, 0,
       State::kUnusable, {create}, ""},
      {"the client's own, holding the client's files: kept as it is", folder,
       {{root, {log, dumps}}, {crashes, {dump}}}, L"", 0, 0, State::kKept, {}, ""},
      {"where no lists are kept (Wine), the folder recorded when it was made: kept",
       FolderFacts{FILE_ATTRIBUTE_DIRECTORY, 1, wine, L"OLD"}, {{root, {log}}}, L"OLD", 0, 0,
       State::kKept, {}, ""},
      {"made by a user: moved aside as it is, never cleaned, a new one made",
       FolderFacts{FILE_ATTRIBUTE_DIRECTORY, 1, users, L"OLD"}, {{root, {log, hard_link}}}, L"", 0,
       0, State::kMovedAside, {move, create, L"record NEW"}, "a folder of another's (O:S-1-5-21"},
      {"a list that shuts administrators out cannot be read: moved aside",
       FolderFacts{FILE_ATTRIBUTE_DIRECTORY, 1, std::nullopt, L""}, {}, L"", 0, 0,
       State::kMovedAside, {move, create, L"record NEW"}, "not readable"},
      {"closed, but a user's log inside (an older take-back)", folder, {{root, {users_log}}}, L"",
       0, 0, State::kMovedAside, {move, create, L"record NEW"}, "landu.log is another's"},
      {"closed, but a hard link inside", folder, {{root, {log, hard_link}}}, L"", 0, 0,
       State::kMovedAside, {move, create, L"record NEW"}, "landu.old.log has a second name"},
      {"closed, but a link inside", folder, {{root, {symlink}}}, L"", 0, 0, State::kMovedAside,
       {move, create, L"record NEW"}, "landu.old.log is a link"},
      {"closed, but a user's dumps folder", folder, {{root, {users_dumps}}}, L"", 0, 0,
       State::kMovedAside, {move, create, L"record NEW"}, "crashes is another's"},
      {"closed, but a dump with a second name", folder,
       {{root, {dumps}}, {crashes, {dump, linked_dump}}}, L"", 0, 0, State::kMovedAside,
       {move, create, L"record NEW"}, "crashes\\landu-2.dmp has a second name"},
      {"the name is a link: neither followed nor moved, nothing stored",
       FolderFacts{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, 1, users, L""}, {}, L"",
       0, 0, State::kLink, {}, ""},
      {"a file has the name", FolderFacts{FILE_ATTRIBUTE_ARCHIVE, 1, users, L""}, {}, L"", 0, 0,
       State::kMovedAside, {move, create, L"record NEW"}, "a file"},
      {"cannot be moved aside: not used, nothing changed",
       FolderFacts{FILE_ATTRIBUTE_DIRECTORY, 1, users, L""}, {}, L"", 0, ERROR_ACCESS_DENIED,
       State::kUnusable, {move}, "a folder of another's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFolders system;
    if (c.there) system.items[root] = *c.there;
    for (const auto& [path, list] : c.entries) {
      system.entries[path] = list;
      for (const FolderEntry& entry : list) system.items[path + L"\\" + entry.name] = entry.facts;
    }
    system.recorded = c.recorded;
    system.create_error = c.create_error;
    system.move_error = c.move_error;
    const DataFolderReport report = PrepareDataFolder(root, system, L"20261213-101500");
    EXPECT_EQ(report.state, c.state);
    EXPECT_EQ(system.calls, c.calls);
    EXPECT_THAT(report.found, ::testing::HasSubstr(c.found));
    EXPECT_EQ(report.usable(), c.state != State::kUnusable && c.state != State::kLink);
    // What the log says: nothing for a folder made or found as it should be;
    // otherwise what was found and where it went.
    const std::string told = DescribeDataFolder(root, report);
    EXPECT_EQ(told.empty(), c.state == State::kCreated || c.state == State::kKept) << told;
    if (c.state == State::kMovedAside) {
      EXPECT_THAT(told, ::testing::HasSubstr("moved aside as " + WideToUtf8(aside) +
                                             ", a new folder made"));
    }
  }
  // A name taken already: the next one.
  FakeFolders taken;
  taken.items[root] = FolderFacts{FILE_ATTRIBUTE_DIRECTORY, 1, users, L""};
  taken.taken_names = 1;
  const DataFolderReport report = PrepareDataFolder(root, taken, L"20261213-101500");
  EXPECT_EQ(report.state, State::kMovedAside);
  EXPECT_EQ(report.aside, aside + L"-2");

  // A folder made by someone else between the look and the making is judged
  // like anything found there.
  class Raced final : public FolderSystem {
   public:
    int inspections = 0;
    bool moved = false;
    DWORD Create(const std::wstring&, const wchar_t*) override {
      return moved ? 0 : ERROR_ALREADY_EXISTS;
    }
    std::optional<FolderFacts> Inspect(const std::wstring&) override {
      if (inspections++ == 0 || moved) return std::nullopt;
      return FolderFacts{FILE_ATTRIBUTE_DIRECTORY, 1, std::wstring(L"O:WDD:(A;;FA;;;WD)"), L""};
    }
    std::vector<FolderEntry> Entries(const std::wstring&) override { return {}; }
    DWORD MoveAside(const std::wstring&, const std::wstring&) override {
      moved = true;
      return 0;
    }
    std::wstring Recorded() override { return {}; }
    void Record(const std::wstring&) override {}
    std::wstring OwnAccount() override { return {}; }
  } raced;
  EXPECT_EQ(PrepareDataFolder(root, raced, L"x").state, State::kMovedAside);
  EXPECT_TRUE(raced.moved);
  EXPECT_EQ(PrepareDataFolder(L"", raced, L"x").state, State::kUnusable);
}

std::wstring TempPath(const wchar_t* name) {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  return std::wstring(base) + name + std::to_wstring(GetCurrentProcessId());
}

void WriteFileText(const std::wstring& path, const std::string& text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

std::wstring ReadFileText(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return L"(none)";
  char buffer[256];
  DWORD read = 0;
  ReadFile(file, buffer, sizeof buffer, &read, nullptr);
  CloseHandle(file);
  return Utf8ToWide(std::string(buffer, read));
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The real file system: a folder made and recorded, seen through handles, its
// entries with their names' counts; a file with a second name refused, and
// never deleted through that name; the folder found holding it moved aside
// whole (Wine makes hard links; its symbolic links are Unix ones, which the
// end-to-end runs plant).
TEST(DataFolder, TheSystemsFoldersAndFilesAreSeenWithoutFollowingLinks) {
  const std::wstring folder = TempPath(L"landu-data-folder-");
  const std::wstring victim = TempPath(L"landu-victim-");
  RemoveDirectoryW(folder.c_str());
  SystemFolders system;
  ASSERT_EQ(PrepareDataFolder(folder, system, L"1").state, DataFolderReport::State::kCreated);
  const auto facts = system.Inspect(folder);
  ASSERT_TRUE(facts.has_value());
  EXPECT_TRUE(facts->attributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(IsLink(facts->attributes));
  EXPECT_FALSE(facts->identity.empty());
  EXPECT_EQ(system.Recorded(), facts->identity);
  // Found again as it was made: kept.
  WriteFileText(folder + L"\\landu.old.log", "plain");
  EXPECT_EQ(PrepareDataFolder(folder, system, L"2").state, DataFolderReport::State::kKept);

  WriteFileText(victim, "not the log's");
  ASSERT_TRUE(CreateHardLinkW((folder + L"\\landu.log").c_str(), victim.c_str(), nullptr));
  std::map<std::wstring, DWORD> links;
  for (const FolderEntry& entry : system.Entries(folder)) links[entry.name] = entry.facts.links;
  EXPECT_EQ(links, (std::map<std::wstring, DWORD>{{L"landu.log", 2}, {L"landu.old.log", 1}}));

  bool refused = false;
  EXPECT_EQ(OpenPlainFile(folder + L"\\landu.log", FILE_APPEND_DATA, OPEN_ALWAYS, &refused),
            INVALID_HANDLE_VALUE);
  EXPECT_TRUE(refused);
  HANDLE plain = OpenPlainFile(folder + L"\\landu.old.log", FILE_APPEND_DATA, OPEN_ALWAYS, &refused);
  EXPECT_NE(plain, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(refused);
  CloseHandle(plain);

  // Deleting through a handle: never the second name of a file (nor the file
  // it names), nor a folder, nor what is not there; a plain file goes.
  EXPECT_FALSE(DeletePlainFile(folder, L"landu.log"));
  EXPECT_TRUE(Exists(folder + L"\\landu.log"));
  EXPECT_EQ(ReadFileText(victim), L"not the log's");
  CreateDirectoryW((folder + L"\\crashes").c_str(), nullptr);
  EXPECT_FALSE(DeletePlainFile(folder, L"crashes"));
  EXPECT_FALSE(DeletePlainFile(folder, L"missing.log"));
  WriteFileText(folder + L"\\crashes\\landu-1.dmp", "dump");
  EXPECT_TRUE(DeletePlainFile(folder + L"\\crashes", L"landu-1.dmp"));
  EXPECT_FALSE(Exists(folder + L"\\crashes\\landu-1.dmp"));

  // The folder with the second name in it is no longer the client's: moved
  // aside as it is, with the second name inside, and a new one made.
  const DataFolderReport report = PrepareDataFolder(folder, system, L"3");
  EXPECT_EQ(report.state, DataFolderReport::State::kMovedAside);
  EXPECT_THAT(report.found, ::testing::HasSubstr("landu.log has a second name"));
  const std::size_t slash = folder.find_last_of(L'\\');
  const std::wstring aside = folder.substr(0, slash + 1) + report.aside;
  EXPECT_EQ(report.aside, folder.substr(slash + 1) + L".found-3");
  EXPECT_EQ(ReadFileText(aside + L"\\landu.log"), L"not the log's");
  EXPECT_EQ(ReadFileText(aside + L"\\landu.old.log"), L"plain");
  EXPECT_TRUE(Exists(folder));
  EXPECT_FALSE(Exists(folder + L"\\landu.log"));
  EXPECT_EQ(system.Recorded(), system.Inspect(folder)->identity);
  EXPECT_EQ(ReadFileText(victim), L"not the log's");

  for (const wchar_t* name : {L"\\landu.log", L"\\landu.old.log"}) {
    DeleteFileW((aside + name).c_str());
  }
  RemoveDirectoryW((aside + L"\\crashes").c_str());
  RemoveDirectoryW(aside.c_str());
  RemoveDirectoryW(folder.c_str());
  DeleteFileW(victim.c_str());
}

}  // namespace
}  // namespace landu::win32
