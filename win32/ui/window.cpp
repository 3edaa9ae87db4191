#include "ui/window.h"

#include <algorithm>
#include <vector>

#include "adapters/system_library.h"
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

int SystemDpi() {
  // GetDpiForSystem (Windows 10 1607) reports what a screen DC's LOGPIXELSX
  // does on every system before it: the system's dpi, 96 to a program the
  // system scales. https://learn.microsoft.com/windows/win32/api/winuser/nf-winuser-getdpiforsystem
  using GetDpiForSystemRoutine = UINT(WINAPI*)();
  static const auto get_dpi_for_system = win32::SystemRoutine<GetDpiForSystemRoutine>(
      GetModuleHandleW(L"user32.dll"), "GetDpiForSystem");
  int dpi = get_dpi_for_system ? static_cast<int>(get_dpi_for_system()) : 0;
  if (dpi <= 0) {
    const WindowDc screen(nullptr);
    dpi = screen.get() ? GetDeviceCaps(screen.get(), LOGPIXELSX) : 0;
  }
  return dpi > 0 ? dpi : kDesignDpi;
}

int SystemWindowDpi(HWND hwnd) {
  // GetDpiForWindow (Windows 10 1607): a per-monitor aware window's own
  // monitor's dpi; GetDpiForMonitor before it, on 8.1; the system's before that. https://learn.microsoft.com/windows/win32/api/winuser/nf-winuser-getdpiforwindow
  using GetDpiForWindowRoutine = UINT(WINAPI*)(HWND);
  static const auto get_dpi_for_window = win32::SystemRoutine<GetDpiForWindowRoutine>(
      GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
  int dpi = get_dpi_for_window ? static_cast<int>(get_dpi_for_window(hwnd)) : 0;
  if (dpi <= 0) {
    // Windows 8.1: its monitor's effective dpi from shcore's GetDpiForMonitor.
    // https://learn.microsoft.com/windows/win32/api/shellscalingapi/nf-shellscalingapi-getdpiformonitor
    using GetDpiForMonitorRoutine = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static const auto get_dpi_for_monitor = win32::SystemRoutine<GetDpiForMonitorRoutine>(
        win32::LoadSystemLibrary(L"shcore.dll"), "GetDpiForMonitor");
    constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
    UINT x = 0;
    UINT y = 0;
    if (get_dpi_for_monitor &&
        SUCCEEDED(get_dpi_for_monitor(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), kEffectiveDpi,
                                      &x, &y))) {
      dpi = static_cast<int>(x);
    }
  }
  return dpi > 0 ? dpi : SystemDpi();
}

// Our windows carry this property from WM_NCCREATE to WM_NCDESTROY: their
// procedure may be another's (a tooltip's TTF_SUBCLASS puts comctl32's in
// front), so the property, not the procedure, tells them apart.
constexpr wchar_t kWindowProperty[] = L"landu.window";

int WindowDpi(HWND hwnd) {
  if (hwnd && GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) {
    if (const auto* window = static_cast<const Window*>(GetPropW(hwnd, kWindowProperty))) {
      return window->dpi();
    }
  }
  return SystemDpi();
}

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
  style_ = style;
  ex_style_ = ex_style;
  dpi_ = owner ? WindowDpi(owner) : SystemDpi();
  const SIZE frame = FrameSize(client_width, client_height);
  CreateWindowExW(ex_style, window_class.name, title.c_str(), style, 0, 0, frame.cx, frame.cy, owner,
                  nullptr, window_class.instance, this);
  if (hwnd_ == nullptr) return false;
  // A top-level window lands on the primary screen, whose dpi may differ
  // from the system's under per-monitor awareness.
  const int dpi = (style & WS_CHILD) ? dpi_ : SystemWindowDpi(hwnd_);
  if (dpi != dpi_) {
    dpi_ = dpi;
    const SIZE size = FrameSize(client_width, client_height);
    SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return true;
}

SIZE Window::FrameSize(int client_width, int client_height) const {
  RECT frame{0, 0, ToDevice(client_width), ToDevice(client_height)};
  AdjustWindowRectEx(&frame, style_, FALSE, ex_style_);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

void Window::Invalidate(const RECT* part) {
  if (!hwnd_) return;
  if (part == nullptr) {
    InvalidateRect(hwnd_, nullptr, FALSE);
    return;
  }
  const RECT device = ScaleToDpiCovering(*part, dpi_);
  InvalidateRect(hwnd_, &device, FALSE);
}

POINT Window::CursorInClient() const {
  POINT p{};
  GetCursorPos(&p);
  ScreenToClient(hwnd_, &p);
  return FromDevice(p);
}

// The mouse's client coordinates become 96-dpi pixels before the window
// sees them; WM_DPICHANGED places the window where the system suggests
// (https://learn.microsoft.com/windows/win32/hidpi/wm-dpichanged) and lets it
// lay out its children again. True when the message is handled here.
bool Window::TranslateDpiMessage(UINT message, WPARAM wparam, LPARAM* lparam) {
  constexpr UINT kDpiChanged = 0x02E0;              // WM_DPICHANGED
  constexpr UINT kDpiChangedAfterParent = 0x02E3;   // WM_DPICHANGED_AFTERPARENT
  const bool client_mouse = message >= WM_MOUSEFIRST && message <= WM_MOUSELAST &&
                            message != WM_MOUSEWHEEL && message != 0x020E;  // WM_MOUSEHWHEEL
  if (client_mouse && dpi_ != kDesignDpi && !CarriesNoPoint(message, wparam, *lparam)) {
    const POINT p = FromDevice({static_cast<short>(LOWORD(*lparam)), static_cast<short>(HIWORD(*lparam))});
    *lparam = MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
    return false;
  }
  if (message == kDpiChanged) {
    const int dpi = LOWORD(wparam);
    const auto* suggested = reinterpret_cast<const RECT*>(*lparam);
    if (dpi > 0) dpi_ = dpi;
    if (suggested) {
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    OnDpiChanged();
    InvalidateRect(hwnd_, nullptr, FALSE);
    return true;
  }
  if (message == kDpiChangedAfterParent) {
    FollowParentDpi();
    return true;
  }
  return false;
}

void Window::FollowParentDpi() {
  if (!hwnd_) return;
  const int dpi = WindowDpi(GetParent(hwnd_));
  if (dpi == dpi_) return;
  dpi_ = dpi;
  OnDpiChanged();
  InvalidateRect(hwnd_, nullptr, FALSE);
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
    SetPropW(hwnd, kWindowProperty, window);
  }
  auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (window == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);

  LRESULT result = 0;
  try {
    if (window->TranslateDpiMessage(message, wparam, &lparam)) return 0;
    result = window->HandleMessage(message, wparam, lparam);
  } catch (...) {
    // A reaction that fails is abandoned; the window goes on (errors are
    // ignored one step at a time, and none may cross into the system).
    result = DefWindowProcW(hwnd, message, wparam, lparam);
  }
  if (message == WM_NCDESTROY) {
    RemovePropW(hwnd, kWindowProperty);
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
