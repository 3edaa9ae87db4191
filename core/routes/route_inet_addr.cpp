// inet_addr, as Windows Sockets has it, for the texts the route manager turns
// into MIB_IPFORWARDROW fields.
#include <array>
#include <cstring>
#include <optional>

#include "routes/routes.h"

namespace landu {
namespace {

constexpr std::uint64_t kPartLimit = 0xFFFFFFFFu;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

int DigitValue(char c, int base) {
  int value = -1;
  if (IsDigit(c)) value = c - '0';
  else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

// One part at `pos`: "0x" starts hexadecimal, another leading "0" octal, any
// other digit decimal. Advances `pos` past it; nullopt when there is no digit
// or the part overflows 32 bits.
std::optional<std::uint64_t> ReadPart(std::string_view text, std::size_t& pos) {
  if (pos >= text.size() || !IsDigit(text[pos])) return std::nullopt;
  int base = 10;
  if (text[pos] == '0') {
    base = 8;
    if (pos + 1 < text.size() && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
      base = 16;
      pos += 2;
    }
  }
  std::uint64_t value = 0;
  for (int digit; pos < text.size() && (digit = DigitValue(text[pos], base)) >= 0; ++pos) {
    value = value * base + static_cast<std::uint64_t>(digit);
    if (value > kPartLimit) return std::nullopt;
  }
  // "08" is neither octal nor decimal.
  if (pos < text.size() && base == 8 && IsDigit(text[pos])) return std::nullopt;
  return value;
}

std::uint32_t InNetworkOrder(std::uint32_t host) {
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(host >> 24), static_cast<unsigned char>(host >> 16),
      static_cast<unsigned char>(host >> 8), static_cast<unsigned char>(host)};
  std::uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace

std::uint32_t InetAddr(std::string_view text) {
  std::array<std::uint64_t, 4> parts{};
  std::size_t count = 0;
  std::size_t pos = 0;
  for (;;) {
    const std::optional<std::uint64_t> part = ReadPart(text, pos);
    if (!part) return kInaddrNone;
    parts[count++] = *part;
    if (pos < text.size() && text[pos] == '.' && count < parts.size()) {
      ++pos;
      continue;
    }
    break;
  }
  // Whatever follows a space is ignored; anything else spoils the address.
  if (pos < text.size() && !IsSpace(text[pos])) return kInaddrNone;

  // Each leading part is one byte; the last part fills the bytes left over.
  std::uint32_t host = 0;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (parts[i] > 0xFF) return kInaddrNone;
    host |= static_cast<std::uint32_t>(parts[i]) << (24 - 8 * i);
  }
  const std::uint64_t last_limit = kPartLimit >> (8 * (count - 1));
  if (parts[count - 1] > last_limit) return kInaddrNone;
  return InNetworkOrder(host | static_cast<std::uint32_t>(parts[count - 1]));
}

}  // namespace landu
