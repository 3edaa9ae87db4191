#include <windows.h>

#include <climits>
#include <string>
#include <string_view>

#include "adapters/adapters.h"
#include "adapters/text.h"

namespace landu::win32 {
namespace {

std::wstring Widen(UINT code_page, std::string_view bytes) {
  if (bytes.empty() || bytes.size() > INT_MAX) return {};
  const int length = static_cast<int>(bytes.size());
  const int wide_length = MultiByteToWideChar(code_page, 0, bytes.data(), length, nullptr, 0);
  if (wide_length <= 0) return {};
  std::wstring wide(static_cast<size_t>(wide_length), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), length, wide.data(), wide_length);
  return wide;
}

std::string Narrow(UINT code_page, std::wstring_view wide, DWORD flags = 0) {
  if (wide.empty() || wide.size() > INT_MAX) return {};
  const int length = static_cast<int>(wide.size());
  const int narrow_length =
      WideCharToMultiByte(code_page, flags, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (narrow_length <= 0) return {};
  std::string narrow(static_cast<size_t>(narrow_length), '\0');
  WideCharToMultiByte(code_page, flags, wide.data(), length, narrow.data(), narrow_length, nullptr,
                      nullptr);
  return narrow;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view utf8) { return Widen(CP_UTF8, utf8); }
std::string WideToUtf8(std::wstring_view wide) { return Narrow(CP_UTF8, wide); }

// With flags 0 and no default character, a character the code page cannot
// represent becomes the code page's best fit where it has one ('¦' becomes
// '|' in code page 936), else '?'; CP_UTF8 decoding turns invalid input into
// U+FFFD. The texts that pass here include passwords on their way into the
// dial parameters: the wide copy in between is wiped, not left in the heap.
AnsiBytes AnsiCodePage::ToAnsi(std::string_view utf8) const {
  std::wstring wide = Widen(CP_UTF8, utf8);
  AnsiBytes ansi = Narrow(code_page_, wide);
  SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
  return ansi;
}

// WC_NO_BEST_FIT_CHARS: "if translating from Unicode to multibyte and back to
// Unicode again does not yield the same Unicode character, the function uses
// the default character" (WideCharToMultiByte, Microsoft's documentation),
// so no look-alike replaces a character: in code page 1252 '＆' would
// otherwise become '&'. The same page says the UTF-8 code page (an ANSI
// code page Windows 10 can be set to) and 54936 refuse the flag; they have
// no look-alikes either, so a refused call is made again without it.
AnsiBytes AnsiCodePage::ToAnsiExact(std::string_view utf8) const {
  std::wstring wide = Widen(CP_UTF8, utf8);
  AnsiBytes ansi = Narrow(code_page_, wide, WC_NO_BEST_FIT_CHARS);
  if (ansi.empty()) ansi = Narrow(code_page_, wide);
  SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
  return ansi;
}

std::string AnsiCodePage::FromAnsi(std::string_view ansi) const {
  std::wstring wide = Widen(code_page_, ansi);
  std::string utf8 = Narrow(CP_UTF8, wide);
  SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
  return utf8;
}

}  // namespace landu::win32
