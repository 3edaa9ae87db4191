// RankServers: the choice of the fastest servers and the carrier, and the
// concurrent probes behind it.
#include "lines/ranking.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace landu {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Addresses = std::vector<std::string>;

// Each address answers with its own fixed time (unknown ones: 999).
PingFunction TimesFrom(std::map<std::string, std::int32_t> times) {
  // The map is captured by copy, so the returned function owns its times and only reads them,
  // which lets concurrent probes call it without locking.
  return [times](const std::string& address) {
    const auto it = times.find(address);
    return it == times.end() ? kNoAnswerMs : it->second;
  };
}

// One row of the table below: the servers of each side, each address's fixed time, and the four
// results expected of RankServers.
struct RankCase {
  const char* what;
  Addresses unicom;
  Addresses telecom;
  std::map<std::string, std::int32_t> times;
  std::optional<std::string> cncip;
  std::optional<std::string> telip;
  std::string best_server;
  std::string route_set_tag;
};

TEST(RankServersTest, FastestPerSideAndTheUsersCarrier) {
  // Worked row, "only strictly faster replaces": u1 and u2 both give 5, so u1 stays; t2's 4
  // replaces t1's 9 and t3's equal 4 does not; 4 < 5, so t2 is best and the tag is "\\cncip.lx".
  // With an empty map every probe gives 999, still below the starting 10000, so each side keeps
  // its first server.
  const RankCase cases[] = {
      {"Unicom side faster: a Unicom line", {"u1"}, {"t1"}, {{"u1", 35}, {"t1", 80}},
       "u1", "t1", "u1", "\\telip.lx"},
      {"Telecom side faster: a Telecom line", {"u1"}, {"t1"}, {{"u1", 80}, {"t1", 35}},
       "u1", "t1", "t1", "\\cncip.lx"},
      {"equal best times: Unicom", {"u1", "u2"}, {"t1", "t2"},
       {{"u1", 90}, {"u2", 40}, {"t1", 40}, {"t2", 50}}, "u2", "t1", "u2", "\\telip.lx"},
      {"ties within a side go to the earlier server", {"u1", "u2", "u3"}, {"t1", "t2"},
       {{"u1", 70}, {"u2", 50}, {"u3", 50}, {"t1", 60}, {"t2", 60}}, "u2", "t1", "u2", "\\telip.lx"},
      {"only strictly faster replaces", {"u1", "u2"}, {"t1", "t2", "t3"},
       {{"u1", 5}, {"u2", 5}, {"t1", 9}, {"t2", 4}, {"t3", 4}}, "u1", "t2", "t2", "\\cncip.lx"},
      {"nobody answers: first of each side, Unicom line", {"u1", "u2"}, {"t1", "t2"}, {},
       "u1", "t1", "u1", "\\telip.lx"},
      {"the same server on both sides", {"u1", "both"}, {"t1", "both"},
       {{"u1", 300}, {"both", 20}, {"t1", 400}}, "both", "both", "both", "\\telip.lx"},
      {"only Unicom-side servers", {"u1"}, {}, {{"u1", 999}}, "u1", std::nullopt, "u1", "\\telip.lx"},
      {"only Telecom-side servers", {}, {"t1", "t2"}, {{"t1", 999}, {"t2", 998}},
       std::nullopt, "t2", "t2", "\\cncip.lx"},
  };
  for (const RankCase& c : cases) {
    SCOPED_TRACE(c.what);
    // No thread starter is passed, so the default StartThreadFunction is used.
    const std::optional<RankResult> result = RankServers(c.unicom, c.telecom, TimesFrom(c.times));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->cncip, c.cncip);
    EXPECT_EQ(result->telip, c.telip);
    EXPECT_EQ(result->best_server, c.best_server);
    EXPECT_EQ(result->route_set_tag, c.route_set_tag);
  }
}

// u2's 999 and the 300/301 pair pin the time texts at their band edges, each kept at its server's
// index after the two sides are split from one probe list.
TEST(RankServersTest, TimesAndTextsStayAtTheirServersIndex) {
  const auto result = RankServers({"u1", "u2"}, {"t1", "t2", "t3"},
                                  TimesFrom({{"u1", 61}, {"u2", 999}, {"t1", 1}, {"t2", 300}, {"t3", 301}}));
  ASSERT_TRUE(result.has_value());
  EXPECT_THAT(result->unicom_ms, ElementsAre(61, 999));
  EXPECT_THAT(result->telecom_ms, ElementsAre(1, 300, 301));
  EXPECT_THAT(result->unicom_times, ElementsAre("61ms良", "999ms差"));
  EXPECT_THAT(result->telecom_times, ElementsAre("1ms优", "300ms中", "301ms差"));
}

TEST(RankServersTest, NoServersNoRanking) {
  int probes = 0;
  // The counter proves the empty case returns before any probe is made.
  EXPECT_FALSE(RankServers({}, {}, [&](const std::string&) { return ++probes; }).has_value());
  EXPECT_EQ(probes, 0);
}

TEST(RankServersTest, ProbeThatFailsOrMisbehavesCountsAsUnanswered) {
  // Each bad result is turned into 999 by ProbeOnce. "fine" at 998 beats those 999s, and
  // "negative" is still chosen as telip because 999 is below the starting 10000.
  const auto result = RankServers({"throws", "zero", "huge", "fine"}, {"negative"},
                                  [](const std::string& address) -> std::int32_t {
                                    if (address == "throws") throw std::runtime_error("no socket");
                                    if (address == "zero") return 0;
                                    if (address == "huge") return 20000;
                                    if (address == "negative") return -5;
                                    return 998;
                                  });
  ASSERT_TRUE(result.has_value());
  EXPECT_THAT(result->unicom_ms, ElementsAre(999, 999, 999, 998));
  EXPECT_THAT(result->telecom_ms, ElementsAre(999));
  EXPECT_EQ(result->cncip, "fine");
  EXPECT_EQ(result->telip, "negative");
}

// The choice as it is made when the servers are probed one after another.
struct InTurn {
  std::optional<std::string> cncip, telip;
  std::string best, tag;
};
// Reference choice: probes in list order on one thread, with the same 10000 start, strict "<"
// within a side and ties going to Unicom.
InTurn RankInTurn(const Addresses& unicom, const Addresses& telecom, const PingFunction& ping) {
  InTurn r;
  std::int32_t a = 10000, b = 10000;
  for (const std::string& s : unicom) {
    const std::int32_t t = ping(s);
    if (t < a) a = t, r.cncip = s;
  }
  for (const std::string& s : telecom) {
    const std::int32_t t = ping(s);
    if (t < b) b = t, r.telip = s;
  }
  if (b < a) r.best = *r.telip, r.tag = "\\cncip.lx";
  else r.best = r.cncip.value_or(""), r.tag = "\\telip.lx";
  return r;
}

TEST(RankServersTest, SameChoiceAsProbingInTurn) {
  // A fixed seed keeps every trial the same on each run, so a failing trial number can be
  // reproduced.
  std::mt19937 random(20160101);
  for (int trial = 0; trial < 60; ++trial) {
    std::map<std::string, std::int32_t> times;
    Addresses unicom, telecom;
    const int unicom_count = 1 + static_cast<int>(random() % 21);
    const int telecom_count = static_cast<int>(random() % 22);
    // Few distinct times, so that ties are common.
    const std::int32_t choices[] = {1, 35, 35, 60, 181, 999, 999};
    for (int i = 0; i < unicom_count + telecom_count; ++i) {
      // Only 30 names, so an address can repeat within a side or appear on both; a later draw
      // overwrites its time, but the ping is built only afterwards, so each address still has one
      // time.
      const std::string address = "s" + std::to_string(random() % 30);  // repeats too
      times[address] = choices[random() % std::size(choices)];
      (i < unicom_count ? unicom : telecom).push_back(address);
    }
    // The same function feeds both the reference and RankServers, so any difference comes only
    // from the concurrent probing.
    const PingFunction ping = TimesFrom(times);
    const InTurn expected = RankInTurn(unicom, telecom, ping);
    const auto result = RankServers(unicom, telecom, ping);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->cncip, expected.cncip) << "trial " << trial;
    EXPECT_EQ(result->telip, expected.telip) << "trial " << trial;
    EXPECT_EQ(result->best_server, expected.best) << "trial " << trial;
    EXPECT_EQ(result->route_set_tag, expected.tag) << "trial " << trial;
  }
}

TEST(ProbeAllTest, AllProbesWaitTogetherAndKeepTheirOrder) {
  Addresses addresses;
  // Probe i sleeps 300 − 5i ms and returns i + 1. In turn that is 42 × 300 − 5 × 861 = 8295 ms, so
  // finishing under 4 s shows the probes overlap.
  for (int i = 0; i < 42; ++i) addresses.push_back(std::to_string(i));
  std::atomic<int> running{0}, most_at_once{0};
  const auto start = std::chrono::steady_clock::now();
  const std::vector<std::int32_t> ms = ProbeAll(addresses, [&](const std::string& address) {
    const int now = ++running;
    // Raises most_at_once to now only while now is larger; a failed exchange reloads seen, and the
    // loop retries.
    for (int seen = most_at_once; now > seen && !most_at_once.compare_exchange_weak(seen, now);) {
    }
    // Later addresses finish first.
    const int index = std::stoi(address);
    std::this_thread::sleep_for(std::chrono::milliseconds(300 - 5 * index));
    --running;
    return index + 1;
  });
  const auto elapsed = std::chrono::steady_clock::now() - start;
  std::vector<std::int32_t> expected;
  for (int i = 1; i <= 42; ++i) expected.push_back(i);
  // Later indices finish first, so an ordered result shows each time is stored at its address's
  // index, not in finishing order.
  EXPECT_THAT(ms, ElementsAreArray(expected));
  EXPECT_GT(most_at_once.load(), 1);
  // One after another this takes about 8 s.
  EXPECT_LT(elapsed, std::chrono::seconds(4));
}

// The Windows build gives the probes threads of its own making.
TEST(ProbeAllTest, EveryProbeRunsOnAThreadTheStarterGives) {
  std::mutex mutex;
  std::vector<std::thread> threads;
  // The lock keeps the thread vector consistent if the starter is ever called from more than one
  // thread.
  const StartThreadFunction start = [&](std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mutex);
    threads.emplace_back(std::move(work));
  };
  const auto result = RankServers({"192.0.2.1", "192.0.2.2"}, {"198.51.100.1"},
                                  [](const std::string& address) { return address == "198.51.100.1" ? 20 : 40; },
                                  start);
  // Every std::thread must be joined before the vector is destroyed, or std::terminate is called.
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(result.has_value());
  // One thread per address: two Unicom-side servers and one Telecom-side server.
  EXPECT_EQ(threads.size(), 3u);
  EXPECT_EQ(result->best_server, "198.51.100.1");
}

// Every socket start fails: each probe shows its message box.
class NoSockets final : public IcmpPort {
 public:
  // Every call reports a failed socket start, so each probe ends by showing its message box.
  int StartSockets() override { return 10091; }
  std::optional<Handle> Open() override { return std::nullopt; }
  std::uint32_t SendEcho(Handle, std::uint32_t) override { return 0; }
  void Close(Handle) override {}
  int StopSockets() override { return 0; }
};

// Notes how many boxes are up at once.
class CountingBoxes final : public MessageBoxPort {
 public:
  std::atomic<int> shown{0}, up{0}, most_up{0};
  // The 2 ms sleep keeps a box up long enough that a second concurrent Show would raise most_up
  // above 1.
  void Show(const std::string&) override {
    const int now = ++up;
    if (now > most_up) most_up = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    --up;
    ++shown;
  }
};

TEST(RankServersTest, MessageBoxesOfConcurrentProbesComeOneAtATime) {
  NoSockets icmp;
  CountingBoxes boxes;
  // The PingPorts overload wraps the boxes in OneAtATimeMessageBox. Five servers give five boxes,
  // never two at once.
  const auto result = RankServers({"192.0.2.1", "192.0.2.2", "192.0.2.3"},
                                  {"198.51.100.1", "198.51.100.2"}, PingPorts{&icmp, &boxes});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(boxes.shown, 5);
  EXPECT_EQ(boxes.most_up, 1);
  EXPECT_THAT(result->unicom_times, ElementsAre("999ms差", "999ms差", "999ms差"));
  // All five times are 999, so the sides tie and the first Unicom-side server is best.
  EXPECT_EQ(result->best_server, "192.0.2.1");
}

}  // namespace
}  // namespace landu
