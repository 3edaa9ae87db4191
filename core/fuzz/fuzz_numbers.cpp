// The readers of numbers that come from outside: the version-check answer
// (ParseVersionNumber) and dotted addresses (InetAddr, IsDottedIpv4). Each
// must take any text, and agree with a plain reading where one exists.
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "service/exchanges.h"
#include "routes/routes.h"
#include "lines/server_list.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Blanks around, decimal digits without a sign, a value that fits 32 bits;
// anything else reads as 0.
std::int32_t PlainVersionNumber(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  if (text.empty()) return 0;
  for (char c : text) {
    if (!IsDigit(c)) return 0;
  }
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  if (text.size() > 10) return 0;
  std::int64_t value = std::stoll(std::string(text));
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return 0;
  }
  return static_cast<std::int32_t>(value);
}

void CheckDotted(std::string_view text) {
  const std::uint32_t converted = landu::InetAddr(text);
  if (!landu::IsDottedIpv4(text)) return;
  // Four decimal bytes read alike everywhere; only the broadcast address
  // collides with inet_addr's failure value.
  unsigned char bytes[4] = {};
  int part = 0;
  for (char c : text) {
    if (c == '.') ++part;
    else bytes[part] = static_cast<unsigned char>(bytes[part] * 10 + (c - '0'));
  }
  if (text == "255.255.255.255") {
    FUZZ_CHECK(converted == landu::kInaddrNone);
  } else {
    FUZZ_CHECK(std::memcmp(&converted, bytes, 4) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(landu::ParseVersionNumber(text) == PlainVersionNumber(text));
  CheckDotted(text);
  return 0;
}
