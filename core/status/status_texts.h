// The texts and figures the status window shows and reports: the start time,
// the online time, byte totals, rates, the tray gauge's level and the tray tip.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ports.h"

namespace landu {

// "2012-3-7 9:5:3": year-month-day hour:minute:second without leading zeros.
std::string StartDateText(const LocalTime& time);

// "1天1小时1分1秒" for 90061 seconds.
std::string OnlineTimeText(std::uint32_t seconds);

// Bytes in one second as "9kbps": times 8, divided by 1000, remainder dropped.
std::string RateText(std::uint32_t bytes_per_second);

// "1,234,567"; 0 gives the empty text.
std::string GroupedNumber(std::uint64_t value);

// The tray gauge's level 0..14 for the bytes of the last second: 0 for none,
// then one level per 5000 bytes, 14 above 65000; nullopt below 0 (the icon
// stays as it is).
std::optional<int> ActivityLevel(std::int64_t total_rate);
inline constexpr int kActivityLevels = 15;

// The rate bars are 176 pixels wide at 80000 bytes in one second.
inline constexpr std::uint32_t kRateBarFullScale = 80000;
inline constexpr double kRateBarWidth = 176.0;
// A rate limited to the bar's full scale.
std::uint32_t LimitedRate(std::uint32_t bytes_per_second);
// The bar's width in pixels for a limited rate (floating point).
double RateBarWidth(std::uint32_t limited_rate);

// Whether the remaining-time answer reads as a decimal number: an optional
// sign, digits with an optional fraction (or a fraction alone), blanks
// around it allowed.
bool IsDecimalNumber(const std::string& text);

// The tray tip's bytes: "岚渡已连接-" and the account tag in the ANSI code
// page, cut to fit the record's 64 bytes with their terminating zero. A cut
// never splits a double-byte character.
inline constexpr std::size_t kTrayTipBytes = 64;
AnsiBytes TrayTip(const AnsiCodec& codec, const std::string& account_tag);

}  // namespace landu
