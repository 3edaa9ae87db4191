// The base of the client's windows: class registration, the window procedure
// that routes messages to the C++ object (and lets no exception through), the
// registry of the open top-level windows that keep the process alive, and the
// message loops.
#pragma once

#include <windows.h>

#include <string>

#include "ui/gdi.h"

namespace landu::ui {

class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window();

  HWND hwnd() const { return hwnd_; }
  bool IsOpen() const { return hwnd_ != nullptr; }
  void Destroy();

  // The dots per inch the window draws at (96: the windows' design size).
  int dpi() const { return dpi_; }
  // A child window takes its parent's dpi (the parent moved to another
  // screen); drawn again.
  void FollowParentDpi();


  // Called by the message loops before a message for this window or one of its
  // children is dispatched; true when the window has handled it (keyboard
  // navigation, default keys).
  virtual bool PreTranslateMessage(MSG& message) { return false; }

 protected:
  struct ClassSpec {
    const wchar_t* name;
    HINSTANCE instance;
    UINT style = CS_DROPSHADOW;
  };
  // Registers the class once per process, with the client's icon.
  static void RegisterClassOnce(const ClassSpec& window_class);

  // Creates the window with a client area of exactly `client_width` x
  // `client_height` 96-dpi pixels, scaled to the window's dpi (placed at 0,0;
  // callers centre it). A window owned by (or a child of) one of ours takes
  // its dpi; any other the system's.
  bool Create(const ClassSpec& window_class, const std::wstring& title, DWORD style, DWORD ex_style,
              int client_width, int client_height, HWND owner);

  // The window's own reactions; the default is DefWindowProcW.
  virtual LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Default(UINT message, WPARAM wparam, LPARAM lparam);

  // 96-dpi pixels to the window's device pixels and back. The mouse's client
  // coordinates in WM_MOUSEMOVE and the buttons' messages arrive in 96-dpi
  // pixels already.
  int ToDevice(int pixels) const { return ScaleToDpi(pixels, dpi_); }
  RECT ToDevice(const RECT& r) const { return ScaleToDpi(r, dpi_); }
  POINT FromDevice(POINT p) const { return ScaleFromDpi(p, dpi_); }
  // The window's frame for a client area of `client_width` x `client_height`
  // 96-dpi pixels: the width and height to give SetWindowPos.
  SIZE FrameSize(int client_width, int client_height) const;
  // Invalidates a part given in 96-dpi pixels, every device pixel its
  // drawing may touch (null: all).
  void Invalidate(const RECT* part);
  // The cursor's place in the client area, in 96-dpi pixels.
  POINT CursorInClient() const;
  // The window moved to a screen of another dpi (WM_DPICHANGED, or the
  // parent's for a child): its frame is at the system's suggested place
  // already and all of it will be drawn again; the window places its child
  // windows and gives them fonts for the new dpi.
  virtual void OnDpiChanged() {}
  // A client mouse message that carries no coordinates (the tray icon's
  // callback), left as it came.
  virtual bool CarriesNoPoint(UINT message, WPARAM wparam, LPARAM lparam) const { return false; }

  // Starts (again, from now) or stops the window's timer `id`, which posts
  // WM_TIMER every `interval_ms`; nothing once the window is gone.
  void SetTimer(UINT_PTR id, UINT interval_ms, bool running);

 private:
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  bool TranslateDpiMessage(UINT message, WPARAM wparam, LPARAM* lparam);

  HWND hwnd_ = nullptr;
  bool destroying_ = false;
  int dpi_ = kDesignDpi;
  DWORD style_ = 0;
  DWORD ex_style_ = 0;
};

// The dots per inch of the primary screen, as the system reports them to a
// DPI-aware program (96 where it cannot be read).
int SystemDpi();
// A window's dots per inch as the system has them (GetDpiForWindow on
// Windows 10 1607 and later, its monitor's GetDpiForMonitor on 8.1; the
// system's before).
int SystemWindowDpi(HWND hwnd);

// A popup without title bar shown modally over an owner (a notice, the
// self-test window): the owner is disabled while the popup is shown and gets
// its input back before the popup goes.
class ModalWindow : public Window {
 public:
  // Shows the window with its owner disabled and returns when it is closed.
  void RunModal();

 protected:
  // Creates the popup hidden, centred over `owner` (over the screen when null).
  bool CreateModal(const ClassSpec& window_class, const std::wstring& title, int client_width,
                   int client_height, HWND owner);
  // Gives the owner its input back, then destroys the window.
  void CloseModal();

 private:
  void ReleaseOwner();

  HWND owner_ = nullptr;
  bool owner_disabled_ = false;  // this window disabled the owner and must enable it
};

// Asks the system for one WM_MOUSELEAVE each time the mouse comes into a
// window, so that hover highlights can be dropped when it goes.
class MouseLeaveTracker {
 public:
  // Called on every WM_MOUSEMOVE; asks only when no request is pending.
  void Track(HWND hwnd);
  // Called on WM_MOUSELEAVE, which ends the request.
  void Left() { tracking_ = false; }

 private:
  bool tracking_ = false;
};

// Top-level windows that keep the client running (the login window, the
// status window). When the last of them is destroyed the main loop ends;
// notices and message boxes do not count.
void AddMainWindow(Window& window);
void RemoveMainWindow(Window& window);
bool AnyMainWindowOpen();

// Runs the thread's message loop until no main window is open (or WM_QUIT).
void RunMessageLoop();
// A nested loop for a modal window: runs until `window` is destroyed. A
// WM_QUIT that arrives meanwhile ends the loop and is posted again.
void RunModalLoop(const Window& window);

// Starts moving a window without title bar with the mouse, as if its title bar
// had been grabbed (SC_MOVE | HTCAPTION).
void DragWindow(HWND hwnd);

// Places `hwnd` centred over `owner` (over the work area when there is none),
// kept inside the work area.
void CenterWindow(HWND hwnd, HWND owner);

// The window a modal window of this thread should be owned by: the active
// window when it is one of ours and visible; otherwise none.
HWND ModalOwner();

}  // namespace landu::ui
