#include "ui/form1_layout.h"

#include <algorithm>
#include <utility>

namespace landu::ui {

namespace {

// The designer's places (twips), detailed view.
constexpr int kClientWidth = 4320;
constexpr int kDetailedHeight = 5745;
constexpr int kCompactShorter = 2370;   // the compact view's client is this much shorter
constexpr int kButtonsRise = 2380;      // ...its buttons sit this much higher
constexpr int kModeSinks = 2000;        // ...and Frame2 this much lower

constexpr TwipsRect kImage17{120, 120, 2295, 855};
constexpr TwipsRect kLabel6{3120, 600, 975, 255};
constexpr TwipsRect kLabel2{680, 1380, 375, 255};
constexpr TwipsRect kTxtUname{1160, 1320, 1335, 300};
constexpr TwipsRect kLabel3{680, 1860, 375, 255};
constexpr TwipsRect kTxtUpwd{1160, 1800, 1335, 300};
constexpr TwipsRect kCheck2{2720, 1350, 230, 230};
constexpr TwipsRect kLabel9{3000, 1380, 735, 255};
constexpr TwipsRect kCheck1{2720, 1830, 230, 230};
constexpr TwipsRect kLabel5{3000, 1850, 735, 255};
constexpr TwipsRect kLblState{480, 2340, 3375, 435};
constexpr TwipsRect kFrame2{1080, 2800, 2415, 255};
constexpr TwipsRect kFrame1{400, 3300, 1020, 1380};
constexpr int kComboLeft = 1500;
constexpr int kComboTops[4] = {3320, 3680, 4050, 4420};
constexpr int kComboWidth = 2295;
constexpr int kComboHeight = 315;
constexpr int kLinkTop = 4880;
constexpr int kLinkHeight = 255;
// Label1, Label7, Label8, Label4: left and width.
constexpr std::pair<int, int> kLinks[4] = {{435, 945}, {1575, 720}, {2520, 465}, {3120, 720}};
constexpr int kButtonTop = 5265;
constexpr int kButtonLefts[3] = {240, 1620, 2980};  // Image1, Image6, Image14
constexpr int kButtonWidth = 1095;
constexpr int kButtonHeight = 315;

constexpr int kHeaderHeight = 80;  // pixels: the blue band behind the logo and Label6
constexpr int kPanelMargin = 12;   // pixels between the panels and the window's sides

TwipsRect Down(TwipsRect r, int twips) {
  r.top += twips;
  return r;
}

}  // namespace

Form1Layout Form1Layout::For(bool compact) {
  Form1Layout l;
  const int height = compact ? kDetailedHeight - kCompactShorter : kDetailedHeight;
  l.client = {TwipsToPixels(kClientWidth), TwipsToPixels(height)};
  l.header_height = kHeaderHeight;
  l.logo = ToPixels(kImage17);
  l.view_toggle = ToPixels(kLabel6);
  l.user_label = ToPixels(kLabel2);
  l.user_box = ToPixels(kTxtUname);
  l.password_label = ToPixels(kLabel3);
  l.password_box = ToPixels(kTxtUpwd);
  l.check2 = ToPixels(kCheck2);
  l.check2_label = ToPixels(kLabel9);
  l.check1 = ToPixels(kCheck1);
  l.check1_label = ToPixels(kLabel5);
  l.status = ToPixels(kLblState);

  // Frame2's two options, centred as a pair under the status line.
  const RECT frame2 = ToPixels(Down(kFrame2, compact ? kModeSinks : 0));
  l.mode_one = {frame2.left + 4, frame2.top, frame2.left + 74, frame2.bottom};
  l.mode_two = {frame2.left + 87, frame2.top, frame2.left + 157, frame2.bottom};

  const RECT frame1 = ToPixels(kFrame1);
  for (int row = 0; row < 4; ++row) {
    l.combos[row] = ToPixels({kComboLeft, kComboTops[row], kComboWidth, kComboHeight});
    l.line_options[row] = {frame1.left, l.combos[row].top, frame1.right, l.combos[row].bottom};
    l.links[row] = ToPixels({kLinks[row].first, kLinkTop, kLinks[row].second, kLinkHeight});
  }

  const int rise = compact ? kButtonsRise : 0;
  RECT* buttons[3] = {&l.login_button, &l.exit_button, &l.help_button};
  for (int i = 0; i < 3; ++i) {
    *buttons[i] = ToPixels({kButtonLefts[i], kButtonTop - rise, kButtonWidth, kButtonHeight});
  }

  const int right = l.client.cx - kPanelMargin;
  const int account_bottom = compact ? l.status.bottom + 3 : l.mode_one.bottom + 4;
  l.account_panel = {kPanelMargin, kHeaderHeight + 6, right, account_bottom};
  l.lines_panel = {kPanelMargin, l.combos[0].top - 7, right, l.links[0].top - 4};
  return l;
}

// The status line's text may run below its box when even the smallest size
// needs more lines than fit: down to the account panel's edge; a text of
// several lines sits a little higher (kStatusBlockRise).
RECT Form1Layout::StatusBounds() const {
  return {status.left, status.top - kStatusBlockRise, status.right,
          std::max(status.bottom, account_panel.bottom)};
}

Form1Part Form1Layout::HitTest(POINT p) const {
  if (p.x < 0 || p.y < 0 || p.x >= client.cx || p.y >= client.cy) return Form1Part::kBackground;
  const std::pair<const RECT*, Form1Part> parts[] = {
      {&logo, Form1Part::kLogo},
      {&view_toggle, Form1Part::kViewToggle},
      {&check1, Form1Part::kCheck1},
      {&check2, Form1Part::kCheck2},
      {&mode_one, Form1Part::kModeOne},
      {&mode_two, Form1Part::kModeTwo},
      {&line_options[0], Form1Part::kLineUnicom},
      {&line_options[1], Form1Part::kLineTelecom},
      {&line_options[2], Form1Part::kLineOther},
      {&line_options[3], Form1Part::kLineGlobal},
      {&combos[0], Form1Part::kCombo1},
      {&combos[1], Form1Part::kCombo2},
      {&combos[2], Form1Part::kCombo3},
      {&combos[3], Form1Part::kCombo4},
      {&links[0], Form1Part::kLinkRegister},
      {&links[1], Form1Part::kLinkAccount},
      {&links[2], Form1Part::kLinkService},
      {&links[3], Form1Part::kLinkSelfTest},
      {&login_button, Form1Part::kLoginButton},
      {&exit_button, Form1Part::kExitButton},
      {&help_button, Form1Part::kHelpButton},
  };
  for (const auto& [rect, part] : parts) {
    if (PtInRect(rect, p)) return part;
  }
  return Form1Part::kBackground;
}

LineOption Form1Layout::LineOfRow(int row) {
  constexpr LineOption kRows[4] = {LineOption::kUnicom, LineOption::kTelecom, LineOption::kOther,
                                   LineOption::kGlobal};
  return row >= 0 && row < 4 ? kRows[row] : LineOption::kNone;
}

RECT EditPlaceIn(const RECT& box, int line_height) {
  const int top = box.top + (box.bottom - box.top - line_height) / 2;
  return {box.left + 4, top, box.right - 3, top + line_height};
}

}  // namespace landu::ui
