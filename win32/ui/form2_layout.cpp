/*
 * Builds the status window's fixed layout for the compact or detailed view and describes its parts
 * as a table of controls. For places every rectangle at literal pixel positions, sizing each
 * caption from its character count. Form2Controls turns a layout and a state into rows whose ids
 * are Form2Part values, and marks the detailed area's rows invisible in the compact view. HitTest
 * reuses that same table, so mouse hits agree with what the keyboard and screen readers see. Bar
 * clamps a rate bar's width to its track.
 */
#include "ui/form2_layout.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "status/form2.h"
#include "status/status_texts.h"
#include "ui/gdi.h"
#include "ui/text.h"

namespace landu::ui {
namespace {

// The 12-pixel face draws a Chinese character 12 pixels wide in every face
// the client uses, so a label's width follows from its characters.
constexpr int kCharWidth = 12;

RECT LabelAt(int left, int top, const wchar_t* text) {
  // Every character counts as 12 pixels, plus 2: "帐号:" has 3 characters, so its label is 3 * 12 +
  // 2 = 38 pixels wide.
  const int width = static_cast<int>(std::wcslen(text)) * kCharWidth + 2;
  return {left, top, left + width, top + kForm2LabelHeight};
}

RECT ValueAt(int left, int top, int width) {
  return {left, top, left + width, top + kForm2LabelHeight};
}

Form2Caption CaptionAt(int left, int top, const wchar_t* text) {
  return {text, LabelAt(left, top, text)};
}

constexpr int kBarWidth = static_cast<int>(kRateBarWidth);  // 176
constexpr int kBarHeight = 7;
constexpr SIZE kButton{73, 21};

}  // namespace

Form2Layout Form2Layout::For(bool compact) {
  Form2Layout l;
  l.compact = compact;
  // Only the height differs between the views; the width is the same in both.
  l.client = {kStatusWindowWidth, compact ? kCompactHeight : kDetailedHeight};
  l.band_height = 70;
  l.view_toggle = LabelAt(208, 48, L"详细信息∨");
  l.rows = {{
      {CaptionAt(24, 80, L"帐号:"), ValueAt(80, 80, 185)},
      {CaptionAt(24, 104, L"帐号类型:"), ValueAt(80, 104, 185)},
      {CaptionAt(24, 128, L"网桥状态:"), ValueAt(72, 128, 193)},
      {CaptionAt(24, 152, L"在线时间:"), ValueAt(96, 152, 169)},
      {CaptionAt(24, 205, L"发送字节:"), ValueAt(88, 205, 177)},
      {CaptionAt(24, 230, L"接收字节:"), ValueAt(80, 230, 185)},
  }};
  l.rate_captions = {{CaptionAt(24, 257, L"发送速率:"), CaptionAt(24, 283, L"接收速率:")}};
  l.send_track = {86, 259, 86 + kBarWidth, 259 + kBarHeight};
  l.receive_track = {86, 285, 86 + kBarWidth, 285 + kBarHeight};
  l.links = {{CaptionAt(24, 312, L"网桥官方网站"), CaptionAt(113, 312, L"注册和续费"),
              CaptionAt(190, 312, L"个人帐号管理")}};
  // The detailed view moves both buttons down by kDetailedButtonShift, below its extra rows.
  const int buttons_top = compact ? kButtonsTop : kButtonsTop + kDetailedButtonShift;
  l.disconnect = {52, buttons_top, 52 + kButton.cx, buttons_top + kButton.cy};
  l.minimize = {160, buttons_top, 160 + kButton.cx, buttons_top + kButton.cy};
  return l;
}

Form2Part Form2Layout::HitTest(POINT p) const {
  // A point outside the client area, such as one below the compact window's edge, is background
  // without consulting the table.
  if (p.x < 0 || p.y < 0 || p.x >= client.cx || p.y >= client.cy) return Form2Part::kBackground;
  ControlTable table;
  // A default state is enough here, because only the places and ids decide a hit, not the texts.
  table.Assign(Form2Controls(*this, Form2State{}));
  const int index = table.HitTest(p);
  return index < 0 ? Form2Part::kBackground
                   : static_cast<Form2Part>(table[static_cast<std::size_t>(index)].id);
}

// The row must lie in 0..kForm2RowCount-1; it indexes the array directly, in Form2RowIndex order.
const std::string& Form2RowValue(const Form2State& state, int row) {
  const std::string* values[kForm2RowCount] = {&state.account,     &state.account_type,
                                               &state.link_state,  &state.online_time,
                                               &state.bytes_sent,  &state.bytes_received};
  return *values[row];
}

std::vector<Control> Form2Controls(const Form2Layout& layout, const Form2State& state) {
  std::vector<Control> rows;
  auto add = [&](Form2Part part, const RECT& place, ControlRole role, std::wstring name,
                 std::wstring value = {}) {
    Control c;
    c.id = static_cast<int>(part);
    c.twips = ToTwips(place);
    c.role = role;
    c.name = std::move(name);
    c.value = std::move(value);
    rows.push_back(std::move(c));
  };
  // The compact view paints the first rows only; the rest (bytes, rates,
  // links) lies in the detailed area, which it does not paint even where
  // the window would reach it.
  auto detailed_only = [&](std::size_t from) {
    // This touches only rows already added, from `from` to the current end.
    for (std::size_t i = from; i < rows.size(); ++i) rows[i].visible = !layout.compact;
  };
  add(Form2Part::kViewToggle, layout.view_toggle, ControlRole::kButton, Widen(state.toggle_caption));
  for (int i = 0; i < kForm2RowCount; ++i) {
    const Form2Row& row = layout.rows[static_cast<std::size_t>(i)];
    RECT place = row.caption.box;
    // A row's place covers both its caption and its value box, so it spans the whole line.
    UnionRect(&place, &row.caption.box, &row.value_box);
    // Rows get the id kBackground, so they only read and never take a click.
    add(Form2Part::kBackground, place, ControlRole::kStaticText, row.caption.text,
        Widen(Form2RowValue(state, i)));
    // In the compact view, Form2RowsShown gives kBytesSentRow (4), so the two byte rows, 4 and 5,
    // are each hidden right after being added.
    if (i >= Form2RowsShown(layout.compact)) detailed_only(rows.size() - 1);
  }
  // Everything added from here up to the links belongs to the detailed area.
  const std::size_t detailed_area = rows.size();
  add(Form2Part::kBackground, layout.send_track, ControlRole::kStaticText, layout.rate_captions[0].text,
      Widen(state.send_tip));
  add(Form2Part::kBackground, layout.receive_track, ControlRole::kStaticText, layout.rate_captions[1].text,
      Widen(state.receive_tip));
  constexpr Form2Part kLinkParts[3] = {Form2Part::kHomepage, Form2Part::kRegister, Form2Part::kManage};
  for (int i = 0; i < 3; ++i) {
    add(kLinkParts[i], layout.links[static_cast<std::size_t>(i)].box, ControlRole::kLink,
        layout.links[static_cast<std::size_t>(i)].text);
  }
  // The two rates and three links are hidden in the compact view; the buttons added after this
  // stay visible in both views.
  detailed_only(detailed_area);
  add(Form2Part::kDisconnect, layout.disconnect, ControlRole::kButton, L"断 开");
  add(Form2Part::kMinimize, layout.minimize, ControlRole::kButton, L"最小化");
  return rows;
}

RECT Form2Layout::Bar(const RECT& track, double width) {
  // The width is clamped to the track's width (176): 200.4 becomes 176, a negative width gives an
  // empty bar, and 12.6 rounds to 13 pixels.
  const double clamped = std::clamp(width, 0.0, static_cast<double>(track.right - track.left));
  RECT bar = track;
  bar.right = track.left + static_cast<int>(std::lround(clamped));
  return bar;
}

}  // namespace landu::ui
