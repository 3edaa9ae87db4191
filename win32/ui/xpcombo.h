// XPCombo: the skinned drop-down of the login window's four server lists.
// The list is always locked (an item can only be chosen, never typed). The
// control draws a ComboState that its owner keeps, and reports the user's
// choice; it shows the choice at once, and the owner's next state has the
// last word.
//
// A drop-down without items (the lines still loading, or none after a drop)
// looks disabled and takes no input. The closed face shows the chosen item
// in the list's two columns, and the keyboard focus as Windows' own
// drop-down lists do: the field in the selection colours inside a focus
// rectangle.
//
// Mouse: a press opens the drop list, a popup listing every item with its
// measured time; the item under the mouse is highlighted, a click chooses it,
// a click elsewhere or Esc closes the list. Keyboard on the closed control:
// Up, Down, Page Up, Page Down, Home and End move the choice; F4, Alt+Down and
// Space open the list. Enter is left to the window (it logs in), except in
// the open list, where it chooses the highlighted item.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "login/form1.h"
#include "ui/gdi.h"
#include "ui/window.h"

namespace landu::ui {

namespace combo {

// The rows a page key moves by, and the most rows the drop list shows at once.
inline constexpr int kPageRows = 10;

// The item a key moves to from `current` (-1: none) in a list of `count`,
// on the closed control and in the open list alike; nullopt when the key does
// not move (another key, an empty list, already at that end).
std::optional<int> IndexAfterKey(int count, int current, UINT key);

// An item's text as the list shows it: the server's name, and its time text
// ("35ms优") drawn apart at the right. Items without a time (the automatic
// choice) are all name.
struct ItemParts {
  std::wstring_view name;
  std::wstring_view time;
};
ItemParts SplitItem(std::wstring_view text);

// The closed face's text field split as the list's rows are: the name from
// the left, the time text (`time_width` pixels, none when 0) right-aligned,
// 4 pixels apart.
struct FaceColumns {
  RECT name;
  RECT time;
};
FaceColumns ColumnsOf(const RECT& field, int time_width);

// What the closed face says while the list has no items: "正在加载…" while
// the window fetches and tests the lines, nothing otherwise.
inline constexpr wchar_t kLoadingText[] = L"正在加载…";

}  // namespace combo

class XPCombo final : public Window {
 public:
  static constexpr wchar_t kClassName[] = L"LanduXPCombo";
  // The item the user chose, by index.
  using SelectHandler = std::function<void(int index)>;

  XPCombo();
  ~XPCombo() override;

  // Creates the control as a child of `parent` at `place` (client pixels).
  bool Create(HINSTANCE instance, HWND parent, const RECT& place);
  void Move(const RECT& place);
  void OnSelect(SelectHandler handler) { on_select_ = std::move(handler); }

  // Shows `state`; a disabled control closes its list and takes no input,
  // and so does one without items, which looks disabled.
  void SetState(const ComboState& state);
  const ComboState& state() const { return state_; }
  // The window is fetching the lines: an empty face says so.
  void SetLoading(bool loading);
  // Enabled and with something to choose.
  bool Available() const { return state_.enabled && !state_.items.empty(); }

  void OpenList();
  void CloseList();
  bool IsListOpen() const;
  // The open list's window (null when closed), for tests.
  HWND ListWindow() const;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  class DropList;

  void Paint();
  void PaintText(HDC dc, const RECT& field, bool focused);
  void OnKeyDown(UINT key, bool alt);
  void OnMouseDown();
  // The user's choice: shown at once, then reported.
  void Choose(int index);

  HINSTANCE instance_ = nullptr;
  ComboState state_;
  bool loading_ = false;
  SelectHandler on_select_;
  FontSet fonts_;
  // The list of the last opening; kept after it has closed, as it may close
  // from inside its own window procedure.
  std::unique_ptr<DropList> list_;
};

}  // namespace landu::ui
