// PingAddress, RankServers and ResolveHost over the real Windows Sockets and
// ICMP routines. Run inside a network namespace of our own (only loopback,
// plus whatever the test's script adds): no echo leaves the machine.
//
// Silent hosts (they take the echo and never answer) need a second namespace
// joined by a veth pair, set up as root outside the test:
//   scripts/bench-ranking.sh --with-silent-hosts <command>
// runs <command> with LANDU_SILENT_ADDRESSES naming ten such addresses; the
// tests that need them are skipped without it.
#include <winsock2.h>
#include <windows.h>
#include <ipexport.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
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

// What IcmpSendEcho writes for the test's case: one reply record with the
// status and time set, and the count it answers.
struct ScriptedReply {
  DWORD replies = 1;
  ULONG status = IP_SUCCESS;
  ULONG time = 0;
};
ScriptedReply g_reply;

DWORD WINAPI ScriptedSendEcho(HANDLE, ULONG, LPVOID, WORD, void*, LPVOID reply, DWORD size, DWORD) {
  ICMP_ECHO_REPLY record{};
  record.Status = g_reply.status;
  record.RoundTripTime = g_reply.time;
  if (size >= sizeof record) std::memcpy(reply, &record, sizeof record);
  return g_reply.replies;
}

// A router's error report arrives as a reply record with a time of its own
// (15 ms here): it is no answer, and neither the ranking nor the self-test may
// take it for one. Only an echo reply (IP_SUCCESS) gives its time.
TEST(IcmpReplyTest, OnlyAnEchoReplyGivesItsTime) {
  const struct {
    const char* what;
    ScriptedReply reply;
    std::int32_t ms;
  } cases[] = {
      {"echo reply", {1, IP_SUCCESS, 15}, 15},
      {"destination host unreachable", {1, IP_DEST_HOST_UNREACHABLE, 15}, 999},
      {"destination net unreachable", {1, IP_DEST_NET_UNREACHABLE, 15}, 999},
      {"destination port unreachable", {1, IP_DEST_PORT_UNREACHABLE, 15}, 999},
      {"time to live expired in transit", {1, IP_TTL_EXPIRED_TRANSIT, 15}, 999},
      {"request timed out", {0, IP_REQ_TIMED_OUT, 15}, 999},
      {"no record counted", {0, IP_SUCCESS, 15}, 999},
  };
  Win32Icmp icmp(ScriptedSendEcho);
  NoBoxes boxes;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_reply = c.reply;
    EXPECT_EQ(PingAddress({&icmp, &boxes}, "127.0.0.1"), c.ms);
  }
  EXPECT_TRUE(boxes.shown.empty());
}

TEST(NameLookupTest, LocalhostAndAnUnknownName) {
  AnsiCodePage codec;
  Win32NameLookup lookup;
  EXPECT_EQ(ResolveHost(lookup, codec, "localhost"), "127.0.0.1");
  EXPECT_EQ(ResolveHost(lookup, codec, "no-such-host.invalid"), "");
}

}  // namespace
}  // namespace landu::win32
