// A connection made under compatibility mode, through the login window's
// presenter with fake ports: Windows 10 told to run the client as XP reports
// 5.1 (code -3) to GetVersionExA. The dial keeps the XP records; the routes
// follow the running system: found by the tunnel's own subnet, metric 306 (XP's
// metric 1 is below the interface metric Windows Vista and later require, and
// every route would be refused while the tunnel's default route stayed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "fakes.h"
#include "login/form1.h"
#include "route_fakes.h"
#include "routes/routes.h"

namespace landu {
namespace {

constexpr std::uint32_t kRasConnected = 8192;

struct Connection {
  Connection(OsVersionInfo reported, std::optional<OsVersionInfo> system) {
    platform.os_version.info = reported;
    platform.os_version.system = system;
    platform.ras.projected_address = "172.24.0.9";
    route_fakes.route_query.answer = RouteQueryAnswer::Row(12);
    const ServiceProfile& profile = app.profile();
    const AnsiBytes list = platform.codec.ToAnsi("list:10.0.0.2|联通1号线路#10.0.0.3|电信1号线路");
    platform.http.Answer(profile.auth_host, 443, "clientversion.asp", "20160101");
    platform.http.Answer(profile.auth_host, 443, "serverlistnew.asp", list);
  }

  Ports MakePorts() {
    Ports p = platform.ports();
    p.adapters = &route_fakes.adapters;
    p.route_query = &route_fakes.route_query;
    p.route_table = &route_fakes.route_table;
    return p;
  }

  // Start-up, the list, a member's login, the dial connected and the routes in.
  void Connect() {
    Form1Presenter login(app, login_view);
    ASSERT_TRUE(login.Load());
    login.OnTimer2();
    platform.background.DeliverAll();
    login.OnUserTextChanged("member01");
    login.OnPasswordTextChanged("secret9");
    login.OnLoginClicked();
    ASSERT_NE(platform.ras.last_notifier(), nullptr);
    for (std::uint32_t state : {0u, 14u, kRasConnected}) platform.ras.NotifyLastDial(state, 0);
    login.OnTimer1();
    platform.background.DeliverAll();
    ASSERT_EQ(login_view.status_windows.size(), 1u) << "the routes answered OK";
  }

  testing::FakePlatform platform;
  testing::RouteFakes route_fakes;
  AppContext app{MakePorts(), platform.notices};
  testing::FakeForm1View login_view;
};

struct Case {
  const char* what;
  OsVersionInfo reported;
  std::optional<OsVersionInfo> system;
  std::int32_t code;            // the Part's code: the dial's records
  const char* query_part;       // how the tunnel is found
  std::uint32_t metric;
};

TEST(CompatibilityModeTest, TheDialKeepsTheReportedCodeAndTheRoutesFollowTheRunningSystem) {
  const Case cases[] = {
      {"XP mode on Windows 10", {2, 5, 1}, OsVersionInfo{2, 10, 0}, -3, "like '172.24.%'", 306},
      {"XP mode on Windows 7", {2, 5, 1}, OsVersionInfo{2, 6, 1}, -3, "like '172.24.%'", 306},
      {"Windows XP itself", {2, 5, 1}, OsVersionInfo{2, 5, 1}, -3, "Destination='0.0.0.0'", 1},
      {"Windows 10 itself", {2, 10, 0}, OsVersionInfo{2, 10, 0}, 0, "like '172.24.%'", 306},
      {"XP, its own version unknown", {2, 5, 1}, std::nullopt, -3, "Destination='0.0.0.0'", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connection connection(c.reported, c.system);
    connection.Connect();
    EXPECT_EQ(connection.app.state().os_version_code, c.code);

    // The dial's entry is the reported system's: XP's has the remote default
    // gateway option (1376788), which makes the tunnel the default route.
    const auto calls = connection.platform.ras.calls();
    const auto entry = std::find_if(calls.begin(), calls.end(), [](const auto& call) {
      return call.routine == "SetEntryProperties";
    });
    ASSERT_NE(entry, calls.end());
    std::uint32_t options = 0;
    std::memcpy(&options, entry->record.data() + 4, sizeof options);  // dwfOptions
    EXPECT_EQ(options, c.code == -3 ? 1376788u : 1376772u);

    const testing::FakeRouteQuery& query = connection.route_fakes.route_query;
    ASSERT_EQ(query.queries.size(), 1u);
    EXPECT_NE(query.queries[0].find(c.query_part), std::string::npos) << query.queries[0];

    const testing::FakeRouteTable& table = connection.route_fakes.route_table;
    ASSERT_FALSE(table.created.empty());
    for (const ForwardRow& row : table.created) ASSERT_EQ(row.metric1, c.metric);
    // The tunnel's default route is removed through the interface found.
    ASSERT_EQ(table.deleted.size(), 1u);
    EXPECT_EQ(table.deleted[0].dest, 0u);
    EXPECT_EQ(table.deleted[0].if_index, 12u);
    EXPECT_EQ(table.deleted[0].metric1, c.metric);
  }
}

}  // namespace
}  // namespace landu
