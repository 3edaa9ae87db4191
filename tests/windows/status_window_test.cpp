// The status window on Windows: the tray record as the shell gets it and what
// happens when the shell refuses it, the messages let through to an elevated
// window, the activity icons, the borderless geometry of the two views, the
// tray icon's events told from real mouse moves, the tray menu, the close
// requests and the end of the session.
//
// The windows need a display (Xvfb under scripts/in-namespace.sh); without one
// those tests are skipped. No icon reaches the shell: the window is given a
// recording routine in place of Shell_NotifyIconA.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "adapters/message_filter.h"
#include "adapters/tray_icon.h"
#include "app/app_context.h"
#include "fakes.h"
#include "status/form2.h"
#include "status/status_texts.h"
#include "ui/activity_icons.h"
#include "ui/form2_layout.h"
#include "ui/form2_window.h"

namespace landu::ui {
namespace {

using landu::testing::FakePlatform;

// ---- What the shell is given ----------------------------------------------------

struct NotifyCall {
  DWORD message = 0;
  std::string bytes;  // the record as the shell reads it: its first cbSize bytes
  NOTIFYICONDATAA record{};
};

std::vector<NotifyCall>& NotifyCalls() {
  static std::vector<NotifyCall> calls;
  return calls;
}

// The messages the shell refuses from now on (a shell not ready at logon, or
// one that lost the icon).
std::vector<DWORD>& RefusedMessages() {
  static std::vector<DWORD> refused;
  return refused;
}

BOOL WINAPI RecordNotify(DWORD message, PNOTIFYICONDATAA record) {
  NotifyCall call;
  call.message = message;
  call.bytes.assign(reinterpret_cast<const char*>(record), record->cbSize);
  call.record = *record;
  NotifyCalls().push_back(call);
  const std::vector<DWORD>& refused = RefusedMessages();
  return std::find(refused.begin(), refused.end(), message) == refused.end();
}

std::uint32_t DwordAt(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

std::vector<DWORD> Messages() {
  std::vector<DWORD> messages;
  for (const NotifyCall& call : NotifyCalls()) messages.push_back(call.message);
  return messages;
}

// The 88 bytes, field by field at their offsets.
void ExpectRecord(const NotifyCall& call, HWND owner, HICON icon, const std::string& tip) {
  ASSERT_EQ(call.bytes.size(), 88u);
  EXPECT_EQ(DwordAt(call.bytes, 0), 88u);  // cbSize
  EXPECT_EQ(DwordAt(call.bytes, 4), static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(owner)));
  EXPECT_EQ(DwordAt(call.bytes, 8), 0u);    // uID
  EXPECT_EQ(DwordAt(call.bytes, 12), 7u);   // NIF_MESSAGE | NIF_ICON | NIF_TIP
  EXPECT_EQ(DwordAt(call.bytes, 16), 512u); // WM_MOUSEMOVE
  EXPECT_EQ(DwordAt(call.bytes, 20), static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(icon)));
  const std::string field = call.bytes.substr(24, 64);
  EXPECT_EQ(field.substr(0, tip.size()), tip);
  ASSERT_LT(tip.size(), 64u);
  EXPECT_EQ(field[tip.size()], '\0');
}

TEST(TrayIcon, HandsTheShellTheWholeFirstVersionRecordEachTime) {
  NotifyCalls().clear();
  const HWND owner = reinterpret_cast<HWND>(0x10203);
  const HICON idle = reinterpret_cast<HICON>(0x40506);
  const HICON busy = reinterpret_cast<HICON>(0x70809);
  const std::string tip = "\xe1\xb0\xb6\xc9-abc(VIP)";  // GBK bytes, as the presenter hands them
  {
    win32::TrayIcon icon(RecordNotify);
    icon.Add(owner, idle, tip);
    icon.ChangeIcon(busy);
    icon.AddAgain();  // the taskbar was made anew
    icon.Delete();
    // Gone: nothing more reaches the shell, not even from the destructor.
    icon.ChangeIcon(idle);
    icon.AddAgain();
    icon.Delete();
  }
  ASSERT_EQ(Messages(), (std::vector<DWORD>{NIM_ADD, NIM_MODIFY, NIM_ADD, NIM_DELETE}));
  ExpectRecord(NotifyCalls()[0], owner, idle, tip);
  ExpectRecord(NotifyCalls()[1], owner, busy, tip);
  ExpectRecord(NotifyCalls()[2], owner, busy, tip);
  ExpectRecord(NotifyCalls()[3], owner, busy, tip);
}

// A shell that lost the icon refuses NIM_MODIFY: the icon is added again. A
// shell that refuses the add (not ready at logon) leaves the icon not shown:
// changes only touch the record until an add is taken.
TEST(TrayIcon, WhatTheShellRefusesIsAddedAgainNeverTakenAsShown) {
  const HICON idle = reinterpret_cast<HICON>(0x40506);
  const HICON busy = reinterpret_cast<HICON>(0x70809);
  NotifyCalls().clear();
  {
    win32::TrayIcon icon(RecordNotify);
    EXPECT_TRUE(icon.Add(nullptr, idle, "tip"));
    RefusedMessages() = {NIM_MODIFY};
    EXPECT_TRUE(icon.ChangeIcon(busy));
    EXPECT_EQ(Messages(), (std::vector<DWORD>{NIM_ADD, NIM_MODIFY, NIM_ADD}));
    EXPECT_EQ(NotifyCalls().back().record.hIcon, busy);
    RefusedMessages().clear();
    icon.Delete();
  }
  NotifyCalls().clear();
  {
    win32::TrayIcon icon(RecordNotify);
    RefusedMessages() = {NIM_ADD};
    EXPECT_FALSE(icon.Add(nullptr, idle, "tip"));
    EXPECT_TRUE(icon.wanted());
    EXPECT_FALSE(icon.shown());
    EXPECT_FALSE(icon.ChangeIcon(busy));  // the record only
    EXPECT_FALSE(icon.AddAgain());
    RefusedMessages().clear();
    EXPECT_TRUE(icon.AddAgain());
    EXPECT_TRUE(icon.shown());
    EXPECT_EQ(Messages(), (std::vector<DWORD>{NIM_ADD, NIM_ADD, NIM_ADD}));
    EXPECT_EQ(NotifyCalls().back().record.hIcon, busy) << "added as it stands now";
    icon.Delete();
  }
}

// "TaskbarCreated" must reach the elevated window from Explorer: per window
// where the system can (Windows 7), for the process on Vista, and nothing is
// needed where there is no isolation (XP).
struct FilterCall {
  HWND window = nullptr;
  UINT message = 0;
  DWORD action = 0;
  int calls = 0;
};
FilterCall g_filter_call;
BOOL g_filter_answer = TRUE;

BOOL WINAPI FilterPerWindow(HWND window, UINT message, DWORD action, void* status) {
  g_filter_call = {window, message, action, g_filter_call.calls + 1};
  return status == nullptr && g_filter_answer;
}

BOOL WINAPI FilterProcessWide(UINT message, DWORD flag) {
  g_filter_call = {nullptr, message, flag, g_filter_call.calls + 1};
  return g_filter_answer;
}

TEST(MessageFilter, TheShellsMessagesAreLetThroughTheWayTheSystemOffers) {
  const win32::MessageFilterRoutines::PerWindow per_window = FilterPerWindow;
  const win32::MessageFilterRoutines::ProcessWide process_wide = FilterProcessWide;
  const HWND window = reinterpret_cast<HWND>(0x1234);
  const struct {
    win32::MessageFilterRoutines routines;
    BOOL answer;
    win32::MessageFilterWay way;
    HWND window;
  } cases[] = {
      {{per_window, process_wide}, TRUE, win32::MessageFilterWay::kPerWindow, window},
      {{nullptr, process_wide}, TRUE, win32::MessageFilterWay::kProcessWide, nullptr},
      {{nullptr, nullptr}, TRUE, win32::MessageFilterWay::kNotNeeded, nullptr},
      {{per_window, nullptr}, FALSE, win32::MessageFilterWay::kRefused, window},
  };
  for (const auto& c : cases) {
    g_filter_call = {};
    g_filter_answer = c.answer;
    EXPECT_EQ(win32::AllowMessageFromShell(window, 0xC123, c.routines), c.way);
    if (c.way == win32::MessageFilterWay::kNotNeeded) {
      EXPECT_EQ(g_filter_call.calls, 0);
      continue;
    }
    EXPECT_EQ(g_filter_call.calls, 1);
    EXPECT_EQ(g_filter_call.window, c.window);
    EXPECT_EQ(g_filter_call.message, 0xC123u);
    EXPECT_EQ(g_filter_call.action, 1u);  // MSGFLT_ALLOW, MSGFLT_ADD
  }
  // Where the system has the routine, the client finds it.
  const win32::MessageFilterRoutines found = win32::MessageFilterRoutines::FromUser32();
  EXPECT_TRUE(found.per_window != nullptr || found.process_wide != nullptr ||
              GetProcAddress(GetModuleHandleW(L"user32.dll"), "ChangeWindowMessageFilter") == nullptr);
}

TEST(TrayIcon, ATooLongTipIsCutSoThatItsZeroStaysInTheField) {
  NotifyCalls().clear();
  win32::TrayIcon icon(RecordNotify);
  icon.Add(nullptr, nullptr, std::string(80, 'x'));
  ASSERT_EQ(NotifyCalls().size(), 1u);
  ExpectRecord(NotifyCalls()[0], nullptr, nullptr, std::string(63, 'x'));
}

// ---- The activity icons -----------------------------------------------------------

TEST(ActivityIcons, TheGaugeFillsFromTheBottomALittleHigherAtEachLevel) {
  EXPECT_EQ(GaugeFilledRows(0), 0);
  EXPECT_EQ(GaugeFilledRows(14), 16);
  for (int level = 1; level < kActivityIconLevels; ++level) {
    EXPECT_GT(GaugeFilledRows(level), GaugeFilledRows(level - 1)) << level;
  }
  const COLORREF cyan = RGB(0, 255, 255);
  int cyan_at_zero = 0;
  int cyan_at_full = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      cyan_at_zero += GaugePixel(0, x, y) == cyan;
      cyan_at_full += GaugePixel(14, x, y) == cyan;
    }
  }
  EXPECT_EQ(cyan_at_zero, 0);
  EXPECT_EQ(cyan_at_full, 256);
  // Level 1 fills the bottom row only.
  EXPECT_NE(GaugePixel(1, 8, 15), GaugePixel(0, 8, 15));
  EXPECT_EQ(GaugePixel(1, 8, 14), GaugePixel(0, 8, 14));
}

SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP info{};
  if (!bitmap || !GetObjectW(bitmap, sizeof info, &info)) return {0, 0};
  return {info.bmWidth, info.bmHeight};
}

TEST(ActivityIcons, FifteenDistinctIconsOfSixteenPixels) {
  ActivityIcons icons;
  if (!icons.Create()) GTEST_SKIP() << "no icons without a display";
  for (int level = 0; level < kActivityIconLevels; ++level) {
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icons[level], &info)) << level;
    EXPECT_TRUE(info.fIcon);
    const SIZE colour = BitmapSize(info.hbmColor);
    const SIZE mask = BitmapSize(info.hbmMask);
    EXPECT_EQ(colour.cx, 16) << level;
    EXPECT_EQ(colour.cy, 16) << level;
    EXPECT_EQ(mask.cx, 16) << level;
    EXPECT_EQ(mask.cy, 16) << level;  // a colour icon's mask is one picture high
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    if (level > 0) {
      EXPECT_NE(icons[level], icons[level - 1]);
    }
  }
  EXPECT_EQ(icons[-1], icons[0]);
  EXPECT_EQ(icons[99], icons[14]);
}

// ---- The layout -------------------------------------------------------------------

POINT CentreOf(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

TEST(Form2Layout, EveryPartIsHitWhereItIsSeenAndNowhereElse) {
  const Form2Layout compact = Form2Layout::For(true);
  const Form2Layout detailed = Form2Layout::For(false);
  EXPECT_EQ(compact.client.cx, 288);
  EXPECT_EQ(compact.client.cy, 225);
  EXPECT_EQ(detailed.client.cy, 383);
  EXPECT_EQ(compact.disconnect.top, 192);
  EXPECT_EQ(detailed.disconnect.top, 350);
  EXPECT_EQ(detailed.minimize.left, 160);
  for (const Form2Row& row : detailed.rows) EXPECT_EQ(row.value_box.right, 265);

  const struct {
    const Form2Layout* layout;
    RECT place;
    Form2Part part;
  } cases[] = {
      {&compact, compact.view_toggle, Form2Part::kViewToggle},
      {&compact, compact.disconnect, Form2Part::kDisconnect},
      {&compact, compact.minimize, Form2Part::kMinimize},
      {&detailed, detailed.disconnect, Form2Part::kDisconnect},
      {&detailed, detailed.minimize, Form2Part::kMinimize},
      {&detailed, detailed.links[0].box, Form2Part::kHomepage},
      {&detailed, detailed.links[1].box, Form2Part::kRegister},
      {&detailed, detailed.links[2].box, Form2Part::kManage},
      // Captions, values and the bars are background: they drag the window.
      {&detailed, detailed.rows[kAccountRow].value_box, Form2Part::kBackground},
      {&detailed, detailed.send_track, Form2Part::kBackground},
      // Where the detailed view has its buttons, the compact one has nothing.
      {&detailed, compact.disconnect, Form2Part::kBackground},
      // The links lie below the compact window's edge.
      {&compact, detailed.links[0].box, Form2Part::kBackground},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.layout->HitTest(CentreOf(c.place)), c.part)
        << static_cast<int>(c.part) << " at " << c.place.left << "," << c.place.top;
  }
  // The links do not overlap one another.
  EXPECT_LE(detailed.links[0].box.right, detailed.links[1].box.left);
  EXPECT_LE(detailed.links[1].box.right, detailed.links[2].box.left);
}

TEST(Form2Layout, TheBarsDrawTheirWidthRoundedWithinTheTrack) {
  const RECT track = Form2Layout::For(false).send_track;
  EXPECT_EQ(track.right - track.left, 176);
  EXPECT_EQ(track.bottom - track.top, 7);
  EXPECT_EQ(Form2Layout::Bar(track, 0).right, track.left);
  EXPECT_EQ(Form2Layout::Bar(track, 2.2).right, track.left + 2);
  EXPECT_EQ(Form2Layout::Bar(track, 87.6).right, track.left + 88);
  EXPECT_EQ(Form2Layout::Bar(track, 176).right, track.right);
  EXPECT_EQ(Form2Layout::Bar(track, 500).right, track.right);
}

// ---- The window -------------------------------------------------------------------

TEST(TrayMenu, EightEntriesInOrderWithTheirCaptions) {
  const HMENU menu = Form2Window::BuildTrayMenu();
  ASSERT_NE(menu, nullptr);
  const struct {
    const wchar_t* caption;  // null: a separator
    UINT id;
  } expected[] = {
      {L"官方网站(&H)", Form2Window::kMenuHomepage},   {L"帐号注册(&R)", Form2Window::kMenuRegister},
      {L"帐号管理(&M)", Form2Window::kMenuManage},     {nullptr, 0},
      {L"断开网桥(&D)", Form2Window::kMenuDisconnect}, {L"查看状态(&V)", Form2Window::kMenuShowStatus},
      {nullptr, 0},                                    {L"关闭窗口(&C)", Form2Window::kMenuClose},
  };
  ASSERT_EQ(GetMenuItemCount(menu), 8);
  for (int i = 0; i < 8; ++i) {
    wchar_t text[64] = {};
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
    item.dwTypeData = text;
    item.cch = 64;
    ASSERT_TRUE(GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &item)) << i;
    if (!expected[i].caption) {
      EXPECT_TRUE(item.fType & MFT_SEPARATOR) << i;
      continue;
    }
    EXPECT_STREQ(text, expected[i].caption) << i;
    EXPECT_EQ(item.wID, expected[i].id) << i;
  }
  DestroyMenu(menu);
}

constexpr std::uint32_t kConnHandle = 0x5A5A0001;

// A status window over the fakes, loaded as the login window's completion
// loads it. The test drives the timers itself.
class StatusWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NotifyCalls().clear();
    RefusedMessages().clear();
    platform_.notices.Watch(app_.state());
    ClientState& client = app_.state();
    client.login_user = "test";  // the guest: no exchanges, so the load ends at once
    client.server_reach = "115";
    client.session_id = "S1";
    client.conn_handle = kConnHandle;
    client.server_address = "127.0.0.5";
    platform_.ras.statistics = RasStatistics{0, 0, 0};
    if (!window_.Create()) GTEST_SKIP() << "Wine made no window (no display)";
    window_.Attach(presenter_);
  }
  void TearDown() override { window_.Destroy(); }

  void Load() {
    presenter_.Load();
    platform_.background.DeliverAll();
    window_.SetTimer1(false);
    window_.SetTimer2(false);
    Pump();
  }

  // Runs every message that is ready, or keeps at it for `ms`.
  static void Pump(int ms = 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
      MSG message{};
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      if (ms > 0) Sleep(5);
    } while (std::chrono::steady_clock::now() < until);
  }

  // Pumps until `done` holds, for at most two seconds.
  template <typename Condition>
  static bool PumpUntil(Condition done) {
    for (int i = 0; i < 200 && !done(); ++i) Pump(10);
    return done();
  }

  // Moves the system's pointer to a client point of the window, as the mouse
  // does.
  void MovePointerTo(POINT client) {
    POINT screen = client;
    ClientToScreen(hwnd(), &screen);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(screen.x, 65536, GetSystemMetrics(SM_CXSCREEN));
    input.mi.dy = MulDiv(screen.y, 65536, GetSystemMetrics(SM_CYSCREEN));
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
  }

  HWND hwnd() const { return window_.hwnd(); }
  bool Visible() const { return IsWindow(hwnd()) && IsWindowVisible(hwnd()); }

  FakePlatform platform_;
  AppContext app_{platform_.ports(), platform_.notices};
  Form2Window window_{GetModuleHandleW(nullptr), RecordNotify};
  Form2Presenter presenter_{app_, window_};
};

TEST_F(StatusWindowTest, TheLoadMakesAnOrdinaryWindowBorderlessAndTheViewsKeepItsPlace) {
  ASSERT_TRUE(GetWindowLongW(hwnd(), GWL_STYLE) & WS_CAPTION);  // made with caption and frame
  RECT before{};
  GetWindowRect(hwnd(), &before);
  Load();
  EXPECT_EQ(GetWindowTextLengthW(hwnd()), 5);
  wchar_t title[16] = {};
  GetWindowTextW(hwnd(), title, 16);
  EXPECT_STREQ(title, L"岚渡已连接");

  const LONG cleared = WS_SYSMENU | WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX;
  auto expect_place = [&](int height, const char* view) {
    SCOPED_TRACE(view);
    EXPECT_EQ(GetWindowLongW(hwnd(), GWL_STYLE) & cleared, 0);
    EXPECT_EQ(GetWindowLongW(hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    RECT outer{};
    GetWindowRect(hwnd(), &outer);
    EXPECT_EQ(outer.left, before.left);
    EXPECT_EQ(outer.top, before.top);
    EXPECT_EQ(outer.right - outer.left, 288);
    EXPECT_EQ(outer.bottom - outer.top, height);
    RECT client{};
    GetClientRect(hwnd(), &client);  // no frame left: the client area is the window
    EXPECT_EQ(client.right, 288);
    EXPECT_EQ(client.bottom, height);
  };
  expect_place(225, "compact after the load");
  presenter_.OnViewToggleClicked();
  Pump();
  expect_place(383, "detailed");
  presenter_.OnViewToggleClicked();
  Pump();
  expect_place(225, "compact again");

  // The whole window lies inside the work area in either view.
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_GE(before.left, work.left);
  EXPECT_LE(before.left + 288, work.right);
  EXPECT_LE(before.top + 383, work.bottom);
}

TEST_F(StatusWindowTest, TheShellGetsTheIconAtLoadEachTickWhenTheTaskbarReturnsAndAtTheEnd) {
  Load();
  const std::string tip = TrayTip(platform_.codec, "免费帐号(有流量及时间限制)");
  EXPECT_EQ(tip, platform_.codec.ToAnsi("岚渡已连接-免费帐号(有流量及时间限制)"));
  ASSERT_EQ(Messages(), std::vector<DWORD>{NIM_ADD});
  ExpectRecord(NotifyCalls()[0], hwnd(), window_.icons()[0], tip);

  // A second with 65001 bytes: the full gauge, and the whole record again.
  platform_.ras.statistics = RasStatistics{65001, 0, 2000};
  presenter_.OnTimer1();
  // Explorer restarted: the icon comes back as it stands.
  SendMessageW(hwnd(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  presenter_.OnDisconnectClicked();  // the guest: no reports, the window goes
  Pump();
  EXPECT_FALSE(IsWindow(hwnd()));
  ASSERT_EQ(Messages(), (std::vector<DWORD>{NIM_ADD, NIM_MODIFY, NIM_ADD, NIM_DELETE}));
  for (std::size_t i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    ExpectRecord(NotifyCalls()[i], NotifyCalls()[0].record.hWnd, window_.icons()[14], tip);
  }
}

struct TooltipSearch {
  HWND owner;
  HWND found;
};

BOOL CALLBACK FindTooltips(HWND w, LPARAM p) {
  auto* search = reinterpret_cast<TooltipSearch*>(p);
  wchar_t name[64] = {};
  GetClassNameW(w, name, 64);
  if (GetWindow(w, GW_OWNER) == search->owner && lstrcmpiW(name, TOOLTIPS_CLASSW) == 0) {
    search->found = w;
    return FALSE;
  }
  return TRUE;
}

// The tooltip control the window made for its rate bars.
HWND TooltipsOf(HWND owner) {
  TooltipSearch search{owner, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), FindTooltips, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring TipText(HWND tooltips, HWND owner, UINT_PTR id) {
  wchar_t text[80] = {};
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = owner;
  tool.uId = id;
  tool.lpszText = text;
  SendMessageW(tooltips, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&tool));
  return text;
}

TEST_F(StatusWindowTest, TheRateBarsTooltipsFollowEachTick) {
  Load();
  const HWND tooltips = TooltipsOf(hwnd());
  ASSERT_NE(tooltips, nullptr);
  EXPECT_TRUE(GetWindowLongW(tooltips, GWL_STYLE) & TTS_ALWAYSTIP);
  platform_.ras.statistics = RasStatistics{100000, 1234, 1000};
  presenter_.OnTimer1();
  EXPECT_EQ(TipText(tooltips, hwnd(), 1), L"640kbps");
  EXPECT_EQ(TipText(tooltips, hwnd(), 2), L"9kbps");
}

TEST_F(StatusWindowTest, TheIconsLeftClickBringsTheHiddenWindowBackHoweverTheShellDeliversIt) {
  Load();
  ASSERT_TRUE(Visible());
  presenter_.OnTimer2();  // 100 ms after the showing: into the tray
  Pump();
  ASSERT_FALSE(Visible());
  ASSERT_TRUE(IsIconic(hwnd()));

  // Posted, as a test does it.
  PostMessageW(hwnd(), WM_MOUSEMOVE, 0, WM_LBUTTONUP);
  Pump();
  EXPECT_TRUE(Visible());
  EXPECT_FALSE(IsIconic(hwnd()));

  // Sent without waiting from another thread, as the shell does it.
  window_.MinimizeAndHide();
  ASSERT_FALSE(Visible());
  const HWND target = hwnd();
  std::thread shell([target] {
    for (const UINT event : {WM_LBUTTONDOWN, WM_LBUTTONUP}) {
      SendNotifyMessageW(target, WM_MOUSEMOVE, 0, event);
    }
  });
  shell.join();
  EXPECT_TRUE(PumpUntil([&] { return Visible(); }));
  EXPECT_FALSE(IsIconic(hwnd()));

  // The other events do nothing more: moving over the icon, pressing, a
  // double click's press.
  window_.MinimizeAndHide();
  for (const UINT event : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN}) {
    PostMessageW(hwnd(), WM_MOUSEMOVE, 0, event);
  }
  Pump();
  EXPECT_FALSE(Visible());
}

// A move over the window is a move, also when no button is held (wParam 0, as
// the icon's uID): it reaches the button under it. The icon's own move resets
// the looks, as a move over the background.
TEST_F(StatusWindowTest, ARealMoveReachesTheButtonsAndTheIconsMoveResetsThem) {
  Load();
  const Form2Layout layout = Form2Layout::For(true);
  const POINT over_disconnect = CentreOf(layout.disconnect);
  PostMessageW(hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(over_disconnect.x, over_disconnect.y));
  Pump();
  EXPECT_TRUE(presenter_.state().disconnect_hover);
  EXPECT_TRUE(Visible());

  PostMessageW(hwnd(), WM_MOUSEMOVE, 0, WM_MOUSEMOVE);  // the icon: x 512, y 0
  Pump();
  EXPECT_FALSE(presenter_.state().disconnect_hover);

  // The same through the system's input: the pointer moved over 断 开, then
  // over 最小化. (From the background first, so that the pointer really moves
  // whatever place it had: a move to where it is already reports nothing.)
  SetForegroundWindow(hwnd());
  MovePointerTo({4, 100});
  Pump();
  MovePointerTo(over_disconnect);
  EXPECT_TRUE(PumpUntil([&] { return presenter_.state().disconnect_hover; }));
  MovePointerTo(CentreOf(layout.minimize));
  EXPECT_TRUE(PumpUntil([&] { return presenter_.state().minimize_hover; }));
  EXPECT_FALSE(presenter_.state().disconnect_hover);
  EXPECT_TRUE(Visible());
}

TEST_F(StatusWindowTest, TheTrayMenuTakesItsAcceleratorsAndHandsTheChoiceToThePresenter) {
  Load();
  presenter_.OnTimer2();
  Pump();
  ASSERT_FALSE(Visible());
  // The right button's release opens the menu; "V" in it is 查看状态.
  PostMessageW(hwnd(), WM_MOUSEMOVE, 0, WM_RBUTTONUP);
  PostMessageW(hwnd(), WM_CHAR, L'v', 0);
  Pump();
  EXPECT_TRUE(Visible());

  // "D" is 断开网桥: the guest's tunnel is hung up and the window goes.
  PostMessageW(hwnd(), WM_MOUSEMOVE, 0, WM_RBUTTONUP);
  PostMessageW(hwnd(), WM_CHAR, L'd', 0);
  Pump();
  EXPECT_FALSE(IsWindow(hwnd()));
  EXPECT_EQ(platform_.ras.routines().back(), "DeleteEntry");
  const auto routines = platform_.ras.routines();
  EXPECT_NE(std::find(routines.begin(), routines.end(), "HangUp"), routines.end());
}

TEST_F(StatusWindowTest, EveryOtherCloseRequestOnlyHidesTheWindowInTheTray) {
  Load();
  const struct {
    const char* name;
    void (*request)(HWND);
  } requests[] = {
      {"a task manager's WM_CLOSE", [](HWND w) { PostMessageW(w, WM_CLOSE, 0, 0); }},
      {"the system's close command", [](HWND w) { PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"Alt+F4", [](HWND w) { PostMessageW(w, WM_SYSKEYDOWN, VK_F4, 1 << 29); }},
  };
  for (const auto& r : requests) {
    SCOPED_TRACE(r.name);
    window_.ShowNormal(true);
    Pump();
    ASSERT_TRUE(Visible());
    r.request(hwnd());
    Pump();
    EXPECT_TRUE(IsWindow(hwnd()));
    EXPECT_FALSE(Visible());
    EXPECT_TRUE(window_.tray().shown());
  }
}

// At logon the shell may not be ready: the refused icon is never taken as
// there, so the window stays reachable on the taskbar (minimized, not
// hidden) until an add is taken, then goes to the tray.
TEST_F(StatusWindowTest, WithoutAnIconTheWindowWaitsOnTheTaskbarUntilTheShellTakesIt) {
  RefusedMessages() = {NIM_ADD};
  Load();
  ASSERT_FALSE(window_.tray().shown());
  presenter_.OnTimer2();
  Pump();
  EXPECT_TRUE(Visible());
  EXPECT_TRUE(IsIconic(hwnd()));
  PostMessageW(hwnd(), WM_CLOSE, 0, 0);  // a close request too only minimizes
  Pump();
  EXPECT_TRUE(Visible());

  RefusedMessages().clear();
  for (int tick = 0; tick < 3; ++tick) presenter_.OnTimer1();  // the retry, every third tick
  Pump();
  EXPECT_TRUE(window_.tray().shown());
  EXPECT_FALSE(Visible());
}

// The end of the logon and Restart Manager's request to close
// (ENDSESSION_CLOSEAPP): before WM_ENDSESSION returns, the connection is hung
// up, the reports are through within the session's budget, the icon and the
// entry are gone and the window is closed.
TEST_F(StatusWindowTest, TheEndOfTheSessionEndsTheConnectionBeforeItsMessageReturns) {
  for (const LPARAM reason : {LPARAM{0}, LPARAM{ENDSESSION_CLOSEAPP}}) {
    SCOPED_TRACE(reason == 0 ? "log-off" : "Restart Manager");
    FakePlatform platform;
    AppContext app(platform.ports(), platform.notices);
    app.state().login_user = "abc";
    app.state().server_reach = "115";
    app.state().conn_handle = kConnHandle;
    platform.http.Answer(app.profile().auth_host, 80, "clientleftday.asp", "12.5");
    NotifyCalls().clear();
    Form2Window window(GetModuleHandleW(nullptr), RecordNotify);
    ASSERT_TRUE(window.Create());
    Form2Presenter presenter(app, window);
    window.Attach(presenter);
    presenter.Load();
    platform.background.DeliverAll();
    EXPECT_TRUE(SendMessageW(window.hwnd(), WM_QUERYENDSESSION, 0, reason));
    EXPECT_TRUE(IsWindow(window.hwnd())) << "nothing ends before the session really does";
    SendMessageW(window.hwnd(), WM_ENDSESSION, TRUE, reason);

    std::vector<std::string> pages;
    for (const auto& sent : platform.http.requests) pages.push_back(sent.request.page);
    EXPECT_EQ(pages, (std::vector<std::string>{"clientleftday.asp", "clientrequest.asp",
                                               "clientaccounting.asp"}));
    EXPECT_LE(platform.http.requests[1].limits.TotalMs(), SessionEndBudget{}.total_ms);
    const std::string& accounting = platform.http.requests[2].request.body;
    EXPECT_EQ(accounting.substr(accounting.size() - 10), "&intWill=0");
    const auto routines = platform.ras.routines();
    EXPECT_NE(std::find(routines.begin(), routines.end(), "HangUp"), routines.end());
    EXPECT_EQ(routines.back(), "DeleteEntry");
    EXPECT_EQ(Messages(), (std::vector<DWORD>{NIM_ADD, NIM_DELETE}));
    EXPECT_FALSE(IsWindow(window.hwnd()));
  }
}

}  // namespace
}  // namespace landu::ui
