/*
 * Tests the system-info helpers against fakes. They cover service-state words for state codes, the
 * OS version code for each platform and version row, minute stamps counted from 30 December 1899,
 * the text form of a float, and session ids built from clock readings. FakeServices records each
 * machine and service query, and FakeClock returns a scripted or fixed time and counts its
 * readings, so the tests check both the answers and the calls made.
 */
#include "app/system_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "fakes.h"

namespace landu {
namespace {

using testing::FakeClock;
using testing::FakeOsVersion;
using testing::FakeServices;
using testing::GbkCodec;

TEST(ServiceStateTest, WordsByCurrentState) {
  const std::pair<std::optional<std::uint32_t>, const char*> cases[] = {
      {1u, "Stopped"},       {2u, "Start Pending"},    {3u, "Stop Pending"},
      {4u, "Running"},       {5u, "Continue Pending"}, {6u, "Pause Pending"},
      {7u, "Paused"},        {0u, "Failed"},           {8u, "Failed"},
      {std::nullopt, "Failed"},
  };
  // Only states 1 to 7 have words; 0, 8 and a missing state all give "Failed".
  for (const auto& [state, word] : cases) EXPECT_EQ(ServiceStateWord(state), word);
}

TEST(ServiceStateTest, QueriesTheNamedServiceOnTheGivenMachine) {
  FakeServices services;
  GbkCodec codec;
  services.states["W3SVC"] = 4;
  EXPECT_EQ(QueryServiceState(services, codec, ".", "W3SVC"), "Running");
  // "Serv-U" has no state in the fake, so its query gives "Failed". Both queries are still
  // recorded, the first with machine "." and service "W3SVC".
  EXPECT_EQ(QueryServiceState(services, codec, ".", "Serv-U"), "Failed");
  ASSERT_EQ(services.queries.size(), 2u);
  EXPECT_EQ(services.queries[0], (std::pair<AnsiBytes, AnsiBytes>{".", "W3SVC"}));
}

struct OsCase {
  std::uint32_t platform, major, minor;
  // Rows marked unchanged return the code passed in, so 0 stays 0 and -3 stays -3. A recognised
  // row returns its own code whatever the start was.
  std::int32_t code_from_0, code_from_minus3;  // starting from 0, and from -3
};

TEST(OsVersionTest, ClassifiesEveryRowOfTheTable) {
  const OsCase cases[] = {
      {1, 4, 10, -3, -3},  // Windows 98
      {1, 4, 90, -3, -3},  // Me
      {2, 3, 51, -3, -3},  // NT 3.51
      {2, 4, 0, -3, -3},   // NT 4.0
      {2, 5, 0, -4, -4},   // 2000
      {2, 5, 1, -3, -3},   // XP
      {2, 5, 2, -3, -3},   // Server 2003
      {2, 5, 3, 0, -3},    // unchanged
      {2, 6, 0, 3, 3},     // Vista, Server 2008
      {2, 6, 1, 3, 3},     // 7, Server 2008 R2
      {2, 6, 2, 0, -3},    // Windows 8: unchanged
      {2, 6, 3, 0, -3},    // 8.1: unchanged
      {2, 10, 0, 0, -3},   // 10: unchanged
      {2, 2, 0, 0, -3},    // other major: unchanged
      {0, 3, 1, 3, 3},     // Win32s
      {3, 5, 0, 3, 3},     // CE
  };
  for (const OsCase& c : cases) {
    const OsVersionInfo info{c.platform, c.major, c.minor};
    EXPECT_EQ(ClassifyOsVersion(info, 0), c.code_from_0) << c.platform << " " << c.major << "." << c.minor;
    EXPECT_EQ(ClassifyOsVersion(info, -3), c.code_from_minus3) << c.platform << " " << c.major << "." << c.minor;
  }
}

TEST(OsVersionTest, DetectStoresTheCode) {
  FakeOsVersion port;
  std::int32_t code = 0;
  port.info = OsVersionInfo{2, 5, 0};
  EXPECT_EQ(DetectOsVersion(port, code), -4);
  EXPECT_EQ(code, -4);
  port.info = OsVersionInfo{2, 6, 2};
  // 6.2 is an unchanged row, so this call returns the -4 that the first call left in code, not 0.
  EXPECT_EQ(DetectOsVersion(port, code), -4);
}

// The record is zero-filled before the call, so a failed call reads as
// platform 0, an unrecognised platform: code 3, whatever the code was.
TEST(OsVersionTest, AFailedQueryCountsAsTheZeroFilledRecord) {
  FakeOsVersion port;
  port.info = std::nullopt;
  for (std::int32_t before : {0, -4, -3}) {
    std::int32_t code = before;
    EXPECT_EQ(DetectOsVersion(port, code), 3) << before;
    EXPECT_EQ(code, 3);
  }
}

TEST(MinuteStampTest, WholeMinutesSinceTheLastDayOf1899) {
  struct Case {
    LocalTime time;
    std::int32_t minutes;
  };
  // Seconds are dropped, so 00:01:59 counts as 1 minute. 2016-01-01 12:30:45 is 42370 days times
  // 1440 plus 12 times 60 plus 30, which is 750 minutes.
  const Case cases[] = {
      {{1899, 12, 30, 0, 0, 0}, 0},
      {{1899, 12, 30, 0, 1, 59}, 1},
      {{1899, 12, 31, 0, 0, 0}, 1440},
      {{1900, 3, 1, 0, 0, 0}, 61 * 1440},  // 1900 is no leap year
      {{2000, 1, 1, 0, 0, 0}, 36526 * 1440},
      {{2016, 1, 1, 12, 30, 45}, 42370 * 1440 + 12 * 60 + 30},
      {{2016, 3, 1, 0, 0, 0}, 42430 * 1440},  // after 29 February 2016
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MinuteStamp(c.time), c.minutes) << c.time.year << "-" << c.time.month << "-" << c.time.day;
  }
}

TEST(SingleTextTest, SevenSignificantDigitsWithoutExponent) {
  // 0.99999994f is cut to seven digits as "0.9999999" rather than rounding up to 1. 0.0999999999f
  // is stored as the float nearest 0.1 and prints "0.1". Tiny values are written out with leading
  // zeros and seven significant digits, never with an exponent.
  const std::pair<float, const char*> cases[] = {
      {0.0f, "0"},
      {0.5f, "0.5"},
      {0.7055475f, "0.7055475"},
      {0.1f, "0.1"},
      {0.99999994f, "0.9999999"},
      {0.0999999999f, "0.1"},
      {0.001234567f, "0.001234567"},
      {0.00001234568f, "0.00001234568"},
      {1.0f / 16777216.0f, "0.00000005960464"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(SingleText(value), text) << value;
}

TEST(SessionIdTest, FieldsWithoutLeadingZerosEachFromAFreshReading) {
  FakeClock clock;
  clock.script = {
      {2016, 3, 7, 9, 5, 4},
      {2016, 3, 7, 9, 5, 4},
      {2016, 3, 8, 0, 0, 0},  // the day changes between two readings
      {2016, 3, 8, 0, 0, 0},
      {2016, 3, 8, 0, 0, 0},
      {2016, 3, 8, 0, 0, 1},
  };
  // Each field comes from its own reading, without leading zeros: year 2016, month 3, day 8, hour
  // 0, minute 0 and second 1 give "20163800" plus "1", then the float text "0.25".
  EXPECT_EQ(MakeSessionId(clock, 0.25f), "2016380010.25");
  EXPECT_EQ(clock.readings, 6u);

  FakeClock steady;
  steady.now = {2016, 12, 31, 23, 59, 58};
  const std::string id = MakeSessionId(steady, 0.7055475f);
  EXPECT_EQ(id, "20161231235958" "0.7055475");
  // Every id is digits followed by the float's text, which starts with "0" and has at most 13
  // decimal places.
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9]+0(\\.[0-9]{1,13})?")));
}

}  // namespace
}  // namespace landu
