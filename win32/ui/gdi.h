// A small GDI toolkit: owned handles, select-object guards, the back-buffer
// painter every skinned window uses, twips, fonts and text blocks.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "ui/text.h"

namespace landu::ui {

// ---- Twips and dots per inch ------------------------------------------------
// The windows are designed in twips (1/1440 inch): 15 to a pixel at 96 dots
// per inch. Everything the windows compute (layouts, hit tests, the skin) is
// in these 96-dpi pixels; only the painter, the mouse's coordinates and the
// child windows' places meet the screen's own pixels, through ScaleToDpi and
// ScaleFromDpi (a window's dots per inch: Window::dpi()).
inline constexpr int kTwipsPerPixel = 15;
inline constexpr int kDesignDpi = 96;

// 96-dpi pixels to pixels at `dpi`, rounded to the nearest (MulDiv).
int ScaleToDpi(int pixels, int dpi);
RECT ScaleToDpi(const RECT& r, int dpi);
// The device pixels that drawing inside `r` may touch at `dpi`: its scaled
// edges taken outwards (what to invalidate, or test against an update region).
RECT ScaleToDpiCovering(const RECT& r, int dpi);
// Pixels at `dpi` to 96-dpi pixels: a length, rounded; a point (the mouse),
// the design pixel that the device pixel's centre falls in.
int ScaleFromDpi(int pixels, int dpi);
POINT ScaleFromDpi(POINT p, int dpi);
RECT ScaleFromDpi(const RECT& r, int dpi);

// The dots per inch a window of this thread draws at: the one it was made
// for, or moved to (WM_DPICHANGED); the screen's for a window not ours.
int WindowDpi(HWND hwnd);

// A DC's drawing in 96-dpi pixels comes out at `dpi`: GDI's world transform
// (GM_ADVANCED, Windows NT and later) scales shapes, text and fonts, which
// the system then draws at the device's resolution, sharp.
void ScaleDc(HDC dc, int dpi);

// For the guard's lifetime a DC takes device pixels (no world transform, no
// viewport origin): the copies between surfaces.
class DeviceUnits {
 public:
  explicit DeviceUnits(HDC dc);
  DeviceUnits(const DeviceUnits&) = delete;
  DeviceUnits& operator=(const DeviceUnits&) = delete;
  ~DeviceUnits() { RestoreDC(dc_, saved_); }

 private:
  HDC dc_;
  int saved_;
};

constexpr int TwipsToPixels(int twips) {
  return twips >= 0 ? (twips + kTwipsPerPixel / 2) / kTwipsPerPixel
                    : -((-twips + kTwipsPerPixel / 2) / kTwipsPerPixel);
}

// A control's place as the designer gives it: left, top, width, height.
struct TwipsRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

RECT ToPixels(const TwipsRect& r);
// The twips of a place given in 96-dpi pixels (a window whose design is in
// pixels); ToPixels gives the same pixels back.
TwipsRect ToTwips(const RECT& r);

// ---- Owned handles ---------------------------------------------------------
// An owned GDI object (pen, brush, font, bitmap, region), deleted with it.
template <typename Handle>
class GdiObject {
 public:
  GdiObject() = default;
  explicit GdiObject(Handle handle) : handle_(handle) {}
  GdiObject(GdiObject&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  GdiObject& operator=(GdiObject&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  ~GdiObject() { Reset(); }

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void Reset(Handle handle = nullptr) {
    if (handle_) DeleteObject(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = nullptr;
};

using Font = GdiObject<HFONT>;
using Brush = GdiObject<HBRUSH>;
using Pen = GdiObject<HPEN>;
using Bitmap = GdiObject<HBITMAP>;
using Region = GdiObject<HRGN>;

inline Brush SolidBrush(COLORREF colour) { return Brush(CreateSolidBrush(colour)); }
inline Pen SolidPen(COLORREF colour, int width = 1) { return Pen(CreatePen(PS_SOLID, width, colour)); }

// Selects an object into a DC for the guard's lifetime.
class SelectGuard {
 public:
  SelectGuard(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
  SelectGuard(const SelectGuard&) = delete;
  SelectGuard& operator=(const SelectGuard&) = delete;
  ~SelectGuard() {
    if (old_ && old_ != HGDI_ERROR) SelectObject(dc_, old_);
  }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// Restricts drawing to a region for the guard's lifetime.
class ClipGuard {
 public:
  ClipGuard(HDC dc, HRGN region) : dc_(dc), saved_(SaveDC(dc)) { ExtSelectClipRgn(dc, region, RGN_AND); }
  ClipGuard(const ClipGuard&) = delete;
  ClipGuard& operator=(const ClipGuard&) = delete;
  ~ClipGuard() { RestoreDC(dc_, saved_); }

 private:
  HDC dc_;
  int saved_;
};

// A memory DC compatible with `reference` (the screen when null).
class MemoryDc {
 public:
  explicit MemoryDc(HDC reference = nullptr) : dc_(CreateCompatibleDC(reference)) {}
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  ~MemoryDc() {
    if (dc_) DeleteDC(dc_);
  }
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

// The window's DC outside WM_PAINT (measuring text).
class WindowDc {
 public:
  explicit WindowDc(HWND hwnd) : hwnd_(hwnd), dc_(GetDC(hwnd)) {}
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  ~WindowDc() {
    if (dc_) ReleaseDC(hwnd_, dc_);
  }
  HDC get() const { return dc_; }

 private:
  HWND hwnd_;
  HDC dc_;
};

// A memory DC that draws into a top-down 32-bit DIB section of its own, of a
// given size: pages of the process's own, allocated with the surface and
// handed back to the system when it goes (under Wine a device-dependent
// bitmap's pixels are allocated in the graphics driver's heap instead). The
// pixels can be read and written directly. Empty (false) when no bitmap could
// be made.
class Surface {
 public:
  Surface(HDC reference, int width, int height);
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  ~Surface();

  explicit operator bool() const { return bits_ != nullptr; }
  HDC dc() const { return dc_.get(); }
  std::uint32_t* bits() const { return bits_; }
  int width() const { return width_; }
  int height() const { return height_; }
  std::size_t bytes() const { return static_cast<std::size_t>(width_) * height_ * 4; }

 private:
  int width_;
  int height_;
  MemoryDc dc_;
  Bitmap bitmap_;
  std::uint32_t* bits_ = nullptr;
  HGDIOBJ old_bitmap_ = nullptr;
};

// WM_PAINT without flicker: everything is drawn into a memory bitmap of the
// client area's size, which is copied to the screen in one BitBlt when the
// painter goes out of scope. Windows using it answer WM_ERASEBKGND with 1.
// The drawing is in 96-dpi pixels (client() too), scaled to the window's dpi.
class BackBufferPaint {
 public:
  explicit BackBufferPaint(HWND hwnd);
  BackBufferPaint(const BackBufferPaint&) = delete;
  BackBufferPaint& operator=(const BackBufferPaint&) = delete;
  ~BackBufferPaint();

  HDC dc() const { return memory_->dc(); }
  const RECT& client() const { return client_; }

 private:
  HWND hwnd_;
  PAINTSTRUCT paint_{};
  RECT client_{};
  std::optional<Surface> memory_;
};

// A skinned window's painting in two layers. The background, everything that
// changes only with the window's size or view (gradients, art, fixed
// captions), is drawn once into a bitmap and kept. Each WM_PAINT copies it,
// for the update region alone, into a canvas the size of that region's
// bounds, draws over it, in their order, the parts that change, each skipped
// when it lies wholly outside that region, and copies the canvas to the
// screen; the canvas goes with the paint. The windows invalidate only the
// parts whose looks changed, so a keystroke or a monitor tick redraws a few
// small rectangles instead of the whole window, in a canvas no larger.
//
// What a part draws must lie inside the rectangle it is tested with, and a
// part of the background must not overlap a changing part drawn before it in
// the window's order; then any region painted this way looks exactly as a
// whole repaint would. The parts draw in client coordinates whatever the
// canvas's size; a clipping region they select themselves is in the canvas's
// device coordinates (the client's, moved by the canvas's place).
//
// The parts and the background draw in 96-dpi pixels (client() is in them);
// the bitmaps are the screen's pixels, scaled by the window's dpi (ScaleDc),
// so that shapes and text come out sharp at any dpi.
//
// A window that is hidden or destroyed lets its background go (Discard): the
// next paint draws it again.
class LayeredPainter {
 public:
  // The painting in progress, for the parts that change.
  class Frame {
   public:
    HDC dc() const { return dc_; }
    const RECT& client() const { return client_; }
    // Whether anything of `part` lies in the update region.
    bool Needs(const RECT& part) const;

   private:
    friend class LayeredPainter;
    HDC dc_ = nullptr;
    RECT client_{};
    int dpi_ = kDesignDpi;
    HRGN region_ = nullptr;
  };

  LayeredPainter() = default;
  LayeredPainter(const LayeredPainter&) = delete;
  LayeredPainter& operator=(const LayeredPainter&) = delete;

  // Handles WM_PAINT. `view` names the background: it is drawn again, with
  // `background`, when the view or the client size differs from the last
  // paint's. `parts` then draws the changing parts.
  template <typename Background, typename Parts>
  void Paint(HWND hwnd, int view, Background&& background, Parts&& parts) {
    Frame frame;
    if (!Begin(hwnd, view, &frame)) return;
    const Ending end{this, hwnd, &frame};  // EndPaint whatever happens
    if (redraw_background_) {
      background(background_->dc(), frame.client_);
      redraw_background_ = false;
    }
    Compose(&frame);
    parts(static_cast<const Frame&>(frame));
  }

  // The background is drawn again at the next paint (its looks changed).
  void Reset() { view_ = kNoView; }
  // The window is hidden or destroyed: the background's bitmap goes, and the
  // next paint makes and draws it again.
  void Discard();
  // The bytes of pixels kept between paints.
  std::size_t kept_bytes() const { return background_ ? background_->bytes() : 0; }

 private:
  static constexpr int kNoView = -1;
  struct Ending {
    LayeredPainter* painter;
    HWND hwnd;
    Frame* frame;
    ~Ending() { painter->End(hwnd, frame); }
  };
  bool Begin(HWND hwnd, int view, Frame* frame);
  void Compose(Frame* frame);
  void End(HWND hwnd, Frame* frame);

  PAINTSTRUCT paint_{};
  Region region_;
  std::optional<Surface> background_;
  std::optional<Surface> canvas_;  // the paint in progress only
  RECT box_{};                     // the canvas's place in the client area
  int view_ = kNoView;
  int dpi_ = kDesignDpi;  // the background's
  bool redraw_background_ = false;
};

// Antialiased shapes with plain GDI: the area is copied from the target at
// `kScale` times the size it has on the device (the target's own pixels,
// whatever its world transform), drawn on there in scaled coordinates (Map;
// k() canvas pixels to one pixel of the target's drawing), and averaged back
// into the target when the canvas goes out of scope: sharp at any dpi.
class SmoothCanvas {
 public:
  static constexpr int kScale = 4;
  SmoothCanvas(HDC target, const RECT& area);
  SmoothCanvas(const SmoothCanvas&) = delete;
  SmoothCanvas& operator=(const SmoothCanvas&) = delete;
  ~SmoothCanvas();

  HDC dc() const { return large_.dc(); }
  // Target coordinates to canvas coordinates.
  int MapX(int x) const { return Round(x * k_ + origin_x_); }
  int MapY(int y) const { return Round(y * k_ + origin_y_); }
  // Canvas pixels to one pixel of the target's drawing (kScale at 96 dpi).
  int k() const { return Round(k_); }
  RECT Map(const RECT& r) const { return {MapX(r.left), MapY(r.top), MapX(r.right), MapY(r.bottom)}; }
  POINT Map(POINT p) const { return {MapX(p.x), MapY(p.y)}; }

 private:
  HDC target_;
  RECT area_;  // on the device
  static int Round(double v) { return static_cast<int>(v >= 0 ? v + 0.5 : v - 0.5); }

  double k_ = kScale;
  double origin_x_ = 0;
  double origin_y_ = 0;
  Surface small_;
  Surface large_;
};

// ---- Fonts -------------------------------------------------------------------
// The client's face: Microsoft YaHei where installed (Vista and later),
// otherwise SimSun, the face every Simplified Chinese system has.
const wchar_t* UiFaceName();

struct FontSpec {
  int pixel_height = 12;  // 9 points at 96 dots per inch
  int weight = FW_NORMAL;
  bool underline = false;
  friend bool operator<(const FontSpec& a, const FontSpec& b) {
    return std::tie(a.pixel_height, a.weight, a.underline) <
           std::tie(b.pixel_height, b.weight, b.underline);
  }
};

// The fonts a window draws with, created on first use and kept.
class FontSet {
 public:
  HFONT Get(const FontSpec& font_spec);
  HFONT Normal() { return Get({}); }

 private:
  std::map<FontSpec, Font> fonts_;
};

// ---- Text --------------------------------------------------------------------
enum class Align { kLeft, kCenter, kRight };

// Draws one line, vertically centred in `box`, in the DC's current font.
void DrawTextLine(HDC dc, std::wstring_view text, const RECT& box, COLORREF colour,
                  Align align = Align::kLeft, bool ellipsis = false);

// A text broken into lines for one font and width.
struct TextBlock {
  std::vector<std::wstring> lines;
  int line_height = 0;
  int height() const { return static_cast<int>(lines.size()) * line_height; }
};

// Breaks `text` for the DC's current font to lines at most `width` wide.
TextBlock LayOutText(HDC dc, std::wstring_view text, int width);

// Draws a laid-out block inside `box`, vertically centred when it fits and
// from the top otherwise.
void DrawTextBlock(HDC dc, const TextBlock& block, const RECT& box, COLORREF colour, Align align);

// Picks the largest of `sizes` (pixel heights, largest first) at which `text`
// fits `box` when wrapped, lays it out and selects nothing: the font to draw
// with is returned with the block. The smallest size is used when none fits.
std::pair<HFONT, TextBlock> FitText(HDC dc, FontSet& fonts, std::wstring_view text,
                                    const RECT& box, std::vector<FontSpec> sizes);

}  // namespace landu::ui
