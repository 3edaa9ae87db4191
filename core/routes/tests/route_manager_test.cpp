// Finding the tunnel's interface and installing the route set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "routes/routes.h"
#include "log_fakes.h"
#include "route_fakes.h"

namespace landu {
namespace {

using testing::Addr;

// The routing-table queries, asked of the interface that carries the tunnel's
// address (23 in these tests).
constexpr char kDefaultRouteQuery[] =
    "Select * from Win32_IP4RouteTable where Destination='0.0.0.0' and InterfaceIndex=23";
// The query for every code other than -3 and -4; -4 reads the adapter list and asks no query at
// all.
constexpr char kTunnelSubnetQuery[] =
    "Select * from Win32_IP4RouteTable where Destination like '172.24.%' and InterfaceIndex=23";

// Any value serves: the tests only check that it reaches the RAS fake unchanged.
constexpr std::uint32_t kConnHandle = 0x5150;
// The index an earlier connection left behind. Discovery resets it to 0 before reading the
// address, so it survives only when installation stops before discovery.
constexpr std::uint32_t kEarlierIndex = 7;

// Every test starts as a redial: SetUp leaves an earlier connection's index in `tunnel_`, so each
// check of `if_index` tells whether discovery reset it, replaced it or never reached it.
class RouteManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakes_.ras.address = "172.24.9.14";
    fakes_.route_query.answer = RouteQueryAnswer::Row(23);
    fakes_.adapters.listing.records = {{"192.168.1.20", 2}, {"172.24.9.14", 23}};
    // Code 0 means the table read succeeded; the rows hold addresses as inet_addr gives them.
    fakes_.adapters.address_table = {0, {{Addr(192, 168, 1, 20), 2}, {Addr(172, 24, 9, 14), 23}}};
    tunnel_.if_index = kEarlierIndex;
  }

  // `tunnel_` is shared across calls, so one install's discovered values are the next one's
  // "earlier" values.
  std::string Install(const std::string& tag, std::int32_t os_code) {
    return InstallRoutes(fakes_.ports(), {tag, os_code, kConnHandle}, tunnel_);
  }
  // Discovery alone: no availability check of the routing routines, no route added or removed.
  DiscoveryResult Discover(std::int32_t os_code) {
    return FindTunnelInterface(fakes_.ports(), os_code, kConnHandle, tunnel_);
  }

  testing::RouteFakes fakes_;
  TunnelValues tunnel_;
};

// ---- installation -------------------------------------------------------------

struct MetricCase {
  // RouteMetric gives 1 for codes below -2 and 306 otherwise. For example, -4 and -3 give 1, while
  // 3 and 0 give 306.
  std::int32_t os_code;
  std::uint32_t metric;
};

// SetUp runs again and `route_table` is emptied on each pass, because the fakes keep what earlier
// passes recorded.
TEST_F(RouteManagerTest, EveryRowGoesThroughTheTunnelWithTheSystemsMetric) {
  for (const MetricCase c : {MetricCase{-4, 1}, MetricCase{-3, 1}, MetricCase{3, 306},
                             MetricCase{0, 306}}) {
    SCOPED_TRACE(c.os_code);
    SetUp();
    fakes_.route_table = {};
    ASSERT_EQ(Install("\\cncip.lx", c.os_code), "OK");

    const std::vector<RouteEntry>& entries = RouteSetEntries(RouteSet::kUnicom);
    // One Create per entry, in the set's order. Each row is direct (type 3) with the tunnel's own
    // address as next hop.
    ASSERT_EQ(fakes_.route_table.created.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const ForwardRow& row = fakes_.route_table.created[i];
      EXPECT_EQ(row.dest, entries[i].dest);
      EXPECT_EQ(row.mask, entries[i].mask);
      EXPECT_EQ(row.policy, 0u);
      EXPECT_EQ(row.next_hop, Addr(172, 24, 9, 14));
      EXPECT_EQ(row.if_index, 23u);
      EXPECT_EQ(row.type, 3u);
      EXPECT_EQ(row.proto, 3u);
      EXPECT_EQ(row.age, 0u);
      EXPECT_EQ(row.next_hop_as, 0u);
      EXPECT_EQ(row.metric1, c.metric);
      // Metrics 2 to 5 are kMetricUnused on every row.
      EXPECT_EQ(row.metric2, 0xFFFFFFFFu);
      EXPECT_EQ(row.metric3, 0xFFFFFFFFu);
      EXPECT_EQ(row.metric4, 0xFFFFFFFFu);
      EXPECT_EQ(row.metric5, 0xFFFFFFFFu);
    }
    // The Unicom set's first entry, checked by value so that a change in the set's text shows
    // here.
    EXPECT_EQ(fakes_.route_table.created.front().dest, Addr(1, 24, 0, 0));
    EXPECT_EQ(fakes_.route_table.created.front().mask, Addr(255, 248, 0, 0));

    // Then the tunnel's default route goes, with the same metric.
    ForwardRow expected_default;
    expected_default.next_hop = Addr(172, 24, 9, 14);
    expected_default.if_index = 23;
    expected_default.type = 4;
    expected_default.proto = 3;
    expected_default.metric1 = c.metric;
    expected_default.metric2 = expected_default.metric3 = expected_default.metric4 =
        expected_default.metric5 = 0xFFFFFFFFu;
    ASSERT_EQ(fakes_.route_table.deleted.size(), 1u);
    // operator== compares all fourteen fields, so a stray policy, age or AS value fails here.
    EXPECT_EQ(fakes_.route_table.deleted[0], expected_default);
    // The phonebook entry is deleted only on "Failed".
    EXPECT_TRUE(fakes_.ras.deleted_entries.empty());
  }
}

TEST_F(RouteManagerTest, EachTagInstallsItsOwnSetInOrder) {
  const struct {
    const char* tag;
    RouteSet set;
  } cases[] = {{"\\telip.lx", RouteSet::kTelecom},
               {"\\cncip.lx", RouteSet::kUnicom},
               {"\\all.lx", RouteSet::kAll},
               {"\\game.lx", RouteSet::kGame}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    fakes_.route_table = {};
    // Code 3 takes the subnet query path. `tunnel_` is not reset between tags because discovery
    // resets `if_index` itself.
    ASSERT_EQ(Install(c.tag, 3), "OK");
    const std::vector<RouteEntry>& entries = RouteSetEntries(c.set);
    ASSERT_EQ(fakes_.route_table.created.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(fakes_.route_table.created[i].dest, entries[i].dest) << i;
    }
    EXPECT_EQ(fakes_.route_table.deleted.size(), 1u);
  }
}

TEST_F(RouteManagerTest, UnicomNeighboursBecomeTwoRoutes) {
  ASSERT_EQ(Install("\\cncip.lx", 3), "OK");
  const std::vector<ForwardRow>& rows = fakes_.route_table.created;
  const auto first = std::find_if(rows.begin(), rows.end(), [](const ForwardRow& r) {
    return r.dest == Addr(221, 12, 128, 0);
  });
  ASSERT_NE(first, rows.end());
  // Checked before `first + 1` is dereferenced below.
  ASSERT_NE(first + 1, rows.end());
  EXPECT_EQ(first->mask, Addr(255, 255, 192, 0));
  EXPECT_EQ((first + 1)->dest, Addr(221, 13, 0, 0));
  EXPECT_EQ((first + 1)->mask, Addr(255, 255, 0, 0));
}

// RouteSetForTag matches exactly and with case, so "\\TELIP.LX" names no set. With no entries,
// `count` is 0, the all-refused check is skipped and the answer is "OK". The default route is
// still removed.
TEST_F(RouteManagerTest, OtherTagsAddNothingButStillRemoveTheDefaultRoute) {
  for (const char* tag : {"0", "", "\\TELIP.LX"}) {
    SCOPED_TRACE(tag);
    fakes_.route_table = {};
    EXPECT_EQ(Install(tag, 3), "OK");
    EXPECT_TRUE(fakes_.route_table.created.empty());
    ASSERT_EQ(fakes_.route_table.deleted.size(), 1u);
    EXPECT_EQ(fakes_.route_table.deleted[0].dest, 0u);
    EXPECT_EQ(fakes_.route_table.deleted[0].type, 4u);
  }
}

TEST_F(RouteManagerTest, RefusedRoutesAndAMissingDefaultRouteDoNotStopTheRest) {
  constexpr std::uint32_t kObjectAlreadyExists = 5010;
  constexpr std::uint32_t kNotFound = 1168;
  // Codes are keyed by call position: calls 0 and 5 of the 32 are refused. The Delete result is
  // only logged.
  fakes_.route_table.create_codes = {{0, kObjectAlreadyExists}, {5, kObjectAlreadyExists}};
  fakes_.route_table.delete_code = kNotFound;

  EXPECT_EQ(Install("\\all.lx", 3), "OK");
  EXPECT_EQ(fakes_.route_table.created.size(), 32u);
  EXPECT_EQ(fakes_.route_table.deleted.size(), 1u);
}

// A failing query returns kQueryFailed before any Create or Delete. `if_index` stays at the 0 that
// discovery set first, and InstallRoutes deletes the phonebook entry.
TEST_F(RouteManagerTest, AFailedQueryDeletesTheEntryAndAddsNoRoute) {
  fakes_.route_query.answer = RouteQueryAnswer::Error(0x80041010);  // WBEM_E_INVALID_CLASS

  EXPECT_EQ(Install("\\game.lx", 3), "Failed");
  EXPECT_TRUE(fakes_.route_table.created.empty());
  EXPECT_TRUE(fakes_.route_table.deleted.empty());
  EXPECT_EQ(fakes_.ras.deleted_entries, std::vector<AnsiBytes>{"loxa"});
  EXPECT_EQ(tunnel_.if_index, 0u);
}

// Without the routing routines (a library or a routine of it missing) the
// installation cannot add a route: it fails at once, on every system, before
// looking for the tunnel (no message box on Windows 2000 either).
TEST_F(RouteManagerTest, MissingRoutingRoutinesFailTheInstallation) {
  for (const std::int32_t os_code : {-4, -3, 3, 0}) {
    SCOPED_TRACE(os_code);
    // Every recording is cleared, because this pass also checks that no query, sizing call or
    // message box happened.
    fakes_ = {};
    SetUp();
    fakes_.route_table.available = false;

    EXPECT_EQ(Install("\\telip.lx", os_code), "Failed");
    EXPECT_TRUE(fakes_.route_table.created.empty());
    EXPECT_TRUE(fakes_.route_table.deleted.empty());
    EXPECT_TRUE(fakes_.route_query.queries.empty());
    EXPECT_EQ(fakes_.adapters.size_queries, 0);
    EXPECT_TRUE(fakes_.message_box.shown.empty());
    EXPECT_EQ(fakes_.ras.deleted_entries, std::vector<AnsiBytes>{"loxa"});
    // AddRoutes stops before FindTunnelInterface, so the earlier index is never reset.
    EXPECT_EQ(tunnel_.if_index, kEarlierIndex);
  }
}

TEST_F(RouteManagerTest, AFailureWhileAddingAnswersFailedAndKeepsWhatWasAdded) {
  // The test expects four recorded rows, so the call numbered 3 from 0 is recorded before it
  // throws. The throw skips the default route's removal, and InstallRoutes catches it and answers
  // "Failed". Rows already created are not removed.
  fakes_.route_table.throw_on_create = 3;

  EXPECT_EQ(Install("\\telip.lx", 3), "Failed");
  EXPECT_EQ(fakes_.route_table.created.size(), 4u);
  EXPECT_TRUE(fakes_.route_table.deleted.empty());
  EXPECT_EQ(fakes_.ras.deleted_entries, std::vector<AnsiBytes>{"loxa"});
}

// The log tells where the tunnel was found, how many routes went in, how
// many were refused, the result and its time; a failure says where it stopped.
TEST_F(RouteManagerTest, TheLogTellsTheInstallationsCountsAndResult) {
  // Each case gets its own log and fakes. Events must match in number exactly, and each must start
  // with its expected text.
  const struct {
    const char* what;
    void (*arrange)(testing::RouteFakes&);
    const char* tag;
    std::vector<std::string> events;  // each the start of one event, in order
  } cases[] = {
      {"two refused, no default route",
       [](testing::RouteFakes& f) {
         f.route_table.create_codes = {{0, 5010}, {5, 5010}};
         f.route_table.delete_code = 1168;
       },
       "\\all.lx",
       {"routes: tunnel 172.24.9.14 on interface 23",
        "routes: set \\all.lx: 32 routes, 2 refused; default route removal 1168",
        "routes: OK in "}},
      {"every route refused",
       [](testing::RouteFakes& f) {
         // All 32 calls get code 87, so `refused` equals `count` and the installation fails after
         // logging its counts.
         for (std::size_t i = 0; i < 32; ++i) f.route_table.create_codes[i] = 87;
       },
       "\\all.lx",
       {"routes: tunnel 172.24.9.14 on interface 23",
        "routes: set \\all.lx: 32 routes, 32 refused; default route removal 0",
        "routes: every route was refused", "routes: Failed in "}},
      {"a tag without a set",
       [](testing::RouteFakes&) {},
       "0",
       {"routes: tunnel 172.24.9.14 on interface 23", "routes: set 0: 0 routes, 0 refused;",
        "routes: OK in "}},
      {"the query fails",
       [](testing::RouteFakes& f) { f.route_query.answer = RouteQueryAnswer::Error(0x80041010); },
       "\\game.lx",
       {"routes: the routing-table query failed, code 0x80041010", "routes: Failed in "}},
      {"the routing routines are missing",
       [](testing::RouteFakes& f) { f.route_table.available = false; },
       "\\all.lx",
       {"routes: the IP Helper routines are missing: no route can be added",
        "routes: Failed in "}},
      {"a platform call throws",
       [](testing::RouteFakes& f) { f.route_table.throw_on_create = 3; },
       "\\telip.lx",
       {"routes: tunnel 172.24.9.14 on interface 23", "routes: stopped by an exception",
        "routes: Failed in "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::RecordingLog log;
    testing::RouteFakes fakes;
    fakes.ras.address = "172.24.9.14";
    fakes.route_query.answer = RouteQueryAnswer::Row(23);
    fakes.adapters.address_table = {0, {{Addr(172, 24, 9, 14), 23}}};
    c.arrange(fakes);
    TunnelValues tunnel;
    // A fresh TunnelValues, so discovery starts from index 0.
    InstallRoutes(fakes.ports(), {c.tag, 3, kConnHandle}, tunnel);
    const std::vector<std::string> events = log.Events();
    ASSERT_EQ(events.size(), c.events.size()) << ::testing::PrintToString(events);
    for (std::size_t i = 0; i < events.size(); ++i) {
      // rfind(x, 0) == 0 tests that the event begins with x.
      EXPECT_EQ(events[i].rfind(c.events[i], 0), 0u) << events[i];
    }
    const std::string& last = events.back();
    const std::size_t in = last.rfind(" in ");
    ASSERT_NE(in, std::string::npos);
    // After " in " come only digits and then " ms". For example, in "routes: OK in 12 ms" the
    // first non-digit after "12" is the space at size - 3.
    EXPECT_EQ(last.find_first_not_of("0123456789", in + 4), last.size() - 3) << last;
    EXPECT_EQ(last.substr(last.size() - 3), " ms") << last;
  }
}

TEST_F(RouteManagerTest, AnAdapterListFailureStillInstallsThroughTheInterfaceOfTheAddress) {
  // Code 232 is neither 0 nor 111, so the list is never read. The box is shown, yet discovery
  // still answers kDone with the address table's 23.
  fakes_.adapters.sizing = {232, 0};  // ERROR_NO_DATA

  EXPECT_EQ(Install("\\all.lx", -4), "OK");
  EXPECT_EQ(fakes_.message_box.shown,
            std::vector<std::string>{"GetAdaptersInfo sizing failed with error 232"});
  ASSERT_EQ(fakes_.route_table.created.size(), 32u);
  EXPECT_EQ(fakes_.route_table.created[0].if_index, 23u);
  EXPECT_TRUE(fakes_.ras.deleted_entries.empty());
}

// A connection whose tunnel cannot be placed gets no route at all: without an
// address, or with one that no interface carries, every route would go to an
// absent interface or to an earlier connection's (Windows refuses such rows,
// or worse, takes them). The installation answers "Failed", so the completion
// hangs up; the index found for an earlier connection is never used again.
TEST_F(RouteManagerTest, ATunnelThatCannotBePlacedFailsWithoutARoute) {
  using Table = AdapterListPort::AddressTable;
  // Each case fails before the version-specific check, so all three codes expect no query, no
  // sizing call and `if_index` 0, even after a redial.
  const struct {
    const char* what;
    std::string projected;
    Table table;
    std::uint32_t earlier_index;  // 0 on a first connection
    const char* event;            // the log's reason
  } cases[] = {
      {"no projected address", "", {0, {{Addr(172, 24, 9, 14), 23}}}, 0,
       "routes: the Remote Access Service gave no tunnel address (\"\")"},
      {"a projection that is no address", "172.24.9", {0, {{Addr(172, 24, 9, 14), 23}}},
       kEarlierIndex, "routes: the Remote Access Service gave no tunnel address (\"172.24.9\")"},
      {"an address no interface carries, first connection", "10.8.0.6",
       {0, {{Addr(192, 168, 1, 20), 2}, {Addr(172, 24, 9, 14), 23}}}, 0,
       "routes: no interface carries the tunnel address 10.8.0.6"},
      {"an address no interface carries, after a redial", "10.8.0.6",
       {0, {{Addr(192, 168, 1, 20), 2}, {Addr(172, 24, 9, 14), 23}}}, kEarlierIndex,
       "routes: no interface carries the tunnel address 10.8.0.6"},
      {"an empty address table", "172.24.9.14", {0, {}}, kEarlierIndex,
       "routes: no interface carries the tunnel address 172.24.9.14"},
      {"the address table fails", "172.24.9.14", {122, {}}, kEarlierIndex,
       "routes: the address table failed, error 122"},
      {"two interfaces carry it", "172.24.9.14",
       {0, {{Addr(172, 24, 9, 14), 23}, {Addr(172, 24, 9, 14), 2}}}, kEarlierIndex,
       "routes: interfaces 23 and 2 both carry 172.24.9.14"},
  };
  for (const auto& c : cases) {
    for (const std::int32_t os_code : {-4, -3, 3}) {
      SCOPED_TRACE(std::string(c.what) + ", code " + std::to_string(os_code));
      testing::RecordingLog log;
      fakes_ = {};
      SetUp();
      fakes_.ras.address = c.projected;
      fakes_.adapters.address_table = c.table;
      tunnel_.if_index = c.earlier_index;

      EXPECT_EQ(Install("\\telip.lx", os_code), "Failed");
      EXPECT_TRUE(fakes_.route_table.created.empty());
      EXPECT_TRUE(fakes_.route_table.deleted.empty());
      EXPECT_EQ(fakes_.ras.deleted_entries, std::vector<AnsiBytes>{"loxa"});
      EXPECT_EQ(tunnel_.if_index, 0u);
      EXPECT_TRUE(fakes_.route_query.queries.empty());
      EXPECT_EQ(fakes_.adapters.size_queries, 0);
      EXPECT_EQ(log.With(c.event).size(), 1u) << ::testing::PrintToString(log.Events());
    }
  }
}

// Rows that name another interface than the one carrying the tunnel's
// address (a LAN's default route listed first on XP, a LAN on 172.24/16, a
// stale adapter record) are never taken: the routes and the default route's
// removal go through the tunnel's own interface.
TEST_F(RouteManagerTest, ARowOfAnotherInterfaceIsNeverTaken) {
  // Rows naming another interface are only logged. Installation still answers "OK", and every
  // route and the removal go through 23.
  const struct {
    const char* what;
    std::int32_t os_code;
    RouteQueryAnswer query;
    std::vector<AdapterRecord> records;
    const char* event;
  } cases[] = {
      {"XP's first default route is the LAN's", -3, RouteQueryAnswer::Row(2), {},
       "routes: the routing-table query gave interface 2, not the tunnel's 23: not taken"},
      {"a LAN on 172.24/16", 3, RouteQueryAnswer::Row(2), {},
       "routes: the routing-table query gave interface 2, not the tunnel's 23: not taken"},
      {"no route on the tunnel's interface", -3, RouteQueryAnswer::NoRow(), {},
       "routes: the routing-table query found no route on interface 23"},
      {"Windows 2000, an adapter record of another interface", -4, RouteQueryAnswer::NoRow(),
       {{"172.24.9.14", 23}, {"172.24.9.14", 5}},
       "routes: the adapter list names interface 5 for 172.24.9.14, which interface 23 "
       "carries: not taken"},
      {"Windows 2000, no adapter record", -4, RouteQueryAnswer::NoRow(), {{"10.0.0.2", 5}},
       "routes: no adapter lists 172.24.9.14 first; interface 23 carries it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::RecordingLog log;
    SetUp();
    fakes_.route_table = {};
    fakes_.route_query.answer = c.query;
    // The list is read only for code -4; for -3 and 3 only the query answer matters.
    fakes_.adapters.listing = {0, c.records};

    EXPECT_EQ(Install("\\all.lx", c.os_code), "OK");
    ASSERT_EQ(fakes_.route_table.created.size(), 32u);
    for (const ForwardRow& row : fakes_.route_table.created) EXPECT_EQ(row.if_index, 23u);
    ASSERT_EQ(fakes_.route_table.deleted.size(), 1u);
    EXPECT_EQ(fakes_.route_table.deleted[0].if_index, 23u);
    EXPECT_EQ(tunnel_.if_index, 23u);
    EXPECT_EQ(log.With(c.event).size(), 1u) << ::testing::PrintToString(log.Events());
  }
}

// Some refused routes are still a working set; all of them refused is not.
// A tag without a set has nothing to refuse and still answers "OK".
TEST_F(RouteManagerTest, EveryRouteRefusedFailsTheInstallation) {
  // 31 refusals out of 32 still answer "OK"; 32 make `refused` equal `count`. For tag "0", `count`
  // is 0, so nothing can be all refused.
  const struct {
    const char* tag;
    std::size_t refuse;  // the first n calls refused
    const char* answer;
  } cases[] = {
      {"\\all.lx", 31, "OK"},
      {"\\all.lx", 32, "Failed"},
      {"\\cncip.lx", RouteSetEntries(RouteSet::kUnicom).size(), "Failed"},
      {"0", 0, "OK"},
  };
  constexpr std::uint32_t kInvalidParameter = 87;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + std::to_string(c.refuse));
    SetUp();
    fakes_.route_table = {};
    // SetUp does not clear `deleted_entries`, and this loop compares them on every pass.
    fakes_.ras.deleted_entries.clear();
    for (std::size_t i = 0; i < c.refuse; ++i) fakes_.route_table.create_codes[i] = kInvalidParameter;

    EXPECT_EQ(Install(c.tag, 3), c.answer);
    const bool failed = std::string(c.answer) == "Failed";
    EXPECT_EQ(fakes_.ras.deleted_entries,
              failed ? std::vector<AnsiBytes>{"loxa"} : std::vector<AnsiBytes>{});
  }
}

// ---- discovery ------------------------------------------------------------------

TEST_F(RouteManagerTest, ReadsTheAddressOfThisConnection) {
  // The address is whatever the RAS port projects for the handle; the fake records each handle it
  // is asked about.
  ReadTunnelAddress(fakes_.ras, kConnHandle, tunnel_);
  EXPECT_EQ(tunnel_.address, "172.24.9.14");
  EXPECT_EQ(fakes_.ras.projected_handles, std::vector<std::uint32_t>{kConnHandle});
}

// Only -3 asks for the default route. Every other code except -4 asks for the 172.24 subnet,
// including 0 and -1. Both queries end with " and InterfaceIndex=23".
TEST_F(RouteManagerTest, TheQueryDependsOnTheSystem) {
  const struct {
    std::int32_t os_code;
    const char* query;
  } cases[] = {{-3, kDefaultRouteQuery}, {3, kTunnelSubnetQuery}, {0, kTunnelSubnetQuery},
               {-1, kTunnelSubnetQuery}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.os_code);
    fakes_.route_query.queries.clear();
    // `address` is cleared too, so the check shows it was read again on each pass.
    tunnel_ = {};
    EXPECT_EQ(Discover(c.os_code), DiscoveryResult::kDone);
    EXPECT_EQ(fakes_.route_query.queries, std::vector<std::string>{c.query});
    EXPECT_EQ(tunnel_.address, "172.24.9.14");
    EXPECT_EQ(tunnel_.if_index, 23u);
  }
  EXPECT_EQ(fakes_.adapters.size_queries, 0);
}

// No row is no error: the address table's 23 decides. An error answer fails discovery whatever its
// code.
TEST_F(RouteManagerTest, NoRowIsNoErrorAndTheAddressDecides) {
  fakes_.route_query.answer = RouteQueryAnswer::NoRow();
  for (std::int32_t os_code : {-3, 3}) {
    tunnel_.if_index = kEarlierIndex;
    EXPECT_EQ(Discover(os_code), DiscoveryResult::kDone);
    EXPECT_EQ(tunnel_.if_index, 23u);
  }
  fakes_.route_query.answer = RouteQueryAnswer::Error(1);
  EXPECT_EQ(Discover(3), DiscoveryResult::kQueryFailed);
}

struct AdapterCase {
  const char* name;
  AdapterListPort::Sizing sizing;
  std::uint32_t list_code;
  std::vector<AdapterRecord> records;
  std::vector<std::string> expected_boxes;
};

// Windows 2000 reads the adapter list as it always has (and shows its
// failures), but the interface is the one that carries the address, whatever
// the list says.
TEST_F(RouteManagerTest, OnWindows2000TheAdapterListIsCheckedAgainstTheAddress) {
  const AdapterCase cases[] = {
      {"the last of two matches agrees",
       {111, 1280}, 0, {{"172.24.9.14", 4}, {"10.0.0.2", 5}, {"172.24.9.14", 23}}, {}},
      {"a sizing call that succeeds", {0, 640}, 0, {{"172.24.9.14", 23}}, {}},
      {"no match", {111, 640}, 0, {{"172.24.9.140", 4}, {"172.24.9.1", 5}}, {}},
      {"a match of another interface", {111, 640}, 0, {{"172.24.9.14", 4}}, {}},
      {"a failed sizing call",
       {232, 0}, 0, {{"172.24.9.14", 4}}, {"GetAdaptersInfo sizing failed with error 232"}},
      {"a failed listing",
       {111, 640}, 87, {{"172.24.9.14", 4}}, {"GetAdaptersInfo failed with error 87"}},
  };
  for (const AdapterCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fakes_.adapters.sizing = c.sizing;
    fakes_.adapters.listing = {c.list_code, c.records};
    fakes_.adapters.read_sizes.clear();
    fakes_.message_box.shown.clear();

    EXPECT_EQ(Discover(-4), DiscoveryResult::kDone);
    EXPECT_EQ(tunnel_.if_index, 23u);
    EXPECT_EQ(fakes_.message_box.shown, c.expected_boxes);
    // Read is called only after a sizing code of 0 or 111, and with the size that sizing call
    // gave.
    const bool sized = c.sizing.code == 0 || c.sizing.code == 111;
    EXPECT_EQ(fakes_.adapters.read_sizes,
              sized ? std::vector<std::uint32_t>{c.sizing.size} : std::vector<std::uint32_t>{});
  }
  // Windows 2000 never asks the routing-table query.
  EXPECT_TRUE(fakes_.route_query.queries.empty());
}

}  // namespace
}  // namespace landu
