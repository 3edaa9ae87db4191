// Small text helpers shared by the core's sources.
#pragma once

#include <string>
#include <string_view>

namespace landu {

// Removes leading and trailing spaces (spaces only, as the settings reads do).
inline std::string TrimSpaces(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace landu
