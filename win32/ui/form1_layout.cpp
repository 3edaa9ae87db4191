#include "ui/form1_layout.h"

#include <algorithm>
#include <utility>

#include "ui/text.h"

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

// The same rows the window's keyboard and accessibility use, without child
// windows: the drop-downs' places then take clicks like any painted part.
Form1Part Form1Layout::HitTest(POINT p) const {
  if (p.x < 0 || p.y < 0 || p.x >= client.cx || p.y >= client.cy) return Form1Part::kBackground;
  ControlTable table;
  table.Assign(Form1Controls(*this, Form1State{}, {}));
  const int index = table.HitTest(p);
  return index < 0 ? Form1Part::kBackground : static_cast<Form1Part>(table[static_cast<std::size_t>(index)].id);
}

LineOption Form1Layout::LineOfRow(int row) {
  constexpr LineOption kRows[4] = {LineOption::kUnicom, LineOption::kTelecom, LineOption::kOther,
                                   LineOption::kGlobal};
  return row >= 0 && row < 4 ? kRows[row] : LineOption::kNone;
}

std::vector<Control> Form1Controls(const Form1Layout& l, const Form1State& state,
                                   const Form1ChildWindows& windows) {
  std::vector<Control> rows;
  auto add = [&](Form1Part part, const RECT& place, ControlRole role, std::wstring name) -> Control& {
    Control c;
    c.id = static_cast<int>(part);
    c.place = place;
    c.role = role;
    c.name = std::move(name);
    // Below the client area in the compact view, wholly or in part (the first
    // line type's top edge would peek out, unpainted): neither seen nor reached.
    c.visible = place.bottom <= l.client.cy;
    rows.push_back(std::move(c));
    return rows.back();
  };
  add(Form1Part::kLogo, l.logo, ControlRole::kLink, L"岚渡");
  add(Form1Part::kViewToggle, l.view_toggle, ControlRole::kButton, Widen(state.toggle_caption));
  Control& user = add(Form1Part::kUserBox, l.user_box, ControlRole::kEdit, L"用户");
  user.window = windows.user_box;
  user.value = Widen(state.user_text);
  add(Form1Part::kPasswordBox, l.password_box, ControlRole::kEdit, L"密码").window = windows.password_box;
  add(Form1Part::kCheck2, l.check2, ControlRole::kCheckBox, L"自动重连").checked = state.check2_redial;
  add(Form1Part::kCheck1, l.check1, ControlRole::kCheckBox, L"记住密码").checked = state.check1_remember;
  add(Form1Part::kStatusLine, l.status, ControlRole::kStaticText, Widen(state.status_text));
  constexpr int kModeGroup = 1;
  constexpr int kLineGroup = 2;
  Control& one = add(Form1Part::kModeOne, l.mode_one, ControlRole::kOption, L"模式一");
  one.group = kModeGroup;
  one.checked = state.mode == ModeOption::kModeOne;
  Control& two = add(Form1Part::kModeTwo, l.mode_two, ControlRole::kOption, L"模式二");
  two.group = kModeGroup;
  two.checked = state.mode == ModeOption::kModeTwo;
  constexpr Form1Part kLineParts[4] = {Form1Part::kLineUnicom, Form1Part::kLineTelecom,
                                       Form1Part::kLineOther, Form1Part::kLineGlobal};
  for (int row = 0; row < 4; ++row) {
    Control& line = add(kLineParts[row], l.line_options[row], ControlRole::kOption, kLineCaptions[row]);
    line.group = kLineGroup;
    line.checked = state.line == Form1Layout::LineOfRow(row);
  }
  for (int i = 0; i < 4; ++i) {
    const auto part = static_cast<Form1Part>(static_cast<int>(Form1Part::kCombo1) + i);
    Control& combo = add(part, l.combos[i], ControlRole::kComboBox, kLineCaptions[i]);
    combo.window = windows.combos[static_cast<std::size_t>(i)];
    combo.value = Widen(state.combos[static_cast<std::size_t>(i)].Text());
    combo.enabled = state.combos[static_cast<std::size_t>(i)].enabled;
  }
  constexpr Form1Part kLinkParts[4] = {Form1Part::kLinkRegister, Form1Part::kLinkAccount,
                                       Form1Part::kLinkService, Form1Part::kLinkSelfTest};
  for (int i = 0; i < 4; ++i) add(kLinkParts[i], l.links[i], ControlRole::kLink, kLinkCaptions[i]);
  const bool cancel = state.login_picture == LoginPicture::kCancel ||
                      state.login_picture == LoginPicture::kCancelHover;
  add(Form1Part::kLoginButton, l.login_button, ControlRole::kButton, cancel ? L"取 消" : L"登 录");
  add(Form1Part::kExitButton, l.exit_button, ControlRole::kButton, L"退 出");
  add(Form1Part::kHelpButton, l.help_button, ControlRole::kButton, L"帮 助");
  return rows;
}

RECT EditPlaceIn(const RECT& box, int line_height) {
  const int top = box.top + (box.bottom - box.top - line_height) / 2;
  return {box.left + 4, top, box.right - 3, top + line_height};
}

}  // namespace landu::ui
