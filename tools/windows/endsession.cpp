// Ends the session for the client's windows the way Windows does, for the
// end-to-end tests: WM_QUERYENDSESSION to each top-level window of the
// client's classes, then, when every one agreed, WM_ENDSESSION (wParam TRUE),
// each sent and waited for as the system waits. With --close-app both carry
// ENDSESSION_CLOSEAPP in lParam: Restart Manager asking the application to
// close while the session goes on (an installer, an update).
//
//   endsession.exe [--close-app]
//
// Prints one line per window, UTF-8: "<class> query=<0|1> end_ms=<ms>", the
// time WM_ENDSESSION took to return (Windows ends a process that has no
// visible window about five seconds after it was sent).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

const wchar_t* const kClientClasses[] = {L"LanduForm1", L"LanduForm2"};

BOOL CALLBACK NoteClientWindow(HWND window, LPARAM list) {
  wchar_t name[64] = L"";
  GetClassNameW(window, name, 64);
  for (const wchar_t* client : kClientClasses) {
    if (std::wcscmp(name, client) == 0) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  }
  return TRUE;
}

std::vector<HWND> ClientWindows() {
  std::vector<HWND> found;
  EnumWindows(NoteClientWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool close_app = argc > 1 && std::wcscmp(argv[1], L"--close-app") == 0;
  const LPARAM reason = close_app ? ENDSESSION_CLOSEAPP : 0;
  const std::vector<HWND> windows = ClientWindows();
  if (windows.empty()) {
    std::printf("no window\n");
    return 1;
  }
  bool all_agree = true;
  std::vector<DWORD_PTR> answers;
  for (HWND window : windows) {
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, reason, SMTO_NORMAL, 5000, &answer);
    answers.push_back(answer);
    all_agree = all_agree && answer != 0;
  }
  for (std::size_t i = 0; i < windows.size(); ++i) {
    wchar_t name[64] = L"";
    GetClassNameW(windows[i], name, 64);
    long long elapsed = -1;
    if (all_agree && IsWindow(windows[i])) {
      const ULONGLONG started = GetTickCount64();
      DWORD_PTR ignored = 0;
      SendMessageTimeoutW(windows[i], WM_ENDSESSION, TRUE, reason, SMTO_NORMAL, 20000, &ignored);
      elapsed = static_cast<long long>(GetTickCount64() - started);
    }
    char class_name[64] = "";
    WideCharToMultiByte(CP_UTF8, 0, name, -1, class_name, sizeof class_name, nullptr, nullptr);
    std::printf("%s query=%d end_ms=%lld\n", class_name, answers[i] != 0 ? 1 : 0, elapsed);
  }
  return all_agree ? 0 : 2;
}
