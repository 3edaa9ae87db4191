/*
 * Implements the lookups and keyboard navigation over a control table, and ControlKeys, which
 * keeps the painted focus on the same row as tables are replaced. Every lookup scans rows in table
 * order and returns the first match, so an earlier row wins where places overlap. ControlKeys
 * needs Attach before Focus, cue repaints, painting or screen-reader notices do anything: each is
 * skipped while its window handle is null, and Detach resets it at WM_DESTROY.
 * AnswerControlMessage hands a window's focus, WM_GETOBJECT, accessible-action and destroy
 * messages to ControlKeys and AccessibleWindow.
 */
#include "ui/controls.h"

#include "ui/accessible.h"

#include <utility>

namespace landu::ui {

int ControlTable::IndexOf(int id) const {
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

RECT ControlTable::PlaceOf(int id) const {
  const int i = IndexOf(id);
  return i < 0 ? RECT{} : controls_[static_cast<std::size_t>(i)].place();
}

int ControlTable::IndexOfWindow(HWND window) const {
  if (window == nullptr) return -1;
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i].window == window) return static_cast<int>(i);
  }
  return -1;
}

// Rows that are child windows, edits or static text are never clickable, so they never win here.
int ControlTable::HitTest(POINT p) const {
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    const Control& c = controls_[i];
    if (!c.Clickable()) continue;
    const RECT place = c.place();
    if (PtInRect(&place, p)) return static_cast<int>(i);
  }
  return -1;
}

int ControlTable::ChildWindowAt(POINT p) const {
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    const Control& c = controls_[i];
    if (!c.visible || c.window == nullptr) continue;
    const RECT place = c.place();
    if (PtInRect(&place, p)) return static_cast<int>(i);
  }
  return -1;
}

// An option is the group's stop when it is checked, or when no enabled
// option of its group is checked and it is the group's first focusable one.
bool ControlTable::IsTabStop(int i) const {
  const Control& c = controls_[static_cast<std::size_t>(i)];
  if (!c.Focusable()) return false;
  // A non-option, or an option outside any group, is a tab stop of its own.
  if (c.role != ControlRole::kOption || c.group == 0) return true;
  if (c.checked) return true;
  // Example: options 3, 4, 5 of one group, none checked, 4 disabled: only 3 is the stop. With 5
  // checked, asking for 3 returns false on reaching 5.
  int first = -1;
  for (std::size_t j = 0; j < controls_.size(); ++j) {
    const Control& other = controls_[j];
    if (other.group != c.group || !other.Focusable()) continue;
    if (other.checked) return false;
    if (first < 0) first = static_cast<int>(j);
  }
  return first == i;
}

int ControlTable::NextTabStop(int from, bool backwards) const {
  const int n = static_cast<int>(controls_.size());
  if (n == 0) return -1;
  int i = from;
  // From -1 forward, i starts at n - 1, so the first step wraps to 0; backwards it starts at 0, so
  // the first step reaches n - 1.
  if (i < 0 || i >= n) i = backwards ? 0 : n - 1;  // so that one step reaches an end
  // With n steps the starting row itself is tried last, so a lone tab stop finds itself.
  for (int step = 0; step < n; ++step) {
    i = backwards ? (i + n - 1) % n : (i + 1) % n;
    if (IsTabStop(i)) return i;
  }
  return -1;
}

int ControlTable::NextInGroup(int from, bool backwards) const {
  const int n = static_cast<int>(controls_.size());
  if (from < 0 || from >= n) return -1;
  const int group = controls_[static_cast<std::size_t>(from)].group;
  if (group == 0) return -1;
  int i = from;
  // Only n - 1 steps, so `from` is never returned: an option alone in its group gives -1.
  for (int step = 1; step < n; ++step) {
    i = backwards ? (i + n - 1) % n : (i + 1) % n;
    const Control& c = controls_[static_cast<std::size_t>(i)];
    if (c.group == group && c.Focusable()) return i;
  }
  return -1;
}

void ControlKeys::Detach() {
  hwnd_ = nullptr;
  focused_ = -1;
  keyboard_used_ = false;
}

void ControlKeys::Assign(std::vector<Control> rows) {
  ControlTable next;
  next.Assign(std::move(rows));
  const bool had_focus = focused_ >= 0;
  // The id is kept, not the index, since the row may move in the new table.
  const int focused_id = had_focus ? table_[static_cast<std::size_t>(focused_)].id : 0;
  // Changes are announced only when both tables have the same number of rows.
  if (hwnd_ && next.size() == table_.size()) AccessibleWindow::NotifyChanges(hwnd_, table_, next);
  // Taken before table_ is replaced, while the old place can still be read.
  const RECT old_cue =
      focused_ >= 0 ? FocusCueRect(table_[static_cast<std::size_t>(focused_)].place()) : RECT{};
  table_ = std::move(next);
  focused_ = had_focus ? table_.IndexOf(focused_id) : -1;
  if (focused_ >= 0) {
    const RECT new_cue = FocusCueRect(table_[static_cast<std::size_t>(focused_)].place());
    // The cue is repainted only when its rectangle moved.
    if (!EqualRect(&old_cue, &new_cue)) InvalidateCue(focused_);
  }
  if (had_focus && (focused_ < 0 || !table_[static_cast<std::size_t>(focused_)].Focusable())) {
    focused_ = -1;
    // NextTabStop(-1, false) picks the first tab stop in table order.
    if (hwnd_ && GetFocus() == hwnd_) Focus(table_.NextTabStop(-1, false));
  }
}

void ControlKeys::Focus(int index) {
  if (index < 0 || index >= static_cast<int>(table_.size()) || !hwnd_) return;
  const Control& row = table_[static_cast<std::size_t>(index)];
  const int before = focused_;
  // A child-window row takes the system focus itself; the painted focus is dropped and its cue
  // erased.
  if (row.window) {
    focused_ = -1;
    InvalidateCue(before);
    SetFocus(row.window);
    return;
  }
  focused_ = index;
  // A window not shown yet gets the focus when it shows (ModalWindow::RunModal).
  if (GetFocus() != hwnd_ && IsWindowVisible(hwnd_)) SetFocus(hwnd_);
  InvalidateCue(before);
  InvalidateCue(index);
  AccessibleWindow::NotifyFocus(hwnd_, index);
}

void ControlKeys::MoveFocus(HWND from, bool backwards) {
  // From an unknown child window, `at` is -1 and the step starts from an end of the table.
  const int at = from == hwnd_ && focused_ >= 0 ? focused_ : table_.IndexOfWindow(from);
  Focus(table_.NextTabStop(at, backwards));
}

// std::exchange hands the previous row to InvalidateCue so its cue is erased.
void ControlKeys::ChildFocused() { InvalidateCue(std::exchange(focused_, -1)); }

void ControlKeys::Act(int index) {
  if (index < 0 || index >= static_cast<int>(table_.size())) return;
  const Control& row = table_[static_cast<std::size_t>(index)];
  // Disabled rows, static text, edits and child-window rows never act.
  if (row.Clickable() && row.enabled && act_) act_(index);
}

bool ControlKeys::TakesChar(HWND target, WPARAM character) const {
  return target == hwnd_ && focused_ >= 0 && (character == L' ' || character == VK_RETURN);
}

bool ControlKeys::CuesShown() const {
  if (keyboard_used_) return true;
  BOOL always = FALSE;
  // When the user asked for keyboard cues, they show even before any key.
  return SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &always, 0) && always;
}

bool ControlKeys::OnKeyDown(HWND target, WPARAM key, LPARAM lparam) {
  // The first navigation key turns the cues on until Detach.
  if (!keyboard_used_ && (key == VK_TAB || key == VK_SPACE || key == VK_RETURN || key == VK_LEFT ||
                          key == VK_RIGHT || key == VK_UP || key == VK_DOWN)) {
    keyboard_used_ = true;
    InvalidateCue(focused_);
  }
  const int painted = target == hwnd_ ? focused_ : -1;
  const Control* row = painted >= 0 ? &table_[static_cast<std::size_t>(painted)] : nullptr;
  // Bit 30 is set on autorepeat: a held key is still taken but presses only once.
  const bool repeat = (lparam & (1 << 30)) != 0;
  switch (key) {
    case VK_TAB:
      MoveFocus(target, GetKeyState(VK_SHIFT) < 0);
      return true;
    case VK_RETURN:
      // Enter on anything but a button or link is returned, so the window may treat it as its
      // default key.
      if (!row || (row->role != ControlRole::kButton && row->role != ControlRole::kLink)) return false;
      if (!repeat) Act(painted);
      return true;
    case VK_SPACE:
      if (!row) return false;
      if (!repeat) Act(painted);
      return true;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
      // In a group of one, the arrow is still taken, but nothing moves.
      if (!row || row->group == 0) return false;
      const int next = table_.NextInGroup(painted, key == VK_LEFT || key == VK_UP);
      if (next >= 0) {
        Focus(next);
        Act(next);
      }
      return true;
    }
    default:
      return false;
  }
}

void ControlKeys::PaintCue(const LayeredPainter::Frame& frame) const {
  if (focused_ < 0 || !hwnd_ || GetFocus() != hwnd_ || !CuesShown()) return;
  const Control& row = table_[static_cast<std::size_t>(focused_)];
  if (!row.visible) return;
  const RECT cue = FocusCueRect(row.place());
  if (frame.Needs(cue)) DrawFocusRect(frame.dc(), &cue);
}

void ControlKeys::InvalidateCue(int index) const {
  if (index < 0 || index >= static_cast<int>(table_.size()) || !hwnd_) return;
  RECT cue = FocusCueRect(table_[static_cast<std::size_t>(index)].place());
  // One extra pixel each side, then scaled to the device pixels that cover it at the window's dpi,
  // since the cue is placed in design pixels.
  InflateRect(&cue, 1, 1);
  const RECT device = ScaleToDpiCovering(cue, WindowDpi(hwnd_));
  InvalidateRect(hwnd_, &device, FALSE);
}

bool AnswerControlMessage(HWND hwnd, ControlKeys& keys, AccessibleWindow& accessible, AccessibleHost& host,
                          UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // Returning false lets the window handle its own focus change too.
      keys.InvalidateCue();
      return false;
    case WM_GETOBJECT: {
      bool handled = false;
      *result = accessible.OnGetObject(hwnd, host, wparam, lparam, &handled);
      return handled;
    }
    case kAccessibleActionMessage:
      // wParam is the row index posted by the accessible object; Act checks its range.
      keys.Act(static_cast<int>(wparam));
      *result = 0;
      return true;
    case WM_DESTROY:
      accessible.Disconnect();
      keys.Detach();
      return false;
    default:
      return false;
  }
}

RECT FocusCueRect(const RECT& place) {
  RECT cue = place;
  // Two pixels to each side and one above and below: place {10, 10, 50, 30} gives {8, 9, 52, 31}.
  InflateRect(&cue, 2, 1);
  return cue;
}

}  // namespace landu::ui
