// Where everything of the status window sits, in pixels from the top-left
// corner, in the compact view (288 x 225) and the detailed one (288 x 383).
#pragma once

#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "status/form2.h"
#include "ui/controls.h"

namespace landu::ui {

// The parts of the status window that the mouse can meet.
enum class Form2Part {
  kBackground,
  kViewToggle,  // Label19
  kDisconnect,  // Image2 断 开
  kMinimize,    // Image5 最小化
  kHomepage,    // Label20 "网桥官方网站"
  kRegister,    // Label21 "注册和续费"
  kManage,      // Label22 "个人帐号管理"
};

// A label with its fixed text, and where it sits.
struct Form2Caption {
  const wchar_t* text;
  RECT box;
};

// A caption and its value: the value is right-aligned in its box, so that
// every value ends at x = 265.
struct Form2Row {
  Form2Caption caption;
  RECT value_box;
};

// The rows in the order the window draws them.
enum Form2RowIndex {
  kAccountRow,        // Label9 "帐号:" / Label10
  kAccountTypeRow,    // Label11 "帐号类型:" / Label16
  kLinkStateRow,      // Label4 "网桥状态:" / Label6
  kOnlineTimeRow,     // Label7 "在线时间:" / Label5
  kBytesSentRow,      // Label1 "发送字节:" / Label2: shown in the detailed view only
  kBytesReceivedRow,  // Label3 "接收字节:" / Label8: in the detailed area
  kForm2RowCount,
};

// A label's height: one line of the 12-pixel face.
inline constexpr int kForm2LabelHeight = 16;
// The right edge every value lines up at.
inline constexpr int kForm2ValueRight = 265;

struct Form2Layout {
  bool compact = true;
  SIZE client{};
  int band_height = 0;     // the teal title band, behind Label19
  RECT view_toggle{};      // Label19
  std::array<Form2Row, kForm2RowCount> rows{};
  std::array<Form2Caption, 2> rate_captions{};  // Label17, Label18
  RECT send_track{};       // Image16 at full scale (176 x 7)
  RECT receive_track{};    // Image17 at full scale
  std::array<Form2Caption, 3> links{};  // Label20, Label21, Label22
  RECT disconnect{};       // Image2
  RECT minimize{};         // Image5

  static Form2Layout For(bool compact);

  // The part under a client point; kBackground for anything that does not
  // react to the mouse. Parts below the client area (compact view) never hit.
  // It reads the same control table the window's keyboard and screen
  // readers use.
  Form2Part HitTest(POINT p) const;

  // The drawn part of a rate bar `width` pixels wide (rounded, 0..176).
  static RECT Bar(const RECT& track, double width);
};

// How many of the rows a view paints: the compact view stops before the
// bytes (Label1 and Label2 are hidden, Label3 and Label8 lie below its edge).
inline int Form2RowsShown(bool compact) { return compact ? kBytesSentRow : kForm2RowCount; }
// The value the presenter gives row `row`.
const std::string& Form2RowValue(const Form2State& state, int row);

// The status window's controls, described once for its view and state: the
// toggle, each row (its caption is its name, the presenter's text its
// value), the rate bars, the links and the buttons, in the order the
// keyboard visits them. Each row's id is its Form2Part (kBackground for
// what only reads). The places are the layout's, in twips.
std::vector<Control> Form2Controls(const Form2Layout& layout, const Form2State& state);

}  // namespace landu::ui
