/*
 * Tests the start-up system facts: service state words, OS version codes from a fake version port,
 * minute stamps, seven-digit float text and session ids built from a scripted clock.
 * DetectOsVersion is run with a bare code, which it updates in place, and with a ClientState. With
 * a ClientState it also derives a separate route code from the running system's own version and
 * logs both versions.
 */
#include "state/system_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "state/client_state.h"
#include "fakes.h"
#include "log_fakes.h"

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
  // Only states 1 to 7 have words; 0, anything above 7 and a failed query read as "Failed".
  for (const auto& [state, word] : cases) EXPECT_EQ(ServiceStateWord(state), word);
}

TEST(ServiceStateTest, QueriesTheNamedServiceOnTheGivenMachine) {
  FakeServices services;
  GbkCodec codec;
  services.states["W3SVC"] = 4;
  EXPECT_EQ(QueryServiceState(services, codec, ".", "W3SVC"), "Running");
  // The fake knows no Serv-U state, so the answer is "Failed", but the query still reaches the
  // port with the machine name as given.
  EXPECT_EQ(QueryServiceState(services, codec, ".", "Serv-U"), "Failed");
  ASSERT_EQ(services.queries.size(), 2u);
  EXPECT_EQ(services.queries[0], (std::pair<AnsiBytes, AnsiBytes>{".", "W3SVC"}));
}

struct OsCase {
  std::uint32_t platform, major, minor;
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
    // Rows marked unchanged return the starting code, so the same record gives 0 from 0 and -3
    // from -3; the other rows set their code whatever the start.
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
  // 6.2 is an unchanged row, so the -4 left by 5.0 stays.
  EXPECT_EQ(DetectOsVersion(port, code), -4);
}

// The record is zero-filled before the call, so a failed call reads as
// platform 0, an unrecognised platform: code 3, whatever the code was.
TEST(OsVersionTest, AFailedQueryCountsAsTheZeroFilledRecord) {
  FakeOsVersion port;
  port.info = std::nullopt;
  // Starting codes an earlier load could leave all end at 3.
  for (std::int32_t before : {0, -4, -3}) {
    std::int32_t code = before;
    EXPECT_EQ(DetectOsVersion(port, code), 3) << before;
    EXPECT_EQ(code, 3);
  }
}

// What each system this client is made for reports to it, given the
// manifest's supportedOS entries (Vista, 7, 8, 8.1 and 10, which Windows 11
// shares; tests/compat/test_manifest.py checks them), and the code it gets on
// a first load. Without the 8.1 and 10 entries 8.1, 10 and 11 would report 6.2:
// the code is the same.
TEST(OsVersionTest, EverySystemTheClientRunsOnGetsItsCode) {
  struct System {
    const char* name;
    OsVersionInfo reported;
    std::int32_t code;
  };
  const System systems[] = {
      {"Windows 2000 SP4", {2, 5, 0}, -4},
      {"Windows XP SP3", {2, 5, 1}, -3},
      {"Windows Server 2003, XP x64", {2, 5, 2}, -3},
      {"Windows Vista, Server 2008", {2, 6, 0}, 3},
      {"Windows 7, Server 2008 R2", {2, 6, 1}, 3},
      {"Windows 8, Server 2012", {2, 6, 2}, 0},
      {"Windows 8.1, Server 2012 R2", {2, 6, 3}, 0},
      {"Windows 10, Server 2016 to 2022", {2, 10, 0}, 0},
      {"Windows 11 (10.0, build 22000 and later)", {2, 10, 0}, 0},
  };
  for (const System& system : systems) {
    FakeOsVersion port;
    port.info = system.reported;
    port.system = system.reported;
    // A fresh ClientState gives 0 on the unchanged rows, so 6.2 and 10.0 get 0 on a first load.
    ClientState client;
    EXPECT_EQ(DetectOsVersion(port, client), system.code) << system.name;
    EXPECT_EQ(client.os_version_code, system.code) << system.name;
    // Without compatibility mode the route code equals the dial code.
    EXPECT_EQ(client.route_os_version_code, system.code) << system.name;
  }
}

// Compatibility mode makes GetVersionExA report an older system; the codes the
// dial and the user see stay the reported one's, the routes follow the system
// that runs.
TEST(OsVersionTest, UnderCompatibilityModeTheRoutesFollowTheRunningSystem) {
  struct Case {
    const char* what;
    std::optional<OsVersionInfo> reported, system;
    std::int32_t code, route_code;
    bool compatibility_mode;
  };
  // compatibility_mode marks the cases where the reported and running versions differ. The log
  // line is expected even when both codes agree, as in Vista mode on 7, and not when the running
  // version is unknown.
  const Case cases[] = {
      {"XP mode on Windows 10", OsVersionInfo{2, 5, 1}, OsVersionInfo{2, 10, 0}, -3, 0, true},
      {"XP mode on Windows 7", OsVersionInfo{2, 5, 1}, OsVersionInfo{2, 6, 1}, -3, 3, true},
      {"2000 mode on XP", OsVersionInfo{2, 5, 0}, OsVersionInfo{2, 5, 1}, -4, -3, true},
      {"Vista mode on 7", OsVersionInfo{2, 6, 0}, OsVersionInfo{2, 6, 1}, 3, 3, true},
      {"7 mode on 11", OsVersionInfo{2, 6, 1}, OsVersionInfo{2, 10, 0}, 3, 0, true},
      {"Windows 98 mode on 10", OsVersionInfo{1, 4, 10}, OsVersionInfo{2, 10, 0}, -3, 0, true},
      {"no compatibility mode, Windows 10", OsVersionInfo{2, 10, 0}, OsVersionInfo{2, 10, 0}, 0,
       0, false},
      {"no compatibility mode, XP", OsVersionInfo{2, 5, 1}, OsVersionInfo{2, 5, 1}, -3, -3, false},
      {"the system's own version unknown", OsVersionInfo{2, 5, 1}, std::nullopt, -3, -3, false},
      {"GetVersionExA failed, Windows 10 running", std::nullopt, OsVersionInfo{2, 10, 0}, 3, 0,
       true},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so the counts below concern this case's detection only.
    testing::RecordingLog log;
    FakeOsVersion port;
    port.info = c.reported;
    port.system = c.system;
    ClientState client;
    DetectOsVersion(port, client);
    EXPECT_EQ(client.os_version_code, c.code) << c.what;
    EXPECT_EQ(client.route_os_version_code, c.route_code) << c.what;
    EXPECT_EQ(log.With("start-up: compatibility mode: version code " + std::to_string(c.code) +
                       " for the dial, the running system's " + std::to_string(c.route_code) +
                       " for the routes")
                  .size(),
              c.compatibility_mode ? 1u : 0u)
        << c.what;
    // Both versions are in the log.
    const OsVersionInfo shown = c.reported.value_or(OsVersionInfo{});
    const std::string reported = "start-up: Windows " + std::to_string(shown.major) + "." +
                                 std::to_string(shown.minor) + " (platform " +
                                 std::to_string(shown.platform_id) + ") reported";
    ASSERT_EQ(log.With(reported).size(), 1u) << c.what;
    // The same line names the running version when it is known, and otherwise says it is unknown.
    if (c.system) {
      EXPECT_NE(log.With(reported)[0].find(std::to_string(c.system->major) + "." +
                                           std::to_string(c.system->minor) + " (platform 2) running"),
                std::string::npos)
          << log.With(reported)[0];
    } else {
      EXPECT_NE(log.With(reported)[0].find("own version is unknown"), std::string::npos);
    }
  }
}

// The rows that leave the code unchanged do so for each code on its own: a
// reload after Windows reported 10.0 keeps each code as the first load left it.
TEST(OsVersionTest, AReloadKeepsBothCodes) {
  FakeOsVersion port;
  port.info = OsVersionInfo{2, 5, 1};
  port.system = OsVersionInfo{2, 10, 0};
  ClientState client;
  // First load: the reported XP sets the dial code to -3, and 10.0 running leaves the route code
  // at its fresh 0. The second load repeats both steps, so neither code drifts.
  DetectOsVersion(port, client);
  DetectOsVersion(port, client);
  EXPECT_EQ(client.os_version_code, -3);
  EXPECT_EQ(client.route_os_version_code, 0);
}

// The epoch is midnight of 30 December 1899, and seconds are dropped, so 00:01:59 gives 1. For 1
// March 1900: 2 days reach 1 January, then 31 for January and 28 for February, giving 61 days, or
// 61*1440 minutes.
TEST(MinuteStampTest, WholeMinutesSinceTheLastDayOf1899) {
  struct Case {
    LocalTime time;
    std::int32_t minutes;
  };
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

// Values are rounded to seven significant digits and written in plain decimal. 0.99999994 becomes
// 0.9999999, and 1/16777216, about 5.9604645e-8, becomes 0.00000005960464.
TEST(SingleTextTest, SevenSignificantDigitsWithoutExponent) {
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

// Each field takes a fresh clock reading. Year 2016 and month 3 come from the first two readings,
// then day 8, hour 0, minute 0 and second 1 from the later ones, followed by "0.25", giving
// 2016380010.25.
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
  EXPECT_EQ(MakeSessionId(clock, 0.25f), "2016380010.25");
  EXPECT_EQ(clock.readings, 6u);

  FakeClock steady;
  steady.now = {2016, 12, 31, 23, 59, 58};
  const std::string id = MakeSessionId(steady, 0.7055475f);
  EXPECT_EQ(id, "20161231235958" "0.7055475");
  // The pattern needs a 0 before the optional decimal part: the leading digit of a fraction below
  // 1, such as 0.7055475.
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9]+0(\\.[0-9]{1,13})?")));
}

}  // namespace
}  // namespace landu
