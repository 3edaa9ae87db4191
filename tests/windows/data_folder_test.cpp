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

// A file system of the test's making: folders with attributes and security,
// entries; and what was done to it.
class FakeFolders final : public FolderSystem {
 public:
  struct Folder {
    DWORD attributes = FILE_ATTRIBUTE_DIRECTORY;
    std::optional<std::wstring> security;
    std::vector<FolderEntry> entries;
  };
  std::map<std::wstring, Folder> folders;
  DWORD create_error = 0;
  DWORD take_back_error = 0;
  std::vector<std::wstring> calls;

  DWORD Create(const std::wstring& path, const wchar_t* sddl) override {
    calls.push_back(L"create " + path + L" " + sddl);
    if (create_error == 0) folders[path].security = sddl;
    return create_error;
  }
  std::optional<Facts> Inspect(const std::wstring& path) override {
    const auto found = folders.find(path);
    if (found == folders.end()) return std::nullopt;
    return Facts{found->second.attributes, found->second.security};
  }
  DWORD TakeBack(const std::wstring& path, const wchar_t* sddl) override {
    calls.push_back(L"take back " + path + L" " + sddl);
    if (take_back_error == 0) folders[path].security = sddl;
    return take_back_error;
  }
  std::vector<FolderEntry> Entries(const std::wstring& folder) override {
    return folders[folder].entries;
  }
  bool Remove(const std::wstring& path, const FolderEntry&) override {
    calls.push_back(L"remove " + path);
    return true;
  }
};

TEST(DataFolder, AFolderFoundInEachStateIsPreparedOrRefused) {
  using State = DataFolderReport::State;
  const std::wstring root = L"C:\\ProgramData\\Landu";
  const std::wstring ours = kDataFolderSecurity;
  const std::wstring users = L"O:S-1-5-21-1-2-3-1001D:AI(A;OICI;FA;;;S-1-5-21-1-2-3-1001)";
  const FolderEntry log{L"landu.log", FILE_ATTRIBUTE_ARCHIVE, 1};
  const FolderEntry junction{L"crashes", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, 1};
  const FolderEntry symlink{L"landu.old.log", FILE_ATTRIBUTE_REPARSE_POINT, 1};
  const FolderEntry hard_link{L"landu.old.log", FILE_ATTRIBUTE_ARCHIVE, 2};
  const FolderEntry dumps{L"crashes", FILE_ATTRIBUTE_DIRECTORY, 1};
  const FolderEntry old_dump{L"landu-1.dmp", FILE_ATTRIBUTE_REPARSE_POINT, 1};
  struct Case {
    const char* what;
    std::map<std::wstring, FakeFolders::Folder> folders;
    DWORD create_error;
    DWORD take_back_error;
    State state;
    std::vector<std::wstring> calls;
    int links_removed;
  };
  const Case cases[] = {
      {"missing: made with the client's security", {}, 0, 0, State::kCreated,
       {L"create " + root + L" " + ours}, 0},
      {"missing and cannot be made", {}, ERROR_ACCESS_DENIED, 0, State::kUnusable,
       {L"create " + root + L" " + ours}, 0},
      {"already the client's own: left as it is",
       {{root, {FILE_ATTRIBUTE_DIRECTORY, ours, {log, symlink}}}}, 0, 0, State::kKept, {}, 0},
      {"made by a user, with links planted: taken back, the links removed",
       {{root, {FILE_ATTRIBUTE_DIRECTORY, users, {log, junction, hard_link}}}}, 0, 0,
       State::kTakenBack,
       {L"take back " + root + L" " + ours, L"remove " + root + L"\\crashes",
        L"remove " + root + L"\\landu.old.log"},
       2},
      {"its security unreadable (a list that shuts administrators out): taken back",
       {{root, {FILE_ATTRIBUTE_DIRECTORY, std::nullopt, {}}}}, 0, 0, State::kTakenBack,
       {L"take back " + root + L" " + ours}, 0},
      {"the dumps' folder of a folder taken back is taken back too, and cleared of links",
       {{root, {FILE_ATTRIBUTE_DIRECTORY, users, {log, dumps}}},
        {root + L"\\crashes", {FILE_ATTRIBUTE_DIRECTORY, users, {old_dump}}}},
       0, 0, State::kTakenBack,
       {L"take back " + root + L" " + ours, L"take back " + root + L"\\crashes " + ours,
        L"remove " + root + L"\\crashes\\landu-1.dmp"},
       1},
      {"cannot be taken back: not used",
       {{root, {FILE_ATTRIBUTE_DIRECTORY, users, {symlink}}}}, 0, ERROR_ACCESS_DENIED,
       State::kUnusable, {L"take back " + root + L" " + ours}, 0},
      {"the folder is itself a link: never followed, nothing changed",
       {{root, {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, users, {}}}}, 0, 0,
       State::kLink, {}, 0},
      {"a file has its name",
       {{root, {FILE_ATTRIBUTE_ARCHIVE, users, {}}}}, 0, 0, State::kNotAFolder, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFolders system;
    system.folders = c.folders;
    system.create_error = c.create_error;
    system.take_back_error = c.take_back_error;
    const DataFolderReport report = PrepareDataFolder(root, system);
    EXPECT_EQ(report.state, c.state);
    EXPECT_EQ(system.calls, c.calls);
    EXPECT_EQ(report.links_removed, c.links_removed);
    EXPECT_EQ(report.usable(),
              c.state == State::kCreated || c.state == State::kKept || c.state == State::kTakenBack);
    // What the log says: nothing for a folder made or found as it should be.
    const std::string told = DescribeDataFolder(root, report);
    EXPECT_EQ(told.empty(), c.state == State::kCreated || c.state == State::kKept) << told;
  }
  // A folder made by someone else between the look and the making is judged
  // like any other found there.
  class Raced final : public FolderSystem {
   public:
    int inspections = 0;
    bool taken_back = false;
    DWORD Create(const std::wstring&, const wchar_t*) override { return ERROR_ALREADY_EXISTS; }
    std::optional<Facts> Inspect(const std::wstring& path) override {
      if (path.find(L"crashes") != std::wstring::npos || inspections++ == 0) return std::nullopt;
      return Facts{FILE_ATTRIBUTE_DIRECTORY, std::wstring(L"O:WDD:(A;;FA;;;WD)")};
    }
    DWORD TakeBack(const std::wstring&, const wchar_t*) override {
      taken_back = true;
      return 0;
    }
    std::vector<FolderEntry> Entries(const std::wstring&) override { return {}; }
    bool Remove(const std::wstring&, const FolderEntry&) override { return false; }
  } raced;
  EXPECT_EQ(PrepareDataFolder(root, raced).state, State::kTakenBack);
  EXPECT_TRUE(raced.taken_back);
  EXPECT_EQ(PrepareDataFolder(L"", raced).state, State::kUnusable);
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

// The real file system: a folder made, seen, its entries with their names'
// counts, and a file with a second name refused (Wine makes hard links; its
// symbolic links are Unix ones, which the end-to-end runs plant).
TEST(DataFolder, TheSystemsFoldersAndFilesAreSeenWithoutFollowingLinks) {
  const std::wstring folder = TempPath(L"landu-data-folder-");
  const std::wstring victim = TempPath(L"landu-victim-");
  RemoveDirectoryW(folder.c_str());
  SystemFolders system;
  ASSERT_EQ(PrepareDataFolder(folder, system).state, DataFolderReport::State::kCreated);
  const auto facts = system.Inspect(folder);
  ASSERT_TRUE(facts.has_value());
  EXPECT_TRUE(facts->attributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(IsLink(facts->attributes));

  WriteFileText(victim, "not the log's");
  ASSERT_TRUE(CreateHardLinkW((folder + L"\\landu.log").c_str(), victim.c_str(), nullptr));
  WriteFileText(folder + L"\\landu.old.log", "plain");
  std::map<std::wstring, DWORD> links;
  for (const FolderEntry& entry : system.Entries(folder)) links[entry.name] = entry.links;
  EXPECT_EQ(links, (std::map<std::wstring, DWORD>{{L"landu.log", 2}, {L"landu.old.log", 1}}));

  bool refused = false;
  EXPECT_EQ(OpenPlainFile(folder + L"\\landu.log", FILE_APPEND_DATA, OPEN_ALWAYS, &refused),
            INVALID_HANDLE_VALUE);
  EXPECT_TRUE(refused);
  HANDLE plain = OpenPlainFile(folder + L"\\landu.old.log", FILE_APPEND_DATA, OPEN_ALWAYS, &refused);
  EXPECT_NE(plain, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(refused);
  CloseHandle(plain);

  // Taking the folder back removes the second name, never the file it names,
  // and nothing that is not seen to be a link.
  EXPECT_FALSE(system.Remove(folder + L"\\landu.old.log", FolderEntry{L"landu.old.log", 0, 2}));
  EXPECT_NE(GetFileAttributesW((folder + L"\\landu.old.log").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(system.Remove(folder + L"\\landu.log", FolderEntry{L"landu.log", 0, 2}));
  EXPECT_EQ(GetFileAttributesW((folder + L"\\landu.log").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesW(victim.c_str()), INVALID_FILE_ATTRIBUTES);

  DeleteFileW((folder + L"\\landu.old.log").c_str());
  DeleteFileW(victim.c_str());
  RemoveDirectoryW(folder.c_str());
}

}  // namespace
}  // namespace landu::win32
