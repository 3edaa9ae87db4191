#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/adapters.h"
#include "adapters/text.h"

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

Win32Instance::Win32Instance(std::wstring mutex_name, std::vector<std::wstring> window_classes)
    : mutex_name_(std::move(mutex_name)), window_classes_(std::move(window_classes)) {
  // The handle stays open for the life of this object, which the client keeps
  // for the life of the process: a later copy finds the name taken. The answer
  // is fixed now, so asking again (a reload of the login window) never finds
  // this process itself.
  mutex_.reset(CreateMutexW(nullptr, FALSE, mutex_name_.c_str()));
  const DWORD error = GetLastError();
  // Access denied means the name exists but belongs to someone else's copy.
  other_copy_running_ = error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED;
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
