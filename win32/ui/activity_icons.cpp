#include "ui/activity_icons.h"

#include <algorithm>

#include "ui/gdi.h"

namespace landu::ui {
namespace {

constexpr COLORREF kIdle = RGB(0, 72, 80);          // the empty gauge
constexpr COLORREF kIdleEdge = RGB(0, 44, 50);      // its one-pixel rim
constexpr COLORREF kGridDot = RGB(40, 132, 140);    // the dotted grid
constexpr COLORREF kFill = RGB(0, 255, 255);        // bright cyan
constexpr COLORREF kFillTop = RGB(170, 255, 255);   // the fill's lighter surface line

// Grid lines every four pixels, dotted: every other pixel along them.
bool OnGrid(int x, int y) {
  const bool on_line = x % 4 == 3 || y % 4 == 3;
  return on_line && (x + y) % 2 == 1;
}

}  // namespace

int GaugeFilledRows(int level) {
  level = std::clamp(level, 0, kActivityIconLevels - 1);
  // Rounded to the nearest row: 1, 2, 3, 5, 6, ... 16 for levels 1..14.
  return (level * kActivityIconSize + (kActivityIconLevels - 1) / 2) / (kActivityIconLevels - 1);
}

COLORREF GaugePixel(int level, int x, int y) {
  const int filled = GaugeFilledRows(level);
  const int from_bottom = kActivityIconSize - 1 - y;
  if (from_bottom < filled) {
    // The top row of a partial fill is lighter, like the surface of a liquid
    // (from two rows on, so that the first level is bright cyan too).
    const bool surface = filled >= 2 && filled < kActivityIconSize && from_bottom == filled - 1;
    return surface ? kFillTop : kFill;
  }
  const bool rim = x == 0 || y == 0 || x == kActivityIconSize - 1 || y == kActivityIconSize - 1;
  if (rim) return kIdleEdge;
  return OnGrid(x, y) ? kGridDot : kIdle;
}

bool ActivityIcons::Create() {
  const WindowDc screen(nullptr);
  bool all = true;
  for (int level = 0; level < kActivityIconLevels; ++level) {
    // A 32-bit top-down colour bitmap, opaque everywhere, and an all-zero
    // mask (nothing transparent).
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = kActivityIconSize;
    info.bmiHeader.biHeight = -kActivityIconSize;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    Bitmap colour(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    const BYTE zeros[kActivityIconSize * kActivityIconSize / 8] = {};
    Bitmap mask(CreateBitmap(kActivityIconSize, kActivityIconSize, 1, 1, zeros));
    if (!colour || !mask || !bits) {
      all = false;
      continue;
    }
    auto* pixels = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < kActivityIconSize; ++y) {
      for (int x = 0; x < kActivityIconSize; ++x) {
        const COLORREF c = GaugePixel(level, x, y);
        pixels[y * kActivityIconSize + x] = 0xFF000000u | (GetRValue(c) << 16) |
                                            (GetGValue(c) << 8) | GetBValue(c);
      }
    }
    ICONINFO icon{};
    icon.fIcon = TRUE;
    icon.hbmMask = mask.get();
    icon.hbmColor = colour.get();
    // The system copies both bitmaps; ours go with their holders.
    icons_[static_cast<std::size_t>(level)].reset(CreateIconIndirect(&icon));
    all = all && icons_[static_cast<std::size_t>(level)];
  }
  return all;
}

HICON ActivityIcons::operator[](int level) const {
  return icons_[static_cast<std::size_t>(std::clamp(level, 0, kActivityIconLevels - 1))].get();
}

}  // namespace landu::ui
