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
// Frame2's options from its left edge, and their width.
constexpr int kModeOneLeft = 60;
constexpr int kModeTwoLeft = 1305;
constexpr int kModeWidth = 1050;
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

TwipsRect Up(TwipsRect r, int twips) { return Down(r, -twips); }

int ClientHeight(bool compact) {
  return TwipsToPixels(compact ? kDetailedHeight - kCompactShorter : kDetailedHeight);
}

}  // namespace

Form1Layout Form1Layout::For(bool compact) {
  Form1Layout l;
  l.compact = compact;
  l.client = {TwipsToPixels(kClientWidth), ClientHeight(compact)};
  l.header_height = kHeaderHeight;
  l.user_label = ToPixels(kLabel2);
  l.password_label = ToPixels(kLabel3);
  l.check2_label = ToPixels(kLabel9);
  l.check1_label = ToPixels(kLabel5);
  l.controls.Assign(Form1Controls(compact, Form1State{}, {}));

  const int right = l.client.cx - kPanelMargin;
  const int account_bottom =
      compact ? l.Place(Form1Part::kStatusLine).bottom + 3 : l.Place(Form1Part::kModeOne).bottom + 4;
  l.account_panel = {kPanelMargin, kHeaderHeight + 6, right, account_bottom};
  l.lines_panel = {kPanelMargin, l.Place(Form1Part::kCombo1).top - 7, right,
                   l.Place(Form1Part::kLinkRegister).top - 4};
  return l;
}

Form1Part Form1Layout::ComboOfRow(int row) {
  return static_cast<Form1Part>(static_cast<int>(Form1Part::kCombo1) + row);
}

Form1Part Form1Layout::LineOptionOfRow(int row) {
  constexpr Form1Part kParts[4] = {Form1Part::kLineUnicom, Form1Part::kLineTelecom, Form1Part::kLineOther,
                                   Form1Part::kLineGlobal};
  return kParts[row];
}

Form1Part Form1Layout::LinkAt(int i) {
  constexpr Form1Part kParts[4] = {Form1Part::kLinkRegister, Form1Part::kLinkAccount,
                                   Form1Part::kLinkService, Form1Part::kLinkSelfTest};
  return kParts[i];
}

// The status line's text may run below its box when even the smallest size
// needs more lines than fit: down to the account panel's edge; a text of
// several lines sits a little higher (kStatusBlockRise).
RECT Form1Layout::StatusBounds() const {
  const RECT status = Place(Form1Part::kStatusLine);
  return {status.left, status.top - kStatusBlockRise, status.right,
          std::max(status.bottom, account_panel.bottom)};
}

// The same rows the window's keyboard and accessibility use, without child
// windows: the drop-downs' places then take clicks like any painted part.
Form1Part Form1Layout::HitTest(POINT p) const {
  if (p.x < 0 || p.y < 0 || p.x >= client.cx || p.y >= client.cy) return Form1Part::kBackground;
  const int index = controls.HitTest(p);
  return index < 0 ? Form1Part::kBackground
                   : static_cast<Form1Part>(controls[static_cast<std::size_t>(index)].id);
}

LineOption Form1Layout::LineOfRow(int row) {
  constexpr LineOption kRows[4] = {LineOption::kUnicom, LineOption::kTelecom, LineOption::kOther,
                                   LineOption::kGlobal};
  return row >= 0 && row < 4 ? kRows[row] : LineOption::kNone;
}

std::vector<Control> Form1Controls(bool compact, const Form1State& state,
                                   const Form1ChildWindows& windows) {
  const int client_height = ClientHeight(compact);
  std::vector<Control> rows;
  auto add = [&](Form1Part part, const TwipsRect& place, ControlRole role, std::wstring name) -> Control& {
    Control c;
    c.id = static_cast<int>(part);
    c.twips = place;
    c.role = role;
    c.name = std::move(name);
    // Below the client area in the compact view, wholly or in part (the first
    // line type's top edge would peek out, unpainted): neither seen nor reached.
    c.visible = c.place().bottom <= client_height;
    rows.push_back(std::move(c));
    return rows.back();
  };
  add(Form1Part::kLogo, kImage17, ControlRole::kLink, L"岚渡");
  add(Form1Part::kViewToggle, kLabel6, ControlRole::kButton, Widen(state.toggle_caption));
  Control& user = add(Form1Part::kUserBox, kTxtUname, ControlRole::kEdit, L"用户");
  user.window = windows.user_box;
  user.value = Widen(state.user_text);
  add(Form1Part::kPasswordBox, kTxtUpwd, ControlRole::kEdit, L"密码").window = windows.password_box;
  add(Form1Part::kCheck2, kCheck2, ControlRole::kCheckBox, L"自动重连").checked = state.check2_redial;
  add(Form1Part::kCheck1, kCheck1, ControlRole::kCheckBox, L"记住密码").checked = state.check1_remember;
  add(Form1Part::kStatusLine, kLblState, ControlRole::kStaticText, Widen(state.status_text));

  // Frame2's two options, centred as a pair under the status line (the
  // compact view has it lower).
  constexpr int kModeGroup = 1;
  constexpr int kLineGroup = 2;
  const TwipsRect frame2 = Down(kFrame2, compact ? kModeSinks : 0);
  Control& one = add(Form1Part::kModeOne, {frame2.left + kModeOneLeft, frame2.top, kModeWidth, frame2.height},
                     ControlRole::kOption, L"模式一");
  one.group = kModeGroup;
  one.checked = state.mode == ModeOption::kModeOne;
  Control& two = add(Form1Part::kModeTwo, {frame2.left + kModeTwoLeft, frame2.top, kModeWidth, frame2.height},
                     ControlRole::kOption, L"模式二");
  two.group = kModeGroup;
  two.checked = state.mode == ModeOption::kModeTwo;

  // Frame1's options, each level with its drop-down.
  for (int row = 0; row < 4; ++row) {
    Control& line = add(Form1Layout::LineOptionOfRow(row),
                        {kFrame1.left, kComboTops[row], kFrame1.width, kComboHeight}, ControlRole::kOption,
                        kLineCaptions[row]);
    line.group = kLineGroup;
    line.checked = state.line == Form1Layout::LineOfRow(row);
  }
  for (int i = 0; i < 4; ++i) {
    const auto& combo_state = state.combos[static_cast<std::size_t>(i)];
    Control& combo = add(Form1Layout::ComboOfRow(i), {kComboLeft, kComboTops[i], kComboWidth, kComboHeight},
                         ControlRole::kComboBox, kLineCaptions[i]);
    combo.window = windows.combos[static_cast<std::size_t>(i)];
    combo.value = Widen(combo_state.Text());
    combo.enabled = combo_state.enabled;
  }
  for (int i = 0; i < 4; ++i) {
    add(Form1Layout::LinkAt(i), {kLinks[i].first, kLinkTop, kLinks[i].second, kLinkHeight}, ControlRole::kLink,
        kLinkCaptions[i]);
  }

  // The buttons; the compact view has them higher.
  const int rise = compact ? kButtonsRise : 0;
  auto button = [&](int i) { return Up({kButtonLefts[i], kButtonTop, kButtonWidth, kButtonHeight}, rise); };
  const bool cancel = state.login_picture == LoginPicture::kCancel ||
                      state.login_picture == LoginPicture::kCancelHover;
  add(Form1Part::kLoginButton, button(0), ControlRole::kButton, cancel ? L"取 消" : L"登 录");
  add(Form1Part::kExitButton, button(1), ControlRole::kButton, L"退 出");
  add(Form1Part::kHelpButton, button(2), ControlRole::kButton, L"帮 助");
  return rows;
}

RECT EditPlaceIn(const RECT& box, int line_height) {
  const int top = box.top + (box.bottom - box.top - line_height) / 2;
  return {box.left + 4, top, box.right - 3, top + line_height};
}

}  // namespace landu::ui
