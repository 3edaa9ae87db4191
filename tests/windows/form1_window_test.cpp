// The login window over its real Win32 controls: what a render does to the
// password box, and the end of the session. Needs a display; skipped without
// one.
#include <windows.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app_context.h"
#include "fakes.h"
#include "login/form1.h"
#include "ui/form1_layout.h"
#include "ui/form1_window.h"
#include "ui/gdi.h"
#include "ui/text.h"

namespace landu {
namespace {

constexpr int kPasswordEditId = 102;

// Counts the messages that read an edit's text (what GetWindowText sends).
WNDPROC g_edit_proc = nullptr;
int g_text_reads = 0;

LRESULT CALLBACK CountingEditProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_GETTEXT || message == WM_GETTEXTLENGTH) ++g_text_reads;
  return CallWindowProcW(g_edit_proc, window, message, wparam, lparam);
}

std::wstring EditText(HWND edit) {
  wchar_t text[64] = {};
  GetWindowTextW(edit, text, 64);
  return text;
}

// The box is written when the presenter's password changes and never read
// back to compare: renders that leave the password as it was make no new
// copy of it.
TEST(Form1Window, RendersWriteThePasswordBoxOnlyWhenItChangesAndNeverReadIt) {
  ui::Form1Window window(GetModuleHandleW(nullptr));
  if (!window.Create()) GTEST_SKIP() << "no display";
  HWND edit = GetDlgItem(window.hwnd(), kPasswordEditId);
  ASSERT_NE(edit, nullptr);
  g_edit_proc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountingEditProc)));

  Form1State state;
  state.password_text = "pw1";
  g_text_reads = 0;
  window.Render(state);
  for (int tick = 1; tick <= 3; ++tick) {
    state.status_text = "正在连接网桥服务器...(" + std::to_string(tick) + "秒)";
    window.Render(state);
  }
  EXPECT_EQ(g_text_reads, 0);

  EXPECT_EQ(EditText(edit), L"pw1");
  state.password_text = "pw22";
  g_text_reads = 0;
  window.Render(state);
  EXPECT_EQ(g_text_reads, 0);
  EXPECT_EQ(EditText(edit), L"pw22");

  SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_edit_proc));
}

// The end of the session, or Restart Manager asking the client to close,
// closes the login window as its close command would: a dial under way is
// hung up (waited out in the background, which the end of the process waits
// for). While a connection is being completed the window stays, as it does
// for every other close.
TEST(Form1Window, TheEndOfTheSessionClosesTheWindowAndHangsUpADialUnderWay) {
  for (const bool completing : {false, true}) {
    SCOPED_TRACE(completing ? "completing" : "dialing");
    testing::FakePlatform platform;
    AppContext app(platform.ports(), platform.notices);
    ui::Form1Window window(GetModuleHandleW(nullptr));
    if (!window.Create()) GTEST_SKIP() << "no display";
    Form1Presenter presenter(app, window);
    window.Attach(presenter);
    ASSERT_TRUE(presenter.Load());
    app.state().best_server = "10.0.0.1";
    presenter.OnUserTextChanged("alice");
    presenter.OnLoginClicked();
    if (completing) {
      platform.ras.NotifyLastDial(8192, 0);
      presenter.OnTimer1();  // the routes go in on a worker, not yet delivered
    }
    EXPECT_TRUE(SendMessageW(window.hwnd(), WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP));
    SendMessageW(window.hwnd(), WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP);
    const auto routines = platform.ras.routines();
    const bool hung_up = std::find(routines.begin(), routines.end(), "HangUp") != routines.end();
    EXPECT_EQ(window.IsOpen(), completing);
    EXPECT_EQ(hung_up, !completing);
    window.Destroy();
  }
}

// ---- The keyboard and screen readers ---------------------------------------

// A key as the message loop hands it to the window: first offered to it,
// then dispatched.
void Key(ui::Form1Window& window, HWND target, UINT key) {
  for (const UINT message : {WM_KEYDOWN, WM_KEYUP}) {
    MSG msg{target, message, key, 1, 0, {}};
    if (!window.PreTranslateMessage(msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

int RowOf(const ui::Form1Window& window, ui::Form1Part part) {
  return window.AccessibleControls().IndexOf(static_cast<int>(part));
}

bool Checked(const ui::Form1Window& window, ui::Form1Part part) {
  return window.AccessibleControls()[static_cast<std::size_t>(RowOf(window, part))].checked;
}

struct LoadedWindow {
  testing::FakePlatform platform;
  AppContext app{platform.ports(), platform.notices};
  ui::Form1Window window{GetModuleHandleW(nullptr)};
  std::unique_ptr<Form1Presenter> presenter;

  bool Open() {
    if (!window.Create()) return false;
    presenter = std::make_unique<Form1Presenter>(app, window);
    window.Attach(*presenter);
    if (!presenter->Load()) return false;
    window.Show();
    Pump();
    return true;
  }
};

// Tab leaves the boxes for the painted controls, Space ticks a check box as
// a click does, and the focus is where a screen reader is told it is.
TEST(Form1Window, TabAndSpaceWorkThePaintedControls) {
  LoadedWindow w;
  if (!w.Open()) GTEST_SKIP() << "no display";
  ui::Form1Window& window = w.window;
  HWND user = GetDlgItem(window.hwnd(), 101);
  HWND password = GetDlgItem(window.hwnd(), 102);
  SetFocus(user);
  Key(window, user, VK_TAB);
  EXPECT_EQ(GetFocus(), password);
  Key(window, password, VK_TAB);
  EXPECT_EQ(GetFocus(), window.hwnd());
  EXPECT_EQ(window.FocusedControl(), RowOf(window, ui::Form1Part::kCheck2));
  Key(window, window.hwnd(), VK_TAB);
  ASSERT_EQ(window.FocusedControl(), RowOf(window, ui::Form1Part::kCheck1));

  const bool before = Checked(window, ui::Form1Part::kCheck1);
  Key(window, window.hwnd(), VK_SPACE);
  EXPECT_NE(Checked(window, ui::Form1Part::kCheck1), before);
  // Tab reaches the mode group at its choice; an arrow moves the choice
  // (and the focus) inside the group, as a click on the other option would.
  Key(window, window.hwnd(), VK_TAB);
  const bool one = Checked(window, ui::Form1Part::kModeOne);
  EXPECT_EQ(window.FocusedControl(), RowOf(window, one ? ui::Form1Part::kModeOne : ui::Form1Part::kModeTwo));
  Key(window, window.hwnd(), VK_RIGHT);
  EXPECT_NE(Checked(window, ui::Form1Part::kModeOne), one);
  EXPECT_EQ(window.FocusedControl(), RowOf(window, one ? ui::Form1Part::kModeTwo : ui::Form1Part::kModeOne));
  // The next Tab leaves the group: the line types, then the drop-down in use.
  Key(window, window.hwnd(), VK_TAB);
  const ui::Control& next = window.AccessibleControls()[static_cast<std::size_t>(window.FocusedControl())];
  EXPECT_EQ(next.role, ui::ControlRole::kOption);
  EXPECT_NE(next.id, static_cast<int>(ui::Form1Part::kModeOne));
  EXPECT_NE(next.id, static_cast<int>(ui::Form1Part::kModeTwo));
}

// What a screen reader reads through WM_GETOBJECT, in this process: every
// control a child, its name, role, state and place; the default action runs
// from the window's own loop.
TEST(Form1Window, AScreenReaderReadsAndPressesThePaintedControls) {
  LoadedWindow w;
  if (!w.Open()) GTEST_SKIP() << "no display";
  ui::Form1Window& window = w.window;
  IAccessible* object = nullptr;
  ASSERT_EQ(AccessibleObjectFromWindow(window.hwnd(), OBJID_CLIENT, IID_IAccessible,
                                       reinterpret_cast<void**>(&object)),
            S_OK);
  long count = 0;
  EXPECT_EQ(object->get_accChildCount(&count), S_OK);
  EXPECT_EQ(count, static_cast<long>(window.AccessibleControls().size()));

  VARIANT check1;
  VariantInit(&check1);
  check1.vt = VT_I4;
  check1.lVal = RowOf(window, ui::Form1Part::kCheck1) + 1;
  BSTR name = nullptr;
  ASSERT_EQ(object->get_accName(check1, &name), S_OK);
  EXPECT_STREQ(name, L"记住密码");
  SysFreeString(name);
  VARIANT role;
  VariantInit(&role);
  EXPECT_EQ(object->get_accRole(check1, &role), S_OK);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_CHECKBUTTON);

  // Its place on the screen, and the hit test there, agree with the table.
  long left = 0, top = 0, width = 0, height = 0;
  ASSERT_EQ(object->accLocation(&left, &top, &width, &height, check1), S_OK);
  const RECT place = window.AccessibleControls()[static_cast<std::size_t>(check1.lVal - 1)].place();
  EXPECT_EQ(width, place.right - place.left);
  VARIANT hit;
  VariantInit(&hit);
  ASSERT_EQ(object->accHitTest(left + width / 2, top + height / 2, &hit), S_OK);
  EXPECT_EQ(hit.vt, VT_I4);
  EXPECT_EQ(hit.lVal, check1.lVal);

  const bool before = Checked(window, ui::Form1Part::kCheck1);
  EXPECT_EQ(object->accDoDefaultAction(check1), S_OK);
  EXPECT_EQ(Checked(window, ui::Form1Part::kCheck1), before) << "not inside the reader's call";
  Pump();
  EXPECT_NE(Checked(window, ui::Form1Part::kCheck1), before);

  // Text has no action; a child id out of range is refused.
  VARIANT status = check1;
  status.lVal = RowOf(window, ui::Form1Part::kStatusLine) + 1;
  EXPECT_EQ(object->accDoDefaultAction(status), DISP_E_MEMBERNOTFOUND);
  VARIANT beyond = check1;
  beyond.lVal = count + 1;
  EXPECT_EQ(object->get_accName(beyond, &name), E_INVALIDARG);

  // Once the window is gone, the object a reader still holds answers so.
  window.Destroy();
  EXPECT_EQ(object->get_accChildCount(&count), CO_E_OBJNOTCONNECTED);
  object->Release();
}

// The pointer says what the window waits for, and changes with the work
// while the mouse rests over the window (no WM_SETCURSOR comes then).
TEST(Form1Window, ThePointerFollowsTheWorkWhileTheMouseRests) {
  ui::Form1Window window(GetModuleHandleW(nullptr));
  if (!window.Create()) GTEST_SKIP() << "no display";
  Form1State state;
  window.Render(state);
  window.Show();
  POINT background{4, 200};  // the margin beside the account panel
  ClientToScreen(window.hwnd(), &background);
  SetCursorPos(background.x, background.y);
  if (WindowFromPoint(background) != window.hwnd()) GTEST_SKIP() << "the window is not under the pointer";
  const struct {
    Form1Busy busy;
    LPCWSTR shape;
  } cases[] = {
      {Form1Busy::kLoadingList, IDC_APPSTARTING},
      {Form1Busy::kIdle, IDC_ARROW},
      {Form1Busy::kDialing, IDC_APPSTARTING},
      {Form1Busy::kCompleting, IDC_WAIT},
      {Form1Busy::kIdle, IDC_ARROW},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.busy));
    state.busy = c.busy;
    window.Render(state);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, c.shape));
  }
  EXPECT_EQ(ui::CursorShape(Form1Busy::kDialing, true), IDC_HAND) << "what reacts to a click still says so";
  EXPECT_EQ(ui::CursorShape(Form1Busy::kCompleting, true), IDC_WAIT) << "clicks are dropped then";
  window.Destroy();
}

// Back from a notice (or another program), the box has the focus again with
// what was typed and the caret where it was: not all selected, for the next
// key to replace.
TEST(Form1Window, TheFocusComesBackToTheBoxWithItsCaret) {
  ui::Form1Window window(GetModuleHandleW(nullptr));
  if (!window.Create()) GTEST_SKIP() << "no display";
  Form1State state;
  window.Render(state);
  window.Show();
  HWND user = GetDlgItem(window.hwnd(), 101);
  ASSERT_EQ(GetFocus(), user);
  for (const wchar_t letter : {L'a', L'b', L'c'}) SendMessageW(user, WM_CHAR, letter, 1);
  ASSERT_EQ(EditText(user), L"abc");
  SetFocus(nullptr);
  SendMessageW(window.hwnd(), WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(GetFocus(), user);
  DWORD start = 0;
  DWORD end = 0;
  SendMessageW(user, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 3u);
  EXPECT_EQ(end, 3u);
  window.Destroy();
}

// ---- High dpi ------------------------------------------------------------------

RECT ChildPlace(HWND parent, HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void ExpectNear(const RECT& actual, const RECT& expected, int slack, const char* what) {
  EXPECT_NEAR(actual.left, expected.left, slack) << what;
  EXPECT_NEAR(actual.top, expected.top, slack) << what;
  EXPECT_NEAR(actual.right, expected.right, slack) << what;
  EXPECT_NEAR(actual.bottom, expected.bottom, slack) << what;
}

// Moved to a screen of another dpi, the window takes the size the system
// suggests, its boxes and drop-downs sit where its 96-dpi design puts them,
// scaled, and a click at a control's scaled place reaches that control (the
// mouse's coordinates are brought back to the design's), as does a screen
// reader's hit test. Back at 96 dpi everything is where it was.
TEST(Form1Window, ADpiChangeScalesTheWindowItsChildrenAndTheMouse) {
  LoadedWindow w;
  if (!w.Open()) GTEST_SKIP() << "no display";
  ui::Form1Window& window = w.window;
  HWND hwnd = window.hwnd();
  const auto send_dpi = [&](int dpi) {
    RECT client{0, 0, ui::ScaleToDpi(static_cast<int>(ui::Form1Layout::For(false).client.cx), dpi),
                ui::ScaleToDpi(static_cast<int>(ui::Form1Layout::For(false).client.cy), dpi)};
    AdjustWindowRectEx(&client, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)));
    RECT suggested{40, 30, 40 + client.right - client.left, 30 + client.bottom - client.top};
    SendMessageW(hwnd, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(dpi, dpi),
                 reinterpret_cast<LPARAM>(&suggested));
    Pump();
  };
  send_dpi(96);
  ASSERT_EQ(window.dpi(), 96);
  std::vector<std::pair<HWND, RECT>> children;
  for (const ui::Control& row : window.AccessibleControls().controls()) {
    if (row.window && IsWindowVisible(row.window)) children.emplace_back(row.window, ChildPlace(hwnd, row.window));
  }
  ASSERT_GE(children.size(), 3u);  // the two boxes and a drop-down at least

  for (const int dpi : {144, 192, 120, 96}) {
    SCOPED_TRACE(dpi);
    send_dpi(dpi);
    EXPECT_EQ(window.dpi(), dpi);
    RECT client{};
    GetClientRect(hwnd, &client);
    const SIZE design = ui::Form1Layout::For(false).client;
    EXPECT_EQ(client.right, ui::ScaleToDpi(design.cx, dpi));
    EXPECT_EQ(client.bottom, ui::ScaleToDpi(design.cy, dpi));
    // A box's height follows its font's metrics at the new size: a pixel or
    // two either way.
    for (const auto& [child, at96] : children) {
      ExpectNear(ChildPlace(hwnd, child), ui::ScaleToDpi(at96, dpi), 2, "child window");
    }

    // A click in the middle of 记住密码's scaled place ticks it.
    const int row = RowOf(window, ui::Form1Part::kCheck1);
    const RECT place = ui::ScaleToDpi(window.AccessibleControls()[static_cast<std::size_t>(row)].place(), dpi);
    const LPARAM middle = MAKELPARAM((place.left + place.right) / 2, (place.top + place.bottom) / 2);
    const bool before = Checked(window, ui::Form1Part::kCheck1);
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, middle);
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, middle);
    SendMessageW(hwnd, WM_LBUTTONUP, 0, middle);
    Pump();
    EXPECT_NE(Checked(window, ui::Form1Part::kCheck1), before);

    // A screen reader is given the screen's pixels.
    IAccessible* object = nullptr;
    ASSERT_EQ(AccessibleObjectFromWindow(hwnd, OBJID_CLIENT, IID_IAccessible,
                                         reinterpret_cast<void**>(&object)),
              S_OK);
    VARIANT child;
    VariantInit(&child);
    child.vt = VT_I4;
    child.lVal = row + 1;
    long left = 0, top = 0, width = 0, height = 0;
    EXPECT_EQ(object->accLocation(&left, &top, &width, &height, child), S_OK);
    EXPECT_EQ(width, place.right - place.left);
    VARIANT hit;
    VariantInit(&hit);
    EXPECT_EQ(object->accHitTest(left + width / 2, top + height / 2, &hit), S_OK);
    EXPECT_EQ(hit.lVal, child.lVal);
    object->Release();
  }
  window.Destroy();
}

}  // namespace
}  // namespace landu
