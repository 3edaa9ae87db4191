#include "adapters/data_folder.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstring>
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

// Opens what has the name `path` itself: FILE_FLAG_OPEN_REPARSE_POINT opens
// a junction or a symbolic link as itself instead of what it points to, and
// FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened at all.
// https://learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-createfilew
UniqueFile OpenItem(const std::wstring& path, DWORD access) {
  return UniqueFile(CreateFileW(path.c_str(), access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

std::wstring Hex(DWORD value) {
  wchar_t text[16];
  _snwprintf(text, 16, L"%08lX", static_cast<unsigned long>(value));
  text[15] = L'\0';
  return text;
}

std::wstring IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return Hex(info.dwVolumeSerialNumber) + L"-" + Hex(info.nFileIndexHigh) + Hex(info.nFileIndexLow);
}

// The owner and the list of what `handle` is, as SDDL.
std::optional<std::wstring> SecurityOf(HANDLE handle) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT,
                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                      nullptr, nullptr, &raw) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const UniqueLocal descriptor(raw);
  wchar_t* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
          raw, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text,
          nullptr)) {
    return std::nullopt;
  }
  std::wstring sddl(text);
  LocalFree(text);
  return sddl;
}

// Facts through one handle (its attributes, its names' count
// nNumberOfLinks, its volume and index, its owner and list), with the link
// seen by name as well: Wine shows its Unix links through a handle as what
// they point to.
// https://learn.microsoft.com/windows/win32/api/fileapi/ns-fileapi-by_handle_file_information
std::optional<FolderFacts> FactsOf(const std::wstring& path) {
  const DWORD by_name = GetFileAttributesW(path.c_str());  // of a link itself
  if (by_name == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  FolderFacts facts;
  facts.attributes = by_name;
  if (IsLink(by_name)) return facts;
  const UniqueFile item = OpenItem(path, READ_CONTROL | FILE_READ_ATTRIBUTES);
  if (!item) return facts;  // a list that shuts administrators out: not the client's
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(item.get(), &info)) {
    facts.attributes = info.dwFileAttributes;
    facts.links = info.nNumberOfLinks;
    facts.identity = IdentityOf(info);
  }
  facts.security = SecurityOf(item.get());
  return facts;
}

// File names compare without case; the client's own names are ASCII.
bool SameNameAsciiCase(const std::wstring& name, const wchar_t* ascii) {
  const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
  std::size_t i = 0;
  for (; i < name.size() && ascii[i] != L'\0'; ++i) {
    if (lower(name[i]) != lower(ascii[i])) return false;
  }
  return i == name.size() && ascii[i] == L'\0';
}

// Why an entry of the folder is not the client's, or "".
std::string WhyEntryNotTheClients(const FolderEntry& entry, const std::wstring& own_account) {
  const std::string name = WideToUtf8(entry.name);
  if (IsLink(entry.facts.attributes)) return name + " is a link";
  const bool directory = (entry.facts.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!directory && entry.facts.links > 1) return name + " has a second name";
  if (!entry.facts.security || !IsClosedEntry(*entry.facts.security, own_account)) {
    return name + " is another's (" + WideToUtf8(entry.facts.security.value_or(L"not readable")) +
           ")";
  }
  return {};
}

// Why something in `folder` (and in its crashes\) is not the client's, or "".
std::string WhyContentsNotTheClients(FolderSystem& system, const std::wstring& folder,
                                     const std::wstring& own_account, int depth = 0) {
  for (const FolderEntry& entry : system.Entries(folder)) {
    std::string why = WhyEntryNotTheClients(entry, own_account);
    if (why.empty() && depth == 0 && (entry.facts.attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        SameNameAsciiCase(entry.name, kCrashesFolder)) {
      why = WhyContentsNotTheClients(system, folder + L"\\" + entry.name, own_account, 1);
      if (!why.empty()) why = WideToUtf8(entry.name) + "\\" + why;
    }
    if (!why.empty()) return why;
  }
  return {};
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

namespace {

bool IsAccount(PSID sid, const std::wstring& account) {
  if (account.empty()) return false;
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return false;
  const bool same = account == text;  // SID texts are written one way
  LocalFree(text);
  return same;
}

// Owned by Administrators, SYSTEM or `own_account`, and (when `must_protect`)
// inheriting nothing; the list lets no one else do more than read.
bool IsClosed(const std::wstring& sddl, const std::wstring& own_account, bool must_protect) {
  const UniqueLocal descriptor = Descriptor(sddl.c_str());
  if (!descriptor) return false;
  PSECURITY_DESCRIPTOR sd = descriptor.get();
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) || owner == nullptr ||
      !(IsAdministratorsOrSystem(owner) || IsAccount(owner, own_account))) {
    return false;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(sd, &control, &revision) ||
      (must_protect && !(control & SE_DACL_PROTECTED))) {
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
    if (IsAdministratorsOrSystem(sid) || IsAccount(sid, own_account)) continue;
    if (allowed->Mask & ~kReadOnlyRights) return false;
  }
  return true;
}

}  // namespace

bool IsClosedToOthers(const std::wstring& sddl) { return IsClosed(sddl, {}, true); }

bool IsClosedEntry(const std::wstring& sddl, const std::wstring& own_account) {
  return IsClosed(sddl, own_account, false);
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

std::optional<FolderFacts> SystemFolders::Inspect(const std::wstring& path) {
  return FactsOf(path);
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
    entry.facts.attributes = found.dwFileAttributes;
    if (auto facts = FactsOf(folder + L"\\" + entry.name)) entry.facts = std::move(*facts);
    entries.push_back(std::move(entry));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return entries;
}

// A rename moves the name itself: a symbolic link or a junction put in the
// folder's place since it was judged is moved, never what it points to, and
// without MOVEFILE_REPLACE_EXISTING nothing already named `new_name` is
// replaced or entered. The new name is in the same parent (%ProgramData%),
// so whatever now has the name is only moved beside it. (Wine renames what a
// Unix link points to: a name seen to be a link is never moved.)
// https://learn.microsoft.com/windows/win32/fileio/symbolic-link-effects-on-file-systems-functions
DWORD SystemFolders::MoveAside(const std::wstring& path, const std::wstring& new_name) {
  const std::size_t slash = path.find_last_of(L'\\');
  const std::wstring target =
      (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + new_name;
  return MoveFileExW(path.c_str(), target.c_str(), 0) ? 0 : GetLastError();
}

// The identity is ASCII (hex digits and a dash): the registry's A routines,
// which the client's settings use already, carry it as it is.
std::wstring SystemFolders::Recorded() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\LOXA", 0, KEY_QUERY_VALUE, &key) != 0) return {};
  const UniqueRegKey owned(key);
  char value[64] = {};
  DWORD type = 0;
  DWORD size = sizeof value - 1;
  if (RegQueryValueExA(key, "DataFolder", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
          0 ||
      type != REG_SZ) {
    return {};
  }
  return std::wstring(value, value + strnlen(value, sizeof value));
}

void SystemFolders::Record(const std::wstring& identity) {
  HKEY key = nullptr;
  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\LOXA", &key) != 0) return;
  const UniqueRegKey owned(key);
  const std::string text(identity.begin(), identity.end());  // hex digits only
  RegSetValueExA(key, "DataFolder", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>(text.size() + 1));
}

std::wstring SystemFolders::OwnAccount() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  const UniqueKernelHandle owned(token);
  alignas(TOKEN_USER) BYTE buffer[256];
  DWORD size = 0;
  if (!GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) return {};
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) return {};
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

std::string WhyNotTheClients(const FolderFacts& facts, const std::wstring& recorded) {
  if (IsLink(facts.attributes)) return "a link";
  if (!(facts.attributes & FILE_ATTRIBUTE_DIRECTORY)) return "a file";
  if (facts.security && IsClosedToOthers(*facts.security)) return {};
  // Where the file system keeps no lists (Wine, FAT), the folder the client
  // or the installer made and recorded is known by its identity.
  if (!facts.identity.empty() && facts.identity == recorded) return {};
  return "a folder of another's (" + WideToUtf8(facts.security.value_or(L"not readable")) + ")";
}

std::wstring StampForName() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t text[32];
  _snwprintf(text, 32, L"%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
             now.wMinute, now.wSecond);
  text[31] = L'\0';
  return text;
}

DWORD MakeDataFolder(const std::wstring& folder, FolderSystem& system) {
  const DWORD error = system.Create(folder, kDataFolderSecurity);
  if (error != 0) return error;
  if (const auto facts = system.Inspect(folder); facts && !facts->identity.empty()) {
    system.Record(facts->identity);
  }
  return 0;
}

DataFolderReport PrepareDataFolder(const std::wstring& folder, FolderSystem& system,
                                   const std::wstring& stamp) {
  using State = DataFolderReport::State;
  DataFolderReport report;
  if (folder.empty()) return report;
  const auto create = [&](State made) {
    report.error = MakeDataFolder(folder, system);
    if (report.error != 0) return false;
    report.state = made;
    return true;
  };
  std::optional<FolderFacts> facts = system.Inspect(folder);
  if (!facts) {
    if (create(State::kCreated)) return report;
    // Made meanwhile by someone else: judged like anything found.
    if (report.error != ERROR_ALREADY_EXISTS || !(facts = system.Inspect(folder))) return report;
    report.error = 0;
  }
  if (IsLink(facts->attributes)) {
    report.state = State::kLink;
    return report;
  }
  const std::wstring own = system.OwnAccount();
  report.found = WhyNotTheClients(*facts, system.Recorded());
  if (report.found.empty()) report.found = WhyContentsNotTheClients(system, folder, own);
  if (report.found.empty()) {
    report.state = State::kKept;
    return report;
  }
  // Not cleaned, not changed: moved aside as it is, and a new folder made.
  const std::size_t slash = folder.find_last_of(L'\\');
  const std::wstring leaf = slash == std::wstring::npos ? folder : folder.substr(slash + 1);
  for (int attempt = 1; attempt <= 9; ++attempt) {
    report.aside = leaf + L".found-" + stamp + (attempt > 1 ? L"-" + std::to_wstring(attempt) : L"");
    report.error = system.MoveAside(folder, report.aside);
    if (report.error != ERROR_ALREADY_EXISTS && report.error != ERROR_FILE_EXISTS) break;
  }
  if (report.error != 0) return report;  // kUnusable
  create(State::kMovedAside);
  return report;
}

DataFolderReport PrepareDataFolder(const std::wstring& folder) {
  SystemFolders system;
  return PrepareDataFolder(folder, system, StampForName());
}

std::string DescribeDataFolder(const std::wstring& folder, const DataFolderReport& report) {
  using State = DataFolderReport::State;
  const std::string name = WideToUtf8(folder);
  switch (report.state) {
    case State::kCreated:
    case State::kKept:
      return {};
    case State::kMovedAside:
      return "log: " + name + " was not the client's own (" + report.found + "): moved aside as " +
             WideToUtf8(report.aside) + ", a new folder made";
    case State::kLink:
      return "log: " + name + " is a link; not followed, nothing is stored";
    case State::kUnusable:
      break;
  }
  if (!report.found.empty()) {
    return "log: " + name + " was not the client's own (" + report.found +
           ") and could not be moved aside (error " + std::to_string(report.error) +
           "); nothing is stored";
  }
  return "log: " + name + " could not be made (error " + std::to_string(report.error) +
         "); nothing is stored";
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

namespace {

// SetFileInformationByHandle (Vista and later) is looked up, so that the
// client still loads on XP; there the same request goes to the routine under
// it, NtSetInformationFile with FileDispositionInformation (13), which ntdll
// has had since Windows 2000.
// https://learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-setfileinformationbyhandle
// https://learn.microsoft.com/windows-hardware/drivers/ddi/ntifs/nf-ntifs-ntsetinformationfile
bool DeleteOnClose(HANDLE file) {
  using SetInformationFn = BOOL(WINAPI*)(HANDLE, int, void*, DWORD);
  static const auto set_information = reinterpret_cast<SetInformationFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetFileInformationByHandle")));
  if (set_information != nullptr) {
    struct {
      BOOLEAN delete_file;
    } disposition{TRUE};  // FILE_DISPOSITION_INFO
    constexpr int kFileDispositionInfo = 4;
    return set_information(file, kFileDispositionInfo, &disposition, sizeof disposition) != FALSE;
  }
  struct IoStatus {
    void* status;
    ULONG_PTR information;
  };
  using NtSetInformationFn = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, int);
  const auto nt_set_information = reinterpret_cast<NtSetInformationFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSetInformationFile")));
  if (nt_set_information == nullptr) return false;
  IoStatus status{};
  BOOLEAN disposition = TRUE;  // FILE_DISPOSITION_INFORMATION
  constexpr int kFileDispositionInformation = 13;
  return nt_set_information(file, &status, &disposition, sizeof disposition,
                            kFileDispositionInformation) >= 0;
}

}  // namespace

bool DeletePlainFile(const std::wstring& folder, const std::wstring& name) {
  const UniqueFile parent = OpenItem(folder, FILE_READ_ATTRIBUTES);
  BY_HANDLE_FILE_INFORMATION where{};
  if (!parent || IsLink(GetFileAttributesW(folder.c_str())) ||
      !GetFileInformationByHandle(parent.get(), &where) || IsLink(where.dwFileAttributes) ||
      !(where.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  const std::wstring path = folder + L"\\" + name;
  if (IsLink(GetFileAttributesW(path.c_str()))) return false;  // Wine's links, seen by name
  const UniqueFile file(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file || !GetFileInformationByHandle(file.get(), &info)) return false;
  if (IsLink(info.dwFileAttributes) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      info.nNumberOfLinks != 1 || info.dwVolumeSerialNumber != where.dwVolumeSerialNumber) {
    return false;
  }
  return DeleteOnClose(file.get());
}

}  // namespace landu::win32
