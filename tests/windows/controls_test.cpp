// The control tables: the keyboard's order and groups, the clicks they
// take, what a screen reader is told, and the login window's table in both
// views. Pure computations, no display needed.
#include <windows.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/accessible.h"
#include "ui/controls.h"
#include "ui/form1_layout.h"
#include "ui/text.h"

namespace landu::ui {
namespace {

// Each row gets its own id as its name, so a test can tell rows apart by name alone; the place
// goes through ToTwips, and the default place is a 10 by 10 square at the origin.
Control Row(int id, ControlRole role, RECT place = {0, 0, 10, 10}) {
  Control c;
  c.id = id;
  c.role = role;
  c.twips = ToTwips(place);
  c.name = std::to_wstring(id);
  return c;
}

// A button, a text, a group of three options (the second checked), a
// disabled button, a hidden link, a check box and a child window.
ControlTable Fixture(bool option_checked = true) {
  // Row i sits in the cell from x = 10i to 10i + 10, so the hit tests below can pick a row by x
  // alone, e.g. x = 55 lands in row 5.
  std::vector<Control> rows = {
      Row(10, ControlRole::kButton, {0, 0, 10, 10}),
      Row(11, ControlRole::kStaticText, {10, 0, 20, 10}),
      Row(12, ControlRole::kOption, {20, 0, 30, 10}),
      Row(13, ControlRole::kOption, {30, 0, 40, 10}),
      Row(14, ControlRole::kOption, {40, 0, 50, 10}),
      Row(15, ControlRole::kButton, {50, 0, 60, 10}),
      Row(16, ControlRole::kLink, {60, 0, 70, 10}),
      Row(17, ControlRole::kCheckBox, {70, 0, 80, 10}),
      Row(18, ControlRole::kEdit, {80, 0, 90, 10}),
  };
  // Rows 2 to 4 share group 1; the tab order visits such a group once, at its checked option.
  for (int i : {2, 3, 4}) rows[i].group = 1;
  // With `option_checked` false no option is checked, so the group is entered at row 2 instead of
  // row 3.
  rows[3].checked = option_checked;
  rows[5].enabled = false;
  rows[6].visible = false;
  // A window handle marks row 8 as a child window; IndexOfWindow looks up this same value below.
  rows[8].window = reinterpret_cast<HWND>(0x1234);
  ControlTable table;
  table.Assign(rows);
  return table;
}

// `from` and `to` are row indexes, where -1 means no row; `checked` is passed to Fixture.
struct StepCase {
  const char* name;
  bool checked;
  int from;
  bool backwards;
  int to;
};

// The stops are rows 0, the group (3, or 2 with nothing checked), 7 and 8. Row 1 is text, row 5 is
// disabled and row 6 is hidden, so all three are skipped.
TEST(ControlTable, TabVisitsEachStopOnceAndAGroupAtItsChoice) {
  const StepCase cases[] = {
      {"from nothing, the first stop", true, -1, false, 0},
      {"from nothing backwards, the last stop", true, -1, true, 8},
      {"past the text, into the group at its checked option", true, 0, false, 3},
      {"a group without a choice is entered at its first option", false, 0, false, 2},
      {"out of the group, past the disabled and the hidden", true, 3, false, 7},
      {"a child window is a stop like any other", true, 7, false, 8},
      {"round from the last to the first", true, 8, false, 0},
      {"backwards into the group at its checked option", true, 7, true, 3},
      {"backwards from the first, round to the last", true, 0, true, 8},
  };
  for (const StepCase& c : cases) {
    EXPECT_EQ(Fixture(c.checked).NextTabStop(c.from, c.backwards), c.to) << c.name;
  }
}

// Only rows 2 to 4 move under the arrows. Past either end the step wraps within the group (4 goes
// to 2, and 2 backwards goes to 4), and a row outside any group gives -1.
TEST(ControlTable, ArrowsGoRoundInsideTheGroupOnly) {
  const StepCase cases[] = {
      {"next option", true, 3, false, 4},
      {"round to the first", true, 4, false, 2},
      {"previous option", true, 3, true, 2},
      {"round to the last", true, 2, true, 4},
      {"not in a group", true, 0, false, -1},
      {"no row", true, -1, false, -1},
  };
  for (const StepCase& c : cases) {
    EXPECT_EQ(Fixture(c.checked).NextInGroup(c.from, c.backwards), c.to) << c.name;
  }
}

// An empty table, and one whose only row is text, have no stop in either direction.
TEST(ControlTable, NothingToFocusGivesNoStop) {
  ControlTable table;
  EXPECT_EQ(table.NextTabStop(-1, false), -1);
  table.Assign({Row(1, ControlRole::kStaticText)});
  EXPECT_EQ(table.NextTabStop(-1, false), -1);
  EXPECT_EQ(table.NextTabStop(0, true), -1);
}

// The row with a point inside its cell is expected, except where that row is text, hidden or a
// child window; x = 95 is past every row.
TEST(ControlTable, ClicksReachOnlyPaintedControlsThatReact) {
  const ControlTable table = Fixture();
  EXPECT_EQ(table.HitTest({5, 5}), 0);    // the button
  EXPECT_EQ(table.HitTest({15, 5}), -1);  // the text drags the window
  EXPECT_EQ(table.HitTest({55, 5}), 5);   // a disabled control still takes the click (and ignores it)
  EXPECT_EQ(table.HitTest({65, 5}), -1);  // hidden
  EXPECT_EQ(table.HitTest({85, 5}), -1);  // a child window takes its own
  EXPECT_EQ(table.HitTest({95, 5}), -1);
  // ...but the window meets its place while it is disabled: no background.
  EXPECT_EQ(table.ChildWindowAt({85, 5}), 8);
  EXPECT_EQ(table.ChildWindowAt({5, 5}), -1);
  EXPECT_EQ(table.ChildWindowAt({95, 5}), -1);
  // IndexOf looks up by id, not by index: id 17 is row 7.
  EXPECT_EQ(table.IndexOf(17), 7);
  EXPECT_EQ(table.IndexOfWindow(reinterpret_cast<HWND>(0x1234)), 8);
  EXPECT_EQ(table.IndexOfWindow(nullptr), -1);
}

// `focused` is passed to StateOf; only the button case sets it, so only that case expects
// STATE_SYSTEM_FOCUSED.
TEST(Accessible, RolesStatesAndActionsAsAScreenReaderHearsThem) {
  struct Case {
    const char* name;
    Control control;
    bool focused;
    long role;
    long state;
    std::wstring action;
  };
  Control checked = Row(1, ControlRole::kCheckBox);
  checked.checked = true;
  Control disabled = Row(2, ControlRole::kComboBox);
  disabled.enabled = false;
  Control hidden = Row(3, ControlRole::kLink);
  hidden.visible = false;
  // Text, a disabled control and a hidden link are expected without STATE_SYSTEM_FOCUSABLE. A
  // check box's action depends on whether it is checked, and text, drop-downs and edits expect an
  // empty action.
  const Case cases[] = {
      {"button", Row(1, ControlRole::kButton), true, ROLE_SYSTEM_PUSHBUTTON,
       STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_FOCUSED, L"按下"},
      {"checked box", checked, false, ROLE_SYSTEM_CHECKBUTTON, STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_CHECKED,
       L"清除"},
      {"clear box", Row(1, ControlRole::kCheckBox), false, ROLE_SYSTEM_CHECKBUTTON, STATE_SYSTEM_FOCUSABLE,
       L"选中"},
      {"option", Row(1, ControlRole::kOption), false, ROLE_SYSTEM_RADIOBUTTON, STATE_SYSTEM_FOCUSABLE, L"选择"},
      {"link out of view", hidden, false, ROLE_SYSTEM_LINK,
       STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN | STATE_SYSTEM_LINKED, L"跳转"},
      {"status text", Row(1, ControlRole::kStaticText), false, ROLE_SYSTEM_STATICTEXT, STATE_SYSTEM_READONLY,
       L""},
      {"disabled drop-down", disabled, false, ROLE_SYSTEM_COMBOBOX, STATE_SYSTEM_UNAVAILABLE, L""},
      {"edit", Row(1, ControlRole::kEdit), false, ROLE_SYSTEM_TEXT, STATE_SYSTEM_FOCUSABLE, L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoleOf(c.control), c.role) << c.name;
    EXPECT_EQ(StateOf(c.control, c.focused), c.state) << c.name;
    EXPECT_EQ(DefaultActionOf(c.control), c.action) << c.name;
  }
}

// ---- The login window's table ----------------------------------------------

std::vector<std::wstring> TabOrder(const ControlTable& table) {
  std::vector<std::wstring> names;
  // The walk starts at the first stop forward from no row.
  int i = table.NextTabStop(-1, false);
  const int first = i;
  do {
    names.push_back(table[static_cast<std::size_t>(i)].name);
    i = table.NextTabStop(i, false);
  } while (i != first && names.size() < 64);
  return names;
}

// Every drop-down gets one item and is disabled, then the one at index 1 is enabled again, so a
// single drop-down is a tab stop.
Form1State LoadedState() {
  Form1State state;
  state.mode = ModeOption::kModeTwo;
  state.line = LineOption::kTelecom;
  for (ComboState& combo : state.combos) {
    combo.AddItem("已自动选择");
    combo.enabled = false;
  }
  state.combos[1].enabled = true;
  return state;
}

// The expected names run from the top of the window down, and each group or drop-down appears
// once, under the name noted beside it.
TEST(Form1Controls, TabFollowsTheWindowFromTopToBottom) {
  ControlTable table;
  table.Assign(Form1Controls(false, LoadedState(), {}));
  const std::vector<std::wstring> expected = {
      L"岚渡", L"详细界面∨", L"用户", L"密码", L"自动重连", L"记住密码",
      L"模式二",  // the group's choice
      L"我是电信",  // the group's choice
      L"我是电信",  // the one drop-down in use (named by its line type)
      L"注册与续费", L"帐户管理", L"客服", L"线路自检", L"登 录", L"退 出", L"帮 助",
  };
  EXPECT_EQ(TabOrder(table), expected);
}

// Against the full view, the compact view drops the mode and line groups, the drop-down and the
// four entries from registration to self-test. Only the login, exit and help buttons remain after
// the check boxes.
TEST(Form1Controls, CompactViewKeepsTheLowerHalfFromKeysAndReaders) {
  ControlTable table;
  table.Assign(Form1Controls(true, LoadedState(), {}));
  const std::vector<std::wstring> expected = {L"岚渡", L"详细界面∨", L"用户", L"密码", L"自动重连",
                                              L"记住密码", L"登 录", L"退 出", L"帮 助"};
  EXPECT_EQ(TabOrder(table), expected);
  // The self-test link is still in the table, but it is hidden, and a screen reader is told so
  // through STATE_SYSTEM_INVISIBLE.
  const int link = table.IndexOf(static_cast<int>(Form1Part::kLinkSelfTest));
  ASSERT_GE(link, 0);
  EXPECT_FALSE(table[static_cast<std::size_t>(link)].visible);
  EXPECT_TRUE(StateOf(table[static_cast<std::size_t>(link)], false) & STATE_SYSTEM_INVISIBLE);
}

TEST(Form1Controls, NamesAndStatesFollowThePresentersState) {
  Form1State state = LoadedState();
  state.status_text = "正在验证用户名和密码...";
  state.check1_remember = true;
  state.login_picture = LoginPicture::kCancelHover;
  state.user_text = "alice";
  ControlTable table;
  table.Assign(Form1Controls(false, state, {}));
  // Finds a row by its part's id and fails the test if the part is missing.
  auto row = [&](Form1Part part) -> const Control& {
    const int i = table.IndexOf(static_cast<int>(part));
    EXPECT_GE(i, 0);
    return table[static_cast<std::size_t>(i)];
  };
  EXPECT_EQ(row(Form1Part::kStatusLine).name, L"正在验证用户名和密码...");
  EXPECT_EQ(row(Form1Part::kStatusLine).role, ControlRole::kStaticText);
  EXPECT_TRUE(row(Form1Part::kCheck1).checked);
  EXPECT_FALSE(row(Form1Part::kCheck2).checked);
  // The button says what a press will do: cancel the dial.
  EXPECT_EQ(row(Form1Part::kLoginButton).name, L"取 消");
  // The user's text becomes the edit's value, and the drop-down's value is its one item from
  // LoadedState.
  EXPECT_EQ(row(Form1Part::kUserBox).value, L"alice");
  EXPECT_TRUE(row(Form1Part::kModeTwo).checked);
  EXPECT_FALSE(row(Form1Part::kModeOne).checked);
  EXPECT_EQ(row(Form1Part::kCombo2).value, L"已自动选择");
  EXPECT_FALSE(row(Form1Part::kCombo1).enabled);
}

}  // namespace
}  // namespace landu::ui
