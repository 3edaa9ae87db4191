#include "ui/form2_window.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "adapters/message_filter.h"
#include "platform/log.h"
#include "ui/skin.h"
#include "ui/text.h"

namespace landu::ui {

namespace {

// Made as an ordinary window, with caption and frame; the load takes them away.
constexpr DWORD kCreateStyle = WS_OVERLAPPEDWINDOW;
// The styles the load takes away: no caption bar, border or system menu.
constexpr LONG kBorderStyles = WS_SYSMENU | WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX;
// SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOOWNERZORDER: the position and z-order
// stay, the frame is computed anew.
constexpr UINT kBorderlessSizeFlags = 548;
static_assert((SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOOWNERZORDER) == kBorderlessSizeFlags,
              "the flags of the borderless resize");

// The icon's events are told from real mouse moves by where they point (see
// IsTrayCallback): every event number lies beyond the window's right edge.
static_assert(kStatusWindowWidth < WM_MOUSEFIRST, "a tray event reads as a point off the window");

// Between the window and the work area's lower right corner.
constexpr int kScreenMargin = 12;


// The tooltips of the two rate bars.
constexpr UINT_PTR kSendTipId = 1;
constexpr UINT_PTR kReceiveTipId = 2;

// ---- The artwork ---------------------------------------------------------------
constexpr COLORREF kBandTop = RGB(38, 160, 166);
constexpr COLORREF kBandBottom = RGB(0, 118, 128);
constexpr COLORREF kBandLine = RGB(0, 92, 100);
constexpr COLORREF kPanel = RGB(255, 255, 255);
constexpr COLORREF kCaptionText = RGB(52, 64, 72);
constexpr COLORREF kValueText = RGB(0, 96, 108);
constexpr COLORREF kLinkText = RGB(0, 96, 108);
constexpr COLORREF kToggleText = RGB(255, 255, 255);
constexpr COLORREF kToggleHover = RGB(255, 255, 128);  // pale yellow
constexpr COLORREF kTrack = RGB(214, 219, 221);        // the grey tracks behind the bars
constexpr COLORREF kTrackEdge = RGB(190, 196, 199);
constexpr COLORREF kBarTop = RGB(60, 226, 232);
constexpr COLORREF kBarBottom = RGB(0, 150, 160);
constexpr COLORREF kDivider = RGB(206, 226, 228);

// A value, right-aligned; a long one steps down a pixel or two rather than
// run into its caption.
void ValueLabel(HDC dc, FontSet& fonts, const RECT& box, const std::wstring& text) {
  const int width = box.right - box.left;
  for (const int size : {12, 11, 10}) {
    const SelectGuard font(dc, fonts.Get({size}));
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    if (extent.cx <= width || size == 10) {
      DrawTextLine(dc, text, box, kValueText, Align::kRight);
      return;
    }
  }
}

struct OwnedMenu {
  HMENU menu;
  ~OwnedMenu() {
    if (menu) DestroyMenu(menu);
  }
};

TrayMenuEntry EntryOf(UINT command) {
  switch (command) {
    case Form2Window::kMenuHomepage: return TrayMenuEntry::kHomepage;
    case Form2Window::kMenuRegister: return TrayMenuEntry::kRegister;
    case Form2Window::kMenuManage: return TrayMenuEntry::kManage;
    case Form2Window::kMenuDisconnect: return TrayMenuEntry::kDisconnect;
    case Form2Window::kMenuShowStatus: return TrayMenuEntry::kShowStatus;
    default: return TrayMenuEntry::kClose;
  }
}

}  // namespace

Form2Window::Form2Window(HINSTANCE instance, win32::NotifyIconRoutine notify)
    : instance_(instance), tray_(notify) {}

Form2Window::~Form2Window() { Destroy(); }

bool Form2Window::Create() {
  icons_.Create();
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  if (!Window::Create({kClassName, instance_}, Widen(state_.caption), kCreateStyle, 0,
                      kStatusWindowWidth, kCompactHeight, nullptr)) {
    return false;
  }
  AddMainWindow(*this);
  // The shell runs at medium integrity and the client elevated: its
  // "TaskbarCreated" must be let through, or the icon is lost for good when
  // Explorer restarts. The icon's own callback (WM_MOUSEMOVE, below WM_USER)
  // passes anyway; it is named too, in case that ever changes.
  for (const UINT message : {taskbar_created_, win32::kTrayCallbackMessage}) {
    if (message == 0) continue;
    const win32::MessageFilterWay way = win32::AllowMessageFromShell(hwnd(), message);
    if (way == win32::MessageFilterWay::kRefused) {
      Log("tray: message ", message, " could not be let through (error ", GetLastError(), ")");
    }
  }
  // Near the tray, with the detailed view's 383 pixels inside the work area:
  // switching views grows the window downwards from where it stands.
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int left =
      std::max<int>(work.left, work.right - ToDevice(kStatusWindowWidth + kScreenMargin));
  const int top = std::max<int>(work.top, work.bottom - ToDevice(kDetailedHeight + kScreenMargin));
  SetWindowPos(hwnd(), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  CreateTooltips();
  keys_.Attach(hwnd());
  RebuildControls();
  return true;
}

// ---- Form2View -----------------------------------------------------------------

void Form2Window::Render(const Form2State& state) {
  const Form2State before = std::exchange(state_, state);
  const bool relayout = layout_.compact != state_.compact;
  if (relayout) layout_ = Form2Layout::For(state_.compact);
  if (!IsOpen()) return;
  UpdateTooltips();
  if (relayout) {
    Invalidate(nullptr);
  } else {
    InvalidateChanges(before);
  }
  RebuildControls();
}

// The load's step exactly: the style with the ANSI routines, then the size
// with the position kept.
void Form2Window::SetBorderlessSize(int height) {
  if (!IsOpen()) return;
  RECT place{};
  GetWindowRect(hwnd(), &place);
  const LONG style = GetWindowLongA(hwnd(), GWL_STYLE) & ~kBorderStyles;
  SetWindowLongA(hwnd(), GWL_STYLE, style);
  SetWindowPos(hwnd(), nullptr, place.left, place.top, ToDevice(kStatusWindowWidth), ToDevice(height),
               kBorderlessSizeFlags);
}

void Form2Window::SetTimer1(bool running) { SetTimer(kTimer1, 1000, running); }

void Form2Window::SetTimer2(bool running) { SetTimer(kTimer2, 100, running); }

void Form2Window::Show() {
  if (!IsOpen()) return;
  restore_state_ = IsZoomed(hwnd()) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  ShowWindow(hwnd(), SW_SHOWNORMAL);
  UpdateWindow(hwnd());
  SetForegroundWindow(hwnd());
}

void Form2Window::MinimizeAndHide() {
  if (!IsOpen()) return;
  ShowWindow(hwnd(), SW_MINIMIZE);
  ShowWindow(hwnd(), SW_HIDE);
}

void Form2Window::Minimize() {
  if (IsOpen()) ShowWindow(hwnd(), SW_MINIMIZE);
}

void Form2Window::HideIfMinimized() {
  if (IsOpen() && IsIconic(hwnd())) ShowWindow(hwnd(), SW_HIDE);
}

// A window that is shown and not minimized keeps its state (a second click
// changes nothing).
void Form2Window::ShowFromTray() {
  if (!IsOpen()) return;
  ShowWindow(hwnd(), SW_SHOW);
  if (IsIconic(hwnd())) {
    ShowWindow(hwnd(), restore_state_);
    SetForegroundWindow(hwnd());
  }
}

void Form2Window::ShowNormal(bool focus) {
  if (!IsOpen()) return;
  ShowWindow(hwnd(), focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
  if (focus) SetForegroundWindow(hwnd());
}

HMENU Form2Window::BuildTrayMenu() {
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  const struct {
    UINT id;
    const wchar_t* caption;
  } entries[] = {
      {kMenuHomepage, L"官方网站(&H)"},   // mnuTrayHomepage
      {kMenuRegister, L"帐号注册(&R)"},   // mnuTrayRegister
      {kMenuManage, L"帐号管理(&M)"},     // mnuTrayManage
      {0, nullptr},                       // mnuTrayLine1
      {kMenuDisconnect, L"断开网桥(&D)"}, // mnuTrayRestore
      {kMenuShowStatus, L"查看状态(&V)"}, // mnuTrayMinimize
      {0, nullptr},                       // mnuTrayLine
      {kMenuClose, L"关闭窗口(&C)"},      // mnuTrayClose
  };
  for (const auto& entry : entries) {
    if (entry.caption) {
      AppendMenuW(menu, MF_STRING, entry.id, entry.caption);
    } else {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    }
  }
  return menu;
}

// The window comes to the foreground first and gets a WM_NULL after the menu
// has returned: without both, the menu stays open when the user clicks
// elsewhere.
void Form2Window::ShowTrayMenu() {
  if (!IsOpen()) return;
  SetForegroundWindow(hwnd());
  const OwnedMenu menu{BuildTrayMenu()};
  if (!menu.menu) return;
  POINT at{};
  GetCursorPos(&at);
  const UINT chosen = static_cast<UINT>(TrackPopupMenu(
      menu.menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd(), nullptr));
  PostMessageW(hwnd(), WM_NULL, 0, 0);
  if (chosen != 0 && presenter_) presenter_->OnTrayMenu(EntryOf(chosen));
}

bool Form2Window::AddTrayIcon(int level, const AnsiBytes& tip) {
  return IsOpen() && tray_.Add(hwnd(), icons_[level], tip);
}

bool Form2Window::ModifyTrayIcon(int level) { return tray_.ChangeIcon(icons_[level]); }

bool Form2Window::AddTrayIconAgain() { return tray_.AddAgain(); }

void Form2Window::DeleteTrayIcon() { tray_.Delete(); }

void Form2Window::DragWindow() {
  if (IsOpen()) ui::DragWindow(hwnd());
}

void Form2Window::Close() { Destroy(); }

void Form2Window::OpenLoginWindow() {
  if (open_login_) open_login_();
}

// ---- Tooltips -------------------------------------------------------------------

void Form2Window::CreateTooltips() {
  const INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  tooltips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                              WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, hwnd(), nullptr, instance_, nullptr);
  if (!tooltips_) return;
  for (const auto& [id, area] : {std::pair{kSendTipId, layout_.send_track},
                                 std::pair{kReceiveTipId, layout_.receive_track}}) {
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = hwnd();
    tool.uId = id;
    tool.rect = ToDevice(area);
    tool.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

// The tooltips' areas follow the window to its new dpi; the size the
// presenter last gave follows too.
void Form2Window::OnDpiChanged() {
  painter_.Reset();
  if (tooltips_) {
    for (const auto& [id, area] : {std::pair{kSendTipId, layout_.send_track},
                                   std::pair{kReceiveTipId, layout_.receive_track}}) {
      TTTOOLINFOW tool{};
      tool.cbSize = TTTOOLINFOW_V2_SIZE;
      tool.hwnd = hwnd();
      tool.uId = id;
      tool.rect = ToDevice(area);
      SendMessageW(tooltips_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
  }
}

bool Form2Window::CarriesNoPoint(UINT message, WPARAM wparam, LPARAM lparam) const {
  return message == WM_MOUSEMOVE && IsTrayCallback(wparam, lparam);
}

void Form2Window::UpdateTooltips() {
  if (!tooltips_) return;
  for (auto [id, shown, wanted] :
       {std::tuple{kSendTipId, &send_tip_, Widen(state_.send_tip)},
        std::tuple{kReceiveTipId, &receive_tip_, Widen(state_.receive_tip)}}) {
    if (*shown == wanted) continue;
    *shown = wanted;
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = hwnd();
    tool.uId = id;
    tool.lpszText = shown->data();
    SendMessageW(tooltips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

// ---- Painting -------------------------------------------------------------------

namespace {

// A value is right-aligned in its box; a long one may run left over its
// caption, so the whole row is where it draws.
RECT ValueBounds(const Form2Row& row) {
  return {std::min(row.caption.box.left, row.value_box.left), row.value_box.top, row.value_box.right,
          row.value_box.bottom};
}

}  // namespace

void Form2Window::Paint() {
  painter_.Paint(
      hwnd(), state_.compact ? 1 : 0, [this](HDC dc, const RECT& client) { PaintBackground(dc, client); },
      [this](const LayeredPainter::Frame& frame) {
        PaintToggle(frame);
        PaintRows(frame);
        if (!state_.compact) PaintDetailedArea(frame);
        PaintButtons(frame);
        skin::FrameRect(frame.dc(), frame.client(), kBandLine);
        keys_.PaintCue(frame);
      });
}

// What only the view changes. The picture: a teal title band with the
// product's name across the top, a white panel below; the rows' captions;
// in the detailed view the divider, the rates' captions and the bars' grey
// tracks.
void Form2Window::PaintBackground(HDC dc, const RECT& client) {
  skin::FillRect(dc, client, kPanel);
  const RECT band{client.left, client.top, client.right, layout_.band_height};
  skin::FillGradient(dc, band, kBandTop, kBandBottom);
  skin::HorizontalLine(dc, band.left, band.right, band.bottom - 1, kBandLine);
  skin::Logo(dc, fonts_, RECT{band.left + 8, band.top + 4, 200, band.bottom});
  for (int i = 0; i < Form2RowsShown(state_.compact); ++i) {
    const Form2Caption& caption = layout_.rows[static_cast<std::size_t>(i)].caption;
    skin::Label(dc, fonts_, caption.box, caption.text, kCaptionText);
  }
  if (state_.compact) return;
  skin::HorizontalLine(dc, 16, layout_.client.cx - 16, layout_.rows[kBytesSentRow].caption.box.top - 8,
                       kDivider);
  for (const Form2Caption& caption : layout_.rate_captions) {
    skin::Label(dc, fonts_, caption.box, caption.text, kCaptionText);
  }
  for (const RECT& track : {layout_.send_track, layout_.receive_track}) {
    RECT groove = track;
    InflateRect(&groove, 1, 1);
    skin::FillRect(dc, groove, kTrack);
    skin::FrameRect(dc, groove, kTrackEdge);
  }
}

// Label19 sits in the band.
void Form2Window::PaintToggle(const LayeredPainter::Frame& frame) {
  if (!frame.Needs(layout_.view_toggle)) return;
  skin::Label(frame.dc(), fonts_, layout_.view_toggle, Widen(state_.toggle_caption),
              state_.toggle_hover ? kToggleHover : kToggleText, Align::kLeft, state_.toggle_hover);
}

void Form2Window::PaintRows(const LayeredPainter::Frame& frame) {
  for (int i = 0; i < Form2RowsShown(state_.compact); ++i) {
    const Form2Row& row = layout_.rows[static_cast<std::size_t>(i)];
    if (frame.Needs(ValueBounds(row))) {
      ValueLabel(frame.dc(), fonts_, row.value_box, Widen(Form2RowValue(state_, i)));
    }
  }
}

// The part under a client point, from the control table (what is painted
// and takes clicks in the view shown).
Form2Part Form2Window::PartAt(POINT p) const {
  const ControlTable& table = keys_.table();
  const int index = table.HitTest(p);
  return index < 0 ? Form2Part::kBackground : static_cast<Form2Part>(table[static_cast<std::size_t>(index)].id);
}

void Form2Window::RebuildControls() { keys_.Assign(Form2Controls(layout_, state_)); }

// Below the compact window's edge: the rate bars on their tracks and the
// three links.
void Form2Window::PaintDetailedArea(const LayeredPainter::Frame& frame) {
  HDC dc = frame.dc();
  for (const auto& [track, width] : {std::pair{layout_.send_track, state_.send_bar},
                                     std::pair{layout_.receive_track, state_.receive_bar}}) {
    const RECT bar = Form2Layout::Bar(track, width);
    if (bar.right > bar.left && frame.Needs(bar)) skin::FillGradient(dc, bar, kBarTop, kBarBottom);
  }
  const bool underline[3] = {state_.homepage_underline, state_.register_underline,
                             state_.manage_underline};
  for (std::size_t i = 0; i < layout_.links.size(); ++i) {
    if (!frame.Needs(layout_.links[i].box)) continue;
    skin::Label(dc, fonts_, layout_.links[i].box, layout_.links[i].text, kLinkText, Align::kLeft,
                underline[i]);
  }
}

void Form2Window::PaintButtons(const LayeredPainter::Frame& frame) {
  HDC dc = frame.dc();
  if (frame.Needs(layout_.disconnect)) {
    skin::PlainButton(dc, fonts_, layout_.disconnect, L"断 开", state_.disconnect_hover);
  }
  if (frame.Needs(layout_.minimize)) {
    skin::PlainButton(dc, fonts_, layout_.minimize, L"最小化", state_.minimize_hover);
  }
}

// A monitor tick changes a few values and the bars: only they are drawn again.
void Form2Window::InvalidateChanges(const Form2State& before) {
  const Form2State& now = state_;
  auto mark = [this](bool changed, const RECT& part) {
    if (changed) Invalidate(&part);
  };
  mark(before.toggle_caption != now.toggle_caption || before.toggle_hover != now.toggle_hover,
       layout_.view_toggle);
  for (int i = 0; i < Form2RowsShown(now.compact); ++i) {
    mark(Form2RowValue(before, i) != Form2RowValue(now, i),
         ValueBounds(layout_.rows[static_cast<std::size_t>(i)]));
  }
  if (!now.compact) {
    // A bar's track: the bar drawn before and the one drawn now both lie in it.
    for (const auto& [track, was, is] :
         {std::tuple{layout_.send_track, before.send_bar, now.send_bar},
          std::tuple{layout_.receive_track, before.receive_bar, now.receive_bar}}) {
      const RECT old_bar = Form2Layout::Bar(track, was);
      const RECT new_bar = Form2Layout::Bar(track, is);
      mark(old_bar.right != new_bar.right, track);
    }
    const bool underline_before[3] = {before.homepage_underline, before.register_underline,
                                      before.manage_underline};
    const bool underline_now[3] = {now.homepage_underline, now.register_underline,
                                   now.manage_underline};
    for (std::size_t i = 0; i < layout_.links.size(); ++i) {
      mark(underline_before[i] != underline_now[i], layout_.links[i].box);
    }
  }
  mark(before.disconnect_hover != now.disconnect_hover, layout_.disconnect);
  mark(before.minimize_hover != now.minimize_hover, layout_.minimize);
}

// ---- Input ----------------------------------------------------------------------

// The tray icon's events arrive as WM_MOUSEMOVE (the callback message the
// icon was registered with), wParam the icon's uID 0 and lParam the event's
// own message number, 512 to 526: read as a point, x = the number and y = 0.
// A real move over the window points inside its client area, which is 288
// pixels wide, or outside it only while the window holds the mouse capture,
// and it takes the capture only while the left button is down over one of its
// parts (wParam then carries MK_LBUTTON). So a move without the capture, with
// wParam 0, y 0 and x a mouse message number past the right edge is the icon.
// The rule does not depend on how the shell delivers it (posted, or sent
// without waiting as Explorer and Wine do).
bool Form2Window::IsTrayCallback(WPARAM wparam, LPARAM lparam) const {
  const UINT event = LOWORD(lparam);
  return wparam == 0 && HIWORD(lparam) == 0 && event >= WM_MOUSEFIRST && event <= WM_MOUSELAST &&
         GetCapture() != hwnd();
}

void Form2Window::OnMouseMove(WPARAM wparam, LPARAM lparam) {
  if (IsTrayCallback(wparam, lparam)) {
    // The presenter takes it as a move over the background first, then acts
    // on the button releases.
    if (presenter_) presenter_->OnTrayMessage(LOWORD(lparam));
    return;
  }
  mouse_leave_.Track(hwnd());
  OnMouseOver(PartAt({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}));
}

void Form2Window::OnMouseOver(Form2Part part) {
  if (!presenter_) return;
  Form2Presenter& p = *presenter_;
  switch (part) {
    case Form2Part::kViewToggle: p.OnMouseOverViewToggle(); break;
    case Form2Part::kDisconnect: p.OnMouseOverDisconnect(); break;
    case Form2Part::kMinimize: p.OnMouseOverMinimize(); break;
    case Form2Part::kHomepage: p.OnMouseOverHomepage(); break;
    case Form2Part::kRegister: p.OnMouseOverRegister(); break;
    case Form2Part::kManage: p.OnMouseOverManage(); break;
    case Form2Part::kBackground: p.OnMouseOverBackground(); break;
  }
}

// Any button on the background drags the window; the left one presses the
// buttons and links.
void Form2Window::OnButtonDown(UINT message, POINT p) {
  const Form2Part part = PartAt(p);
  if (part == Form2Part::kBackground) {
    if (presenter_) presenter_->OnBackgroundMouseDown();
    return;
  }
  if (message != WM_LBUTTONDOWN) return;
  pressed_ = part;
  SetCapture(hwnd());
}

// A click counts when the button goes up over the part it went down on.
void Form2Window::OnLeftButtonUp(POINT p) {
  const Form2Part pressed = pressed_;
  pressed_ = Form2Part::kBackground;
  if (pressed == Form2Part::kBackground) return;
  ReleaseCapture();
  if (PartAt(p) == pressed) OnPartClicked(pressed);
}

void Form2Window::OnPartClicked(Form2Part part) {
  if (!presenter_) return;
  Form2Presenter& p = *presenter_;
  switch (part) {
    case Form2Part::kViewToggle: p.OnViewToggleClicked(); break;
    case Form2Part::kDisconnect: p.OnDisconnectClicked(); break;
    case Form2Part::kMinimize: p.OnMinimizeClicked(); break;
    case Form2Part::kHomepage: p.OnHomepageClicked(); break;
    case Form2Part::kRegister: p.OnRegisterClicked(); break;
    case Form2Part::kManage: p.OnManageClicked(); break;
    case Form2Part::kBackground: break;
  }
}

bool Form2Window::OnSetCursor() {
  const bool clickable = PartAt(CursorInClient()) != Form2Part::kBackground;
  SetCursor(LoadCursorW(nullptr, clickable ? IDC_HAND : IDC_ARROW));
  return true;
}

// A tick that comes while the previous tick of the same timer is still being
// handled (the tray menu or a notice is open) is dropped.
void Form2Window::OnTimer(UINT_PTR id) {
  if (!presenter_ || (id != kTimer1 && id != kTimer2) || in_timer_[id]) return;
  in_timer_[id] = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{in_timer_[id]};
  if (id == kTimer1) {
    presenter_->OnTimer1();
  } else {
    presenter_->OnTimer2();
  }
}

void Form2Window::OnDestroyed() {
  KillTimer(hwnd(), kTimer1);
  KillTimer(hwnd(), kTimer2);
  // Closing removes the icon before the window goes; this is for a window
  // destroyed any other way, so that no dead icon is left in the tray.
  tray_.Delete();
  tooltips_ = nullptr;  // owned by the window, destroyed with it
  painter_.Discard();  // the window object may outlive it a while
  RemoveMainWindow(*this);
}

LRESULT Form2Window::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == taskbar_created_ && taskbar_created_ != 0) {
    // Explorer started anew and has no icons: ours again, as it stands.
    if (presenter_) presenter_->OnTaskbarCreated();
    return 0;
  }
  LRESULT answer = 0;
  if (AnswerControlMessage(hwnd(), keys_, accessible_, *this, message, wparam, lparam, &answer)) return answer;
  const POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_SHOWWINDOW:
      // Hidden in the tray: its picture goes until it shows again.
      if (!wparam) painter_.Discard();
      break;
    case WM_MOUSEMOVE:
      OnMouseMove(wparam, lparam);
      return 0;
    case WM_MOUSELEAVE:
      mouse_leave_.Left();
      if (presenter_) presenter_->OnMouseOverBackground();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      OnButtonDown(message, p);
      return 0;
    case WM_LBUTTONUP:
      OnLeftButtonUp(p);
      return 0;
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lparam) != hwnd()) pressed_ = Form2Part::kBackground;
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(lparam) == HTCLIENT && reinterpret_cast<HWND>(wparam) == hwnd() && OnSetCursor()) {
        return TRUE;
      }
      break;
    case WM_TIMER:
      OnTimer(wparam);
      return 0;
    case WM_KEYDOWN:
      // Esc does what the title bar's close button does (it hides the
      // window in the tray); Tab, Space, Enter on a button and the focus cue
      // as in a dialog.
      if (wparam == VK_ESCAPE) {
        PostMessageW(hwnd(), WM_CLOSE, 0, 0);
        return 0;
      }
      if (keys_.OnKeyDown(hwnd(), wparam, lparam)) return 0;
      break;
    case WM_CHAR:
      if (keys_.TakesChar(hwnd(), wparam)) return 0;
      break;
    case WM_SETFOCUS:
      // The keyboard starts on the first control.
      if (keys_.focused() < 0) keys_.Focus(keys_.table().NextTabStop(-1, false));
      return 0;
    case WM_CLOSE:
      // Every close request: the system's close command, Alt+F4, a task
      // manager's request. Most only hide the window in the tray.
      if (!presenter_ || presenter_->OnCloseRequest()) Destroy();
      return 0;
    case WM_QUERYENDSESSION:
      // Nothing is closed yet: another program may still refuse the end.
      return TRUE;
    case WM_ENDSESSION:
      // The session ends (log-off, shutdown), or Restart Manager asks the
      // client to close while it goes on (an installer, an update): either
      // way the connection ends here, within the few seconds the system
      // gives, and the window closes.
      if (wparam && presenter_) {
        presenter_->OnSessionEnding((static_cast<DWORD>(lparam) & ENDSESSION_CLOSEAPP) != 0
                                        ? SessionEnd::kCloseApplication
                                        : SessionEnd::kLogoff);
      }
      return 0;
    case WM_DESTROY:
      OnDestroyed();
      return 0;
    default:
      break;
  }
  return Default(message, wparam, lparam);
}

}  // namespace landu::ui
