#include "ui/form2_layout.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "status/form2.h"
#include "status/status_texts.h"

namespace landu::ui {
namespace {

// The 12-pixel face draws a Chinese character 12 pixels wide in every face
// the client uses, so a label's width follows from its characters.
constexpr int kCharWidth = 12;

RECT LabelAt(int left, int top, const wchar_t* text) {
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

bool Inside(const RECT& r, POINT p, SIZE client) {
  return PtInRect(&r, p) && p.x >= 0 && p.y >= 0 && p.x < client.cx && p.y < client.cy;
}

}  // namespace

Form2Layout Form2Layout::For(bool compact) {
  Form2Layout l;
  l.compact = compact;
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
  const int buttons_top = compact ? kButtonsTop : kButtonsTop + kDetailedButtonShift;
  l.disconnect = {52, buttons_top, 52 + kButton.cx, buttons_top + kButton.cy};
  l.minimize = {160, buttons_top, 160 + kButton.cx, buttons_top + kButton.cy};
  return l;
}

Form2Part Form2Layout::HitTest(POINT p) const {
  const std::pair<const RECT*, Form2Part> parts[] = {
      {&view_toggle, Form2Part::kViewToggle}, {&disconnect, Form2Part::kDisconnect},
      {&minimize, Form2Part::kMinimize},      {&links[0].box, Form2Part::kHomepage},
      {&links[1].box, Form2Part::kRegister},  {&links[2].box, Form2Part::kManage},
  };
  for (const auto& [rect, part] : parts) {
    if (Inside(*rect, p, client)) return part;
  }
  return Form2Part::kBackground;
}

RECT Form2Layout::Bar(const RECT& track, double width) {
  const double clamped = std::clamp(width, 0.0, static_cast<double>(track.right - track.left));
  RECT bar = track;
  bar.right = track.left + static_cast<int>(std::lround(clamped));
  return bar;
}

}  // namespace landu::ui
