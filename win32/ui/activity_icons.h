// The tray icon's fifteen pictures, one per activity level: a gauge that is a
// dark teal square with a dotted grid when the line is idle and fills from the
// bottom with bright cyan, a little higher at each level, until it is all
// cyan. Drawn at run time, 16 x 16.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>

#include "adapters/handles.h"

namespace landu::ui {

inline constexpr int kActivityIconSize = 16;
inline constexpr int kActivityIconLevels = 15;  // levels 0..14

struct IconTraits {
  static HICON Invalid() { return nullptr; }
  static bool IsValid(HICON icon) { return icon != nullptr; }
  static void Close(HICON icon) { DestroyIcon(icon); }
};
using UniqueIcon = win32::UniqueHandle<HICON, IconTraits>;

// How many rows, counted from the bottom, are cyan at `level` (0 at level 0,
// all 16 at level 14, more at each level).
int GaugeFilledRows(int level);

// The gauge's colour at pixel x, y (0..15, y from the top) for `level`.
COLORREF GaugePixel(int level, int x, int y);

class ActivityIcons {
 public:
  // Draws the fifteen icons; false when the system refused one.
  bool Create();
  // The icon of `level`, clamped to 0..14; null before Create.
  HICON operator[](int level) const;

 private:
  std::array<UniqueIcon, kActivityIconLevels> icons_;
};

}  // namespace landu::ui
