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
  const RECT user = l.Place(Form1Part::kUserBox);
  EXPECT_EQ(user.left, 77);
  EXPECT_EQ(user.top, 88);
  EXPECT_EQ(user.right - user.left, 89);
  const RECT status = l.Place(Form1Part::kStatusLine);
  EXPECT_EQ(status.right - status.left, 225);  // lblState 3375 x 435
  EXPECT_EQ(status.bottom - status.top, 29);
  EXPECT_EQ(l.Place(Form1Part::kCombo4).top, 295);       // XPCombo4 at 4420
  EXPECT_EQ(l.Place(Form1Part::kLoginButton).top, 351);  // the buttons at 5265
  const RECT help = l.Place(Form1Part::kHelpButton);
  EXPECT_EQ(help.left, 199);  // Image14 at 2980
  EXPECT_EQ(help.bottom, 372);
  // Everything lies inside the client area.
  for (const Control& c : l.controls.controls()) {
    const RECT r = c.place();
    EXPECT_LE(r.right, l.client.cx) << c.id;
    EXPECT_LE(r.bottom, l.client.cy) << c.id;
  }
}

// The places are the designer's twips, whole pixels at 96 dpi: the options
// inside Frame2 and Frame1 and the panels that follow them keep the pixels
// the window was drawn with.
TEST(Form1Layout, FramesOptionsAndPanelsKeepTheirPixels) {
  struct Case {
    bool compact;
    Form1Part part;
    RECT place;
  };
  const Case cases[] = {
      {false, Form1Part::kModeOne, {76, 187, 146, 204}},
      {false, Form1Part::kModeTwo, {159, 187, 229, 204}},
      {true, Form1Part::kModeOne, {76, 320, 146, 337}},
      {false, Form1Part::kLineUnicom, {27, 221, 95, 242}},
      {false, Form1Part::kLineGlobal, {27, 295, 95, 316}},
      {false, Form1Part::kLinkService, {168, 325, 199, 342}},
      {true, Form1Part::kExitButton, {108, 192, 181, 213}},
  };
  for (const Case& c : cases) {
    const RECT r = Form1Layout::For(c.compact).Place(c.part);
    EXPECT_TRUE(EqualRect(&r, &c.place)) << static_cast<int>(c.part) << (c.compact ? " compact: " : ": ")
                                         << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
  const Form1Layout detailed = Form1Layout::For(false);
  const Form1Layout compact = Form1Layout::For(true);
  const RECT account{12, 86, 276, 208};
  const RECT compact_account{12, 86, 276, 188};
  const RECT lines{12, 214, 276, 321};
  EXPECT_TRUE(EqualRect(&detailed.account_panel, &account));
  EXPECT_TRUE(EqualRect(&compact.account_panel, &compact_account));
  EXPECT_TRUE(EqualRect(&detailed.lines_panel, &lines));
}

TEST(Form1Layout, CompactViewRaisesButtonsAndHidesTheLowerHalf) {
  const Form1Layout detailed = Form1Layout::For(false);
  const Form1Layout compact = Form1Layout::For(true);
  EXPECT_EQ(compact.client.cy, 225);  // 2370 twips shorter
  EXPECT_EQ(compact.client.cx, detailed.client.cx);
  EXPECT_EQ(compact.Place(Form1Part::kLoginButton).top, 192);  // 2380 twips higher
  EXPECT_LE(compact.Place(Form1Part::kLoginButton).bottom, compact.client.cy);
  // Frame2 sinks 2000 twips, out of sight with the lines and links.
  EXPECT_EQ(compact.Place(Form1Part::kModeOne).top, detailed.Place(Form1Part::kModeOne).top + 133);
  EXPECT_GE(compact.Place(Form1Part::kModeOne).top, compact.client.cy);
  EXPECT_GE(compact.Place(Form1Part::kLinkRegister).top, compact.client.cy);
  // The account rows do not move.
  EXPECT_EQ(compact.Place(Form1Part::kUserBox).top, detailed.Place(Form1Part::kUserBox).top);
  EXPECT_EQ(compact.Place(Form1Part::kStatusLine).top, detailed.Place(Form1Part::kStatusLine).top);
}

TEST(Form1Layout, HitTestFindsEveryPartAndNothingElse) {
  const Form1Layout l = Form1Layout::For(false);
  for (const Form1Part part :
       {Form1Part::kLogo, Form1Part::kViewToggle, Form1Part::kCheck1, Form1Part::kCheck2,
        Form1Part::kModeOne, Form1Part::kModeTwo, Form1Part::kLineUnicom, Form1Part::kLineTelecom,
        Form1Part::kLineOther, Form1Part::kLineGlobal, Form1Part::kCombo1, Form1Part::kCombo4,
        Form1Part::kLinkRegister, Form1Part::kLinkAccount, Form1Part::kLinkService,
        Form1Part::kLinkSelfTest, Form1Part::kLoginButton, Form1Part::kExitButton,
        Form1Part::kHelpButton}) {
    EXPECT_EQ(l.HitTest(CentreOf(l.Place(part))), part) << static_cast<int>(part);
  }
  // Labels, the status line and the gaps are background (they drag the window).
  EXPECT_EQ(l.HitTest(CentreOf(l.check1_label)), Form1Part::kBackground);
  EXPECT_EQ(l.HitTest(CentreOf(l.Place(Form1Part::kStatusLine))), Form1Part::kBackground);
  EXPECT_EQ(l.HitTest({2, 2}), Form1Part::kBackground);
  EXPECT_EQ(l.HitTest({-1, 100}), Form1Part::kBackground);

  // In the compact view the hidden parts cannot be hit.
  const Form1Layout compact = Form1Layout::For(true);
  EXPECT_EQ(compact.HitTest(CentreOf(l.Place(Form1Part::kCombo1))), Form1Part::kBackground);
  EXPECT_EQ(compact.HitTest(CentreOf(compact.Place(Form1Part::kLoginButton))), Form1Part::kLoginButton);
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
