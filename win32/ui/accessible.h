// Active Accessibility for the painted windows: what a screen reader (Narrator,
// NVDA, JAWS) asks a window through WM_GETOBJECT.
//
// A window answers WM_GETOBJECT(OBJID_CLIENT) with one IAccessible whose
// children (child ids 1..n) are the rows of its control table (ui/controls.h):
// name, role, state, value, default action, location. The window itself is
// described by the system's own object for its client area
// (CreateStdAccessibleObject). Changes are announced with NotifyWinEvent
// (EVENT_OBJECT_FOCUS, NAMECHANGE, VALUECHANGE, STATECHANGE), as Microsoft
// documents for custom controls ("Exposing Custom User Interface Elements",
// "Developer's Guide for Active Accessibility Servers").
//
// Only what Windows XP's oleacc.dll has is used: LresultFromObject,
// CreateStdAccessibleObject, loaded at run time from the system directory
// (oleacc.dll is not a KnownDLL; adapters/system_library.h). Without it the
// window answers WM_GETOBJECT as DefWindowProc does.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "ui/controls.h"

struct IAccessible;

namespace landu::ui {

// What a window tells its accessible object; called on the window thread.
class AccessibleHost {
 public:
  virtual ~AccessibleHost() = default;
  virtual const ControlTable& AccessibleControls() const = 0;
  // The index of the painted control that has the keyboard focus; -1 when
  // none (the focus is in a child window or elsewhere).
  virtual int FocusedControl() const = 0;
  // What the window as a whole says beyond its title (a notice: its title
  // and its message); empty for none.
  virtual std::wstring WindowDescription() const { return {}; }
};

// A control's default action as a screen reader names it ("按下" for a button).
std::wstring DefaultActionOf(const Control& control);
// The MSAA role (ROLE_SYSTEM_...) and state bits (STATE_SYSTEM_...) of a row.
long RoleOf(const Control& control);
long StateOf(const Control& control, bool focused);

// Posted to the window when a client asks for a control's default action:
// wParam is the row's index. The action runs from the window's own message
// loop, never inside the client's call (it may show a modal window).
inline constexpr UINT kAccessibleActionMessage = WM_APP + 0x3E0;

// The window's accessible object, made at the first WM_GETOBJECT and cut off
// from the window when the window goes (a client may hold it longer: its
// calls then answer CO_E_OBJNOTCONNECTED).
class AccessibleWindow {
 public:
  AccessibleWindow() = default;
  AccessibleWindow(const AccessibleWindow&) = delete;
  AccessibleWindow& operator=(const AccessibleWindow&) = delete;
  ~AccessibleWindow() { Disconnect(); }

  // Answers WM_GETOBJECT; `*handled` false when the window should leave the
  // message to DefWindowProc (another object id, or no oleacc).
  LRESULT OnGetObject(HWND hwnd, AccessibleHost& host, WPARAM wparam, LPARAM lparam, bool* handled);
  // The window is going.
  void Disconnect();

  // Announces what differs between two tables of the same window: the focus
  // moving to a painted control, names, values and states.
  static void NotifyFocus(HWND hwnd, int index);
  static void NotifyChanges(HWND hwnd, const ControlTable& before, const ControlTable& after);

 private:
  IAccessible* object_ = nullptr;
};

// Gives a child window (an edit box, the drop-down) the name of its painted
// label, and optionally a role and a value read when asked: the system's own
// object for the window answers everything else. Subclasses the window until
// it is destroyed. Without oleacc nothing changes.
struct AccessibleNaming {
  std::wstring name;
  long role = 0;                        // 0: the system's
  std::function<std::wstring()> value;  // empty: the system's
};
void NameChildWindow(HWND window, AccessibleNaming naming);

}  // namespace landu::ui
