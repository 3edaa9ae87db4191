#include "ui/starting_window.h"

#include <new>
#include <utility>

#include "platform/log.h"
#include "ui/gdi.h"
#include "ui/skin.h"
#include "ui/window.h"

namespace landu::ui {

namespace {

constexpr SIZE kClient{288, 120};
constexpr int kHeaderHeight = 60;
constexpr wchar_t kText[] = L"正在连接服务器，请稍候…";

// The window itself, made, shown and destroyed on the sign's thread.
class Sign final : public Window {
 public:
  bool Create(HINSTANCE instance) {
    // No activation, ever: the window thread's login window keeps the turn
    // to come forward. Its own taskbar button, as any window shown before
    // the client's main one, so that it cannot be lost behind others.
    if (!Window::Create({StartingWindow::kClassName, instance}, StartingWindow::kTitle, WS_POPUP,
                        WS_EX_APPWINDOW | WS_EX_NOACTIVATE, kClient.cx, kClient.cy, nullptr)) {
      return false;
    }
    CenterWindow(hwnd(), nullptr);
    ShowWindow(hwnd(), SW_SHOWNOACTIVATE);
    UpdateWindow(hwnd());
    return true;
  }

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    switch (message) {
      case WM_ERASEBKGND:
        return 1;
      case WM_PAINT:
        Paint();
        return 0;
      case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
      case WM_CLOSE:
        return 0;  // it goes when the step is over, not before
      default:
        return Default(message, wparam, lparam);
    }
  }

 private:
  void Paint() {
    const BackBufferPaint paint(hwnd());
    HDC dc = paint.dc();
    const RECT& client = paint.client();
    skin::WindowBackground(dc, client, kHeaderHeight);
    skin::Logo(dc, fonts_, RECT{client.left + 8, client.top, client.right, kHeaderHeight});
    const SelectGuard font(dc, fonts_.Get({14}));
    DrawTextLine(dc, kText, RECT{client.left, kHeaderHeight, client.right, client.bottom},
                 skin::kStatusText, Align::kCenter);
  }

  FontSet fonts_;
};

}  // namespace

// What the sign's thread and the window thread share: the thread may outlive
// the StartingWindow (an End that stopped waiting for it).
struct StartingWindow::Shared {
  HINSTANCE instance = nullptr;
  DWORD delay_ms = 0;
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // set by End

  ~Shared() {
    if (stop) CloseHandle(stop);
  }
};

StartingWindow::StartingWindow(HINSTANCE instance, DWORD delay_ms)
    : instance_(instance), delay_ms_(delay_ms) {}

StartingWindow::~StartingWindow() { End(); }

void StartingWindow::Begin() {
  End();  // one sign at a time
  auto shared = std::make_shared<Shared>();
  if (!shared->stop) return;
  shared->instance = instance_;
  shared->delay_ms = delay_ms_;
  auto* handed = new (std::nothrow) std::shared_ptr<Shared>(shared);
  if (!handed) return;
  thread_ = CreateThread(nullptr, 0, Run, handed, 0, nullptr);
  if (!thread_) {
    // No sign then; the start goes on as it would have.
    delete handed;
    return;
  }
  shown_ = std::move(shared);
}

void StartingWindow::End() {
  if (!shown_) return;
  SetEvent(shown_->stop);
  // Until the thread has destroyed its window, the messages that window sends
  // to this thread (none are expected) are answered here, so that neither
  // ever waits for the other.
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD waited = GetTickCount() - start;
    if (waited >= kEndWaitMs) {
      Log("start-up: the starting sign's thread did not end within ", kEndWaitMs, " ms");
      break;
    }
    const DWORD result =
        MsgWaitForMultipleObjects(1, &thread_, FALSE, kEndWaitMs - waited, QS_SENDMESSAGE);
    if (result != WAIT_OBJECT_0 + 1) break;
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  CloseHandle(thread_);
  thread_ = nullptr;
  shown_.reset();
}

DWORD WINAPI StartingWindow::Run(void* parameter) {
  const std::shared_ptr<Shared> shared = std::move(*static_cast<std::shared_ptr<Shared>*>(parameter));
  delete static_cast<std::shared_ptr<Shared>*>(parameter);
  // A quick step: over before the sign would show.
  if (WaitForSingleObject(shared->stop, shared->delay_ms) != WAIT_TIMEOUT) return 0;
  try {
    Sign sign;
    if (!sign.Create(shared->instance)) return 0;
    const DWORD shown = GetTickCount();
    Log("start-up: still waiting after ", shared->delay_ms, " ms: the starting sign shows");
    for (;;) {
      const DWORD result = MsgWaitForMultipleObjects(1, &shared->stop, FALSE, INFINITE, QS_ALLINPUT);
      if (result != WAIT_OBJECT_0 + 1) break;  // stopped (or the wait failed)
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    Log("start-up: the starting sign goes after ", GetTickCount() - shown, " ms");
  } catch (...) {
    // No exception leaves a thread; the sign is only a courtesy.
  }
  return 0;
}

}  // namespace landu::ui
