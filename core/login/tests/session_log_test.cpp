// The diagnostic log over a whole session, driven through the presenters with
// fake ports: what a reader of the log learns (start-up, exchanges, list and
// ranking, the dial, the routes, the status window, the close's reports), and
// that no secret is ever among it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes.h"
#include "log_fakes.h"
#include "login/form1.h"
#include "route_fakes.h"
#include "routes/routes.h"
#include "status/form2.h"

namespace landu {
namespace {

constexpr std::uint32_t kRasConnected = 8192;
constexpr char kPassword[] = "Zq7pw!Lg9";

// A status window that draws nothing.
class QuietForm2View final : public Form2View {
 public:
  void Render(const Form2State&) override {}
  void SetBorderlessSize(int) override {}
  void SetTimer1(bool) override {}
  void SetTimer2(bool) override {}
  void Show() override {}
  void MinimizeAndHide() override {}
  void Minimize() override {}
  void HideIfMinimized() override {}
  void ShowFromTray() override {}
  void ShowNormal(bool) override {}
  void ShowTrayMenu() override {}
  bool AddTrayIcon(int, const AnsiBytes&) override { return true; }
  bool ModifyTrayIcon(int) override { return true; }
  bool AddTrayIconAgain() override { return true; }
  void DeleteTrayIcon() override {}
  void DragWindow() override {}
  void Close() override {}
  void OpenLoginWindow() override {}
};

// One client's ports and state, and the session a test runs through them.
struct Session {
  Session() {
    platform.notices.Watch(app.state());
    platform.ras.projected_address = "172.24.0.9";
    route_fakes.route_query.answer = RouteQueryAnswer::Row(12);
    platform.icmp.times = {{"10.0.0.2", 20}, {"10.0.0.3", 40}};
  }

  Ports MakePorts() {
    Ports p = platform.ports();
    p.adapters = &route_fakes.adapters;
    p.route_query = &route_fakes.route_query;
    p.route_table = &route_fakes.route_table;
    return p;
  }

  // The service: `auth` and `backup` answer the version check (or not, when
  // empty) and then hand out the same list; the remaining time is 12.5.
  void Serve(const std::string& auth, const std::string& backup) {
    const ServiceProfile& profile = app.profile();
    // As the service sends it: in the ANSI code page.
    const AnsiBytes list = platform.codec.ToAnsi("list:10.0.0.2|联通1号线路#10.0.0.3|电信1号线路");
    if (!auth.empty()) {
      platform.http.Answer(profile.auth_host, 443, "clientversion.asp", auth);
      platform.http.Answer(profile.auth_host, 443, "serverlistnew.asp", list);
    }
    if (!backup.empty()) {
      platform.http.Answer(profile.backup_host, 99, "clientversion.asp", backup);
      platform.http.Answer(profile.backup_host, 99, "serverlistnew.asp", list);
    }
    platform.http.Answer(profile.auth_host, 80, "clientleftday.asp", "12.5");
  }

  // Start-up and list; then a remembered login whose first dial fails with
  // `first_error` (none when 0) and whose next dial connects; the routes;
  // the status window for a tick; its disconnect with the close's reports.
  void Run(const std::string& user, std::uint32_t first_error = 0) {
    Form1Presenter login(app, login_view);
    ASSERT_TRUE(login.Load());
    login.OnTimer2();
    platform.background.DeliverAll();
    login.OnUserTextChanged(user);
    login.OnPasswordTextChanged(kPassword);
    if (!login.state().check1_remember) login.OnCheck1Clicked();
    login.OnLoginClicked();
    ASSERT_NE(platform.ras.last_notifier(), nullptr);
    if (first_error != 0) {
      platform.ras.NotifyLastDial(2, first_error);
      login.OnTimer1();
      login.OnLoginClicked();
    }
    for (std::uint32_t state : {0u, 1u, 2u, 3u, 5u, 14u, kRasConnected}) {
      platform.ras.NotifyLastDial(state, 0);
    }
    login.OnTimer1();
    platform.background.DeliverAll();
    ASSERT_EQ(login_view.status_windows.size(), 1u);

    QuietForm2View status_view;
    Form2Presenter status(app, status_view);
    status.Load(login_view.status_windows[0]);
    platform.background.DeliverAll();
    platform.ras.statistics = RasStatistics{1200, 3400, 2000};
    status.OnTimer1();
    status.OnDisconnectClicked();
    platform.background.DeliverAll();
  }

  testing::FakePlatform platform;
  testing::RouteFakes route_fakes;
  AppContext app{MakePorts(), platform.notices};
  testing::FakeForm1View login_view;
};

// Each of `expected` is part of an event, in this order (others between).
void ExpectInOrder(const std::vector<std::string>& events,
                   const std::vector<std::string>& expected) {
  std::size_t at = 0;
  for (const std::string& part : expected) {
    while (at < events.size() && events[at].find(part) == std::string::npos) ++at;
    ASSERT_LT(at, events.size()) << "no event with \"" << part << "\" in its place; the log:\n"
                                 << ::testing::PrintToString(events);
    ++at;
  }
}

TEST(SessionLogTest, AMembersWholeSessionCanBeFollowedInTheLog) {
  testing::RecordingLog log;
  Session session;
  session.Serve("20160101", "");
  session.Run("member01");
  const ServiceProfile& profile = session.app.profile();
  const std::size_t routes = RouteSetEntries(RouteSet::kTelecom).size();
  ExpectInOrder(
      log.Events(),
      {
          "start-up: the login window loads",
          "start-up: services W3SVC ",
          "exchange clientversion.asp at " + profile.auth_host + ":443: answered, 8 bytes in ",
          "start-up: newest version at the authentication server: 20160101",
          "start-up: Windows version code ",
          "start-up: saved user \"\", no remembered password",
          "start-up: the login window is ready",
          "exchange serverlistnew.asp at " + profile.auth_host + ":443: answered",
          "server list: 1 Unicom-side and 1 Telecom-side servers",
          "; ms 20 | 40; fastest 10.0.0.2 and 10.0.0.3; best 10.0.0.2, routes \\telip.lx",
          "server list: applied with reach 115",
          "line type: first run, guessed Unicom",
          "dial: \"member01\" to 10.0.0.2, PPTP first, routes \\telip.lx",
          "dial: state 0",
          "dial: state 14",
          "dial: state 8192",
          "connected: connection 1515847681, the entry scrubbed",
          "routes: tunnel 172.24.0.9 on interface 12",
          "routes: set \\telip.lx: " + std::to_string(routes) +
              " routes, 0 refused; default route removal 0",
          "routes: OK in ",
          "connected: routes OK, tunnel 172.24.0.9 on interface 12",
          "status: loads for \"member01\", remaining time asked",
          "exchange clientleftday.asp at " + profile.auth_host + ":80: answered, 4 bytes",
          "status: shown, remaining time \"12.5\", entry deleted",
          "connected: the status window took over, the login window closes",
          "status: disconnect by the user, hang-up",
          "close: offline and accounting reports: 2 s, 1200 bytes sent, 3400 received, intWill 1",
          "exchange clientrequest.asp at " + profile.auth_host + ":80: no answer, 0 bytes",
          "exchange clientaccounting.asp at " + profile.auth_host + ":80: no answer",
          "close: tray icon removed, entry deleted",
      });
}

// Whichever account is dialed, neither the typed password nor the dial
// password with its prefix, nor the fallback account's password, nor the
// protected copy of the remembered password appears in any event.
TEST(SessionLogTest, NoPasswordReachesTheLog) {
  const struct {
    const char* name;
    const char* auth;
    const char* backup;
    const char* user;
  } cases[] = {
      {"member", "20160101", "", "member01"},
      {"guest", "20160101", "", "test"},
      {"fallback account (backup server only)", "", "20160101", "member01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RecordingLog log;
    Session session;
    session.Serve(c.auth, c.backup);
    session.Run(c.user, 691);  // the error path too

    const std::vector<std::string> events = log.Events();
    ASSERT_EQ(log.With("dial: failed, error 691").size(), 1u);
    ASSERT_EQ(log.With("close: tray icon removed").size(), 1u);
    // The protected copy of the remembered password (the fake's blob).
    const std::optional<RegistryValue> blob =
        session.platform.registry.Get(RegRoot::kLocalMachine, "SOFTWARE\\LOXA", "upwdsafe");
    ASSERT_TRUE(blob.has_value());
    const ServiceProfile& profile = session.app.profile();
    const std::vector<std::string> secrets = {kPassword, profile.password_prefix + kPassword,
                                              profile.guest_password_prefix + kPassword,
                                              profile.fallback_password, blob->data};
    for (const std::string& event : events) {
      for (const std::string& secret : secrets) {
        EXPECT_EQ(event.find(secret), std::string::npos) << "\"" << secret << "\" in: " << event;
      }
    }
  }
}

TEST(SessionLogTest, ASecondCopyStoresTheLogBeforeItEnds) {
  testing::RecordingLog log;
  Session session;
  session.Serve("20160101", "");
  session.platform.instance.other_copy_running = true;
  Form1Presenter login(session.app, session.login_view);
  EXPECT_FALSE(login.Load());
  EXPECT_EQ(log.Flushes(), 1);
  EXPECT_EQ(session.platform.instance.end_calls, 1);
  EXPECT_EQ(log.With("start-up: another copy runs").size(), 1u);
}

// The paths the client takes where it mends what would otherwise go wrong
// each say so when they fire.
TEST(SessionLogTest, TheMendedPathsSayWhenTheyFire) {
  testing::RecordingLog log;
  Session session;
  session.Serve("20160101", "");
  session.platform.os_version.info.reset();  // GetVersionExA fails
  Form1Presenter login(session.app, session.login_view);
  ASSERT_TRUE(login.Load());
  EXPECT_EQ(log.With("start-up: GetVersionExA failed: classified as the zero-filled record").size(),
            1u);
  EXPECT_EQ(log.With("start-up: Windows version code 3").size(), 1u);
  // A login pressed while the list loads waits for it instead of a refusal;
  // pressed again, it is still the one login.
  login.OnTimer2();
  login.OnLoginClicked();
  login.OnLoginClicked();
  EXPECT_EQ(log.With("login: waits for the server list").size(), 1u);
  session.platform.background.DeliverAll();
  EXPECT_EQ(log.With("server list: applied with reach 115, the waiting login follows").size(), 1u);
  EXPECT_EQ(log.With("dial: \"").size(), 1u);
  // RasDialA refusing at once takes the notifier's error path.
  session.platform.ras.dial_result = 633;
  login.OnLoginClicked();  // cancels the waiting login's dial
  EXPECT_EQ(log.With("dial: cancelled by the user").size(), 1u);
  login.OnLoginClicked();
  EXPECT_EQ(log.With("dial: refused at once, error 633").size(), 1u);
  EXPECT_EQ(log.With("dial: failed, error 633").size(), 1u);
  // While a connection is completed, a press is ignored, and says so.
  session.platform.ras.dial_result = 0;
  login.OnLoginClicked();
  session.platform.ras.NotifyLastDial(8192, 0);
  login.OnTimer1();
  login.OnLoginClicked();
  EXPECT_EQ(log.With("login: ignored while the connection is completed").size(), 1u);
}

}  // namespace
}  // namespace landu
