// The starting sign over real windows: shown only for a step that takes more
// than its delay, never activated, gone when the step ends. Needs a display;
// skipped without one.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "log_fakes.h"
#include "ui/starting_window.h"

namespace landu {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

HWND FindSign() { return FindWindowW(ui::StartingWindow::kClassName, nullptr); }

// A plain window of the test's own in the foreground, as the user's desktop
// has one: the sign must leave it there.
class ForegroundWindow {
 public:
  ForegroundWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"LanduStartingTestForeground";
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"foreground", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                            10, 10, 200, 100, nullptr, nullptr, wc.hInstance, nullptr);
    if (hwnd_) SetForegroundWindow(hwnd_);
    Pump();
  }
  ~ForegroundWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  HWND hwnd() const { return hwnd_; }
  static void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }

 private:
  HWND hwnd_ = nullptr;
};

// Pumps this thread's messages for `ms`, as the test's own window needs.
void Wait(int ms) {
  const auto until = Clock::now() + milliseconds(ms);
  while (Clock::now() < until) {
    ForegroundWindow::Pump();
    Sleep(10);
  }
}

TEST(StartingWindow, ShowsOnlyForAStepLongerThanItsDelayAndNeverTakesTheFocus) {
  ForegroundWindow foreground;
  if (!foreground.hwnd()) GTEST_SKIP() << "no display";
  constexpr DWORD kDelayMs = 300;
  const struct {
    const char* what;
    int step_ms;  // how long the step takes
    bool shows;
  } cases[] = {
      {"a quick step: nothing shows", 100, false},
      {"a long step: the sign shows after its delay", 900, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    landu::testing::RecordingLog log;
    ui::StartingWindow sign(GetModuleHandleW(nullptr), kDelayMs);
    sign.Begin();
    Wait(kDelayMs / 2);
    EXPECT_EQ(FindSign(), nullptr) << "shown before its delay";
    Wait(c.step_ms - kDelayMs / 2);

    const HWND shown = FindSign();
    EXPECT_EQ(shown != nullptr, c.shows);
    if (shown) {
      EXPECT_TRUE(IsWindowVisible(shown));
      wchar_t title[64] = {};
      GetWindowTextW(shown, title, 64);
      EXPECT_EQ(std::wstring(title), ui::StartingWindow::kTitle);
      RECT client{};
      GetClientRect(shown, &client);
      EXPECT_EQ(client.right, 288);
      EXPECT_EQ(client.bottom, 120);
      EXPECT_NE(GetWindowLongW(shown, GWL_EXSTYLE) & WS_EX_NOACTIVATE, 0);
      EXPECT_NE(GetForegroundWindow(), shown);
    }

    const auto start = Clock::now();
    sign.End();
    EXPECT_LT(Clock::now() - start, milliseconds(1000));
    EXPECT_EQ(FindSign(), nullptr) << "still there after End";
    EXPECT_EQ(log.With("start-up: still waiting after 300 ms: the starting sign shows").size(),
              c.shows ? 1u : 0u);
    EXPECT_EQ(log.With("start-up: the starting sign goes after ").size(), c.shows ? 1u : 0u);
  }
}

// End without a Begin, twice, or by the destructor: nothing shows and nothing
// waits.
TEST(StartingWindow, EndIsHarmlessAtAnyTime) {
  ui::StartingWindow sign(GetModuleHandleW(nullptr), 50);
  sign.End();
  sign.Begin();
  sign.End();
  sign.End();
  {
    ui::StartingWindow left_running(GetModuleHandleW(nullptr), 50);
    left_running.Begin();
    Sleep(200);
  }
  Sleep(50);
  EXPECT_EQ(FindSign(), nullptr);
}

}  // namespace
}  // namespace landu
