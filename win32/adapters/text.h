// UTF-8 <-> UTF-16 for the W routines the adapters and windows call.
#pragma once

#include <string>
#include <string_view>

namespace landu::win32 {

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

}  // namespace landu::win32
