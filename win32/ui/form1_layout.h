// Where everything of the login window sits, in both views: its controls
// (Form1Controls) and what is drawn around them (Form1Layout). The
// designer's places are in twips; the layout hands out pixels.
#pragma once

#include <windows.h>

#include <array>
#include <optional>
#include <vector>

#include "login/form1.h"
#include "ui/controls.h"
#include "ui/gdi.h"

namespace landu::ui {

// The parts of the login window that the mouse can meet.
enum class Form1Part {
  kBackground,
  kLogo,         // Image17
  kViewToggle,   // Label6
  kCheck1,       // 记住密码
  kCheck2,       // 自动重连
  kModeOne,      // Option2 "模式一"
  kModeTwo,      // Option1 "模式二"
  kLineUnicom,   // Option3
  kLineTelecom,  // Option4
  kLineOther,    // Option6
  kLineGlobal,   // Option5
  kCombo1,
  kCombo2,
  kCombo3,
  kCombo4,
  kLinkRegister,  // Label1 "注册与续费"
  kLinkAccount,   // Label7 "帐户管理"
  kLinkService,   // Label8 "客服"
  kLinkSelfTest,  // Label4 "线路自检"
  kLoginButton,   // Image1
  kExitButton,    // Image6
  kHelpButton,    // Image14
  // Parts the mouse does not click but the keyboard and a screen reader meet.
  kUserBox,       // txtUname
  kPasswordBox,   // txtUpwd
  kStatusLine,    // lblState
};

// The painted captions, which are also the controls' accessible names.
// Frame1's rows from the top; the links from left to right.
inline constexpr const wchar_t* kLineCaptions[4] = {L"我是联通", L"我是电信", L"其他线路", L"全局代理"};
inline constexpr const wchar_t* kLinkCaptions[4] = {L"注册与续费", L"帐户管理", L"客服", L"线路自检"};

// What the login window draws around its controls, in both views: the
// band, the panels and the fixed captions. The controls' own places come
// from the window's control table (Form1Controls), read through Place.
struct Form1Layout {
  bool compact = false;
  SIZE client{};
  int header_height = 0;
  RECT user_label{};      // Label2 "用户"
  RECT password_label{};  // Label3 "密码"
  RECT check2_label{};    // Label9, beside Check2 (自动重连)
  RECT check1_label{};    // Label5, beside Check1 (记住密码)
  RECT account_panel{};   // the light panel behind the account rows and options
  RECT lines_panel{};     // the light panel behind the line types and drop-downs
  // The view's controls with no state: where each one sits.
  ControlTable controls;

  // The detailed view (the design) or the compact one.
  static Form1Layout For(bool compact);

  // Where a control sits, in design pixels (its twips from the table).
  RECT Place(Form1Part part) const { return controls.PlaceOf(static_cast<int>(part)); }
  // The drop-down of Frame1's row `row` (0..3), and the option beside it.
  static Form1Part ComboOfRow(int row);
  static Form1Part LineOptionOfRow(int row);
  // The link `i` from the left (0..3).
  static Form1Part LinkAt(int i);

  // The part under a client point; kBackground for anything that does not
  // react to the mouse. Parts below the client area (compact view) never hit.
  Form1Part HitTest(POINT p) const;

  // The line-type option drawn in row `row` of Frame1.
  static LineOption LineOfRow(int row);

  // Where the status line's text may draw: its box, and below it down to
  // the account panel's edge when a long text needs more lines than fit.
  RECT StatusBounds() const;
  // A status text of two lines or more sits this many pixels higher, in the
  // free band under the password box, so that its last line keeps clear of
  // what lies below (the account panel's edge in the compact view).
  static constexpr int kStatusBlockRise = 4;
};

// The child windows that stand in the control table's rows.
struct Form1ChildWindows {
  HWND user_box = nullptr;
  HWND password_box = nullptr;
  std::array<HWND, 4> combos{};
};

// The login window's controls, described once: each row's place (the
// designer's twips), role, name and state, in the order the keyboard visits
// them (the window's visual order: the header, the account column, the
// second column, the status line, the options, the drop-downs, the links,
// the buttons). Each row's id is its Form1Part. The names are the painted
// captions; a drop-down is named by the line type drawn beside it. A new
// control is a new Form1Part and a row here; the window paints it at
// Form1Layout::Place and reacts to it in OnPartClicked.
std::vector<Control> Form1Controls(bool compact, const Form1State& state,
                                   const Form1ChildWindows& windows);

// The edit control's place inside its drawn frame.
RECT EditPlaceIn(const RECT& box, int line_height);

}  // namespace landu::ui
