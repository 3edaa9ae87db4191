// One description of a window's controls: for each painted control (and
// each real child window that stands in the same row) its place in twips,
// its role, its name, its state and whether the keyboard reaches it. A
// window builds its table from one function of its view and its
// presenter's state whenever either changes; the painting's places, the
// hit test, the tab order, the arrow keys inside an option group, the focus
// cue, the accessible objects (ui/accessible.h) and the scaling to the
// window's dpi (the painter's world transform, ScaleToDpi for child
// windows) are all read from the same table, as a dialog's template is read
// by IsDialogMessage and by the system's accessibility proxies.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/gdi.h"

namespace landu::ui {

class AccessibleHost;
class AccessibleWindow;

// What a control is to the user; the accessible role follows from it.
enum class ControlRole {
  kButton,      // a picture button: Space or Enter presses it
  kLink,        // a text link: Space or Enter follows it
  kCheckBox,    // Space toggles it
  kOption,      // one of a group: the arrows move the choice inside the group
  kStaticText,  // read, never focused (the status line, a value)
  kEdit,        // a real edit control (child window)
  kComboBox,    // a drop-down (child window)
};

struct Control {
  int id = 0;  // the window's own name for the control (an enum value)
  TwipsRect twips;  // its place, as the designer gives it
  ControlRole role = ControlRole::kStaticText;
  std::wstring name;
  std::wstring value;  // an edit's or drop-down's text, a row's value
  bool checked = false;
  bool enabled = true;
  bool visible = true;  // false: outside the view (the compact view's lower half)
  // Options with the same non-zero group share one tab stop (the checked
  // one, or the first), and the arrows move inside the group.
  int group = 0;
  HWND window = nullptr;  // the child window that is this control, if any

  // Its place in the window's design pixels (96 dpi), where it is painted
  // and met by the mouse; the window's dpi scales it on the way out.
  RECT place() const { return ToPixels(twips); }

  // Takes the keyboard focus on its own (a tab stop).
  bool Focusable() const {
    return visible && enabled && role != ControlRole::kStaticText;
  }
  // Reacts to a click of the mouse at its place.
  bool Clickable() const {
    return visible && role != ControlRole::kStaticText && role != ControlRole::kEdit &&
           window == nullptr;
  }
};

class ControlTable {
 public:
  void Assign(std::vector<Control> controls) { controls_ = std::move(controls); }
  const std::vector<Control>& controls() const { return controls_; }
  std::size_t size() const { return controls_.size(); }
  const Control& operator[](std::size_t i) const { return controls_[i]; }

  // The index of the control with `id`, -1 when none.
  int IndexOf(int id) const;
  // The place of the control with `id` (an empty rectangle when none).
  RECT PlaceOf(int id) const;
  // The index of the control that is the child window `window`, -1 when none.
  int IndexOfWindow(HWND window) const;
  // The painted control under a client point that takes clicks; -1 when
  // none (the background).
  int HitTest(POINT p) const;
  // The child window in view under a client point; -1 when none. The
  // window meets such a point only while the child is disabled (the system
  // gives a disabled window's clicks to its parent): it is no background.
  int ChildWindowAt(POINT p) const;

  // The next tab stop after `from` (-1: before the first) in table order,
  // going round; an option group counts once, at its checked option (its
  // first when none is checked). -1 when nothing is focusable.
  int NextTabStop(int from, bool backwards) const;
  // The option an arrow key moves to from the option `from`: the next (or
  // previous) enabled, visible option of the same group, going round; -1
  // when `from` is not in a group or is alone in it.
  int NextInGroup(int from, bool backwards) const;

 private:
  bool IsTabStop(int i) const;

  std::vector<Control> controls_;
};

// The keyboard over a window's control table, as a dialog's is over its
// template: Tab and Shift+Tab visit the tab stops in table order, Space
// presses the focused painted control, Enter presses a focused button or
// link, the arrows move inside an option group (and choose, as option
// buttons do). A painted control has the focus while the window itself has
// it and the row is `focused()`; a row that is a child window takes the
// focus itself. The focus cue is the system's focus rectangle.
class ControlKeys {
 public:
  // `act`: what a click on the row does.
  explicit ControlKeys(std::function<void(int index)> act) : act_(std::move(act)) {}

  void Attach(HWND hwnd) { hwnd_ = hwnd; }
  // The window is gone.
  void Detach();
  const ControlTable& table() const { return table_; }
  // The painted row with the keyboard focus (while the window has it); -1
  // when none.
  int focused() const { return focused_; }

  // A new table (the layout or the state changed): the focus stays on the
  // row with the same id, and what changed is announced to screen readers.
  // A focused row that can no longer take the focus hands it on.
  void Assign(std::vector<Control> rows);
  void Focus(int index);
  // Tab from the child window `from` (the window itself: from the focused row).
  void MoveFocus(HWND from, bool backwards);
  // The focus went into a child window by other means (a click).
  void ChildFocused();
  // WM_KEYDOWN for `target` (the window or one of its children); true when
  // the key was taken. `is_default_key`: Enter that no focused button took is
  // left to the window (false returned).
  bool OnKeyDown(HWND target, WPARAM key, LPARAM lparam);
  // The press of the focused row by Space or Enter swallows the WM_CHAR
  // that follows it.
  bool TakesChar(HWND target, WPARAM character) const;
  // Presses row `index` (also an accessible client's default action).
  void Act(int index);

  void PaintCue(const LayeredPainter::Frame& frame) const;
  // The window gained or lost the focus: the cue follows.
  void InvalidateCue() const { InvalidateCue(focused_); }

 private:
  void InvalidateCue(int index) const;

  bool CuesShown() const;

  std::function<void(int)> act_;
  HWND hwnd_ = nullptr;
  // As Windows does in its dialogs, the focus rectangle appears once the
  // keyboard has been used in the window (or always, when the user asked for
  // keyboard cues): a window used with the mouse looks as designed.
  bool keyboard_used_ = false;
  ControlTable table_;
  int focused_ = -1;
};

// The messages every skinned window answers alike for its control table,
// handed here first from its window procedure: the focus cue follows the
// window's focus (WM_SETFOCUS, WM_KILLFOCUS), a screen reader gets the
// window's accessible object (WM_GETOBJECT) and presses a control through
// it (kAccessibleActionMessage), and both let go of the window at
// WM_DESTROY. True, with *result, when the message is answered; otherwise
// the window goes on with it (its own focus or destroy handling).
bool AnswerControlMessage(HWND hwnd, ControlKeys& keys, AccessibleWindow& accessible, AccessibleHost& host,
                          UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);

// Where the focus cue is drawn around a painted control: just outside its
// place, so that it never covers the control's own picture.
RECT FocusCueRect(const RECT& place);

}  // namespace landu::ui
