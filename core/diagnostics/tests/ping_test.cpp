// PingAddress, SpeedGrade and ResolveHost over fake platform ports.
#include "diagnostics/ping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fakes.h"

namespace landu {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records every platform call in order; each result is set by the test.
class FakeIcmp final : public IcmpPort {
 public:
  // Any nonzero value makes socket start-up fail.
  int start_result = 0;
  bool open_succeeds = true;
  // What SendEcho reports for every echo, whatever the address.
  std::uint32_t echo_time = 0;
  int stop_result = 0;
  // Each platform call in order; a wrong handle gets its own entry, so ElementsAre catches it.
  std::vector<std::string> calls;
  // The raw 32-bit address given to each echo.
  std::vector<std::uint32_t> echoed_addresses;

  int StartSockets() override {
    calls.push_back("start");
    return start_result;
  }
  std::optional<Handle> Open() override {
    calls.push_back("open");
    // 42 is the handle that SendEcho and Close check for.
    return open_succeeds ? std::optional<Handle>(42) : std::nullopt;
  }
  std::uint32_t SendEcho(Handle handle, std::uint32_t address) override {
    calls.push_back(handle == 42 ? "echo" : "echo on a wrong handle");
    echoed_addresses.push_back(address);
    return echo_time;
  }
  void Close(Handle handle) override { calls.push_back(handle == 42 ? "close" : "close a wrong handle"); }
  int StopSockets() override {
    calls.push_back("stop");
    return stop_result;
  }
};

class FakeBoxes final : public MessageBoxPort {
 public:
  std::vector<std::string> plain;
  std::vector<std::string> warnings;
  void Show(const std::string& text) override { plain.push_back(text); }
  void ShowWarning(const std::string& text) override { warnings.push_back(text); }
};

class PingAddressTest : public ::testing::Test {
 protected:
  // Builds the ports from this fixture's two fakes on each call.
  std::int32_t Ping(const std::string& address) { return PingAddress({&icmp_, &boxes_}, address); }

  FakeIcmp icmp_;
  FakeBoxes boxes_;
};

TEST_F(PingAddressTest, OneEchoToTheConvertedAddressBetweenStartAndStop) {
  icmp_.echo_time = 35;
  EXPECT_EQ(Ping("192.0.2.10"), 35);
  EXPECT_THAT(icmp_.calls, ElementsAre("start", "open", "echo", "close", "stop"));
  // inet_addr's value: the bytes 192, 0, 2, 10 in memory order.
  const unsigned char expected[4] = {192, 0, 2, 10};
  ASSERT_EQ(icmp_.echoed_addresses.size(), 1u);
  // Compares memory bytes rather than the integer, so the check holds on any byte order.
  EXPECT_EQ(std::memcmp(&icmp_.echoed_addresses[0], expected, 4), 0);
  EXPECT_THAT(boxes_.plain, IsEmpty());
  EXPECT_THAT(boxes_.warnings, IsEmpty());
}

// Zero and anything above 999 give 999; the top 32-bit value checks there is no wrap to a negative
// result.
TEST_F(PingAddressTest, EchoTimesBecomeResultsBetweenOneAndNineHundredNinetyNine) {
  const struct {
    std::uint32_t echo;
    std::int32_t result;
  } cases[] = {
      {0, 999},     // nothing came back, or too near to measure
      {1, 1},       {500, 500}, {999, 999},
      {1000, 999},  {65535, 999}, {0xFFFFFFFFu, 999},
  };
  for (const auto& c : cases) {
    icmp_.echo_time = c.echo;
    EXPECT_EQ(Ping("127.0.0.1"), c.result) << "echo time " << c.echo;
  }
}

TEST_F(PingAddressTest, TextThatIsNoAddressSendsNothing) {
  for (const char* text : {"none", "", "www.example.com", "1.2.3.4.5", "255.255.255.255", "1.2.3.256"}) {
    icmp_.calls.clear();
    icmp_.echo_time = 35;
    EXPECT_EQ(Ping(text), 999) << text;
    EXPECT_THAT(icmp_.calls, ElementsAre("start", "stop")) << text;
  }
}

// With no handle there is neither an echo nor a Close, yet cleanup still runs.
TEST_F(PingAddressTest, NoIcmpHandleSendsNothing) {
  icmp_.open_succeeds = false;
  icmp_.echo_time = 35;
  EXPECT_EQ(Ping("192.0.2.10"), 999);
  EXPECT_THAT(icmp_.calls, ElementsAre("start", "open", "stop"));
}

// A start-up failure shows a plain box and returns 999 without calling stop.
TEST_F(PingAddressTest, SocketsThatDoNotStartAreReportedAndNeverCleanedUp) {
  icmp_.start_result = 10091;  // WSASYSNOTREADY
  EXPECT_EQ(Ping("192.0.2.10"), 999);
  EXPECT_THAT(icmp_.calls, ElementsAre("start"));
  EXPECT_THAT(boxes_.plain,
              ElementsAre("Windows Sockets for 32 bit Windows environments is not successfully responding."));
  EXPECT_THAT(boxes_.warnings, IsEmpty());
}

// A failing cleanup warns on each call but still returns the measured time, or 999 for a zero
// echo.
TEST_F(PingAddressTest, FailedCleanupWarnsAndKeepsTheMeasuredTime) {
  icmp_.stop_result = 10093;  // WSANOTINITIALISED
  icmp_.echo_time = 35;
  EXPECT_EQ(Ping("192.0.2.10"), 35);
  icmp_.echo_time = 0;
  EXPECT_EQ(Ping("192.0.2.10"), 999);
  EXPECT_THAT(boxes_.warnings, ElementsAre("Windows Sockets error occurred in Cleanup.",
                                           "Windows Sockets error occurred in Cleanup."));
  EXPECT_THAT(boxes_.plain, IsEmpty());
}

// Grade edges: up to 60, 61 to 180, 181 to 300, then above; zero gets the first grade, as
// SpeedGrade does no 999 mapping.
TEST(SpeedGradeTest, EdgesOfTheFourGrades) {
  const struct {
    std::int32_t ms;
    const char* grade;
  } cases[] = {
      {1, "优"},   {60, "优"},  {61, "良"},  {180, "良"}, {181, "中"},
      {300, "中"}, {301, "差"}, {999, "差"}, {0, "优"},
  };
  for (const auto& c : cases) EXPECT_EQ(SpeedGrade(c.ms), c.grade) << c.ms;
}

TEST(SpeedGradeTest, TimeTextIsDigitsMsAndGrade) {
  // The number, then "ms", then the grade, with no spaces.
  EXPECT_EQ(TimeText(35), "35ms优");
  EXPECT_EQ(TimeText(999), "999ms差");
  EXPECT_EQ(TimeText(181), "181ms中");
}

// Returns the same answer for every name and keeps each name it was asked.
class FakeLookup final : public NameLookupPort {
 public:
  std::vector<std::uint8_t> answer;
  std::vector<AnsiBytes> names;
  std::vector<std::uint8_t> FirstAddress(const AnsiBytes& name) override {
    names.push_back(name);
    return answer;
  }
};

TEST(ResolveHostTest, FirstAddressAsDottedDecimal) {
  testing::GbkCodec codec;
  FakeLookup lookup;
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* dotted;
  } cases[] = {
      {{10, 0, 0, 1}, "10.0.0.1"},
      {{127, 0, 0, 1}, "127.0.0.1"},
      {{255, 255, 255, 255}, "255.255.255.255"},
      {{0, 0, 0, 0}, "0.0.0.0"},
      {{}, ""},  // no host entry
  };
  for (const auto& c : cases) {
    lookup.answer = c.bytes;
    EXPECT_EQ(ResolveHost(lookup, codec, "www.example.com"), c.dotted);
  }
}

TEST(ResolveHostTest, NameIsLookedUpInTheAnsiCodePage) {
  testing::GbkCodec codec;
  FakeLookup lookup;
  ResolveHost(lookup, codec, "测速.example");
  ASSERT_EQ(lookup.names.size(), 1u);
  // The name reaches the lookup as the codec's ANSI bytes, not as UTF-8.
  EXPECT_EQ(lookup.names[0], "\xB2\xE2\xCB\xD9.example");
}

}  // namespace
}  // namespace landu
