#include "ui/text.h"

#include <windows.h>

namespace landu::ui {

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

namespace {

bool IsIn(wchar_t c, std::wstring_view set) { return set.find(c) != std::wstring_view::npos; }

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == 0x3000; }

// Marks that may not begin a line (they belong to what precedes them).
bool IsClosing(wchar_t c) {
  return IsIn(c, L"，。、；：？！）》」』〉】”’,.;:?!)]}%…～·");
}

// Marks that may not end a line (they belong to what follows them).
bool IsOpening(wchar_t c) { return IsIn(c, L"（《「『〈【“‘([{"); }

// Letters, digits and the joiners of addresses and file names keep together.
bool IsWordChar(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
         IsIn(c, L".-_/:@%'");
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

bool IsHanzi(wchar_t c) { return c >= 0x4E00 && c <= 0x9FFF; }

bool CanBreakBefore(std::wstring_view text, std::size_t i) {
  const wchar_t before = text[i - 1];
  const wchar_t here = text[i];
  if (IsSpace(here) || IsSpace(before)) return true;
  if (IsClosing(here) || IsOpening(before)) return false;
  // A number keeps its unit: "(3秒)", "5分钟", "8号线路".
  if (IsDigit(before) && IsHanzi(here)) return false;
  return !(IsWordChar(before) && IsWordChar(here));
}

LineSpan TrimmedSpan(std::wstring_view text, std::size_t start, std::size_t end) {
  while (end > start && IsSpace(text[end - 1])) --end;
  return {start, end - start};
}

}  // namespace

std::vector<LineSpan> BreakLines(std::wstring_view text, const std::vector<int>& advances,
                                 int max_width) {
  std::vector<LineSpan> lines;
  const std::size_t n = text.size();
  auto advance = [&](std::size_t i) { return i < advances.size() ? advances[i] : 0; };
  std::size_t start = 0;
  bool wrapped = false;  // the line starts where the previous one was broken
  while (start < n) {
    if (wrapped) {
      while (start < n && IsSpace(text[start])) ++start;
      if (start == n) break;
    }
    int width = 0;
    std::size_t last_break = 0;  // 0: no break opportunity on this line yet
    std::size_t i = start;
    for (; i < n && text[i] != L'\n'; ++i) {
      if (i > start && CanBreakBefore(text, i)) last_break = i;
      if (i > start && width + advance(i) > max_width) break;
      width += advance(i);
    }
    if (i == n || text[i] == L'\n') {
      lines.push_back(TrimmedSpan(text, start, i));
      start = i + 1;
      wrapped = false;
      continue;
    }
    const std::size_t end = last_break > start ? last_break : i;
    lines.push_back(TrimmedSpan(text, start, end));
    start = end;
    wrapped = true;
  }
  return lines;
}

}  // namespace landu::ui
