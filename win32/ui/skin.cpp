/*
 * Paints the client's skin with GDI into a caller's DC, each piece bounded by a pixel rectangle.
 * Fills, frames and lines go straight onto that DC. Curved shapes go through a SmoothCanvas: its
 * dc() works at k times the pixel scale, so rectangles and points pass through Map, and radii, pen
 * widths and offsets are multiplied by k. Text is then drawn on the original DC, after the
 * canvas's scope has closed. Buttons take their colours from fixed palettes chosen by style and
 * hover state.
 */
#include "ui/skin.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace landu::ui::skin {

namespace {

// Blends two colours channel by channel with integer division, which truncates; percent_b should
// stay within 0..100. For example, 30% of kHeaderTop into kHeaderBottom gives RGB(36, 102, 185).
COLORREF Mix(COLORREF a, COLORREF b, int percent_b) {
  auto channel = [&](int ca, int cb) { return (ca * (100 - percent_b) + cb * percent_b) / 100; };
  return RGB(channel(GetRValue(a), GetRValue(b)), channel(GetGValue(a), GetGValue(b)),
             channel(GetBValue(a), GetBValue(b)));
}

// TRIVERTEX channels are 16-bit, so each 8-bit channel goes into the high byte: 255 becomes
// 0xFF00.
TRIVERTEX Vertex(int x, int y, COLORREF colour) {
  TRIVERTEX v{};
  v.x = x;
  v.y = y;
  v.Red = static_cast<COLOR16>(GetRValue(colour) << 8);
  v.Green = static_cast<COLOR16>(GetGValue(colour) << 8);
  v.Blue = static_cast<COLOR16>(GetBValue(colour) << 8);
  return v;
}

struct ButtonPalette {
  COLORREF top, bottom, border, highlight, text;
};

// kSecondary, and any style not matched by a case, falls through to the light secondary palette
// after the switch.
ButtonPalette PaletteOf(ButtonStyle style, bool hover) {
  switch (style) {
    case ButtonStyle::kPrimary:
      return hover ? ButtonPalette{RGB(110, 182, 250), RGB(42, 122, 216), RGB(24, 84, 166),
                                   RGB(170, 214, 255), RGB(255, 255, 255)}
                   : ButtonPalette{RGB(80, 156, 236), RGB(28, 98, 190), RGB(20, 72, 146),
                                   RGB(140, 192, 246), RGB(255, 255, 255)};
    case ButtonStyle::kWarning:
      return hover ? ButtonPalette{RGB(255, 184, 100), RGB(232, 120, 30), RGB(176, 86, 14),
                                   RGB(255, 218, 170), RGB(255, 255, 255)}
                   : ButtonPalette{RGB(250, 164, 76), RGB(214, 102, 18), RGB(160, 76, 10),
                                   RGB(255, 204, 150), RGB(255, 255, 255)};
    case ButtonStyle::kSecondary:
      break;
  }
  return hover ? ButtonPalette{RGB(255, 255, 255), RGB(222, 237, 252), RGB(61, 139, 224),
                               RGB(255, 255, 255), RGB(20, 70, 140)}
               : ButtonPalette{RGB(255, 255, 255), RGB(222, 229, 238), RGB(136, 158, 186),
                               RGB(255, 255, 255), RGB(40, 56, 76)};
}

// A filled, framed rounded rectangle on a smooth canvas (canvas coordinates).
void SmoothRoundRect(const SmoothCanvas& canvas, const RECT& r, int radius, COLORREF top,
                     COLORREF bottom, COLORREF border) {
  // The region's right and bottom are one past the mapped rectangle, and its corner ellipse is 2 *
  // radius * k across in canvas units.
  const int k = canvas.k();
  const RECT big = canvas.Map(r);
  Region shape(CreateRoundRectRgn(big.left, big.top, big.right + 1, big.bottom + 1, radius * 2 * k,
                                  radius * 2 * k));
  {
    // The clip lasts only for this block, so the gradient stays inside the rounded shape and the
    // clip is gone before the frame is drawn.
    const ClipGuard clip(canvas.dc(), shape.get());
    FillGradient(canvas.dc(), big, top, bottom);
  }
  const Brush frame = SolidBrush(border);
  // The frame is k canvas units wide, which is one pixel at the canvas's scale.
  FrameRgn(canvas.dc(), shape.get(), frame.get(), k, k);
}

}  // namespace

void FillGradient(HDC dc, const RECT& r, COLORREF top, COLORREF bottom) {
  // A vertical gradient needs only two corners: the top-left takes `top` and the bottom-right
  // takes `bottom`.
  TRIVERTEX vertices[2] = {Vertex(r.left, r.top, top), Vertex(r.right, r.bottom, bottom)};
  GRADIENT_RECT mesh{0, 1};
  // gdi32's own routine: msimg32's GradientFill only passes the call on to
  // it, and msimg32 is not a KnownDLL, so importing it would let a copy
  // beside the program run as administrator.
  GdiGradientFill(dc, vertices, 2, &mesh, 1, GRADIENT_FILL_RECT_V);
}

void FillRect(HDC dc, const RECT& r, COLORREF colour) {
  const Brush brush = SolidBrush(colour);
  ::FillRect(dc, &r, brush.get());
}

void FrameRect(HDC dc, const RECT& r, COLORREF colour) {
  const Brush brush = SolidBrush(colour);
  ::FrameRect(dc, &r, brush.get());
}

void HorizontalLine(HDC dc, int left, int right, int y, COLORREF colour) {
  // A line is a one-pixel-high filled rectangle; `right` is exclusive, as in RECT.
  FillRect(dc, RECT{left, y, right, y + 1}, colour);
}

void VerticalLine(HDC dc, int x, int top, int bottom, COLORREF colour) {
  FillRect(dc, RECT{x, top, x + 1, bottom}, colour);
}

void RoundedPanel(HDC dc, const RECT& r, int radius, COLORREF fill, COLORREF border) {
  const SmoothCanvas canvas(dc, r);
  // Passing `fill` for both gradient ends gives a flat face. The rectangle loses one pixel on the
  // right and bottom before it reaches SmoothRoundRect.
  SmoothRoundRect(canvas, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, radius, fill, fill,
                  border);
}

namespace {

// Hills in the haze along the bottom of the header: the "岚" of the name.
void HeaderHills(HDC dc, const RECT& header) {
  const SmoothCanvas canvas(dc, header);
  const int w = header.right - header.left;
  const int base = header.bottom;
  // Ridge x values are percentages of the header width, and y values are pixels above the bottom
  // edge. With w = 288, x = 44 lands 126 pixels in. The polygon starts and ends at the bottom
  // corners, so it closes along the base.
  auto hills = [&](std::initializer_list<POINT> ridge, COLORREF colour) {
    std::vector<POINT> points;
    points.push_back(canvas.Map(POINT{header.left, base}));
    for (POINT p : ridge) points.push_back(canvas.Map(POINT{header.left + p.x * w / 100, base - p.y}));
    points.push_back(canvas.Map(POINT{header.right, base}));
    const Brush brush = SolidBrush(colour);
    const SelectGuard use_brush(canvas.dc(), brush.get());
    const SelectGuard no_pen(canvas.dc(), GetStockObject(NULL_PEN));
    Polygon(canvas.dc(), points.data(), static_cast<int>(points.size()));
  };
  // The paler far range is drawn first; the darker near range overlaps it from below.
  hills({{0, 14}, {12, 24}, {26, 12}, {44, 28}, {60, 14}, {78, 30}, {92, 16}, {100, 20}},
        Mix(kHeaderBottom, kHeaderTop, 30));
  hills({{0, 6}, {18, 14}, {34, 6}, {52, 16}, {70, 8}, {86, 15}, {100, 7}},
        Mix(kHeaderBottom, RGB(10, 50, 110), 25));
}

}  // namespace

void WindowBackground(HDC dc, const RECT& client, int header_height) {
  const RECT header{client.left, client.top, client.right, client.top + header_height};
  const RECT body{client.left, header.bottom, client.right, client.bottom};
  // The order matters: the hills must paint over the header gradient. The separator sits on the
  // first body row and overwrites the body gradient there. The frame comes last, so it covers
  // every edge.
  FillGradient(dc, header, kHeaderTop, kHeaderBottom);
  HeaderHills(dc, header);
  FillGradient(dc, body, kBodyTop, kBodyBottom);
  HorizontalLine(dc, client.left, client.right, header.bottom, RGB(150, 190, 235));
  FrameRect(dc, client, kFrame);
}

namespace {

// A wavy line from `left` to `right` at height `y` (canvas coordinates).
void Wave(HDC dc, int left, int right, int y, int period, int amplitude) {
  // PolyBezier takes 3n + 1 points: the start point, then two control points and an end point for
  // each period. Only whole periods that fit before `right` are drawn.
  std::vector<POINT> points{{left, y}};
  for (int x = left; x + period <= right; x += period) {
    points.push_back({x + period / 3, y - amplitude});
    points.push_back({x + 2 * period / 3, y + amplitude});
    points.push_back({x + period, y});
  }
  PolyBezier(dc, points.data(), static_cast<DWORD>(points.size()));
}

// The emblem: two hills over the water, on a white disc.
void Emblem(HDC dc, const RECT& disc) {
  // The canvas reaches one pixel beyond the disc on every side, leaving room for the ring's pen.
  const SmoothCanvas canvas(dc, RECT{disc.left - 1, disc.top - 1, disc.right + 1, disc.bottom + 1});
  HDC c = canvas.dc();
  const int k = canvas.k();
  const RECT big = canvas.Map(disc);
  {
    const Brush white = SolidBrush(RGB(255, 255, 255));
    const Pen ring = SolidPen(RGB(170, 210, 250), k);
    const SelectGuard b(c, white.get());
    const SelectGuard p(c, ring.get());
    Ellipse(c, big.left, big.top, big.right, big.bottom);
  }
  // Converts the emblem's own pixel grid, with its origin at the disc's top-left, into canvas
  // units.
  auto at = [&](int x, int y) { return POINT{big.left + x * k, big.top + y * k}; };
  auto hill = [&](POINT a, POINT peak, POINT b, COLORREF colour) {
    const POINT shape[] = {a, peak, b};
    const Brush brush = SolidBrush(colour);
    const SelectGuard use(c, brush.get());
    const SelectGuard no_pen(c, GetStockObject(NULL_PEN));
    Polygon(c, shape, 3);
  };
  hill(at(5, 25), at(15, 9), at(25, 25), RGB(126, 180, 236));
  // The second hill is drawn after the first and overlaps its right flank.
  hill(at(13, 25), at(24, 13), at(34, 25), kMark);
  const Pen water = SolidPen(RGB(64, 140, 222), 2 * k);
  const SelectGuard p(c, water.get());
  // In grid units, this wave runs from 6 in steps of 6 for four periods and ends at 30, short of
  // 32. The next wave runs from 10 for three periods and ends exactly at 28. Both take the water
  // pen selected just above.
  Wave(c, at(6, 29).x, at(32, 29).x, at(6, 29).y, 6 * k, 2 * k);
  Wave(c, at(10, 33).x, at(28, 33).x, at(10, 33).y, 6 * k, 2 * k);
}

}  // namespace

void Logo(HDC dc, FontSet& fonts, const RECT& area) {
  const int size = 38;
  // The 38-pixel disc sits 6 pixels in and 10 pixels down from the area's corner.
  const RECT disc{area.left + 6, area.top + 10, area.left + 6 + size, area.top + 10 + size};
  Emblem(dc, disc);
  // The name, with a soft shadow, and the subtitle.
  const RECT name{disc.right + 8, area.top + 6, area.right, area.top + 40};
  {
    const SelectGuard font(dc, fonts.Get({26, FW_BOLD}));
    // The shadow is the same text drawn one pixel down and to the right in a darker blue, before
    // the white text goes over it.
    RECT shadow = name;
    OffsetRect(&shadow, 1, 1);
    DrawTextLine(dc, L"岚渡", shadow, RGB(16, 60, 120));
    DrawTextLine(dc, L"岚渡", name, kHeaderText);
  }
  const SelectGuard font(dc, fonts.Get({12}));
  DrawTextLine(dc, L"网桥客户端", RECT{name.left + 2, name.bottom, area.right, name.bottom + 16},
               RGB(208, 228, 250));
}

void PictureButton(HDC dc, FontSet& fonts, const RECT& r, const ButtonLook& look) {
  const ButtonPalette palette = PaletteOf(look.style, look.hover);
  {
    const SmoothCanvas canvas(dc, r);
    const RECT body{r.left, r.top, r.right - 1, r.bottom - 1};
    SmoothRoundRect(canvas, body, 4, palette.top, palette.bottom, palette.border);
    // A thin glint along the top edge gives the face its relief.
    const int k = canvas.k();
    const RECT big = canvas.Map(body);
    const Brush glint = SolidBrush(palette.highlight);
    // One canvas pixel high, one pixel below the top edge, and inset 4 pixels from each side.
    const RECT line{big.left + 4 * k, big.top + k, big.right - 4 * k, big.top + 2 * k};
    ::FillRect(canvas.dc(), &line, glint.get());
  }
  // Only the secondary style uses a normal weight; the primary and warning styles are bold.
  const SelectGuard font(dc, fonts.Get({12, look.style == ButtonStyle::kSecondary ? FW_NORMAL : FW_BOLD}));
  DrawTextLine(dc, look.caption, r, palette.text, Align::kCenter);
}

void PlainButton(HDC dc, FontSet& fonts, const RECT& r, std::wstring_view caption,
                 bool highlighted) {
  {
    const SmoothCanvas canvas(dc, r);
    const RECT body{r.left, r.top, r.right - 1, r.bottom - 1};
    // Both states share the 4-pixel radius and differ only in their three colours.
    if (highlighted) {
      SmoothRoundRect(canvas, body, 4, RGB(232, 244, 254), RGB(204, 229, 251), RGB(84, 156, 228));
    } else {
      SmoothRoundRect(canvas, body, 4, RGB(246, 246, 246), RGB(220, 220, 220), RGB(150, 150, 150));
    }
  }
  const SelectGuard font(dc, fonts.Normal());
  DrawTextLine(dc, caption, r, RGB(0, 0, 0), Align::kCenter);
}

void CheckBox(HDC dc, const RECT& r, bool checked, bool enabled) {
  const int size = 13;
  // Centring uses integer division. For a 20-pixel-wide cell, left is r.left + 3.
  const int left = r.left + (r.right - r.left - size) / 2;
  const int top = r.top + (r.bottom - r.top - size) / 2;
  const RECT box{left, top, left + size, top + size};
  // When disabled, both gradient ends are kDisabledFill, so the box is flat.
  FillGradient(dc, box, enabled ? RGB(236, 242, 249) : kDisabledFill,
               enabled ? kBoxFill : kDisabledFill);
  FrameRect(dc, box, enabled ? kBoxBorder : kDisabledBorder);
  // An unchecked box needs no canvas, so the function returns before creating one.
  if (!checked) return;
  const SmoothCanvas canvas(dc, box);
  const int k = canvas.k();
  const Pen pen = SolidPen(enabled ? kMark : kGreyText, 2 * k);
  const SelectGuard use(canvas.dc(), pen.get());
  // The tick's three points are pixel offsets inside the 13-pixel box, mapped to the canvas.
  const POINT tick[] = {canvas.Map(POINT{left + 3, top + 6}), canvas.Map(POINT{left + 5, top + 9}),
                        canvas.Map(POINT{left + 10, top + 3})};
  Polyline(canvas.dc(), tick, 3);
}

void OptionButton(HDC dc, FontSet& fonts, const RECT& r, std::wstring_view caption,
                  bool selected) {
  const int size = 13;
  const int top = r.top + (r.bottom - r.top - size) / 2;
  const RECT circle{r.left, top, r.left + size, top + size};
  {
    const SmoothCanvas canvas(dc, circle);
    const int k = canvas.k();
    const RECT big = canvas.Map(circle);
    const Brush fill = SolidBrush(kBoxFill);
    const Pen ring = SolidPen(selected ? kBoxBorderFocus : kBoxBorder, k);
    const SelectGuard b(canvas.dc(), fill.get());
    const SelectGuard p(canvas.dc(), ring.get());
    // The ring is inset by half a pen width on each side.
    Ellipse(canvas.dc(), big.left + k / 2, big.top + k / 2, big.right - k / 2, big.bottom - k / 2);
    if (selected) {
      const Brush dot = SolidBrush(kMark);
      const SelectGuard d(canvas.dc(), dot.get());
      const SelectGuard n(canvas.dc(), GetStockObject(NULL_PEN));
      // The dot is inset 4 pixels on each side, which leaves 5 of the circle's 13 pixels.
      Ellipse(canvas.dc(), big.left + 4 * k, big.top + 4 * k, big.right - 4 * k, big.bottom - 4 * k);
    }
  }
  // The caption starts 4 pixels after the circle, and its rectangle reaches 8 pixels past r.right.
  Label(dc, fonts, RECT{circle.right + 4, r.top, r.right + 8, r.bottom}, caption);
}

void TextBoxFrame(HDC dc, const RECT& r, bool focused) {
  FillRect(dc, r, kBoxFill);
  FrameRect(dc, r, focused ? kBoxBorderFocus : kBoxBorder);
  // When focused, the glow ring is drawn one pixel outside `r`, so the caller needs that pixel
  // free around the box.
  if (focused) {
    RECT glow = r;
    InflateRect(&glow, 1, 1);
    FrameRect(dc, glow, RGB(196, 222, 248));
  }
}

void Link(HDC dc, FontSet& fonts, const RECT& r, std::wstring_view caption, bool hover) {
  // Hover changes both the colour and the underline, which comes from the font FontSet returns.
  Label(dc, fonts, r, caption, hover ? kLinkHover : kLink, Align::kLeft, hover);
}

void Label(HDC dc, FontSet& fonts, const RECT& r, std::wstring_view caption, COLORREF colour,
           Align align, bool underline) {
  const SelectGuard font(dc, fonts.Get({12, FW_NORMAL, underline}));
  DrawTextLine(dc, caption, r, colour, align);
}

void DropDownFace(HDC dc, FontSet& fonts, const RECT& r, std::wstring_view text, bool enabled) {
  FillRect(dc, r, enabled ? kBoxFill : kDisabledFill);
  FrameRect(dc, r, enabled ? kBoxBorder : kDisabledBorder);

  const int button_width = 17;
  // The button is 17 pixels wide and sits inside the 1-pixel border on its right, top and bottom.
  const RECT button{r.right - 1 - button_width, r.top + 1, r.right - 1, r.bottom - 1};
  if (enabled) {
    FillGradient(dc, button, RGB(240, 246, 253), RGB(200, 220, 242));
    VerticalLine(dc, button.left, button.top, button.bottom, RGB(170, 196, 226));
  } else {
    FillRect(dc, button, RGB(230, 233, 237));
  }
  {
    const SmoothCanvas canvas(dc, button);
    const int k = canvas.k();
    // The centre is shifted right by half a pixel. The arrow points down and is 8 pixels wide by 5
    // pixels tall.
    const int cx = canvas.MapX((button.left + button.right) / 2) + k / 2;
    const int cy = canvas.MapY((button.top + button.bottom) / 2);
    const POINT arrow[] = {{cx - 4 * k, cy - 2 * k}, {cx + 4 * k, cy - 2 * k}, {cx, cy + 3 * k}};
    const Brush brush = SolidBrush(enabled ? RGB(40, 70, 110) : kGreyText);
    const SelectGuard b(canvas.dc(), brush.get());
    const SelectGuard n(canvas.dc(), GetStockObject(NULL_PEN));
    Polygon(canvas.dc(), arrow, 3);
  }
  // The text runs from 4 pixels inside the left border to 2 pixels before the button.
  const RECT field{r.left + 4, r.top, button.left - 2, r.bottom};
  const SelectGuard font(dc, fonts.Normal());
  DrawTextLine(dc, text, field, enabled ? kText : kGreyText, Align::kLeft, true);
}

}  // namespace landu::ui::skin
