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

std::string Narrow(UINT code_page, std::wstring_view wide) {
  if (wide.empty() || wide.size() > INT_MAX) return {};
  const int length = static_cast<int>(wide.size());
  const int narrow_length =
      WideCharToMultiByte(code_page, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (narrow_length <= 0) return {};
  std::string narrow(static_cast<size_t>(narrow_length), '\0');
  WideCharToMultiByte(code_page, 0, wide.data(), length, narrow.data(), narrow_length, nullptr,
                      nullptr);
  return narrow;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view utf8) { return Widen(CP_UTF8, utf8); }
std::string WideToUtf8(std::wstring_view wide) { return Narrow(CP_UTF8, wide); }

// With flags 0 and no default character, CP_ACP writes '?' for characters it
// cannot represent, and CP_UTF8 decoding turns invalid input into U+FFFD.
// The texts that pass here include passwords on their way into the dial
// parameters: the wide copy in between is wiped, not left in the heap.
AnsiBytes AnsiCodePage::ToAnsi(std::string_view utf8) const {
  std::wstring wide = Widen(CP_UTF8, utf8);
  AnsiBytes ansi = Narrow(CP_ACP, wide);
  SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
  return ansi;
}

std::string AnsiCodePage::FromAnsi(std::string_view ansi) const {
  std::wstring wide = Widen(CP_ACP, ansi);
  std::string utf8 = Narrow(CP_UTF8, wide);
  SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
  return utf8;
}

}  // namespace landu::win32
