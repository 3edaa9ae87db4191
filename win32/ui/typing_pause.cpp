#include "ui/typing_pause.h"

#include <utility>

namespace landu::ui {

namespace {

// The watcher of the window thread; the hook procedure has no other way to
// its object.
TypingPause* g_watcher = nullptr;

}  // namespace

bool IsTextBox(HWND window) {
  wchar_t name[16] = {};
  return window && GetClassNameW(window, name, 16) > 0 && lstrcmpiW(name, L"Edit") == 0;
}

TypingPause::TypingPause(std::function<void()> resume, Clock now)
    : resume_(std::move(resume)), now_(std::move(now)) {}

TypingPause::~TypingPause() {
  if (hook_) UnhookWindowsHookEx(hook_);
  if (g_watcher == this) g_watcher = nullptr;
}

bool TypingPause::Install() {
  if (hook_ || g_watcher) return false;
  // A thread hook: no DLL, only this thread's messages.
  hook_ = SetWindowsHookExW(WH_GETMESSAGE, &TypingPause::OnMessage, nullptr, GetCurrentThreadId());
  if (hook_) g_watcher = this;
  return hook_ != nullptr;
}

// Keys (and characters) in a box are typing, except Enter, which logs in:
// the user is done.
// Any other key, or a press of a mouse button outside the boxes, is the
// user's next action. A click into a box (placing the caret) is neither.
void TypingPause::Observe(UINT message, WPARAM wparam, bool is_box) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (is_box && message == WM_KEYDOWN && wparam != VK_RETURN) {
        typing_ = true;
        last_key_ = now_();
      } else {
        EndPause();
      }
      return;
    case WM_CHAR:
    case WM_IME_CHAR:
      // A character that came without a key of its own (an input method's):
      // typing too. Enter's and Tab's characters follow their keys, which
      // said what they are.
      if (is_box && wparam >= 0x20) {
        typing_ = true;
        last_key_ = now_();
      }
      return;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
      if (!is_box) EndPause();
      return;
    default:
      return;
  }
}

DWORD TypingPause::Remaining() const {
  if (!typing_) return 0;
  const DWORD elapsed = now_() - last_key_;  // unsigned: right across the wrap
  return elapsed >= kQuietMs ? 0 : kQuietMs - elapsed;
}

void TypingPause::EndPause() {
  const bool was_waiting = Remaining() > 0;
  typing_ = false;
  if (was_waiting && resume_) resume_();
}

LRESULT CALLBACK TypingPause::OnMessage(int code, WPARAM wparam, LPARAM lparam) {
  // Only messages taken off the queue count: Microsoft documents GetMsgProc's
  // wParam as PM_REMOVE when GetMessage or PeekMessage(PM_REMOVE) took the
  // message, PM_NOREMOVE for a mere look, which is no key yet.
  if (code == HC_ACTION && wparam == PM_REMOVE && g_watcher) {
    const MSG& message = *reinterpret_cast<const MSG*>(lparam);
    const bool input = (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST) ||
                       message.message == WM_IME_CHAR ||
                       message.message == WM_LBUTTONDOWN || message.message == WM_RBUTTONDOWN ||
                       message.message == WM_MBUTTONDOWN || message.message == WM_NCLBUTTONDOWN ||
                       message.message == WM_NCRBUTTONDOWN;
    if (input) {
      try {
        g_watcher->Observe(message.message, message.wParam, IsTextBox(message.hwnd));
      } catch (...) {
        // Nothing may cross the hook; the pause then ends by its own time.
      }
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace landu::ui
