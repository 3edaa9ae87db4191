#include "ui/gdi.h"

#include <algorithm>

namespace landu::ui {

RECT ToPixels(const TwipsRect& r) {
  const int left = TwipsToPixels(r.left);
  const int top = TwipsToPixels(r.top);
  return {left, top, left + TwipsToPixels(r.width), top + TwipsToPixels(r.height)};
}

BackBufferPaint::BackBufferPaint(HWND hwnd) : hwnd_(hwnd), memory_(BeginPaint(hwnd, &paint_)) {
  GetClientRect(hwnd, &client_);
  bitmap_.Reset(CreateCompatibleBitmap(paint_.hdc, std::max<LONG>(client_.right, 1),
                                       std::max<LONG>(client_.bottom, 1)));
  old_bitmap_ = SelectObject(memory_.get(), bitmap_.get());
  SetBkMode(memory_.get(), TRANSPARENT);
}

BackBufferPaint::~BackBufferPaint() {
  BitBlt(paint_.hdc, 0, 0, client_.right, client_.bottom, memory_.get(), 0, 0, SRCCOPY);
  SelectObject(memory_.get(), old_bitmap_);
  EndPaint(hwnd_, &paint_);
}

bool LayeredPainter::Frame::Needs(const RECT& part) const {
  return part.right > part.left && part.bottom > part.top && RectInRegion(region_, &part);
}

LayeredPainter::~LayeredPainter() { Release(); }

void LayeredPainter::Release() {
  if (background_dc_) {
    if (old_background_) SelectObject(background_dc_, old_background_);
    DeleteDC(background_dc_);
  }
  if (canvas_dc_) {
    if (old_canvas_) SelectObject(canvas_dc_, old_canvas_);
    DeleteDC(canvas_dc_);
  }
  background_dc_ = canvas_dc_ = nullptr;
  old_background_ = old_canvas_ = nullptr;
  background_.Reset();
  canvas_.Reset();
  size_ = {};
}

// Takes the update region before BeginPaint validates it, and makes the two
// bitmaps again when the client size changed.
bool LayeredPainter::Begin(HWND hwnd, int view, Frame* frame) {
  if (!region_) region_.Reset(CreateRectRgn(0, 0, 0, 0));
  const int kind = GetUpdateRgn(hwnd, region_.get(), FALSE);
  BeginPaint(hwnd, &paint_);
  GetClientRect(hwnd, &frame->client_);
  const SIZE size{std::max<LONG>(frame->client_.right, 1), std::max<LONG>(frame->client_.bottom, 1)};
  if (kind == ERROR || kind == NULLREGION || !paint_.hdc) {
    EndPaint(hwnd, &paint_);
    return false;
  }
  if (!canvas_dc_ || size.cx != size_.cx || size.cy != size_.cy) {
    Release();
    background_dc_ = CreateCompatibleDC(paint_.hdc);
    canvas_dc_ = CreateCompatibleDC(paint_.hdc);
    background_.Reset(CreateCompatibleBitmap(paint_.hdc, size.cx, size.cy));
    canvas_.Reset(CreateCompatibleBitmap(paint_.hdc, size.cx, size.cy));
    if (!background_dc_ || !canvas_dc_ || !background_ || !canvas_) {
      Release();
      EndPaint(hwnd, &paint_);
      return false;
    }
    old_background_ = SelectObject(background_dc_, background_.get());
    old_canvas_ = SelectObject(canvas_dc_, canvas_.get());
    SetBkMode(background_dc_, TRANSPARENT);
    SetBkMode(canvas_dc_, TRANSPARENT);
    size_ = size;
    view_ = kNoView;
  }
  redraw_background_ = redraw_background_ || view != view_;
  view_ = view;
  frame->region_ = region_.get();
  return true;
}

// The background under the update region, with drawing held inside it.
void LayeredPainter::Compose(Frame* frame) {
  SelectClipRgn(canvas_dc_, region_.get());
  RECT box{};
  GetRgnBox(region_.get(), &box);
  BitBlt(canvas_dc_, box.left, box.top, box.right - box.left, box.bottom - box.top, background_dc_,
         box.left, box.top, SRCCOPY);
  frame->dc_ = canvas_dc_;
}

// The screen DC is clipped to the update region already.
void LayeredPainter::End(HWND hwnd, Frame* frame) {
  SelectClipRgn(canvas_dc_, nullptr);
  RECT box{};
  GetRgnBox(region_.get(), &box);
  BitBlt(paint_.hdc, box.left, box.top, box.right - box.left, box.bottom - box.top, canvas_dc_,
         box.left, box.top, SRCCOPY);
  EndPaint(hwnd, &paint_);
  frame->dc_ = nullptr;
}

namespace {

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
  static const wchar_t* const face =
      FaceInstalled(L"Microsoft YaHei") ? L"Microsoft YaHei" : L"SimSun";
  return face;
}

HFONT FontSet::Get(const FontSpec& font_spec) {
  auto found = fonts_.find(font_spec);
  if (found != fonts_.end()) return found->second.get();
  Font font(CreateFontW(-font_spec.pixel_height, 0, 0, 0, font_spec.weight, FALSE, font_spec.underline, FALSE,
                        GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, UiFaceName()));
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
  block.line_height = metrics.tmHeight;
  if (text.empty()) return block;

  std::vector<int> extents(text.size());
  SIZE total{};
  GetTextExtentExPointW(dc, text.data(), static_cast<int>(text.size()), 0, nullptr,
                        extents.data(), &total);
  std::vector<int> advances(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    advances[i] = text[i] == L'\n' ? 0 : extents[i] - (i ? extents[i - 1] : 0);
  }
  for (const LineSpan& span : BreakLines(text, advances, width)) {
    block.lines.emplace_back(text.substr(span.start, span.length));
  }
  return block;
}

void DrawTextBlock(HDC dc, const TextBlock& block, const RECT& box, COLORREF colour, Align align) {
  const int room = box.bottom - box.top;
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
    if (fitted.second.height() <= height) break;
  }
  return fitted;
}

}  // namespace landu::ui

namespace landu::ui {

namespace {

// A top-down 32-bit DIB section; `bits` receives its pixels.
HBITMAP CreateDib(int width, int height, std::uint32_t** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  *bits = static_cast<std::uint32_t*>(pixels);
  return bitmap;
}

}  // namespace

SmoothCanvas::SmoothCanvas(HDC target, const RECT& area)
    : target_(target),
      area_(area),
      width_(std::max<int>(area.right - area.left, 1)),
      height_(std::max<int>(area.bottom - area.top, 1)),
      small_dc_(target),
      large_dc_(target) {
  small_.Reset(CreateDib(width_, height_, &small_bits_));
  large_.Reset(CreateDib(width_ * kScale, height_ * kScale, &large_bits_));
  if (!small_bits_ || !large_bits_) return;
  old_small_ = SelectObject(small_dc_.get(), small_.get());
  old_large_ = SelectObject(large_dc_.get(), large_.get());
  BitBlt(small_dc_.get(), 0, 0, width_, height_, target_, area_.left, area_.top, SRCCOPY);
  GdiFlush();
  const int large_width = width_ * kScale;
  for (int y = 0; y < height_ * kScale; ++y) {
    const std::uint32_t* source = small_bits_ + (y / kScale) * width_;
    std::uint32_t* row = large_bits_ + y * large_width;
    for (int x = 0; x < large_width; ++x) row[x] = source[x / kScale];
  }
  SetBkMode(large_dc_.get(), TRANSPARENT);
}

SmoothCanvas::~SmoothCanvas() {
  if (!small_bits_ || !large_bits_) return;
  GdiFlush();
  const int large_width = width_ * kScale;
  constexpr int kSamples = kScale * kScale;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      unsigned sum[3] = {0, 0, 0};
      for (int dy = 0; dy < kScale; ++dy) {
        const std::uint32_t* row = large_bits_ + (y * kScale + dy) * large_width + x * kScale;
        for (int dx = 0; dx < kScale; ++dx) {
          sum[0] += row[dx] & 0xFF;
          sum[1] += (row[dx] >> 8) & 0xFF;
          sum[2] += (row[dx] >> 16) & 0xFF;
        }
      }
      small_bits_[y * width_ + x] = (sum[0] / kSamples) | ((sum[1] / kSamples) << 8) |
                                    ((sum[2] / kSamples) << 16);
    }
  }
  BitBlt(target_, area_.left, area_.top, width_, height_, small_dc_.get(), 0, 0, SRCCOPY);
  SelectObject(small_dc_.get(), old_small_);
  SelectObject(large_dc_.get(), old_large_);
}

}  // namespace landu::ui
