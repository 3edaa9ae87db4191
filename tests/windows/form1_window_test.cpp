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

}  // namespace
}  // namespace landu
