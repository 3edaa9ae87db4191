#include "ui/window.h"

#include <algorithm>
#include <vector>

#include "app/resource_ids.h"

namespace landu::ui {

namespace {

// Posted to the thread when a main window goes away, so that a loop blocked in
// GetMessage looks again at whether any main window is left.
constexpr UINT kWakeMessage = WM_APP + 0x3F0;

std::vector<Window*>& MainWindows() {
  static std::vector<Window*> windows;
  return windows;
}

// The modal windows whose nested loops are running, innermost last.
std::vector<const Window*>& ModalStack() {
  static std::vector<const Window*> stack;
  return stack;
}

void WakeMainLoop() { PostThreadMessageW(GetCurrentThreadId(), kWakeMessage, 0, 0); }

// Offers the message to the top-level window it belongs to, then dispatches it.
void Dispatch(MSG& message) {
  if (message.hwnd == nullptr && message.message == kWakeMessage) return;
  if (message.hwnd) {
    HWND root = GetAncestor(message.hwnd, GA_ROOT);
    for (Window* window : MainWindows()) {
      if (window->hwnd() == root && window->PreTranslateMessage(message)) return;
    }
  }
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

}  // namespace

Window::~Window() { Destroy(); }

// Safe to call again while the window is going away (a close that arrives
// during DestroyWindow's own message traffic).
void Window::Destroy() {
  if (!hwnd_ || destroying_) return;
  destroying_ = true;
  DestroyWindow(hwnd_);
}

void Window::RegisterClassOnce(const ClassSpec& window_class) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  if (GetClassInfoExW(window_class.instance, window_class.name, &existing)) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = window_class.style;
  wc.lpfnWndProc = Procedure;
  wc.hInstance = window_class.instance;
  wc.hIcon = static_cast<HICON>(LoadImageW(window_class.instance, MAKEINTRESOURCEW(IDI_LANDU), IMAGE_ICON,
                                           GetSystemMetrics(SM_CXICON),
                                           GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  wc.hIconSm = static_cast<HICON>(LoadImageW(window_class.instance, MAKEINTRESOURCEW(IDI_LANDU),
                                             IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = nullptr;  // the windows paint their whole client area
  wc.lpszClassName = window_class.name;
  RegisterClassExW(&wc);
}

bool Window::Create(const ClassSpec& window_class, const std::wstring& title, DWORD style,
                    DWORD ex_style, int client_width, int client_height, HWND owner) {
  RegisterClassOnce(window_class);
  RECT frame{0, 0, client_width, client_height};
  AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  CreateWindowExW(ex_style, window_class.name, title.c_str(), style, 0, 0, frame.right - frame.left,
                  frame.bottom - frame.top, owner, nullptr, window_class.instance, this);
  return hwnd_ != nullptr;
}

LRESULT Window::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return Default(message, wparam, lparam);
}

void Window::SetTimer(UINT_PTR id, UINT interval_ms, bool running) {
  if (!IsOpen()) return;
  if (running) {
    ::SetTimer(hwnd_, id, interval_ms, nullptr);
  } else {
    KillTimer(hwnd_, id);
  }
}

LRESULT Window::Default(UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

LRESULT CALLBACK Window::Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* window = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    window->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (window == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);

  LRESULT result = 0;
  try {
    result = window->HandleMessage(message, wparam, lparam);
  } catch (...) {
    // A reaction that fails is abandoned; the window goes on (errors are
    // ignored one step at a time, and none may cross into the system).
    result = DefWindowProcW(hwnd, message, wparam, lparam);
  }
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    window->hwnd_ = nullptr;
    window->destroying_ = false;
  }
  return result;
}

namespace {

constexpr DWORD kModalStyle = WS_POPUP | WS_SYSMENU | WS_CLIPCHILDREN;

}  // namespace

bool ModalWindow::CreateModal(const ClassSpec& window_class, const std::wstring& title,
                              int client_width, int client_height, HWND owner) {
  owner_ = owner;
  // Without an owner (notices before the login window shows) the popup needs
  // its own taskbar button so that it cannot be lost behind other windows.
  const DWORD ex_style = owner ? 0 : WS_EX_APPWINDOW;
  if (!Create(window_class, title, kModalStyle, ex_style, client_width, client_height, owner)) {
    return false;
  }
  CenterWindow(hwnd(), owner);
  return true;
}

void ModalWindow::RunModal() {
  if (!IsOpen()) return;
  if (owner_ && IsWindowEnabled(owner_)) {
    EnableWindow(owner_, FALSE);
    owner_disabled_ = true;
  }
  ShowWindow(hwnd(), SW_SHOW);
  UpdateWindow(hwnd());
  SetForegroundWindow(hwnd());
  SetFocus(hwnd());
  RunModalLoop(*this);
  ReleaseOwner();
}

void ModalWindow::CloseModal() {
  ReleaseOwner();
  Destroy();
}

// Done before the popup goes, so that the system activates the owner rather
// than some other program's window.
void ModalWindow::ReleaseOwner() {
  if (!owner_disabled_) return;
  owner_disabled_ = false;
  if (!IsWindow(owner_)) return;
  EnableWindow(owner_, TRUE);
  if (IsWindowVisible(owner_)) SetActiveWindow(owner_);
}

void MouseLeaveTracker::Track(HWND hwnd) {
  if (tracking_) return;
  TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd, 0};
  tracking_ = TrackMouseEvent(&track) != FALSE;
}

void AddMainWindow(Window& window) { MainWindows().push_back(&window); }

void RemoveMainWindow(Window& window) {
  auto& windows = MainWindows();
  windows.erase(std::remove(windows.begin(), windows.end(), &window), windows.end());
  if (windows.empty()) WakeMainLoop();
}

bool AnyMainWindowOpen() { return !MainWindows().empty(); }

void RunMessageLoop() {
  MSG message{};
  while (AnyMainWindowOpen() && GetMessageW(&message, nullptr, 0, 0) > 0) Dispatch(message);
}

void RunModalLoop(const Window& window) {
  ModalStack().push_back(&window);
  MSG message{};
  bool quit = false;
  while (window.IsOpen()) {
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
      quit = true;
      break;
    }
    Dispatch(message);
  }
  ModalStack().pop_back();
  if (quit) PostQuitMessage(static_cast<int>(message.wParam));
  // A main window may have closed while this loop ran and its wake-up was
  // taken here: the outer loop must still find out.
  if (!AnyMainWindowOpen()) WakeMainLoop();
}

void DragWindow(HWND hwnd) {
  ReleaseCapture();
  SendMessageA(hwnd, WM_SYSCOMMAND, 0xF012, 0);  // SC_MOVE | HTCAPTION
}

void CenterWindow(HWND hwnd, HWND owner) {
  RECT self{};
  GetWindowRect(hwnd, &self);
  const int width = self.right - self.left;
  const int height = self.bottom - self.top;

  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  RECT around = work;
  if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &around);

  int left = around.left + (around.right - around.left - width) / 2;
  int top = around.top + (around.bottom - around.top - height) / 2;
  left = std::max<int>(work.left, std::min<int>(left, work.right - width));
  top = std::max<int>(work.top, std::min<int>(top, work.bottom - height));
  SetWindowPos(hwnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND ModalOwner() {
  for (auto it = ModalStack().rbegin(); it != ModalStack().rend(); ++it) {
    if ((*it)->IsOpen()) return (*it)->hwnd();
  }
  for (Window* window : MainWindows()) {
    if (window->IsOpen() && IsWindowVisible(window->hwnd())) return window->hwnd();
  }
  return nullptr;
}

}  // namespace landu::ui
