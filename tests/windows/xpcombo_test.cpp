// The server drop-down: its keyboard moves and item texts (no display
// needed), AddItem on its state, and the control itself in a window, driven
// by the messages the user's keys and clicks become (skipped without a
// display).
#include "ui/xpcombo.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace landu::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ComboState, AddItemAppendsAndMakesTheNewItemCurrentButIgnoresAnEmptyText) {
  ComboState combo;
  EXPECT_EQ(combo.list_index, -1);
  EXPECT_EQ(combo.Text(), "");
  combo.AddItem("联通1号线路35ms优");
  combo.AddItem("");
  combo.AddItem("已自动选择 为电信加速");
  EXPECT_THAT(combo.items, ElementsAre("联通1号线路35ms优", "已自动选择 为电信加速"));
  EXPECT_EQ(combo.list_index, 1);
  EXPECT_EQ(combo.Text(), "已自动选择 为电信加速");
  combo.AddItem("");
  EXPECT_EQ(combo.list_index, 1);
}

TEST(XPComboKeys, MoveTheChoiceWithinTheList) {
  const struct {
    int count;
    int current;
    UINT key;
    std::optional<int> next;
  } cases[] = {
      {5, 2, VK_UP, 1},           {5, 2, VK_DOWN, 3},
      {5, 0, VK_UP, std::nullopt}, {5, 4, VK_DOWN, std::nullopt},  // already at the end
      {5, 3, VK_HOME, 0},         {5, 1, VK_END, 4},
      {5, 0, VK_HOME, std::nullopt},
      {30, 15, VK_PRIOR, 5},      {30, 3, VK_PRIOR, 0},
      {30, 15, VK_NEXT, 25},      {30, 25, VK_NEXT, 29},
      {5, -1, VK_DOWN, 0},        {5, -1, VK_UP, 0},  // nothing chosen yet
      {0, -1, VK_DOWN, std::nullopt},                   // an empty list
      {5, 2, VK_LEFT, std::nullopt}, {5, 2, VK_RETURN, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(combo::IndexAfterKey(c.count, c.current, c.key), c.next)
        << "count " << c.count << ", from " << c.current << ", key " << c.key;
  }
}

TEST(XPComboItems, TheTimeTextIsSplitOffForTheList) {
  const struct {
    std::wstring text;
    std::wstring name;
    std::wstring time;
  } cases[] = {
      {L"联通1号线路35ms优", L"联通1号线路", L"35ms优"},
      {L"电信2号线路999ms差", L"电信2号线路", L"999ms差"},
      {L"Line 7 120ms良", L"Line 7 ", L"120ms良"},
      {L"已自动选择 为电信加速", L"已自动选择 为电信加速", L""},
      {L"由系统自动选择线路", L"由系统自动选择线路", L""},
      {L"名ms优", L"名ms优", L""},  // no digits: not a time
      {L"35ms优", L"", L"35ms优"},
      {L"", L"", L""},
  };
  for (const auto& c : cases) {
    const combo::ItemParts parts = combo::SplitItem(c.text);
    EXPECT_EQ(parts.name, c.name);
    EXPECT_EQ(parts.time, c.time);
  }
}

// The closed face's columns: the time text right-aligned in the field, the
// name before it with a gap, and the name over the whole field when there is
// no time; a time wider than the field leaves the name nothing.
TEST(XPComboFace, TheNameAndTheTimeHaveTheirColumns) {
  const RECT field{4, 0, 134, 21};
  const struct {
    int time_width;
    RECT name;
    RECT time;
  } cases[] = {
      {40, {4, 0, 90, 21}, {94, 0, 134, 21}},
      {0, {4, 0, 134, 21}, {134, 0, 134, 21}},
      {200, {4, 0, 4, 21}, {4, 0, 134, 21}},
  };
  for (const auto& c : cases) {
    const combo::FaceColumns columns = combo::ColumnsOf(field, c.time_width);
    EXPECT_TRUE(EqualRect(&columns.name, &c.name)) << "time " << c.time_width << ": name "
        << columns.name.left << ".." << columns.name.right;
    EXPECT_TRUE(EqualRect(&columns.time, &c.time)) << "time " << c.time_width << ": time "
        << columns.time.left << ".." << columns.time.right;
    EXPECT_LE(columns.name.right, columns.time.left);
  }
}

// A real control in a plain top-level window.
class XPComboWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 100, 100, 300, 200,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!parent_ || !combo_.Create(GetModuleHandleW(nullptr), parent_, {10, 10, 163, 31})) {
      GTEST_SKIP() << "Wine made no window (no display)";
    }
    combo_.OnSelect([this](int index) { chosen_.push_back(index); });
    ComboState state;
    for (const char* item : {"联通1号线路35ms优", "联通2号线路120ms良", "已自动选择 为电信加速"}) {
      state.AddItem(item);
    }
    combo_.SetState(state);
  }
  void TearDown() override {
    combo_.Destroy();
    if (parent_) DestroyWindow(parent_);
  }

  void Key(HWND target, UINT key) { SendMessageW(target, WM_KEYDOWN, key, 0); }
  void Pump() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }

  HWND parent_ = nullptr;
  XPCombo combo_;
  std::vector<int> chosen_;
};

TEST_F(XPComboWindowTest, KeysOnTheClosedControlChooseAndReportEachChoice) {
  Key(combo_.hwnd(), VK_UP);
  Key(combo_.hwnd(), VK_HOME);
  Key(combo_.hwnd(), VK_HOME);  // no move, no report
  Key(combo_.hwnd(), VK_DOWN);
  EXPECT_THAT(chosen_, ElementsAre(1, 0, 1));
  EXPECT_EQ(combo_.state().list_index, 1);
  EXPECT_EQ(combo_.state().Text(), "联通2号线路120ms良");
  EXPECT_FALSE(combo_.IsListOpen());
}

TEST_F(XPComboWindowTest, TheOwnersStateHasTheLastWord) {
  Key(combo_.hwnd(), VK_HOME);
  ComboState owners = combo_.state();
  owners.list_index = 2;
  combo_.SetState(owners);
  EXPECT_EQ(combo_.state().list_index, 2);
}

TEST_F(XPComboWindowTest, TheOpenListChoosesWithTheKeysAndEscapeLeavesTheChoice) {
  // The control keeps the keyboard and hands the keys on to its list.
  Key(combo_.hwnd(), VK_F4);
  ASSERT_TRUE(combo_.IsListOpen());
  EXPECT_TRUE(IsWindowVisible(combo_.ListWindow()));
  Key(combo_.hwnd(), VK_UP);
  Key(combo_.hwnd(), VK_UP);
  Key(combo_.hwnd(), VK_ESCAPE);
  EXPECT_FALSE(combo_.IsListOpen());
  EXPECT_THAT(chosen_, IsEmpty());

  Key(combo_.hwnd(), VK_SPACE);
  ASSERT_TRUE(combo_.IsListOpen());
  Key(combo_.hwnd(), VK_HOME);
  Key(combo_.hwnd(), VK_RETURN);
  EXPECT_FALSE(combo_.IsListOpen());
  EXPECT_THAT(chosen_, ElementsAre(0));
}

TEST_F(XPComboWindowTest, AClickOnARowOfTheListChoosesIt) {
  SendMessageW(combo_.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageW(combo_.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  ASSERT_TRUE(combo_.IsListOpen());
  const LPARAM second_row = MAKELPARAM(20, 1 + 20 + 10);
  SendMessageW(combo_.ListWindow(), WM_MOUSEMOVE, 0, second_row);
  SendMessageW(combo_.ListWindow(), WM_LBUTTONUP, 0, second_row);
  EXPECT_FALSE(combo_.IsListOpen());
  EXPECT_THAT(chosen_, ElementsAre(1));
}

TEST_F(XPComboWindowTest, APressOnTheFaceOfTheOpenListClosesIt) {
  SendMessageW(combo_.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  ASSERT_TRUE(combo_.IsListOpen());
  SendMessageW(combo_.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_FALSE(combo_.IsListOpen());
  EXPECT_THAT(chosen_, IsEmpty());
}

TEST_F(XPComboWindowTest, ADisabledControlTakesNoInputAndClosesItsList) {
  Key(combo_.hwnd(), VK_F4);
  ASSERT_TRUE(combo_.IsListOpen());
  ComboState disabled = combo_.state();
  disabled.enabled = false;
  combo_.SetState(disabled);
  Pump();
  EXPECT_FALSE(combo_.IsListOpen());
  EXPECT_FALSE(IsWindowEnabled(combo_.hwnd()));

  Key(combo_.hwnd(), VK_HOME);
  SendMessageW(combo_.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_FALSE(combo_.IsListOpen());
  EXPECT_THAT(chosen_, IsEmpty());
}

// A drop-down with nothing to choose (the lines still loading, or none
// after a drop) looks disabled and takes no input, whatever its owner's
// enabled flag says; it comes back with its items.
TEST_F(XPComboWindowTest, AnEmptyControlIsDisabledUntilItHasItems) {
  const ComboState filled = combo_.state();
  ComboState empty;
  for (const bool loading : {true, false}) {
    combo_.SetLoading(loading);
    combo_.SetState(empty);
    EXPECT_FALSE(combo_.Available());
    EXPECT_FALSE(IsWindowEnabled(combo_.hwnd()));
    Key(combo_.hwnd(), VK_F4);
    SendMessageW(combo_.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    combo_.OpenList();
    EXPECT_FALSE(combo_.IsListOpen());
    Key(combo_.hwnd(), VK_DOWN);
    EXPECT_THAT(chosen_, IsEmpty());

    combo_.SetState(filled);
    EXPECT_TRUE(combo_.Available());
    EXPECT_TRUE(IsWindowEnabled(combo_.hwnd()));
  }
  // Open over the change to empty: the list goes.
  Key(combo_.hwnd(), VK_F4);
  ASSERT_TRUE(combo_.IsListOpen());
  combo_.SetState(empty);
  Pump();
  EXPECT_FALSE(combo_.IsListOpen());
}

}  // namespace
}  // namespace landu::ui
