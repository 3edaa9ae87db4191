// The login window over its real Win32 controls: what a render does to the
// password box, and the end of the session. Needs a display; skipped without
// one.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/app_context.h"
#include "fakes.h"
#include "login/form1.h"
#include "ui/form1_window.h"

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

}  // namespace
}  // namespace landu
