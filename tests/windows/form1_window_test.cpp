// The login window over its real Win32 controls: what a render does to the
// password box. Needs a display; skipped without one.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace landu
