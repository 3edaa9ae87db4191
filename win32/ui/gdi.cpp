/*
 * Implements the GDI toolkit: conversions between twips, 96-dpi design pixels and device pixels,
 * DIB-backed surfaces, two double-buffered painters, cached fonts, wrapped text and a
 * supersampling canvas. Callers draw in design pixels because ScaleDc puts a scaling world
 * transform on each memory DC, while copies between surfaces and onto the screen run under
 * DeviceUnits in raw pixels. LayeredPainter's Begin, Compose and End run in that order within one
 * WM_PAINT, sharing paint_, region_, box_ and the canvas, while the background surface persists
 * between paints. Text is fitted by FitText, which tries font sizes from a FontSet and lays out
 * with LayOutText; DrawTextBlock then draws it line by line.
 */
#include "ui/gdi.h"

#include <algorithm>

namespace landu::ui {

// Origin and size are rounded separately, then the size is added; 22 twips gives (22 + 7) / 15 =
// 1, and 1095 gives 73.
RECT ToPixels(const TwipsRect& r) {
  const int left = TwipsToPixels(r.left);
  const int top = TwipsToPixels(r.top);
  return {left, top, left + TwipsToPixels(r.width), top + TwipsToPixels(r.height)};
}

// An exact multiple of 15, so ToPixels returns the same pixels: (n * 15 + 7) / 15 = n.
TwipsRect ToTwips(const RECT& r) {
  return {r.left * kTwipsPerPixel, r.top * kTwipsPerPixel, (r.right - r.left) * kTwipsPerPixel,
          (r.bottom - r.top) * kTwipsPerPixel};
}

// MulDiv rounds to the nearest: 73 design pixels at 120 dpi are 91.25, giving 91.
int ScaleToDpi(int pixels, int dpi) { return MulDiv(pixels, dpi, kDesignDpi); }
int ScaleFromDpi(int pixels, int dpi) { return MulDiv(pixels, kDesignDpi, dpi); }

RECT ScaleToDpi(const RECT& r, int dpi) {
  return {ScaleToDpi(r.left, dpi), ScaleToDpi(r.top, dpi), ScaleToDpi(r.right, dpi),
          ScaleToDpi(r.bottom, dpi)};
}

RECT ScaleToDpiCovering(const RECT& r, int dpi) {
  // Floor division, taken in 64 bits so v * dpi cannot overflow; for negative values -((-s + 95) /
  // 96) rounds towards minus infinity.
  const auto down = [dpi](LONG v) {
    const long long scaled = static_cast<long long>(v) * dpi;
    return static_cast<LONG>(scaled >= 0 ? scaled / kDesignDpi : -((-scaled + kDesignDpi - 1) / kDesignDpi));
  };
  // Ceiling as -floor(-v), so right and bottom move outwards. At 120 dpi the rectangle {80, 257,
  // 153, 278} gives {100, 321, 192, 348}.
  const auto up = [dpi, &down](LONG v) { return -down(-v); };
  return {down(r.left), down(r.top), up(r.right), up(r.bottom)};
}

RECT ScaleFromDpi(const RECT& r, int dpi) {
  return {ScaleFromDpi(r.left, dpi), ScaleFromDpi(r.top, dpi), ScaleFromDpi(r.right, dpi),
          ScaleFromDpi(r.bottom, dpi)};
}

// A device pixel belongs to the design pixel its centre falls in, as a
// filled shape covers the device pixels whose centres it covers.
POINT ScaleFromDpi(POINT p, int dpi) {
  const auto design = [dpi](LONG x) {
    // (2x + 1) / 2 is the device pixel's centre; scaled to design pixels and floored. At 144 dpi
    // device x 0 gives 0, while x 1 (288 / 288) and x 2 (480 / 288) both give 1.
    const long long twice = (2LL * x + 1) * kDesignDpi;
    const long long span = 2LL * dpi;
    return static_cast<LONG>(twice >= 0 ? twice / span : -((-twice + span - 1) / span));
  };
  return {design(p.x), design(p.y)};
}

void ScaleDc(HDC dc, int dpi) {
  // SetWorldTransform fails unless the DC is in GM_ADVANCED.
  SetGraphicsMode(dc, GM_ADVANCED);
  const float scale = static_cast<float>(dpi) / kDesignDpi;
  const XFORM transform{scale, 0, 0, scale, 0, 0};
  SetWorldTransform(dc, &transform);
}

// SaveDC records the transform and viewport origin that the destructor's RestoreDC brings back.
DeviceUnits::DeviceUnits(HDC dc) : dc_(dc), saved_(SaveDC(dc)) {
  ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
  SetViewportOrgEx(dc, 0, 0, nullptr);
}

namespace {

// A top-down 32-bit DIB section; `bits` receives its pixels.
HBITMAP CreateDib(int width, int height, std::uint32_t** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A negative height makes rows top-down, so bits[y * width + x] is row y from the top, as
  // SmoothCanvas reads them.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  *bits = bitmap ? static_cast<std::uint32_t*>(pixels) : nullptr;
  return bitmap;
}

}  // namespace

Surface::Surface(HDC reference, int width, int height)
    : width_(std::max(width, 1)), height_(std::max(height, 1)), dc_(reference) {
  std::uint32_t* bits = nullptr;
  bitmap_.Reset(CreateDib(width_, height_, &bits));
  // With no DC or no pixels bits_ stays null and the surface tests false.
  if (!dc_.get() || !bits) return;
  old_bitmap_ = SelectObject(dc_.get(), bitmap_.get());
  // bits_ is set only when the selection worked, so the destructor restores the old bitmap only
  // then; it runs before bitmap_ is deleted, so the bitmap is deselected first.
  if (old_bitmap_ && old_bitmap_ != HGDI_ERROR) bits_ = bits;
}

Surface::~Surface() {
  if (bits_) SelectObject(dc_.get(), old_bitmap_);
}

BackBufferPaint::BackBufferPaint(HWND hwnd) : hwnd_(hwnd) {
  BeginPaint(hwnd, &paint_);
  GetClientRect(hwnd, &client_);
  // The surface covers the whole client in device pixels; client_ becomes design pixels only after
  // the DC is scaled.
  const SIZE device{client_.right, client_.bottom};
  memory_.emplace(paint_.hdc, device.cx, device.cy);
  SetBkMode(memory_->dc(), TRANSPARENT);
  const int dpi = WindowDpi(hwnd);
  ScaleDc(memory_->dc(), dpi);
  client_ = ScaleFromDpi(client_, dpi);
}

BackBufferPaint::~BackBufferPaint() {
  // A surface that could not be made is not copied, but EndPaint still runs.
  if (*memory_) {
    const DeviceUnits device(memory_->dc());
    BitBlt(paint_.hdc, 0, 0, memory_->width(), memory_->height(), memory_->dc(), 0, 0, SRCCOPY);
  }
  memory_.reset();
  EndPaint(hwnd_, &paint_);
}

bool LayeredPainter::Frame::Needs(const RECT& part) const {
  const RECT device = ScaleToDpiCovering(part, dpi_);
  // The part is scaled outwards to device pixels, the region's own units; an empty part is never
  // needed.
  return part.right > part.left && part.bottom > part.top && RectInRegion(region_, &device);
}

void LayeredPainter::Discard() {
  background_.reset();
  view_ = kNoView;
}

// Takes the update region before BeginPaint validates it, makes the
// background again when the client size changed, and the canvas for the
// update region's bounds.
bool LayeredPainter::Begin(HWND hwnd, int view, Frame* frame) {
  // Made once and reused; GetUpdateRgn must come before BeginPaint, which validates and so empties
  // the update region.
  if (!region_) region_.Reset(CreateRectRgn(0, 0, 0, 0));
  const int kind = GetUpdateRgn(hwnd, region_.get(), FALSE);
  BeginPaint(hwnd, &paint_);
  RECT device_client{};
  GetClientRect(hwnd, &device_client);
  const int dpi = WindowDpi(hwnd);
  frame->dpi_ = dpi;
  frame->client_ = ScaleFromDpi(device_client, dpi);
  // Clamped to 1 like Surface's size, so a zero client still matches the kept background and does
  // not remake it each paint.
  const SIZE size{std::max<LONG>(device_client.right, 1), std::max<LONG>(device_client.bottom, 1)};
  RECT box{};
  GetRgnBox(region_.get(), &box);
  // box_ is the region's bounds clipped to the client; the canvas is made only that size.
  const bool drawable = IntersectRect(&box_, &box, &device_client);
  // With nothing to paint the paint is ended here and Paint draws nothing.
  if (kind == ERROR || kind == NULLREGION || !paint_.hdc || !drawable) {
    EndPaint(hwnd, &paint_);
    return false;
  }
  // A new size or dpi remakes the background and resets view_, so the check at the end forces it
  // to be drawn again.
  if (!background_ || background_->width() != size.cx || background_->height() != size.cy ||
      dpi != dpi_) {
    background_.reset();
    background_.emplace(paint_.hdc, size.cx, size.cy);
    if (*background_) ScaleDc(background_->dc(), dpi);
    dpi_ = dpi;
    view_ = kNoView;
  }
  canvas_.emplace(paint_.hdc, box_.right - box_.left, box_.bottom - box_.top);
  // If either surface failed both are dropped, so the next paint starts afresh.
  if (!*background_ || !*canvas_) {
    background_.reset();
    canvas_.reset();
    EndPaint(hwnd, &paint_);
    return false;
  }
  SetBkMode(background_->dc(), TRANSPARENT);
  SetBkMode(canvas_->dc(), TRANSPARENT);
  // The parts draw in client coordinates, in 96-dpi pixels.
  ScaleDc(canvas_->dc(), dpi);
  // After the world transform scales, this shift puts client device pixel box_.left at canvas
  // pixel 0.
  SetViewportOrgEx(canvas_->dc(), -box_.left, -box_.top, nullptr);
  // The flag stays set until Paint has drawn the background.
  redraw_background_ = redraw_background_ || view != view_;
  view_ = view;
  frame->region_ = region_.get();
  return true;
}

// The background under the update region, with drawing held inside it. A
// clipping region is in device coordinates: the canvas's own.
void LayeredPainter::Compose(Frame* frame) {
  HDC canvas = canvas_->dc();
  // Moved into canvas coordinates for the clip, then back, because Frame::Needs tests the same
  // region in client coordinates.
  OffsetRgn(region_.get(), -box_.left, -box_.top);
  SelectClipRgn(canvas, region_.get());
  OffsetRgn(region_.get(), box_.left, box_.top);
  {
    const DeviceUnits canvas_pixels(canvas);
    const DeviceUnits background_pixels(background_->dc());
    BitBlt(canvas, 0, 0, box_.right - box_.left, box_.bottom - box_.top, background_->dc(),
           box_.left, box_.top, SRCCOPY);
  }
  // The parts get the DC only after the background is copied under the clip.
  frame->dc_ = canvas;
}

// The screen DC is clipped to the update region already.
void LayeredPainter::End(HWND hwnd, Frame* frame) {
  {
    const DeviceUnits canvas_pixels(canvas_->dc());
    BitBlt(paint_.hdc, box_.left, box_.top, box_.right - box_.left, box_.bottom - box_.top,
           canvas_->dc(), 0, 0, SRCCOPY);
  }
  // The canvas lasts only for this paint; only the background is kept.
  canvas_.reset();
  EndPaint(hwnd, &paint_);
  frame->dc_ = nullptr;
}

namespace {

// Returning 0 stops the enumeration at the first matching face.
int CALLBACK NoteFaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool FaceInstalled(const wchar_t* face) {
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(query.lfFaceName, face, LF_FACESIZE);
  bool found = false;
  const WindowDc screen(nullptr);
  EnumFontFamiliesExW(screen.get(), &query, NoteFaceFound, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

}  // namespace

const wchar_t* UiFaceName() {
  // Checked once per process, on the first call.
  static const wchar_t* const face =
      FaceInstalled(L"Microsoft YaHei") ? L"Microsoft YaHei" : L"SimSun";
  return face;
}

HFONT FontSet::Get(const FontSpec& font_spec) {
  auto found = fonts_.find(font_spec);
  if (found != fonts_.end()) return found->second.get();
  // A negative height asks for the character height in design pixels; the DC's world transform
  // scales the font to the device.
  Font font(CreateFontW(-font_spec.pixel_height, 0, 0, 0, font_spec.weight, FALSE, font_spec.underline, FALSE,
                        GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, UiFaceName()));
  // The handle is taken before the move; the map then owns the font until the FontSet goes.
  HFONT handle = font.get();
  fonts_.emplace(font_spec, std::move(font));
  return handle;
}

namespace {

UINT AlignFlags(Align align) {
  switch (align) {
    case Align::kCenter: return DT_CENTER;
    case Align::kRight: return DT_RIGHT;
    case Align::kLeft: break;
  }
  return DT_LEFT;
}

}  // namespace

void DrawTextLine(HDC dc, std::wstring_view text, const RECT& box, COLORREF colour, Align align,
                  bool ellipsis) {
  RECT r = box;
  SetTextColor(dc, colour);
  const UINT flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | AlignFlags(align) |
                     (ellipsis ? DT_END_ELLIPSIS : DT_NOCLIP);
  DrawTextW(dc, text.data(), static_cast<int>(text.size()), &r, flags);
}

TextBlock LayOutText(HDC dc, std::wstring_view text, int width) {
  TextBlock block;
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  // Set even for empty text, which gives a block of height 0.
  block.line_height = metrics.tmHeight;
  if (text.empty()) return block;

  std::vector<int> extents(text.size());
  SIZE total{};
  // extents[i] is the width of the first i + 1 characters.
  GetTextExtentExPointW(dc, text.data(), static_cast<int>(text.size()), 0, nullptr,
                        extents.data(), &total);
  std::vector<int> advances(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Each character's own advance; extents {12, 24, 30} give {12, 12, 6}; a newline gets none.
    advances[i] = text[i] == L'\n' ? 0 : extents[i] - (i ? extents[i - 1] : 0);
  }
  for (const LineSpan& span : BreakLines(text, advances, width)) {
    block.lines.emplace_back(text.substr(span.start, span.length));
  }
  return block;
}

void DrawTextBlock(HDC dc, const TextBlock& block, const RECT& box, COLORREF colour, Align align) {
  const int room = box.bottom - box.top;
  // Centred when the block fits: 5 lines of 16 in 140 px start 30 px down; 10 lines (160 px) start
  // at the top.
  int top = box.top + std::max(0, (room - block.height()) / 2);
  for (const std::wstring& line : block.lines) {
    const RECT row{box.left, top, box.right, top + block.line_height};
    DrawTextLine(dc, line, row, colour, align);
    top += block.line_height;
  }
}

std::pair<HFONT, TextBlock> FitText(HDC dc, FontSet& fonts, std::wstring_view text,
                                    const RECT& box, std::vector<FontSpec> sizes) {
  const int width = box.right - box.left;
  const int height = box.bottom - box.top;
  std::pair<HFONT, TextBlock> fitted{nullptr, {}};
  for (const FontSpec& font_spec : sizes) {
    fitted.first = fonts.Get(font_spec);
    const SelectGuard font(dc, fitted.first);
    fitted.second = LayOutText(dc, text, width);
    // The loop stops at the first size that fits; otherwise the last size tried stays, and with no
    // sizes the font is null and the block empty.
    if (fitted.second.height() <= height) break;
  }
  return fitted;
}

}  // namespace landu::ui

namespace landu::ui {

namespace {

// Where a rectangle of a DC's drawing lies in its pixels.
RECT DeviceArea(HDC dc, const RECT& r) {
  POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  // LPtoDP applies the world transform and the viewport origin, giving device pixels.
  LPtoDP(dc, corners, 2);
  return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

}  // namespace

SmoothCanvas::SmoothCanvas(HDC target, const RECT& area)
    : target_(target),
      area_(DeviceArea(target, area)),
      small_(target, area_.right - area_.left, area_.bottom - area_.top),
      large_(target, small_.width() * kScale, small_.height() * kScale) {
  // A logical x lands at x * m11 + dx (+ the viewport's origin) on the device.
  XFORM transform{1, 0, 0, 1, 0, 0};
  if (GetGraphicsMode(target) == GM_ADVANCED) GetWorldTransform(target, &transform);
  POINT origin{};
  GetViewportOrgEx(target, &origin);
  // Canvas pixels per logical unit; at 144 dpi (eM11 1.5) this is 6.
  k_ = kScale * transform.eM11;
  // A logical x lands at canvas (x * eM11 + eDx + origin.x - area_.left) * kScale; with eM11 1.5,
  // area_.left 150 and no offsets, logical 100 maps to 0.
  origin_x_ = (transform.eDx + origin.x - area_.left) * kScale;
  origin_y_ = (transform.eDy + origin.y - area_.top) * kScale;
  // If either surface failed nothing is copied, and the destructor leaves the target untouched.
  if (!small_ || !large_) return;
  const int width = small_.width();
  const int height = small_.height();
  {
    const DeviceUnits device(target_);
    BitBlt(small_.dc(), 0, 0, width, height, target_, area_.left, area_.top, SRCCOPY);
  }
  // Pending GDI work must finish before the pixels are read directly.
  GdiFlush();
  const std::uint32_t* small_bits = small_.bits();
  std::uint32_t* large_bits = large_.bits();
  const int large_width = width * kScale;
  for (int y = 0; y < height * kScale; ++y) {
    const std::uint32_t* source = small_bits + (y / kScale) * width;
    std::uint32_t* row = large_bits + y * large_width;
    // Nearest-neighbour enlargement: each target pixel fills a kScale by kScale block.
    for (int x = 0; x < large_width; ++x) row[x] = source[x / kScale];
  }
  SetBkMode(large_.dc(), TRANSPARENT);
}

SmoothCanvas::~SmoothCanvas() {
  if (!small_ || !large_) return;
  // The shapes drawn on the large DC must be complete before its pixels are averaged.
  GdiFlush();
  const int width = small_.width();
  const int height = small_.height();
  std::uint32_t* small_bits = small_.bits();
  const std::uint32_t* large_bits = large_.bits();
  const int large_width = width * kScale;
  constexpr int kSamples = kScale * kScale;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned sum[3] = {0, 0, 0};
      for (int dy = 0; dy < kScale; ++dy) {
        const std::uint32_t* row = large_bits + (y * kScale + dy) * large_width + x * kScale;
        for (int dx = 0; dx < kScale; ++dx) {
          sum[0] += row[dx] & 0xFF;
          sum[1] += (row[dx] >> 8) & 0xFF;
          sum[2] += (row[dx] >> 16) & 0xFF;
        }
      }
      // Each channel is the mean of 16 samples; the top byte is written as 0.
      small_bits[y * width + x] = (sum[0] / kSamples) | ((sum[1] / kSamples) << 8) |
                                  ((sum[2] / kSamples) << 16);
    }
  }
  // The averaged pixels go back to their device place, in raw pixels.
  const DeviceUnits device(target_);
  BitBlt(target_, area_.left, area_.top, width, height, small_.dc(), 0, 0, SRCCOPY);
}

}  // namespace landu::ui
