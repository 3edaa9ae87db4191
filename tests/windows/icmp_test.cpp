// PingAddress, RankServers and ResolveHost over the real Windows Sockets and
// ICMP routines. Run inside a network namespace of our own (only loopback,
// plus whatever the test's script adds): no echo leaves the machine.
//
// Silent hosts (they take the echo and never answer) need a second namespace
// joined by a veth pair, set up as root outside the test:
//   scripts/bench-ranking.sh --with-silent-hosts <command>
// runs <command> with LANDU_SILENT_ADDRESSES naming ten such addresses; the
// tests that need them are skipped without it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "adapters/adapters.h"
#include "adapters/dns.h"
#include "adapters/icmp.h"
#include "lines/ranking.h"

namespace landu::win32 {
namespace {

using Clock = std::chrono::steady_clock;

// The platform would show its message boxes here; under test none may come.
class NoBoxes final : public MessageBoxPort {
 public:
  std::vector<std::string> shown;
  void Show(const std::string& text) override { shown.push_back(text); }
};

std::vector<std::string> SilentAddresses() {
  std::vector<std::string> addresses;
  const char* list = std::getenv("LANDU_SILENT_ADDRESSES");
  std::stringstream in(list ? list : "");
  for (std::string address; std::getline(in, address, ',');) {
    if (!address.empty()) addresses.push_back(address);
  }
  return addresses;
}

constexpr char kNoSilentHosts[] =
    "no silent hosts: run under scripts/bench-ranking.sh --with-silent-hosts to set "
    "LANDU_SILENT_ADDRESSES";

class IcmpTest : public ::testing::Test {
 protected:
  std::int32_t Ping(const std::string& address) { return PingAddress({&icmp_, &boxes_}, address); }
  void TearDown() override { EXPECT_TRUE(boxes_.shown.empty()); }

  Win32Icmp icmp_;
  NoBoxes boxes_;
};

TEST_F(IcmpTest, LoopbackAnswersWithinTheRange) {
  // Loopback mostly measures 0 ms, which PingAddress turns into 999: a
  // measured time and the no-answer value are both in range, and that is
  // all a loopback host can show.
  const std::int32_t ms = Ping("127.0.0.1");
  EXPECT_GE(ms, 1);
  EXPECT_LE(ms, 999);
}

TEST_F(IcmpTest, TextThatIsNoAddressGivesNoAnswerAtOnce) {
  const auto start = Clock::now();
  EXPECT_EQ(Ping("none"), 999);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(300));  // no echo waited for
}

TEST_F(IcmpTest, UnreachableAddressGivesNoAnswer) {
  // Nothing routes there inside the namespace: the platform gives up at once
  // or at the time limit, never later.
  const auto start = Clock::now();
  EXPECT_EQ(Ping("10.255.255.1"), 999);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

TEST_F(IcmpTest, SilentHostGivesNoAnswerAfterTheTimeLimit) {
  const std::vector<std::string> silent = SilentAddresses();
  if (silent.empty()) GTEST_SKIP() << kNoSilentHosts;
  const auto start = Clock::now();
  EXPECT_EQ(Ping(silent.front()), 999);
  const auto elapsed = Clock::now() - start;
  // The limit is 500 ms; the wait must end near it, not at some platform
  // default of several seconds.
  EXPECT_LT(elapsed, std::chrono::seconds(2));
  std::cout << "silent host: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms\n";
}

TEST_F(IcmpTest, RankingProbesSilentHostsTogether) {
  const std::vector<std::string> silent = SilentAddresses();
  if (silent.size() < 10) GTEST_SKIP() << kNoSilentHosts;
  // 21 per side: 16 loopback addresses and 5 silent ones each.
  std::vector<std::string> unicom, telecom;
  for (int i = 1; i <= 32; ++i) (i <= 16 ? unicom : telecom).push_back("127.0.0." + std::to_string(i));
  for (int i = 0; i < 10; ++i) (i < 5 ? unicom : telecom).push_back(silent[i]);

  const auto start = Clock::now();
  const std::optional<RankResult> result = RankServers(unicom, telecom, PingPorts{&icmp_, &boxes_});
  const auto elapsed = Clock::now() - start;

  ASSERT_TRUE(result.has_value());
  for (std::size_t i = 16; i < 21; ++i) {
    EXPECT_EQ(result->unicom_ms[i], 999);
    EXPECT_EQ(result->unicom_times[i], "999ms差");
    EXPECT_EQ(result->telecom_ms[i], 999);
  }
  // One after another the ten silent hosts alone take five seconds.
  EXPECT_LT(elapsed, std::chrono::milliseconds(2500));
  std::cout << "42 servers, 10 silent: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms\n";
}

TEST(NameLookupTest, LocalhostAndAnUnknownName) {
  AnsiCodePage codec;
  Win32NameLookup lookup;
  EXPECT_EQ(ResolveHost(lookup, codec, "localhost"), "127.0.0.1");
  EXPECT_EQ(ResolveHost(lookup, codec, "no-such-host.invalid"), "");
}

}  // namespace
}  // namespace landu::win32
