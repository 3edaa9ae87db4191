/*
 * Turns the connection's raw figures into the status window's texts and sizes: the start time,
 * online time, rates, grouped totals, the tray gauge level, the rate bar width and the tray tip's
 * code-page bytes. Each function stands alone and keeps no state. RateBarWidth expects a value
 * already passed through LimitedRate; larger input gives a width past kRateBarWidth.
 */
#include "status/status_texts.h"

#include <cctype>
#include <string_view>

namespace landu {

std::string StartDateText(const LocalTime& time) {
  return std::to_string(time.year) + "-" + std::to_string(time.month) + "-" +
         std::to_string(time.day) + " " + std::to_string(time.hour) + ":" +
         std::to_string(time.minute) + ":" + std::to_string(time.second);
}

std::string OnlineTimeText(std::uint32_t seconds) {
  const std::uint32_t days = seconds / 86400;
  const std::uint32_t hours = seconds % 86400 / 3600;
  const std::uint32_t minutes = seconds % 86400 % 3600 / 60;
  // Since 86400 and 3600 are multiples of 60, seconds % 60 equals what minutes leave. For 90061
  // this gives 1 day, 1 hour, 1 minute and 1 second.
  const std::uint32_t rest = seconds % 60;
  return std::to_string(days) + "天" + std::to_string(hours) + "小时" + std::to_string(minutes) +
         "分" + std::to_string(rest) + "秒";
}

std::string RateText(std::uint32_t bytes_per_second) {
  // Widened to 64 bits so that multiplying by 8 cannot wrap near the 32-bit maximum; 1250 bytes
  // gives 10000 / 1000, which is "10kbps".
  return std::to_string(static_cast<std::uint64_t>(bytes_per_second) * 8 / 1000) + "kbps";
}

std::string GroupedNumber(std::uint64_t value) {
  if (value == 0) return "";
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit whose count of digits still to come is a multiple of three:
    // in 1234567 that is at i=1 (6 left) and i=4 (3 left).
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::optional<int> ActivityLevel(std::int64_t total_rate) {
  if (total_rate < 0) return std::nullopt;
  if (total_rate == 0) return 0;
  if (total_rate > 65000) return 14;
  // Rounds up by blocks of 5000: 1..5000 gives 1, 5001 gives 2, and 65000 gives 13.
  return static_cast<int>((total_rate - 1) / 5000) + 1;
}

std::uint32_t LimitedRate(std::uint32_t bytes_per_second) {
  return bytes_per_second > kRateBarFullScale ? kRateBarFullScale : bytes_per_second;
}

double RateBarWidth(std::uint32_t limited_rate) {
  return static_cast<double>(limited_rate) / kRateBarFullScale * kRateBarWidth;
}

bool IsDecimalNumber(const std::string& text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  std::string_view number(text.data() + begin, end - begin);
  // Only one sign is dropped, so "+-1" fails. "." alone fails because it has no digit, and "1.2.3"
  // fails at its second point.
  if (!number.empty() && (number.front() == '+' || number.front() == '-')) number.remove_prefix(1);
  bool digits = false;
  bool point = false;
  for (char c : number) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits;
}

AnsiBytes TrayTip(const AnsiCodec& codec, const std::string& account_tag) {
  const std::string text = "岚渡已连接-" + account_tag;
  constexpr std::size_t kLimit = kTrayTipBytes - 1;  // the terminating zero
  AnsiBytes tip;
  // Character by character, so that the cut falls between characters.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    // UTF-8 continuation bytes have 10 in their top bits, so this gathers one whole character.
    // Converting it alone means its ANSI bytes are either added whole or left out.
    while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) {
      ++length;
    }
    const AnsiBytes character = codec.ToAnsi(std::string_view(text).substr(i, length));
    // Stops at the first character that does not fit, so the tip holds at most 63 bytes.
    if (tip.size() + character.size() > kLimit) break;
    tip += character;
    i += length;
  }
  return tip;
}

}  // namespace landu
