// The pause of background results while the user types into a text box: its
// rule over a made-up clock, then the real thread hook and the background
// work together, with keys posted to a real edit control as the keyboard
// would (skipped without a display).
#include "ui/typing_pause.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/background_work.h"

namespace landu::ui {
namespace {

constexpr DWORD kPatienceMs = 10000;

// One step of the user: a message into a box or elsewhere, `after_ms` after
// the step before; then how long results must still wait.
struct Step {
  const char* what;
  DWORD after_ms;
  UINT message;
  WPARAM key;
  bool in_box;
  DWORD remaining;
  bool resumed;  // the step ended a pause early
};

TEST(TypingPauseRule, KeysInABoxHoldResultsUntilAPauseOrTheNextAction) {
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"typing, then a pause",
       {{"a", 0, WM_KEYDOWN, 'A', true, 1500, false},
        {"b 400 ms later", 400, WM_KEYDOWN, 'B', true, 1500, false},
        {"Tab to the next box", 300, WM_KEYDOWN, VK_TAB, true, 1500, false},
        {"a click into a box", 1000, WM_LBUTTONDOWN, 0, true, 500, false},
        {"the pause is over", 500, WM_NULL, 0, true, 0, false}}},
      {"Enter in the box logs in: the user is done",
       {{"a", 0, WM_KEYDOWN, 'A', true, 1500, false},
        {"Enter", 100, WM_KEYDOWN, VK_RETURN, true, 0, true},
        {"its character starts no typing", 0, WM_CHAR, L'\r', true, 0, false}}},
      {"an input method's characters come without keys",
       {{"a character", 0, WM_CHAR, L'\x7528', true, 1500, false},
        {"another, 800 ms later", 800, WM_IME_CHAR, L'\x6237', true, 1500, false},
        {"a character elsewhere is none", 1000, WM_CHAR, L'x', false, 500, false}}},
      {"a click elsewhere",
       {{"a", 0, WM_KEYDOWN, 'A', true, 1500, false},
        {"a click on a button", 200, WM_LBUTTONDOWN, 0, false, 0, true},
        {"a second click resumes nothing", 10, WM_LBUTTONDOWN, 0, false, 0, false}}},
      {"a key in another control",
       {{"a", 0, WM_KEYDOWN, 'A', true, 1500, false},
        {"Down in the drop-down", 200, WM_KEYDOWN, VK_DOWN, false, 0, true}}},
      {"Alt in the box",
       {{"a", 0, WM_KEYDOWN, 'A', true, 1500, false},
        {"Alt+F4", 200, WM_SYSKEYDOWN, VK_F4, true, 0, true}}},
      {"no typing, no pause",
       {{"a click", 0, WM_LBUTTONDOWN, 0, false, 0, false},
        {"a key elsewhere", 0, WM_KEYDOWN, VK_SPACE, false, 0, false}}},
      {"across the tick counter's wrap",
       {{"a at the top of the counter", 0xFFFFFF00u, WM_KEYDOWN, 'A', true, 1500, false},
        {"1000 ms later, past 0", 1000, WM_NULL, 0, true, 500, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD now = 0;
    int resumes = 0;
    // Not installed: Observe is fed by hand.
    TypingPause pause([&resumes] { ++resumes; }, [&now] { return now; });
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.what);
      now += step.after_ms;
      const int before = resumes;
      if (step.message != WM_NULL) pause.Observe(step.message, step.key, step.in_box);
      EXPECT_EQ(pause.Remaining(), step.remaining);
      EXPECT_EQ(resumes - before, step.resumed ? 1 : 0);
    }
  }
}

void Pump() {
  MSG message{};
  // Not translated: the keys come with their characters already.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

bool PumpUntil(const std::function<bool()>& until, DWORD limit_ms = kPatienceMs) {
  const DWORD start = GetTickCount();
  while (!until()) {
    if (GetTickCount() - start > limit_ms) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    Pump();
  }
  return true;
}

// The client's wiring (app/main.cpp): the hook watches this thread, the
// background holds its results while it says so.
class TypingPauseWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 100, 100, 300, 200, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    box_ = parent_ ? CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 10, 10, 150, 20, parent_,
                                     nullptr, GetModuleHandleW(nullptr), nullptr)
                   : nullptr;
    if (!box_ || !work_.ok()) GTEST_SKIP() << "Wine made no window (no display)";
    ASSERT_TRUE(pause_.Install());
    work_.SetPause([this] { return pause_.Remaining(); });
  }
  void TearDown() override {
    work_.SetPause(nullptr);
    if (parent_) DestroyWindow(parent_);
  }

  // A key as the keyboard brings it: posted, taken off the queue, translated.
  void Type(wchar_t letter) {
    PostMessageW(box_, WM_KEYDOWN, static_cast<WPARAM>(VkKeyScanW(letter) & 0xFF), 1);
    PostMessageW(box_, WM_CHAR, letter, 1);
    Pump();
  }
  std::wstring BoxText() const {
    wchar_t text[64] = {};
    GetWindowTextW(box_, text, 64);
    return text;
  }
  void PostResult() {
    work_.Post(this, [] {}, [this] {
      arrived_ = GetTickCount();
      text_then_ = BoxText();
    });
  }

  HWND parent_ = nullptr;
  HWND box_ = nullptr;
  Win32BackgroundWork work_{GetModuleHandleW(nullptr)};
  TypingPause pause_{[this] { work_.Resume(); }};
  DWORD arrived_ = 0;
  std::wstring text_then_;
};

TEST_F(TypingPauseWindowTest, AResultWaitsUntilTheTypingHasPaused) {
  Type(L'a');
  PostResult();
  // Keys every 200 ms for 2 s: the result, long finished, waits throughout.
  for (wchar_t letter = L'b'; letter <= L'k'; ++letter) {
    PumpUntil([] { return false; }, 200);
    Type(letter);
    EXPECT_EQ(arrived_, 0u) << "the result came while the user typed, before "
                            << static_cast<char>(letter);
  }
  const DWORD last_key = GetTickCount();
  ASSERT_TRUE(PumpUntil([this] { return arrived_ != 0; }));
  EXPECT_GE(arrived_ - last_key, TypingPause::kQuietMs - 100);
  EXPECT_LE(arrived_ - last_key, TypingPause::kQuietMs + 1000);
  EXPECT_EQ(text_then_, L"abcdefghijk") << "every key landed in the box first";
}

TEST_F(TypingPauseWindowTest, AClickElsewhereLetsAWaitingResultComeAtOnce) {
  Type(L'a');
  PostResult();
  PumpUntil([] { return false; }, 300);
  ASSERT_EQ(arrived_, 0u);
  const DWORD click = GetTickCount();
  PostMessageW(parent_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 100));
  ASSERT_TRUE(PumpUntil([this] { return arrived_ != 0; }));
  EXPECT_LT(arrived_ - click, 500u);
}

}  // namespace
}  // namespace landu::ui
