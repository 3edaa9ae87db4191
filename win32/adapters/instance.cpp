#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/adapters.h"
#include "adapters/system_library.h"
#include "adapters/text.h"
#include "platform/log.h"

namespace landu::win32 {
namespace {

struct WindowSearch {
  const std::vector<std::wstring>* classes = nullptr;
  std::wstring title;
  HWND exact = nullptr;
  HWND prefix = nullptr;
};

std::wstring WindowTitle(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring title(static_cast<size_t>(length) + 1, L'\0');
  title.resize(static_cast<size_t>(GetWindowTextW(window, title.data(), length + 1)));
  return title;
}

bool HasClientClass(HWND window, const std::vector<std::wstring>& classes) {
  wchar_t name[64] = {};
  const int length = GetClassNameW(window, name, 64);
  if (length <= 0) return false;
  for (const std::wstring& wanted : classes) {
    if (wanted == std::wstring_view(name, static_cast<size_t>(length))) return true;
  }
  return false;
}

// The user a process runs as (its token's user SID), or nothing when the
// process or its token cannot be opened.
std::optional<std::vector<BYTE>> ProcessUser(HANDLE process) {
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw_token)) return std::nullopt;
  UniqueKernelHandle token(raw_token);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return std::nullopt;
  const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  if (!IsValidSid(sid)) return std::nullopt;
  const BYTE* first = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(first, first + GetLengthSid(sid));
}

// True when the window's process runs as the same user as this one. A
// process that cannot be asked is not ours to bring forward.
bool RunsAsThisUser(HWND window) {
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  if (process_id == 0) return false;
  if (process_id == GetCurrentProcessId()) return true;
  // PROCESS_QUERY_LIMITED_INFORMATION first (it passes where the other
  // process is more privileged); systems before Vista know only the full
  // right.
  UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!process) process.reset(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, process_id));
  if (!process) return false;
  const auto theirs = ProcessUser(process.get());
  const auto ours = ProcessUser(GetCurrentProcess());
  return theirs && ours && *theirs == *ours;
}

struct SidTraits {
  static PSID Invalid() { return nullptr; }
  static bool IsValid(PSID sid) { return sid != nullptr; }
  static void Close(PSID sid) { FreeSid(sid); }
};
using UniqueSid = UniqueHandle<PSID, SidTraits>;

// S-1-5-32-544 (AllocateAndInitializeSid: there from Windows 2000 on).
UniqueSid AdministratorsSid() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                           0, 0, 0, &sid);
  return UniqueSid(sid);
}

std::wstring SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!sid || !ConvertSidToStringSidW(sid, &text)) return {};
  std::wstring result(text);
  LocalFree(text);
  return result;
}

// "Local\\Name" -> "Name".
std::wstring LastPart(const std::wstring& name) {
  const std::size_t slash = name.rfind(L'\\');
  return slash == std::wstring::npos ? name : name.substr(slash + 1);
}

// The owner of a kernel object, as a SID text; empty when it names none.
std::wstring ObjectOwner(HANDLE object) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                      nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  std::wstring text = SidText(owner);
  LocalFree(descriptor);
  return text;
}

// The user of this process's token as a SID text.
std::wstring ThisUser() {
  const auto user = ProcessUser(GetCurrentProcess());
  return user ? SidText(reinterpret_cast<PSID>(const_cast<BYTE*>(user->data()))) : std::wstring();
}

// What an elevated copy of the client leaves as a mutex's owner:
// Administrators (an elevated token's default owner), SYSTEM, or, where
// there is no elevation (XP), the administrator's own account, which is this
// process's.
bool IsCopysOwner(const std::wstring& owner) {
  return owner == L"S-1-5-32-544" || owner == L"S-1-5-18" || owner == ThisUser();
}

// True when the process runs elevated: its Administrators group enabled (a
// filtered token holds it for denying only), or as SYSTEM.
bool RunsElevated(DWORD process_id) {
  UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!process) process.reset(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, process_id));
  if (!process) return false;
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(process.get(), TOKEN_QUERY, &raw_token)) return false;
  UniqueKernelHandle token(raw_token);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenGroups, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token.get(), TokenGroups, buffer.data(), size, &size)) return false;
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  const UniqueSid admins = AdministratorsSid();
  for (DWORD i = 0; admins && i < groups->GroupCount; ++i) {
    const SID_AND_ATTRIBUTES& group = groups->Groups[i];
    if ((group.Attributes & SE_GROUP_ENABLED) && !(group.Attributes & SE_GROUP_USE_FOR_DENY_ONLY) &&
        EqualSid(group.Sid, admins.get())) {
      return true;
    }
  }
  const auto user = ProcessUser(process.get());
  return user && SidText(reinterpret_cast<PSID>(const_cast<BYTE*>(user->data()))) == L"S-1-5-18";
}

struct ElevatedWindowSearch {
  const std::vector<std::wstring>* classes = nullptr;
  bool found = false;
};

BOOL CALLBACK FindElevatedClientWindow(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<ElevatedWindowSearch*>(context);
  if (!HasClientClass(window, *search.classes)) return TRUE;
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  if (process_id == 0 || !RunsElevated(process_id)) return TRUE;
  search.found = true;
  return FALSE;
}

// Whether a window of the client's classes belongs to another, elevated
// process: a running copy of the client shows one (any program can register
// the classes, but an unelevated one is not a copy).
bool ElevatedClientWindowShown(const std::vector<std::wstring>& classes) {
  ElevatedWindowSearch search;
  search.classes = &classes;
  EnumWindows(FindElevatedClientWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

BOOL CALLBACK MatchWindow(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<WindowSearch*>(context);
  if (!HasClientClass(window, *search.classes)) return TRUE;
  const std::wstring title = WindowTitle(window);
  const bool exact = title == search.title;
  const bool prefix = !exact && !search.prefix &&
                      title.compare(0, search.title.size(), search.title) == 0;
  if (!exact && !prefix) return TRUE;
  // Asked last: it opens the window's process.
  if (!RunsAsThisUser(window)) return TRUE;
  if (exact) {
    search.exact = window;
    return FALSE;  // an exact match ends the search
  }
  search.prefix = window;
  return TRUE;
}

}  // namespace

PrivateNamespaceRoutines PrivateNamespaceRoutines::System() {
  PrivateNamespaceRoutines routines;
  // Wine 8 exports the routines but ends the process in
  // AddSIDToBoundaryDescriptor: there the session's name is kept.
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
    return routines;
  }
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  routines.create_boundary =
      SystemRoutine<decltype(routines.create_boundary)>(kernel, "CreateBoundaryDescriptorW");
  routines.add_sid = SystemRoutine<decltype(routines.add_sid)>(kernel, "AddSIDToBoundaryDescriptor");
  routines.delete_boundary =
      SystemRoutine<decltype(routines.delete_boundary)>(kernel, "DeleteBoundaryDescriptor");
  routines.create_namespace =
      SystemRoutine<decltype(routines.create_namespace)>(kernel, "CreatePrivateNamespaceW");
  routines.open_namespace =
      SystemRoutine<decltype(routines.open_namespace)>(kernel, "OpenPrivateNamespaceW");
  routines.close_namespace =
      SystemRoutine<decltype(routines.close_namespace)>(kernel, "ClosePrivateNamespace");
  return routines;
}

Win32Instance::Win32Instance(std::wstring mutex_name, std::vector<std::wstring> window_classes,
                             PrivateNamespaceRoutines routines)
    : mutex_name_(std::move(mutex_name)),
      window_classes_(std::move(window_classes)),
      routines_(routines) {
  // The handle stays open for the life of this object, which the client keeps
  // for the life of the process: a later copy finds the name taken. The answer
  // is fixed now, so asking again (a reload of the login window) never finds
  // this process itself.
  if (!CreateInPrivateNamespace()) CreateLocal();
}

Win32Instance::~Win32Instance() {
  mutex_.reset();
  if (namespace_) routines_.close_namespace(namespace_, 0);
  if (boundary_) routines_.delete_boundary(boundary_);
}

// https://learn.microsoft.com/windows/win32/sync/object-namespaces: a
// namespace is known by its name and its boundary, and only a process within
// the boundary (here: with the Administrators group enabled, so elevated) can
// make it; its own security keeps the others from opening it.
bool Win32Instance::CreateInPrivateNamespace() {
  if (!routines_.available()) return false;
  DWORD session = 0;
  // ProcessIdToSessionId's page starts at Vista: looked up like the
  // namespace's own routines, never imported (tests/compat/import_audit.py).
  using SessionOf = BOOL(WINAPI*)(DWORD process, DWORD* session);
  if (const auto session_of =
          SystemRoutine<SessionOf>(GetModuleHandleW(L"kernel32.dll"), "ProcessIdToSessionId")) {
    session_of(GetCurrentProcessId(), &session);
  }
  boundary_ = routines_.create_boundary(
      (std::wstring(kClientBoundary) + std::to_wstring(session)).c_str(), 0);
  if (!boundary_) return false;
  const UniqueSid admins = AdministratorsSid();
  if (!admins || !routines_.add_sid(&boundary_, admins.get())) return false;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kNamespaceSecurity, SDDL_REVISION_1,
                                                           &raw, nullptr)) {
    return false;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, raw, FALSE};
  namespace_ = routines_.create_namespace(&attributes, boundary_, kClientNamespace);
  const DWORD error = namespace_ ? 0 : GetLastError();
  LocalFree(raw);
  // Made by an elevated copy already running: opened.
  if (!namespace_ && error == ERROR_ALREADY_EXISTS) {
    namespace_ = routines_.open_namespace(boundary_, kClientNamespace);
  }
  if (!namespace_) return false;  // not elevated: the session's name
  const std::wstring name = std::wstring(kClientNamespace) + L"\\" + LastPart(mutex_name_);
  mutex_.reset(routines_.create_mutex(nullptr, FALSE, name.c_str()));
  other_copy_running_ = mutex_ && GetLastError() == ERROR_ALREADY_EXISTS;
  return static_cast<bool>(mutex_);
}

void Win32Instance::CreateLocal() {
  mutex_.reset(CreateMutexW(nullptr, FALSE, mutex_name_.c_str()));
  const DWORD error = GetLastError();
  if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) return;
  // Someone holds the name: a copy of the client, or a program that took it
  // first (access denied: one that shuts this elevated process out, which no
  // copy of the client does).
  std::wstring owner;
  if (mutex_ && error == ERROR_ALREADY_EXISTS) {
    owner = ObjectOwner(mutex_.get());
    if (owner.empty() || IsCopysOwner(owner)) {
      other_copy_running_ = true;
      return;
    }
  }
  other_copy_running_ = ElevatedClientWindowShown(window_classes_);
  if (!other_copy_running_) {
    Log("start-up: the single-copy name ", WideToUtf8(mutex_name_), " is held by ",
        owner.empty() ? std::string("a program that shuts this one out")
                      : "another program (owner " + WideToUtf8(owner) + ")",
        " and no copy of the client shows a window: this one runs");
  }
}

bool Win32Instance::OtherCopyRunning() { return other_copy_running_; }

void Win32Instance::BringForward(const std::string& title) {
  WindowSearch search;
  search.classes = &window_classes_;
  search.title = Utf8ToWide(title);
  if (search.title.empty()) return;  // an empty prefix would match any window
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  HWND window = search.exact ? search.exact : search.prefix;
  if (!window) return;
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}

void Win32Instance::EndProcessNow() {
  if (before_end_) {
    try {
      before_end_();
    } catch (...) {
      // The process ends all the same.
    }
  }
  ExitProcess(0);
}

}  // namespace landu::win32
