// The login window's geometry and the line breaking of the skinned labels:
// pure computations, no display needed.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/form1_layout.h"
#include "ui/gdi.h"
#include "ui/text.h"

namespace landu::ui {
namespace {

// ---- Line breaking ---------------------------------------------------------

std::vector<std::wstring> Break(const std::wstring& text, int width) {
  const std::vector<int> advances(text.size(), 10);  // every character 10 pixels wide
  std::vector<std::wstring> lines;
  for (const LineSpan& span : BreakLines(text, advances, width)) {
    lines.push_back(text.substr(span.start, span.length));
  }
  return lines;
}

struct BreakCase {
  const wchar_t* name;
  std::wstring text;
  int width;
  std::vector<std::wstring> lines;
};

TEST(BreakLines, FollowsChineseLineBreakingRules) {
  const BreakCase cases[] = {
      {L"between any two hanzi", L"一二三四五六七", 30, {L"一二三", L"四五六", L"七"}},
      {L"fits on one line", L"一二三", 30, {L"一二三"}},
      {L"closing mark never starts a line", L"一二三，四五", 30, {L"一二", L"三，四", L"五"}},
      {L"ASCII full stop counts as closing", L"一二三.四", 30, {L"一二", L"三.四"}},
      {L"opening mark never ends a line", L"一二（三）", 30, {L"一二", L"（三）"}},
      {L"a Latin word stays whole", L"使用TCP协议", 40, {L"使用", L"TCP协", L"议"}},
      {L"a number keeps its unit", L"一二(12秒)", 50, {L"一二", L"(12秒)"}},
      {L"an address stays whole", L"设成114.114.114.114", 160, {L"设成", L"114.114.114.114"}},
      {L"a word wider than a line is cut", L"114.114.114.114", 50,
       {L"114.1", L"14.11", L"4.114"}},
      {L"spaces at a break are dropped", L"ab cd", 30, {L"ab", L"cd"}},
      {L"a newline forces a break", L"一\n二", 100, {L"一", L"二"}},
      {L"nothing to lay out", L"", 100, {}},
      {L"narrower than one character", L"一二", 5, {L"一", L"二"}},
  };
  for (const BreakCase& c : cases) {
    EXPECT_EQ(Break(c.text, c.width), c.lines) << Narrow(c.name);
  }
}

TEST(Text, RoundTripsChineseThroughUtf16) {
  const std::string utf8 = "岚渡 网桥提示∨";
  EXPECT_EQ(Widen(utf8), L"岚渡 网桥提示∨");
  EXPECT_EQ(Narrow(Widen(utf8)), utf8);
}

// ---- The login window's layout ---------------------------------------------

POINT CentreOf(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// ---- Dots per inch -----------------------------------------------------------

// The design's pixels scale by dpi/96, rounded; a device pixel is given back
// to the design pixel its centre lies in, so that a click lands on what is
// drawn under it at every dpi, to the pixel.
TEST(Dpi, ScalesTheDesignAndBringsTheMouseBackToIt) {
  struct Case { int dpi; int design; int device; };
  const Case cases[] = {{96, 350, 350}, {120, 350, 438}, {144, 143, 215}, {192, 143, 286},
                        {144, 0, 0},    {144, -3, -5}};
  for (const Case& c : cases) {
    EXPECT_EQ(ScaleToDpi(c.design, c.dpi), c.device) << c.dpi << " " << c.design;
  }
  for (const int dpi : {96, 120, 144, 168, 192, 240}) {
    for (int x = -4; x < 600; ++x) {
      const POINT back = ScaleFromDpi(POINT{x, x}, dpi);
      // The design pixel whose scaled span holds the device pixel's centre.
      const double centre = (x + 0.5) * kDesignDpi / dpi;
      ASSERT_LE(back.x, centre) << dpi << " " << x;
      ASSERT_GT(back.x + 1, centre) << dpi << " " << x;
      ASSERT_EQ(back.y, back.x);
    }
  }
}

TEST(Form1Layout, DetailedViewMatchesTheDesign) {
  const Form1Layout l = Form1Layout::For(false);
  EXPECT_EQ(l.client.cx, 288);  // 4320 twips
  EXPECT_EQ(l.client.cy, 383);  // 5745 twips
  EXPECT_EQ(l.user_box.left, 77);
  EXPECT_EQ(l.user_box.top, 88);
  EXPECT_EQ(l.user_box.right - l.user_box.left, 89);
  EXPECT_EQ(l.status.right - l.status.left, 225);  // lblState 3375 x 435
  EXPECT_EQ(l.status.bottom - l.status.top, 29);
  EXPECT_EQ(l.combos[3].top, 295);                  // XPCombo4 at 4420
  EXPECT_EQ(l.login_button.top, 351);               // the buttons at 5265
  EXPECT_EQ(l.help_button.left, 199);               // Image14 at 2980
  EXPECT_EQ(l.help_button.bottom, 372);
  // Everything lies inside the client area.
  for (const RECT& r : {l.logo, l.view_toggle, l.combos[3], l.links[3], l.help_button}) {
    EXPECT_LE(r.right, l.client.cx);
    EXPECT_LE(r.bottom, l.client.cy);
  }
}

TEST(Form1Layout, CompactViewRaisesButtonsAndHidesTheLowerHalf) {
  const Form1Layout detailed = Form1Layout::For(false);
  const Form1Layout compact = Form1Layout::For(true);
  EXPECT_EQ(compact.client.cy, 225);  // 2370 twips shorter
  EXPECT_EQ(compact.client.cx, detailed.client.cx);
  EXPECT_EQ(compact.login_button.top, 192);  // 2380 twips higher
  EXPECT_LE(compact.login_button.bottom, compact.client.cy);
  // Frame2 sinks 2000 twips, out of sight with the lines and links.
  EXPECT_EQ(compact.mode_one.top, detailed.mode_one.top + 133);
  EXPECT_GE(compact.mode_one.top, compact.client.cy);
  EXPECT_GE(compact.links[0].top, compact.client.cy);
  // The account rows do not move.
  EXPECT_EQ(compact.user_box.top, detailed.user_box.top);
  EXPECT_EQ(compact.status.top, detailed.status.top);
}

TEST(Form1Layout, HitTestFindsEveryPartAndNothingElse) {
  const Form1Layout l = Form1Layout::For(false);
  const std::pair<RECT, Form1Part> parts[] = {
      {l.logo, Form1Part::kLogo},
      {l.view_toggle, Form1Part::kViewToggle},
      {l.check1, Form1Part::kCheck1},
      {l.check2, Form1Part::kCheck2},
      {l.mode_one, Form1Part::kModeOne},
      {l.mode_two, Form1Part::kModeTwo},
      {l.line_options[0], Form1Part::kLineUnicom},
      {l.line_options[1], Form1Part::kLineTelecom},
      {l.line_options[2], Form1Part::kLineOther},
      {l.line_options[3], Form1Part::kLineGlobal},
      {l.combos[0], Form1Part::kCombo1},
      {l.combos[3], Form1Part::kCombo4},
      {l.links[0], Form1Part::kLinkRegister},
      {l.links[1], Form1Part::kLinkAccount},
      {l.links[2], Form1Part::kLinkService},
      {l.links[3], Form1Part::kLinkSelfTest},
      {l.login_button, Form1Part::kLoginButton},
      {l.exit_button, Form1Part::kExitButton},
      {l.help_button, Form1Part::kHelpButton},
  };
  for (const auto& [rect, part] : parts) {
    EXPECT_EQ(l.HitTest(CentreOf(rect)), part) << static_cast<int>(part);
  }
  // Labels, the status line and the gaps are background (they drag the window).
  EXPECT_EQ(l.HitTest(CentreOf(l.check1_label)), Form1Part::kBackground);
  EXPECT_EQ(l.HitTest(CentreOf(l.status)), Form1Part::kBackground);
  EXPECT_EQ(l.HitTest({2, 2}), Form1Part::kBackground);
  EXPECT_EQ(l.HitTest({-1, 100}), Form1Part::kBackground);

  // In the compact view the hidden parts cannot be hit.
  const Form1Layout compact = Form1Layout::For(true);
  EXPECT_EQ(compact.HitTest(CentreOf(l.combos[0])), Form1Part::kBackground);
  EXPECT_EQ(compact.HitTest(CentreOf(compact.login_button)), Form1Part::kLoginButton);
}

TEST(Form1Layout, LineRowsInTheirOrder) {
  EXPECT_EQ(Form1Layout::LineOfRow(0), LineOption::kUnicom);
  EXPECT_EQ(Form1Layout::LineOfRow(1), LineOption::kTelecom);
  EXPECT_EQ(Form1Layout::LineOfRow(2), LineOption::kOther);
  EXPECT_EQ(Form1Layout::LineOfRow(3), LineOption::kGlobal);
  EXPECT_EQ(Form1Layout::LineOfRow(4), LineOption::kNone);
}

}  // namespace
}  // namespace landu::ui
