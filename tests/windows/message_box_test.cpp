// The plain message box with and without an owner, shown from a worker thread
// as the pings show theirs, and the self-test window's boxes, which it owns.
// Skipped without a display.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "adapters/icmp.h"
#include "ui/form4_window.h"

namespace landu {
namespace {

BOOL CALLBACK FindDialog(HWND hwnd, LPARAM out) {
  wchar_t name[16] = {};
  GetClassNameW(hwnd, name, 16);
  if (std::wcscmp(name, L"#32770") != 0 || !IsWindowVisible(hwnd)) return TRUE;
  *reinterpret_cast<HWND*>(out) = hwnd;
  return FALSE;
}

// The visible dialog (MessageBoxW's class "#32770") of a thread, or null.
HWND DialogOfThread(DWORD thread) {
  HWND found = nullptr;
  EnumThreadWindows(thread, FindDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Turns this thread's message loop until `done`; the limit only stops a
// broken run from hanging.
bool PumpUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    Sleep(10);
  }
  return done();
}

struct SeenBox {
  bool shown = false;
  HWND owner = nullptr;
  std::wstring title;
  bool owner_enabled_while_up = true;
};

// Shows a box from a worker thread while this thread keeps its loop turning,
// notes what the box looked like, then presses its OK button. (Without a
// window manager Wine takes about two seconds to take a box down.)
SeenBox ShowFromWorker(MessageBoxPort& boxes, HWND expected_owner) {
  std::atomic<DWORD> thread{0};
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    thread = GetCurrentThreadId();
    boxes.Show("Windows Sockets error occurred in Cleanup.");
    returned = true;
  });
  SeenBox seen;
  HWND box = nullptr;
  seen.shown = PumpUntil([&] {
    if (thread != 0) box = DialogOfThread(thread);
    return box != nullptr || returned;
  }) && box != nullptr;
  if (seen.shown) {
    seen.owner = GetWindow(box, GW_OWNER);
    wchar_t title[64] = {};
    GetWindowTextW(box, title, 64);
    seen.title = title;
    if (expected_owner != nullptr) seen.owner_enabled_while_up = IsWindowEnabled(expected_owner);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
  EXPECT_TRUE(PumpUntil([&] { return returned.load(); })) << "the box did not go";
  worker.join();
  return seen;
}

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_ = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 200, 100,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (owner_ == nullptr) GTEST_SKIP() << "Wine made no window (no display)";
  }
  void TearDown() override {
    if (owner_ != nullptr && IsWindow(owner_)) DestroyWindow(owner_);
  }

  HWND owner_ = nullptr;
};

TEST_F(MessageBoxTest, ABoxFromAWorkerBelongsToItsOwnerAndDisablesItWhileUp) {
  win32::Win32MessageBox boxes(L"岚渡", owner_);
  const SeenBox seen = ShowFromWorker(boxes, owner_);
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.owner, owner_);
  EXPECT_EQ(seen.title, L"岚渡");
  EXPECT_FALSE(seen.owner_enabled_while_up);
  EXPECT_TRUE(IsWindowEnabled(owner_)) << "the owner gets its input back";
}

TEST_F(MessageBoxTest, WithoutAnOwnerOrWithOneThatHasGoneTheBoxStandsAlone) {
  win32::Win32MessageBox alone;
  SeenBox seen = ShowFromWorker(alone, nullptr);
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.owner, nullptr);

  win32::Win32MessageBox late(L"岚渡", owner_);
  DestroyWindow(owner_);
  seen = ShowFromWorker(late, nullptr);
  ASSERT_TRUE(seen.shown) << "the message is still shown";
  EXPECT_EQ(seen.owner, nullptr);
}

// The owner is named when the box is shown: a box adapter built before the
// window (as the client builds its adapters before the login window) still
// gives its boxes to the window open then, and none once it has gone.
TEST_F(MessageBoxTest, AnOwnerNamedWhenShownGetsTheBox) {
  HWND current = nullptr;
  win32::Win32MessageBox boxes(L"岚渡", [&current] { return current; });
  current = owner_;
  SeenBox seen = ShowFromWorker(boxes, owner_);
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.owner, owner_);
  EXPECT_FALSE(seen.owner_enabled_while_up);

  current = nullptr;
  seen = ShowFromWorker(boxes, nullptr);
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.owner, nullptr);
}

TEST_F(MessageBoxTest, TheSelfTestWindowOwnsItsBoxes) {
  ui::Form4Window window(GetModuleHandleW(nullptr));
  ASSERT_TRUE(window.Create(owner_));
  const std::shared_ptr<MessageBoxPort> boxes = window.OwnedMessageBoxes();
  const SeenBox seen = ShowFromWorker(*boxes, window.hwnd());
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.owner, window.hwnd());
  EXPECT_FALSE(seen.owner_enabled_while_up);
}

}  // namespace
}  // namespace landu
