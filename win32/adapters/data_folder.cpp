#include "adapters/data_folder.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <cwchar>
#include <initializer_list>
#include <utility>
#include <vector>

#include "adapters/handles.h"
#include "adapters/text.h"

namespace landu::win32 {
namespace {

constexpr wchar_t kCrashesFolder[] = L"crashes";

// Rights that only read: list, read, traverse (the Explorer's "Read & execute").
constexpr ACCESS_MASK kReadOnlyRights =
    FILE_GENERIC_READ | FILE_GENERIC_EXECUTE | GENERIC_READ | GENERIC_EXECUTE;

struct LocalTraits {
  static HLOCAL Invalid() { return nullptr; }
  static bool IsValid(HLOCAL memory) { return memory != nullptr; }
  static void Close(HLOCAL memory) { LocalFree(memory); }
};
using UniqueLocal = UniqueHandle<HLOCAL, LocalTraits>;

struct FileTraits {
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(HANDLE handle) { return handle != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE handle) { CloseHandle(handle); }
};
using UniqueFile = UniqueHandle<HANDLE, FileTraits>;

// A security descriptor from SDDL (LocalFree'd), or null.
UniqueLocal Descriptor(const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                           nullptr)) {
    return UniqueLocal();
  }
  return UniqueLocal(descriptor);
}

// Administrators (S-1-5-32-544) or SYSTEM (S-1-5-18). AllocateAndInitializeSid
// and EqualSid are there from Windows 2000 on.
bool IsAdministratorsOrSystem(PSID sid) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  bool match = false;
  PSID admins = nullptr;
  if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                               0, 0, 0, 0, &admins)) {
    match = EqualSid(sid, admins) != FALSE;
    FreeSid(admins);
  }
  PSID system = nullptr;
  if (!match && AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0,
                                         &system)) {
    match = EqualSid(sid, system) != FALSE;
    FreeSid(system);
  }
  return match;
}

// The folder's handle for its security, not following a link. READ_CONTROL,
// WRITE_DAC and WRITE_OWNER are granted to an administrator whatever the list
// says once SeRestorePrivilege is on (FILE_FLAG_BACKUP_SEMANTICS).
UniqueFile OpenFolder(const std::wstring& path, DWORD access) {
  return UniqueFile(CreateFileW(path.c_str(), access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Turns the named privileges of the process on for its lifetime, and back to
// how they were at its end.
class Privileges {
 public:
  explicit Privileges(std::initializer_list<const wchar_t*> names) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
      return;
    }
    token_.reset(token);
    for (const wchar_t* name : names) {
      TOKEN_PRIVILEGES wanted{};
      wanted.PrivilegeCount = 1;
      wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
      if (!LookupPrivilegeValueW(nullptr, name, &wanted.Privileges[0].Luid)) continue;
      TOKEN_PRIVILEGES before{};
      DWORD size = sizeof before;
      if (AdjustTokenPrivileges(token_.get(), FALSE, &wanted, sizeof before, &before, &size) &&
          GetLastError() == ERROR_SUCCESS && before.PrivilegeCount == 1) {
        restore_.push_back(before);
      }
    }
  }
  ~Privileges() {
    for (TOKEN_PRIVILEGES& before : restore_) {
      AdjustTokenPrivileges(token_.get(), FALSE, &before, 0, nullptr, nullptr);
    }
  }
  Privileges(const Privileges&) = delete;
  Privileges& operator=(const Privileges&) = delete;

 private:
  UniqueKernelHandle token_;
  std::vector<TOKEN_PRIVILEGES> restore_;
};

// A descriptor's SDDL without its owner ("O:BA"), for a process that may not
// name Administrators as owner (one that is not elevated).
std::wstring WithoutOwner(const wchar_t* sddl) {
  std::wstring text(sddl);
  if (text.rfind(L"O:", 0) == 0) {
    const std::size_t dacl = text.find(L"D:");
    if (dacl != std::wstring::npos) text.erase(0, dacl);
  }
  return text;
}

// Removes the links among `folder`'s entries; how many went.
int RemoveLinks(FolderSystem& system, const std::wstring& folder) {
  int removed = 0;
  for (const FolderEntry& entry : system.Entries(folder)) {
    if (IsLink(entry.attributes) || entry.links > 1) {
      if (system.Remove(folder + L"\\" + entry.name, entry)) ++removed;
    }
  }
  return removed;
}

}  // namespace

std::wstring DataFolder() {
  wchar_t base[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base)) ||
      base[0] == L'\0') {
    return {};
  }
  return std::wstring(base) + L"\\Landu";
}

bool IsClosedToOthers(const std::wstring& sddl) {
  const UniqueLocal descriptor = Descriptor(sddl.c_str());
  if (!descriptor) return false;
  PSECURITY_DESCRIPTOR sd = descriptor.get();
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) || owner == nullptr ||
      !IsAdministratorsOrSystem(owner)) {
    return false;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(sd, &control, &revision) || !(control & SE_DACL_PROTECTED)) {
    return false;
  }
  BOOL present = FALSE;
  PACL dacl = nullptr;
  // No list at all, or a null one, lets everyone in.
  if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present || dacl == nullptr) {
    return false;
  }
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return false;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;  // takes away only
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    PSID sid = &allowed->SidStart;
    if (IsAdministratorsOrSystem(sid)) continue;
    if (allowed->Mask & ~kReadOnlyRights) return false;
  }
  return true;
}

DWORD SystemFolders::Create(const std::wstring& path, const wchar_t* sddl) {
  for (const std::wstring& form : {std::wstring(sddl), WithoutOwner(sddl)}) {
    const UniqueLocal descriptor = Descriptor(form.c_str());
    if (!descriptor) return GetLastError();
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    if (CreateDirectoryW(path.c_str(), &attributes)) return 0;
    // Only an elevated process may name Administrators as the owner; any
    // other makes the folder as its own, which the next elevated start takes
    // back.
    if (GetLastError() != ERROR_INVALID_OWNER) return GetLastError();
  }
  return ERROR_INVALID_OWNER;
}

std::optional<FolderSystem::Facts> SystemFolders::Inspect(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());  // of a link itself
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  Facts facts;
  facts.attributes = attributes;
  if (IsLink(attributes)) return facts;
  const UniqueFile folder = OpenFolder(path, READ_CONTROL);
  if (!folder) return facts;  // a list that shuts administrators out: taken back
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(folder.get(), &info)) facts.attributes = info.dwFileAttributes;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (GetSecurityInfo(folder.get(), SE_FILE_OBJECT,
                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                      nullptr, nullptr, &raw) == ERROR_SUCCESS) {
    const UniqueLocal descriptor(raw);
    wchar_t* text = nullptr;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
            raw, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text,
            nullptr)) {
      facts.security = text;
      LocalFree(text);
    }
  }
  return facts;
}

DWORD SystemFolders::TakeBack(const std::wstring& path, const wchar_t* sddl) {
  const UniqueLocal descriptor = Descriptor(sddl);
  if (!descriptor) return GetLastError();
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor.get(), &owner, &defaulted) ||
      !GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted)) {
    return GetLastError();
  }
  constexpr DWORD kAccess = READ_CONTROL | WRITE_DAC | WRITE_OWNER;
  UniqueFile folder = OpenFolder(path, kAccess);
  if (!folder && GetLastError() == ERROR_ACCESS_DENIED) {
    // A list that shuts administrators out: their privileges still open it.
    const Privileges privileges({SE_RESTORE_NAME, SE_TAKE_OWNERSHIP_NAME});
    folder = OpenFolder(path, kAccess);
  }
  if (!folder) return GetLastError();
  // What was opened is what was judged: a folder, and no link (one put in
  // the folder's place since would have been opened as itself).
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(folder.get(), &info)) return GetLastError();
  if (IsLink(info.dwFileAttributes) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return ERROR_CANT_ACCESS_FILE;
  }
  // SetSecurityInfo on the handle: the folder itself, whatever its path
  // names now. https://learn.microsoft.com/windows/win32/api/aclapi/nf-aclapi-setsecurityinfo
  return SetSecurityInfo(folder.get(), SE_FILE_OBJECT,
                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                             PROTECTED_DACL_SECURITY_INFORMATION,
                         owner, nullptr, dacl, nullptr);
}

std::vector<FolderEntry> SystemFolders::Entries(const std::wstring& folder) {
  std::vector<FolderEntry> entries;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    FolderEntry entry;
    entry.name = found.cFileName;
    if (entry.name == L"." || entry.name == L"..") continue;
    entry.attributes = found.dwFileAttributes;
    if (!IsLink(entry.attributes) && !(entry.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      const UniqueFile file(CreateFileW((folder + L"\\" + entry.name).c_str(),
                                        FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
      BY_HANDLE_FILE_INFORMATION info{};
      if (file && GetFileInformationByHandle(file.get(), &info)) entry.links = info.nNumberOfLinks;
    }
    entries.push_back(std::move(entry));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return entries;
}

// Only what is seen, through a handle that did not follow it, to be a link
// (or a second name of a file) is removed: DeleteFileW then removes a
// symbolic link, not its target, RemoveDirectoryW a junction whatever the
// target holds, and either only this name of a file with several.
// https://learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-deletefilew
// https://learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-removedirectoryw
// The check and the removal are two steps, safely: the folder was just taken
// back, and no one but administrators can change its entries in between.
// (Wine shows its Unix links through a handle as what they point to, and
// deletes their targets: there nothing is removed, and the links are refused
// wherever the client would use them.)
bool SystemFolders::Remove(const std::wstring& path, const FolderEntry& entry) {
  BY_HANDLE_FILE_INFORMATION info{};
  {
    const UniqueFile item(CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!item || !GetFileInformationByHandle(item.get(), &info)) return false;
  }
  const bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool link = IsLink(info.dwFileAttributes) || (!directory && info.nNumberOfLinks > 1);
  if (!link || directory != ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) return false;
  if (directory) return RemoveDirectoryW(path.c_str()) != FALSE;
  return DeleteFileW(path.c_str()) != FALSE;
}

DataFolderReport PrepareDataFolder(const std::wstring& folder, FolderSystem& system) {
  using State = DataFolderReport::State;
  DataFolderReport report;
  if (folder.empty()) return report;
  std::optional<FolderSystem::Facts> facts = system.Inspect(folder);
  if (!facts) {
    report.error = system.Create(folder, kDataFolderSecurity);
    if (report.error == 0) {
      report.state = State::kCreated;
      return report;
    }
    // Made meanwhile by someone else: judged like any folder found.
    if (report.error != ERROR_ALREADY_EXISTS || !(facts = system.Inspect(folder))) return report;
    report.error = 0;
  }
  if (IsLink(facts->attributes)) {
    report.state = State::kLink;
    return report;
  }
  if (!(facts->attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    report.state = State::kNotAFolder;
    return report;
  }
  if (facts->security && IsClosedToOthers(*facts->security)) {
    report.state = State::kKept;
    return report;
  }
  report.before = facts->security.value_or(L"(not readable)");
  report.error = system.TakeBack(folder, kDataFolderSecurity);
  if (report.error != 0) return report;  // kUnusable
  report.state = State::kTakenBack;
  // What others may have left inside while the folder was theirs: links go;
  // the dumps' folder becomes the client's too.
  report.links_removed = RemoveLinks(system, folder);
  const std::wstring crashes = folder + L"\\" + kCrashesFolder;
  if (const auto inside = system.Inspect(crashes);
      inside && !IsLink(inside->attributes) && (inside->attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (system.TakeBack(crashes, kDataFolderSecurity) == 0) {
      report.links_removed += RemoveLinks(system, crashes);
    }
  }
  return report;
}

DataFolderReport PrepareDataFolder(const std::wstring& folder) {
  SystemFolders system;
  return PrepareDataFolder(folder, system);
}

std::string DescribeDataFolder(const std::wstring& folder, const DataFolderReport& report) {
  using State = DataFolderReport::State;
  const std::string name = WideToUtf8(folder);
  switch (report.state) {
    case State::kCreated:
    case State::kKept:
      return {};
    case State::kTakenBack:
      return "log: " + name + " was not the client's own (" + WideToUtf8(report.before) +
             "): owner and access list reset, " + std::to_string(report.links_removed) +
             " links removed";
    case State::kLink:
      return "log: " + name + " is a link; not followed, nothing is stored";
    case State::kNotAFolder:
      return "log: " + name + " is a file, not a folder; nothing is stored";
    case State::kUnusable:
      break;
  }
  return "log: " + name + " could not be made the client's own (error " +
         std::to_string(report.error) + "); nothing is stored";
}

HANDLE OpenPlainFile(const std::wstring& path, DWORD access, DWORD disposition, bool* refused) {
  if (refused) *refused = false;
  // Asked of the name first as well: a file system that does not show a
  // link through the handle (Wine, for its Unix links) still names it one.
  if (IsLink(GetFileAttributesW(path.c_str()))) {
    if (refused) *refused = true;
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
  }
  // FILE_READ_ATTRIBUTES: what GetFileInformationByHandle needs.
  UniqueFile file(CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr));
  if (!file) return INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return INVALID_HANDLE_VALUE;
  if (IsLink(info.dwFileAttributes) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      info.nNumberOfLinks > 1) {
    if (refused) *refused = true;
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
  }
  return file.release();
}

}  // namespace landu::win32
