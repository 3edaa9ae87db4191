/*
 * Implements a skinned drop-down whose chosen item is drawn in two columns, a name and a
 * grade-coloured time, with a popup list for choosing. The control owns a ComboState it is handed,
 * turns keys and clicks into Choose, and reports choices through on_select_. While the list is
 * open, the control keeps the focus and forwards keys and wheel turns to the DropList, which reads
 * the control's state_ directly. The combo namespace holds the key, text and layout rules that
 * both the face and the list use.
 */
#include "ui/xpcombo.h"

#include <windowsx.h>

#include <algorithm>

#include "ui/skin.h"
#include "ui/text.h"

namespace landu::ui {

// ---- Logic ------------------------------------------------------------------

namespace combo {

// Gets the new index by moving, then clamping into the list. For example, with count 25 and
// current 20, Page Down gives 30, which is clamped to 24; Down from 24 gives 25, clamped back to
// 24, which equals current and so gives nullopt. From current -1, Up gives -2, clamped to 0, so
// the first item is chosen.
std::optional<int> IndexAfterKey(int count, int current, UINT key) {
  if (count <= 0) return std::nullopt;
  int next = current;
  switch (key) {
    case VK_UP: next = current - 1; break;
    case VK_DOWN: next = current + 1; break;
    case VK_PRIOR: next = current - kPageRows; break;
    case VK_NEXT: next = current + kPageRows; break;
    case VK_HOME: next = 0; break;
    case VK_END: next = count - 1; break;
    default: return std::nullopt;
  }
  next = std::clamp(next, 0, count - 1);
  if (next == current) return std::nullopt;
  return next;
}

// "<name><digits>ms<grade>", the grade one of 优 良 中 差.
ItemParts SplitItem(std::wstring_view text) {
  constexpr std::wstring_view kGrades = L"优良中差";
  constexpr std::wstring_view kUnit = L"ms";
  const ItemParts whole{text, {}};
  // The shortest time text is one digit, the unit and a grade, so anything under four characters
  // is all name.
  if (text.size() < 4 || kGrades.find(text.back()) == std::wstring_view::npos) return whole;
  // The unit sits just before the grade. In "北京35ms优" (7 characters), unit is 4, the digits are
  // walked back to start 2, and the split is "北京" | "35ms优".
  const std::size_t unit = text.size() - 1 - kUnit.size();
  if (text.substr(unit, kUnit.size()) != kUnit) return whole;
  std::size_t start = unit;
  while (start > 0 && text[start - 1] >= L'0' && text[start - 1] <= L'9') --start;
  // Without at least one digit before the unit, the text is not a time and stays whole.
  if (start == unit) return whole;
  return {text.substr(0, start), text.substr(start)};
}

// With field left 4 and right 200 and time_width 50, the time column is 150..200 and the name ends
// at 146. A time wider than the field is clamped so that neither column starts left of field.left.
FaceColumns ColumnsOf(const RECT& field, int time_width) {
  FaceColumns columns{field, {field.right, field.top, field.right, field.bottom}};
  if (time_width <= 0) return columns;
  columns.time.left = std::max<LONG>(field.left, field.right - time_width);
  columns.name.right = std::max<LONG>(field.left, columns.time.left - 4);
  return columns;
}

}  // namespace combo

namespace {

constexpr int kRowHeight = 20;
// The face's arrow button, as the skin draws it at the right edge.
constexpr int kFaceButtonWidth = 17;
constexpr COLORREF kListBorder = skin::kBoxBorderFocus;
constexpr COLORREF kHotFill = RGB(214, 232, 252);
constexpr COLORREF kHotBorder = RGB(120, 174, 236);
constexpr COLORREF kCurrentFill = RGB(240, 246, 253);

// Returns a zeroed SCROLLINFO with only cbSize and the given mask set, ready for
// Get/SetScrollInfo.
SCROLLINFO ScrollInfo(UINT mask) {
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = mask;
  return info;
}

// Any character other than the first three grades, the last grade included, falls to red.
COLORREF GradeColour(wchar_t grade) {
  switch (grade) {
    case L'优': return RGB(0, 146, 70);
    case L'良': return RGB(28, 104, 196);
    case L'中': return RGB(214, 124, 0);
    default: return RGB(206, 40, 40);
  }
}

}  // namespace

// ---- The drop list ------------------------------------------------------------

// A popup under (or, near the bottom of the screen, over) the control, owned
// by the control's top-level window. It never takes the activation nor the
// focus: the control keeps the keyboard and hands its keys on to the list,
// and the list closes when the control loses the focus.
class XPCombo::DropList final : public Window {
 public:
  static constexpr wchar_t kClassName[] = L"LanduXPComboList";

  explicit DropList(XPCombo& combo) : combo_(combo) {}
  ~DropList() override { Destroy(); }

  // Caller must ensure the list has items; OpenList only calls this when Available. Up to
  // kPageRows rows are shown, with a scroll bar only when items exceed that.
  bool Open(HINSTANCE instance) {
    const int count = Count();
    const int rows = std::min(count, combo::kPageRows);
    scrolls_ = count > rows;
    hot_ = combo_.state_.list_index;

    RECT face{};
    GetWindowRect(combo_.hwnd(), &face);
    const int dpi = combo_.dpi();
    // The list's own size is in 96-dpi pixels; its place and frame are the
    // screen's (the face's width, the rows scaled).
    const HWND owner = GetAncestor(combo_.hwnd(), GA_ROOT);
    // The extra 2 in the height is the one-pixel frame above and below the rows; Paint starts rows
    // at y 1.
    if (!Create({kClassName, instance}, L"", WS_POPUP | (scrolls_ ? WS_VSCROLL : 0),
                WS_EX_TOOLWINDOW, ScaleFromDpi(face.right - face.left, dpi),
                rows * kRowHeight + 2, owner)) {
      return false;
    }
    const int width = face.right - face.left;
    const int height = ScaleToDpi(rows * kRowHeight + 2, dpi);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Drops below the face if it fits in the work area, otherwise opens upward above it.
    const int top = face.bottom + height <= work.bottom ? face.bottom : face.top - height;
    SetWindowPos(hwnd(), nullptr, face.left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    if (scrolls_) {
      SCROLLINFO info = ScrollInfo(SIF_RANGE | SIF_PAGE);
      info.nMax = count - 1;
      info.nPage = static_cast<UINT>(rows);
      SetScrollInfo(hwnd(), SB_VERT, &info, FALSE);
    }
    // Centres the current item where possible. For 25 items, current 20 and 10 rows, 15 is asked
    // for and clamped to 15, the last full page.
    ScrollTo(hot_ - rows / 2);
    // SW_SHOWNA shows the popup without activating it, so the control keeps the keyboard focus.
    ShowWindow(hwnd(), SW_SHOWNA);
    return true;
  }

  // A key the control passed on: Esc, F4 and Alt+Up or Alt+Down close the
  // list, Enter chooses the highlighted item, the moving keys move it.
  void OnKey(UINT key, bool alt) {
    if (key == VK_ESCAPE || key == VK_F4 || (alt && (key == VK_UP || key == VK_DOWN))) {
      Destroy();
    } else if (key == VK_RETURN) {
      // With nothing highlighted (no current item and the mouse never over a row), Enter just
      // closes.
      if (hot_ >= 0) ChooseAndClose(hot_); else Destroy();
    } else if (const auto next = combo::IndexAfterKey(Count(), hot_, key)) {
      SetHot(*next);
      // Scrolls only as far as needed to keep the highlighted row on screen, at the top or bottom
      // edge.
      if (hot_ < top_) ScrollTo(hot_);
      if (hot_ >= top_ + VisibleRows()) ScrollTo(hot_ - VisibleRows() + 1);
    }
  }

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    switch (message) {
      case WM_ERASEBKGND:
        // Paint fills the whole client area from a back buffer, so erasing would only flicker.
        return 1;
      case WM_PAINT:
        Paint();
        return 0;
      case WM_MOUSEMOVE:
        // RowAt gives -1 below the items, and SetHot ignores it, so the last highlight stays.
        SetHot(RowAt(GET_Y_LPARAM(lparam)));
        return 0;
      case WM_LBUTTONUP: {
        const int row = RowAt(GET_Y_LPARAM(lparam));
        if (row >= 0) ChooseAndClose(row);
        return 0;
      }
      case WM_MOUSEWHEEL:
        // One wheel notch (120) up moves the top row up by 3.
        ScrollTo(top_ - GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA * 3);
        return 0;
      case WM_VSCROLL:
        OnScroll(LOWORD(wparam));
        return 0;
      case WM_MOUSEACTIVATE:
        // Clicks must not activate the popup, or the control would lose the focus and close the
        // list.
        return MA_NOACTIVATE;
      default:
        break;
    }
    return Default(message, wparam, lparam);
  }

 private:
  int Count() const { return static_cast<int>(combo_.state_.items.size()); }
  int VisibleRows() const {
    RECT client{};
    GetClientRect(hwnd(), &client);
    // Works back to 96-dpi pixels, removes the 2-pixel frame, and counts whole 20-pixel rows,
    // never fewer than 1.
    return std::max(1, static_cast<int>(ScaleFromDpi(client.bottom, dpi()) - 2) / kRowHeight);
  }
  int RowAt(int y) const {
    // The 1 subtracted is the top frame line; y above it or rows past the last item give -1.
    const int row = top_ + (y - 1) / kRowHeight;
    return y >= 1 && row < Count() ? row : -1;
  }
  void SetHot(int row) {
    if (row == hot_ || row < 0) return;
    hot_ = row;
    InvalidateRect(hwnd(), nullptr, FALSE);
  }

  void ScrollTo(int top) {
    // Clamps so the last page is full: top never exceeds Count minus the visible rows.
    top_ = std::clamp(top, 0, std::max(0, Count() - VisibleRows()));
    if (scrolls_) {
      SCROLLINFO info = ScrollInfo(SIF_POS);
      info.nPos = top_;
      SetScrollInfo(hwnd(), SB_VERT, &info, TRUE);
    }
    InvalidateRect(hwnd(), nullptr, FALSE);
  }

  void OnScroll(UINT code) {
    const int page = VisibleRows();
    switch (code) {
      case SB_LINEUP: ScrollTo(top_ - 1); break;
      case SB_LINEDOWN: ScrollTo(top_ + 1); break;
      case SB_PAGEUP: ScrollTo(top_ - page); break;
      case SB_PAGEDOWN: ScrollTo(top_ + page); break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION: {
        SCROLLINFO info = ScrollInfo(SIF_TRACKPOS);
        GetScrollInfo(hwnd(), SB_VERT, &info);
        ScrollTo(info.nTrackPos);
        break;
      }
      default: break;
    }
  }

  // The list is closed before Choose, so the handler that Choose calls sees the list already
  // closed.
  void ChooseAndClose(int row) {
    XPCombo& combo = combo_;
    Destroy();
    combo.Choose(row);
  }

  void Paint() {
    BackBufferPaint paint(hwnd());
    HDC dc = paint.dc();
    const RECT& client = paint.client();
    skin::FillRect(dc, client, skin::kBoxFill);
    const auto& items = combo_.state_.items;
    // One row past the visible count is drawn so that a partly visible last row is not left blank.
    for (int row = top_; row < Count() && row < top_ + VisibleRows() + 1; ++row) {
      const int y = 1 + (row - top_) * kRowHeight;
      PaintRow(dc, {client.left + 1, y, client.right - 1, y + kRowHeight}, Widen(items[row]),
               row == hot_, row == combo_.state_.list_index);
    }
    skin::FrameRect(dc, client, kListBorder);
  }

  void PaintRow(HDC dc, const RECT& r, const std::wstring& text, bool hot, bool current) {
    if (hot) {
      skin::RoundedPanel(dc, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, 3, kHotFill,
                         kHotBorder);
    } else if (current) {
      skin::FillRect(dc, r, kCurrentFill);
    }
    const combo::ItemParts parts = combo::SplitItem(text);
    // The current item is bold, and the time is measured with that same font so the columns fit
    // what is drawn.
    const SelectGuard font(dc, fonts_.Get({12, current ? FW_BOLD : FW_NORMAL}));
    RECT name{r.left + 4, r.top, r.right - 4, r.bottom};
    if (!parts.time.empty()) {
      SIZE extent{};
      GetTextExtentPoint32W(dc, parts.time.data(), static_cast<int>(parts.time.size()), &extent);
      const RECT time{r.right - 4 - extent.cx, r.top, r.right - 4, r.bottom};
      DrawTextLine(dc, parts.time, time, GradeColour(parts.time.back()), Align::kRight);
      // The name is cut short 4 pixels before the time, matching ColumnsOf on the face.
      name.right = time.left - 4;
    }
    DrawTextLine(dc, parts.name, name, skin::kText, Align::kLeft, true);
  }

  XPCombo& combo_;
  FontSet fonts_;
  bool scrolls_ = false;
  int hot_ = -1;
  int top_ = 0;  // the first row shown
};

// ---- The control ----------------------------------------------------------------

XPCombo::XPCombo() = default;

// The list goes first: its window and its reference to this control must not outlive the control.
XPCombo::~XPCombo() {
  list_.reset();
  Destroy();
}

bool XPCombo::Create(HINSTANCE instance, HWND parent, const RECT& place) {
  instance_ = instance;
  if (!Window::Create({kClassName, instance, 0}, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0,
                      place.right - place.left, place.bottom - place.top, parent)) {
    return false;
  }
  // Create was given the raw size; Move then places and scales it to the parent's DPI.
  Move(place);
  EnableWindow(hwnd(), Available());
  return true;
}

void XPCombo::Move(const RECT& place) {
  if (!IsOpen()) return;
  const RECT device = ScaleToDpi(place, WindowDpi(GetParent(hwnd())));
  MoveWindow(hwnd(), device.left, device.top, device.right - device.left, device.bottom - device.top,
             TRUE);
}

// The login window hands every drop-down its state at each change of its own
// (a keystroke, a hover): only a change that shows is drawn again.
void XPCombo::SetState(const ComboState& state) {
  const bool was_available = Available();
  const bool items_changed = state.items != state_.items;
  // Changes are measured against the old state before it is replaced.
  const bool face_changed = state.enabled != state_.enabled || state.Text() != state_.Text();
  const bool list_changed = items_changed || state.list_index != state_.list_index;
  state_ = state;
  if (!IsOpen()) return;
  // Changed items would leave the open list's hot and top indexes pointing at the wrong rows, so
  // it is closed.
  if (!Available() || items_changed) CloseList();
  // Enabling is only touched when it differs, since EnableWindow sends WM_ENABLE, which redraws
  // and may close the list.
  if ((IsWindowEnabled(hwnd()) != FALSE) != Available()) EnableWindow(hwnd(), Available());
  if (face_changed || was_available != Available()) InvalidateRect(hwnd(), nullptr, FALSE);
  if (IsListOpen() && list_changed) InvalidateRect(list_->hwnd(), nullptr, FALSE);
}

void XPCombo::SetLoading(bool loading) {
  if (loading == loading_) return;
  loading_ = loading;
  // Only an empty face shows the loading text, so nothing else needs drawing again.
  if (IsOpen() && state_.items.empty()) InvalidateRect(hwnd(), nullptr, FALSE);
}

void XPCombo::OpenList() {
  if (!IsOpen() || !Available() || IsListOpen()) return;
  list_ = std::make_unique<DropList>(*this);
  // A list that failed to open is dropped. The face is redrawn either way, as its focus frame
  // depends on IsListOpen.
  if (!list_->Open(instance_)) list_.reset();
  InvalidateRect(hwnd(), nullptr, FALSE);
}

void XPCombo::CloseList() {
  if (!IsListOpen()) return;
  // Only the window is destroyed; the DropList object stays in list_ until the next opening or the
  // destructor.
  list_->Destroy();
  InvalidateRect(hwnd(), nullptr, FALSE);
}

bool XPCombo::IsListOpen() const { return list_ && list_->IsOpen(); }

HWND XPCombo::ListWindow() const { return IsListOpen() ? list_->hwnd() : nullptr; }

void XPCombo::Choose(int index) {
  // Out-of-range indexes and the current index are ignored, so on_select_ only hears real changes.
  if (index < 0 || index >= static_cast<int>(state_.items.size()) || index == state_.list_index) {
    return;
  }
  state_.list_index = index;
  InvalidateRect(hwnd(), nullptr, FALSE);
  if (on_select_) on_select_(index);
}

void XPCombo::OnKeyDown(UINT key, bool alt) {
  if (!Available()) return;
  if (IsListOpen()) {
    list_->OnKey(key, alt);
    // The forwarded key may move the highlight or choose an item, and the face's look depends on
    // the list being open.
    InvalidateRect(hwnd(), nullptr, FALSE);
  } else if (key == VK_F4 || key == VK_SPACE || (alt && key == VK_DOWN)) {
    OpenList();
  } else if (!alt) {
    if (const auto next = combo::IndexAfterKey(static_cast<int>(state_.items.size()),
                                               state_.list_index, key)) {
      Choose(*next);
    }
  }
}

// A press on the face opens the list, or closes the open one.
void XPCombo::OnMouseDown() {
  if (IsListOpen()) {
    CloseList();
    return;
  }
  // Takes the focus first, because the open list depends on the control keeping it and closes on
  // WM_KILLFOCUS.
  SetFocus(hwnd());
  OpenList();
}

void XPCombo::Paint() {
  BackBufferPaint paint(hwnd());
  HDC dc = paint.dc();
  const RECT& client = paint.client();
  const bool available = Available();
  skin::DropDownFace(dc, fonts_, client, L"", available);
  // An open list counts as focus for the frame, but the selection band is drawn only when the list
  // is closed.
  const bool focused = available && (GetFocus() == hwnd() || IsListOpen());
  if (focused) skin::FrameRect(dc, client, skin::kBoxBorderFocus);
  // The field starts 4 pixels in and stops before the arrow button, its 2-pixel gap and the
  // 1-pixel border.
  const RECT field{client.left + 4, client.top, client.right - 1 - kFaceButtonWidth - 2, client.bottom};
  PaintText(dc, field, focused && !IsListOpen());
}

// The name and the time apart, as in the list. With the focus (and the list
// closed) the field takes the system's selection colours and a focus
// rectangle, the look Windows gives its own drop-down lists.
void XPCombo::PaintText(HDC dc, const RECT& field, bool focused) {
  const SelectGuard font(dc, fonts_.Normal());
  if (state_.items.empty()) {
    // With no items, the face shows either the loading text or nothing.
    if (loading_) DrawTextLine(dc, combo::kLoadingText, field, skin::kGreyText, Align::kLeft, true);
    return;
  }
  const std::wstring text = Widen(state_.Text());
  const combo::ItemParts parts = combo::SplitItem(text);
  int time_width = 0;
  if (!parts.time.empty()) {
    SIZE extent{};
    GetTextExtentPoint32W(dc, parts.time.data(), static_cast<int>(parts.time.size()), &extent);
    time_width = extent.cx;
  }
  const combo::FaceColumns columns = combo::ColumnsOf(field, time_width);
  COLORREF name_colour = Available() ? skin::kText : skin::kGreyText;
  // Greyed controls draw the time in the name's grey; otherwise it takes its grade colour.
  COLORREF time_colour = parts.time.empty() || !Available() ? name_colour : GradeColour(parts.time.back());
  if (focused) {
    // The band reaches 2 pixels left of the field and stays 2 pixels inside its top and bottom.
    RECT band{field.left - 2, field.top + 2, field.right, field.bottom - 2};
    skin::FillRect(dc, band, GetSysColor(COLOR_HIGHLIGHT));
    name_colour = time_colour = GetSysColor(COLOR_HIGHLIGHTTEXT);
    DrawFocusRect(dc, &band);
  }
  if (!parts.time.empty()) DrawTextLine(dc, parts.time, columns.time, time_colour, Align::kRight);
  DrawTextLine(dc, parts.name, columns.name, name_colour, Align::kLeft, true);
}

LRESULT XPCombo::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_LBUTTONDOWN:
      OnMouseDown();
      return 0;
    case WM_KEYDOWN:
      OnKeyDown(static_cast<UINT>(wparam), false);
      return 0;
    case WM_SYSKEYDOWN:
      if (wparam == VK_DOWN || wparam == VK_UP) {
        OnKeyDown(static_cast<UINT>(wparam), true);
        return 0;
      }
      // Other system keys fall through to Default.
      break;
    case WM_KILLFOCUS:
      CloseList();  // a click elsewhere, another window, another program
      InvalidateRect(hwnd(), nullptr, FALSE);
      return 0;
    case WM_SETFOCUS:
      InvalidateRect(hwnd(), nullptr, FALSE);
      return 0;
    case WM_MOUSEWHEEL:
      // The list never has the focus, so wheel turns reach it only through this forwarding.
      if (IsListOpen()) SendMessageW(list_->hwnd(), message, wparam, lparam);
      return 0;
    case WM_SETCURSOR:
      SetCursor(LoadCursorW(nullptr, Available() ? IDC_HAND : IDC_ARROW));
      return TRUE;
    case WM_ENABLE:
      // Losing the enabled state closes the list; either way the face is redrawn greyed or normal.
      if (!wparam) CloseList();
      InvalidateRect(hwnd(), nullptr, FALSE);
      return 0;
    case WM_DESTROY:
      CloseList();
      return 0;
    default:
      break;
  }
  return Default(message, wparam, lparam);
}

}  // namespace landu::ui
