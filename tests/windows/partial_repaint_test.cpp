// The skinned windows draw a change by repainting only the parts whose looks
// changed, over a background kept from the last change of view. Whatever
// changes, and at whatever dpi, the window must then look exactly as a whole
// repaint draws it, and what did not change (the header's art above all, the dearest part to draw)
// must stay out of the repaint.
//
// The windows need a display (Xvfb under scripts/in-namespace.sh); without one
// these tests are skipped.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/form3.h"
#include "login/form1.h"
#include "status/form2.h"
#include "selftest/form4.h"
#include "ui/form1_layout.h"
#include "ui/form1_window.h"
#include "ui/form2_layout.h"
#include "ui/form2_window.h"
#include "ui/form3_window.h"
#include "ui/form4_window.h"

namespace landu::ui {
namespace {

BOOL WINAPI NoShell(DWORD, PNOTIFYICONDATAA) { return TRUE; }

void Pump() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// The client area as it is on the screen now.
std::vector<std::uint32_t> ClientPixels(HWND hwnd) {
  RECT client{};
  GetClientRect(hwnd, &client);
  const int width = client.right;
  const int height = client.bottom;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  HDC window = GetDC(hwnd);
  HDC memory = CreateCompatibleDC(window);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(window, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, window, 0, 0, SRCCOPY);
  GdiFlush();
  const auto* source = static_cast<const std::uint32_t*>(bits);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = source[i] & 0xFFFFFF;
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(hwnd, window);
  return pixels;
}

// Where two pictures of the same size first differ, as "x,y", or "".
std::string FirstDifference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                            int width) {
  if (a.size() != b.size()) return "sizes differ";
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) {
      const auto count = std::count_if(a.begin(), a.end(), [&, j = std::size_t{0}](std::uint32_t v) mutable {
        return v != b[j++];
      });
      char colours[64];
      std::snprintf(colours, sizeof colours, " (%06X, whole %06X; %d pixels)", a[i], b[i],
                    static_cast<int>(count));
      return std::to_string(static_cast<int>(i) % width) + "," + std::to_string(static_cast<int>(i) / width) +
             colours;
    }
  }
  return "";
}

// What a change left to repaint, as a region of the client area.
struct UpdateArea {
  explicit UpdateArea(HWND hwnd) : region(CreateRectRgn(0, 0, 0, 0)) {
    kind = GetUpdateRgn(hwnd, region, FALSE);
  }
  ~UpdateArea() { DeleteObject(region); }
  bool Touches(const RECT& r) const { return kind != NULLREGION && RectInRegion(region, &r); }
  HRGN region;
  int kind = ERROR;
};

// Each window is checked at 96 dpi, and at dpis where the design's pixels
// fall on fractions of the screen's (a part's edge inside a device pixel).
constexpr int kDpis[] = {96, 120, 144, 192};

// As the system moves a window to a screen of `dpi`: WM_DPICHANGED with the
// rectangle it suggests, the client area scaled from the window's dpi, at
// the screen's top left (wholly on the screen, where its pixels can be read).
void MoveToDpi(HWND hwnd, int dpi) {
  RECT client{};
  GetClientRect(hwnd, &client);
  const int from = WindowDpi(hwnd);
  RECT frame{0, 0, MulDiv(client.right, dpi, from), MulDiv(client.bottom, dpi, from)};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)));
  RECT suggested{0, 0, frame.right - frame.left, frame.bottom - frame.top};
  SendMessageW(hwnd, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(dpi, dpi),
               reinterpret_cast<LPARAM>(&suggested));
}

// Renders the change, checks what it invalidated, lets the window repaint
// that alone and compares the result with a whole repaint of the same state.
template <typename Window, typename State>
void ExpectPartialRepaintMatchesWhole(Window& window, const State& after, const RECT& untouched,
                                      bool expect_repaint = true) {
  window.Render(after);
  {
    const UpdateArea area(window.hwnd());
    EXPECT_EQ(area.kind != NULLREGION, expect_repaint);
    EXPECT_FALSE(area.Touches(ScaleToDpi(untouched, window.dpi())))
        << "the change repaints what it did not change";
  }
  UpdateWindow(window.hwnd());
  Pump();
  const std::vector<std::uint32_t> partial = ClientPixels(window.hwnd());
  InvalidateRect(window.hwnd(), nullptr, FALSE);
  UpdateWindow(window.hwnd());
  Pump();
  const std::vector<std::uint32_t> whole = ClientPixels(window.hwnd());
  RECT client{};
  GetClientRect(window.hwnd(), &client);
  EXPECT_EQ(FirstDifference(partial, whole, client.right), "");
}

// ---- The status window ------------------------------------------------------------

Form2State Connected(bool compact) {
  Form2State s;
  s.compact = compact;
  s.toggle_caption = compact ? "详细信息∨" : "简洁信息∧";
  s.account = "member01";
  s.account_type = "包月帐号";
  s.link_state = "网桥已连接";
  s.online_time = "00:01:05";
  s.bytes_sent = "12,345";
  s.bytes_received = "678,901";
  s.send_bar = 40.4;
  s.receive_bar = 120.6;
  s.send_tip = "8kbps";
  s.receive_tip = "24kbps";
  return s;
}

// One row of a window's table: a change to its state, in which view, and
// whether it should repaint anything at all.
template <typename State>
struct StateChange {
  const char* name;
  bool compact;
  std::function<void(State&)> change;
  bool repaints = true;
};
using Form2Change = StateChange<Form2State>;

TEST(PartialRepaint, StatusWindowChangesLookAsAWholeRepaintAndLeaveTheBandAlone) {
  const Form2Change changes[] = {
      {"a monitor tick", false,
       [](Form2State& s) {
         s.online_time = "00:01:06";
         s.bytes_sent = "23,456";
         s.bytes_received = "1,234,567";
         s.send_bar = 41;
         s.receive_bar = 176;
         s.send_tip = "9kbps";
       }},
      {"a tick in the compact view", true, [](Form2State& s) { s.online_time = "25:00:01"; }},
      {"the bars drop to nothing", false,
       [](Form2State& s) {
         s.send_bar = 0;
         s.receive_bar = 0;
       }},
      {"a bar past its track is cut", false, [](Form2State& s) { s.receive_bar = 500; }},
      {"a bar moving less than half a pixel", false, [](Form2State& s) { s.send_bar = 40.2; },
       false},
      {"a value too long for its box steps down", false,
       [](Form2State& s) { s.bytes_received = "4,294,967,295,4,294,967,295"; }},
      {"the link drops", false, [](Form2State& s) { s.link_state = "网桥已断开"; }},
      {"hover on the buttons and a link", false,
       [](Form2State& s) {
         s.disconnect_hover = true;
         s.minimize_hover = true;
         s.register_underline = true;
       }},
      {"only the tooltips change", false, [](Form2State& s) { s.send_tip = "640kbps"; }, false},
  };
  for (const int dpi : kDpis)
  for (const Form2Change& c : changes) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(dpi);
    Form2Window window(GetModuleHandleW(nullptr), NoShell);
    if (!window.Create()) GTEST_SKIP() << "Wine made no window (no display)";
    MoveToDpi(window.hwnd(), dpi);
    Form2State before = Connected(c.compact);
    window.Render(before);
    window.SetBorderlessSize(before.height());
    ShowWindow(window.hwnd(), SW_SHOWNOACTIVATE);
    UpdateWindow(window.hwnd());
    Pump();
    Form2State after = before;
    c.change(after);
    // The band with the logo: drawn once for the view.
    ExpectPartialRepaintMatchesWhole(window, after, RECT{1, 1, 200, 69}, c.repaints);
    window.Destroy();
    Pump();
  }
}

TEST(PartialRepaint, StatusWindowDrawsTheOtherViewWhole) {
  Form2Window window(GetModuleHandleW(nullptr), NoShell);
  if (!window.Create()) GTEST_SKIP() << "Wine made no window (no display)";
  window.Render(Connected(true));
  window.SetBorderlessSize(kCompactHeight);
  ShowWindow(window.hwnd(), SW_SHOWNOACTIVATE);
  UpdateWindow(window.hwnd());
  Pump();
  const std::vector<std::uint32_t> compact = ClientPixels(window.hwnd());
  for (const bool to_compact : {false, true}) {
    SCOPED_TRACE(to_compact ? "back to compact" : "detailed");
    const Form2State state = Connected(to_compact);
    window.Render(state);
    window.SetBorderlessSize(state.height());
    UpdateWindow(window.hwnd());
    Pump();
    const std::vector<std::uint32_t> partial = ClientPixels(window.hwnd());
    InvalidateRect(window.hwnd(), nullptr, FALSE);
    UpdateWindow(window.hwnd());
    Pump();
    EXPECT_EQ(FirstDifference(partial, ClientPixels(window.hwnd()), kStatusWindowWidth), "");
    if (to_compact) {
      EXPECT_EQ(FirstDifference(partial, compact, kStatusWindowWidth), "");
    }
  }
  window.Destroy();
  Pump();
}

// ---- Hidden and shown again -------------------------------------------------------

// A hidden window lets its background picture go (the status window spends
// most of a connection in the tray, the login window is gone once connected)
// and, shown again, draws it anew to look exactly as before. While shown it
// keeps that one picture only: each paint's canvas goes with the paint.
TEST(PartialRepaint, AHiddenWindowKeepsNoPictureAndLooksTheSameShownAgain) {
  struct Case {
    const char* name;
    HWND hwnd;
    std::function<std::size_t()> kept;
    std::function<void()> hide;
    std::function<void()> show;
  };
  Form2Window status(GetModuleHandleW(nullptr), NoShell);
  Form1Window login(GetModuleHandleW(nullptr));
  if (!status.Create() || !login.Create()) GTEST_SKIP() << "Wine made no window (no display)";
  const Form2State connected = Connected(false);
  status.Render(connected);
  status.SetBorderlessSize(connected.height());
  Form1State form1;
  form1.status_text = "正在连接服务器...";
  form1.combos[0].items = {"联通1号线路 12ms"};
  form1.combos[0].list_index = 0;
  login.Render(form1);
  const Case cases[] = {
      {"the status window into the tray and back", status.hwnd(), [&] { return status.kept_picture_bytes(); },
       [&] { status.MinimizeAndHide(); }, [&] { status.ShowFromTray(); }},
      {"the login window hidden for a wait and shown", login.hwnd(), [&] { return login.kept_picture_bytes(); },
       [&] { login.Hide(); }, [&] { login.Show(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HWND hwnd = c.hwnd;
    c.show();  // shown the same way both times (the login window's focus glows)
    UpdateWindow(hwnd);
    Pump();
    RECT client{};
    GetClientRect(hwnd, &client);
    const std::size_t picture = static_cast<std::size_t>(client.right) * client.bottom * 4;
    EXPECT_EQ(c.kept(), picture);
    const std::vector<std::uint32_t> before = ClientPixels(hwnd);
    c.hide();
    Pump();
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_EQ(c.kept(), 0u);
    c.show();
    UpdateWindow(hwnd);
    Pump();
    EXPECT_EQ(FirstDifference(before, ClientPixels(hwnd), client.right), "");
    EXPECT_EQ(c.kept(), picture);
  }
  // Destroyed, as the login window is once the status window has taken over:
  // the object lives on until the next login window, its picture does not.
  login.Destroy();
  status.Destroy();
  Pump();
  EXPECT_EQ(login.kept_picture_bytes(), 0u);
  EXPECT_EQ(status.kept_picture_bytes(), 0u);
}

// ---- The notice ---------------------------------------------------------------------

TEST(PartialRepaint, TheNoticesButtonHoverLooksAsAWholeRepaintAndLeavesTheHeaderAlone) {
  for (const int dpi : kDpis) {
    SCOPED_TRACE(dpi);
    Form3Window window(GetModuleHandleW(nullptr));
    if (!window.Create(nullptr)) GTEST_SKIP() << "Wine made no window (no display)";
    MoveToDpi(window.hwnd(), dpi);
    Form3State state;
    state.title = "欢迎使用岚渡网桥";
    state.message = "您现在使用的是免费帐号，有流量及时间限制。";
    window.Render(state);
    ShowWindow(window.hwnd(), SW_SHOWNOACTIVATE);
    UpdateWindow(window.hwnd());
    Pump();
    for (const bool hover : {true, false}) {
      SCOPED_TRACE(hover);
      state.ok_hover = hover;
      ExpectPartialRepaintMatchesWhole(window, state, RECT{1, 1, 100, 44});
    }
    window.Destroy();
    Pump();
  }
}

// ---- The self-test window ----------------------------------------------------------

TEST(PartialRepaint, SelfTestResultsAndButtonsLookAsAWholeRepaintAndLeaveTheBandAlone) {
  const std::function<void(Form4State&)> changes[] = {
      [](Form4State& s) { s.results = {"23ms", "网络超时", "17ms", "138ms"}; },
      [](Form4State& s) { s.results[3] = "9ms"; },
      [](Form4State& s) {
        s.test_hover = true;
        s.busy = true;
      },
  };
  for (const int dpi : kDpis) {
    SCOPED_TRACE(dpi);
    Form4Window window(GetModuleHandleW(nullptr));
    if (!window.Create(nullptr)) GTEST_SKIP() << "Wine made no window (no display)";
    MoveToDpi(window.hwnd(), dpi);
    Form4State state;
    window.Render(state);
    ShowWindow(window.hwnd(), SW_SHOWNOACTIVATE);
    UpdateWindow(window.hwnd());
    Pump();
    for (std::size_t i = 0; i < std::size(changes); ++i) {
      SCOPED_TRACE(i);
      changes[i](state);
      ExpectPartialRepaintMatchesWhole(window, state, RECT{1, 1, 380, 30});
    }
    window.Destroy();
    Pump();
  }
}

// ---- The login window -------------------------------------------------------------

using Form1Change = StateChange<Form1State>;

TEST(PartialRepaint, LoginWindowChangesLookAsAWholeRepaintAndLeaveTheLogoAlone) {
  const Form1Change changes[] = {
      {"a status text", false, [](Form1State& s) { s.status_text = "正在连接服务器..."; }},
      {"a status text too long for its box", false,
       [](Form1State& s) {
         s.status_text = std::string(18, 'x') + "连接失败，请检查网络连接后重试，或者联系客服获取帮助。"
                                                "连接失败，请检查网络连接后重试，或者联系客服获取帮助。";
       }},
      {"a status text in the compact view", true, [](Form1State& s) { s.status_text = "正在拨号..."; }},
      {"a status text of two lines in the compact view, a little higher", true,
       [](Form1State& s) { s.status_text = "正在获取并测试线路，完成后将自动登陆，请稍候..."; }},
      {"the check boxes", false,
       [](Form1State& s) {
         s.check1_remember = true;
         s.check2_redial = true;
       }},
      {"the mode", false, [](Form1State& s) { s.mode = ModeOption::kModeOne; }},
      {"the line", false, [](Form1State& s) { s.line = LineOption::kTelecom; }},
      {"hover on the links and the view toggle", false,
       [](Form1State& s) {
         s.label1_hover = true;
         s.label4_hover = true;
         s.label6_underline = true;
       }},
      {"the buttons' pictures", false,
       [](Form1State& s) {
         s.login_picture = LoginPicture::kCancelHover;
         s.exit_hover = true;
       }},
      {"a keystroke repaints nothing of the window", false, [](Form1State& s) { s.user_text = "member0"; },
       false},
  };
  for (const int dpi : kDpis)
  for (const Form1Change& c : changes) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(dpi);
    Form1Window window(GetModuleHandleW(nullptr));
    if (!window.Create()) GTEST_SKIP() << "Wine made no window (no display)";
    MoveToDpi(window.hwnd(), dpi);
    Form1State before;
    before.compact = c.compact;
    before.combos[0].items = {"联通1号线路 12ms"};
    before.combos[0].list_index = 0;
    window.Render(before);
    ShowWindow(window.hwnd(), SW_SHOWNOACTIVATE);
    UpdateWindow(window.hwnd());
    Pump();
    Form1State after = before;
    c.change(after);
    const Form1Layout layout = Form1Layout::For(c.compact);
    ExpectPartialRepaintMatchesWhole(window, after, layout.Place(Form1Part::kLogo), c.repaints);
    window.Destroy();
    Pump();
  }
}

BOOL CALLBACK NoteRepaint(HWND child, LPARAM found) {
  RECT r{};
  if (GetUpdateRect(child, &r, FALSE)) ++*reinterpret_cast<int*>(found);
  return TRUE;
}

// The window hands its drop-downs their state at every change of its own: a
// keystroke must not make them draw again.
TEST(PartialRepaint, AKeystrokeLeavesTheDropDownsAsTheyAre) {
  Form1Window window(GetModuleHandleW(nullptr));
  if (!window.Create()) GTEST_SKIP() << "Wine made no window (no display)";
  Form1State state;
  state.combos[1].items = {"电信1号线路 20ms", "电信2号线路 999ms"};
  state.combos[1].list_index = 1;
  window.Render(state);
  ShowWindow(window.hwnd(), SW_SHOWNOACTIVATE);
  UpdateWindow(window.hwnd());
  Pump();
  state.password_text = "secret";
  window.Render(state);
  // The password box itself draws the new text; nothing else.
  int repainting = 0;
  EnumChildWindows(window.hwnd(), NoteRepaint, reinterpret_cast<LPARAM>(&repainting));
  EXPECT_EQ(repainting, 1);
  RedrawWindow(window.hwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  state.combos[1].list_index = 0;  // a new choice shows
  window.Render(state);
  repainting = 0;
  EnumChildWindows(window.hwnd(), NoteRepaint, reinterpret_cast<LPARAM>(&repainting));
  EXPECT_EQ(repainting, 1);
  window.Destroy();
  Pump();
}

}  // namespace
}  // namespace landu::ui
