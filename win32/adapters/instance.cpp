#include <windows.h>

#include <string>

#include "adapters/adapters.h"
#include "adapters/text.h"

namespace landu::win32 {
namespace {

struct WindowSearch {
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

BOOL CALLBACK MatchTitle(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<WindowSearch*>(context);
  const std::wstring title = WindowTitle(window);
  if (title == search.title) {
    search.exact = window;
    return FALSE;  // an exact match ends the search
  }
  if (!search.prefix && title.compare(0, search.title.size(), search.title) == 0) {
    search.prefix = window;
  }
  return TRUE;
}

}  // namespace

Win32Instance::Win32Instance(std::wstring mutex_name) : mutex_name_(std::move(mutex_name)) {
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
  search.title = Utf8ToWide(title);
  if (search.title.empty()) return;  // an empty prefix would match any window
  EnumWindows(MatchTitle, reinterpret_cast<LPARAM>(&search));
  HWND window = search.exact ? search.exact : search.prefix;
  if (!window) return;
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}

void Win32Instance::EndProcessNow() { ExitProcess(0); }

}  // namespace landu::win32
