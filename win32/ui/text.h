// Text helpers of the window layer: UTF-8 <-> UTF-16 for the W routines, and
// the line breaking the skinned labels use (GDI's own word break knows only
// spaces, which Chinese text does not have).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace landu::ui {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// One line of a broken text: `length` characters from `start`.
struct LineSpan {
  std::size_t start = 0;
  std::size_t length = 0;
};

// Breaks `text` into lines no wider than `max_width`. `advances[i]` is the
// width of character i. A line may break between any two Chinese characters,
// but a run of Latin letters and digits ("TCP", "114.114.114.114") stays whole
// unless it alone is wider than a line, closing punctuation never starts a
// line, and spaces at a break are dropped. "\n" forces a break.
std::vector<LineSpan> BreakLines(std::wstring_view text, const std::vector<int>& advances,
                                 int max_width);

}  // namespace landu::ui
