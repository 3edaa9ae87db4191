// The completion of a connection: the entry scrubbed, the routes installed in
// the background, then the hand-over to the status window or the end of the
// client when the routes cannot go in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <optional>
#include <string>
#include <vector>

#include "state/saved_password.h"
#include "dialer/dial_records.h"
#include "fakes.h"
#include "login/form1.h"
#include "route_fakes.h"

namespace landu {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace records = dial_records;

constexpr std::uint32_t kRasConnected = 8192;
const AnsiBytes kLoxa = "SOFTWARE\\LOXA";

class Form1CompletionTest : public ::testing::Test {
 protected:
  using FakeRasCall = testing::FakeRasPort::Call;

  Form1CompletionTest() {
    platform_.notices.Watch(app_.state());
    platform_.http.Answer(app_.profile().auth_host, 443, "clientversion.asp", "20160101");
    platform_.ras.projected_address = "172.24.0.9";
    route_fakes_.route_query.answer = RouteQueryAnswer::Row(12);
    app_.state().best_server.clear();
    EXPECT_TRUE(presenter_.Load());
    app_.state().best_server = "10.0.0.1";
    app_.state().route_set_tag = "\\telip.lx";  // no line option chosen: the tag stays
  }

  Ports MakePorts() {
    Ports p = platform_.ports();
    p.adapters = &route_fakes_.adapters;
    p.route_query = &route_fakes_.route_query;
    p.route_table = &route_fakes_.route_table;
    return p;
  }

  // Logs in as `user` and lets the dial connect; the next tick starts the
  // completion.
  void Connect(const std::string& user, const std::string& password, bool remember) {
    presenter_.OnUserTextChanged(user);
    presenter_.OnPasswordTextChanged(password);
    if (remember != presenter_.state().check1_remember) presenter_.OnCheck1Clicked();
    presenter_.OnLoginClicked();
    platform_.ras.NotifyLastDial(kRasConnected, 0);
    presenter_.OnTimer1();
  }

  std::vector<FakeRasCall> RasCalls(const std::string& routine) const {
    std::vector<FakeRasCall> found;
    for (const auto& call : platform_.ras.calls()) {
      if (call.routine == routine) found.push_back(call);
    }
    return found;
  }
  std::optional<RegistryValue> Setting(const AnsiBytes& name) const {
    return platform_.registry.Get(RegRoot::kLocalMachine, kLoxa, name);
  }

  testing::FakePlatform platform_;
  testing::RouteFakes route_fakes_;
  AppContext app_{MakePorts(), platform_.notices};
  testing::FakeForm1View view_;
  Form1Presenter presenter_{app_, view_};
};

TEST_F(Form1CompletionTest, TheEntryIsScrubbedAndTheRoutesGoInOnAWorker) {
  Connect("alice", "pw", false);
  // The scrubbed entry: placeholder account, 127.0.0.1, PPTP only.
  const auto entries = RasCalls("SetEntryProperties");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(records::ReadText(entries[1].record, records::entry::kLocalPhoneNumber), "127.0.0.1");
  EXPECT_EQ(records::ReadDword(entries[1].record, records::entry::kVpnStrategy), 1u);
  const auto credentials = RasCalls("SetCredentials");
  ASSERT_EQ(credentials.size(), 2u);
  EXPECT_EQ(records::ReadText(credentials[1].record, records::credentials::kUserName),
            app_.profile().scrub_placeholder);
  EXPECT_EQ(records::ReadText(credentials[1].record, records::credentials::kPassword),
            app_.profile().scrub_placeholder);

  // Nothing installed yet on the window thread: the work waits for a worker.
  EXPECT_THAT(route_fakes_.route_table.created, IsEmpty());
  EXPECT_THAT(view_.status_windows, IsEmpty());
  platform_.background.DeliverAll();
  EXPECT_FALSE(route_fakes_.route_table.created.empty());
  EXPECT_EQ(app_.state().tunnel_if_index, 12u);
  EXPECT_EQ(app_.state().tunnel_address, "172.24.0.9");
  EXPECT_EQ(view_.status_windows.size(), 1u);
}

// While the routes go in, the window paints but takes no action: nothing may
// cancel or change a connection being completed.
TEST_F(Form1CompletionTest, TheWindowTakesNoActionUntilTheCompletionHasEnded) {
  Connect("alice", "pw", false);
  const Form1State before = presenter_.state();
  const std::size_t ras_calls = platform_.ras.calls().size();
  presenter_.OnLoginClicked();
  presenter_.OnEnterKey();
  presenter_.OnExitClicked();
  presenter_.OnCheck1Clicked();
  presenter_.OnCheck2Clicked();
  presenter_.OnLineOptionClicked(LineOption::kTelecom);
  presenter_.OnLineOptionReleased(LineOption::kTelecom);
  presenter_.OnModeOptionClicked(ModeOption::kModeOne);
  presenter_.OnModeOptionReleased(ModeOption::kModeOne);
  EXPECT_FALSE(presenter_.MayClose());
  EXPECT_EQ(platform_.ras.calls().size(), ras_calls);
  EXPECT_EQ(view_.close_calls, 0);
  EXPECT_THAT(platform_.notices.notices, IsEmpty());
  EXPECT_EQ(presenter_.state().check1_remember, before.check1_remember);
  EXPECT_EQ(presenter_.state().line, before.line);
  EXPECT_EQ(presenter_.state().mode, before.mode);

  platform_.background.DeliverAll();
  view_.status_windows.at(0)();
  EXPECT_EQ(view_.close_calls, 1);
}

TEST_F(Form1CompletionTest, HandOverSavesTheAccountOnceTheStatusWindowIsShown) {
  Connect(" alice ", "secret", true);
  platform_.background.DeliverAll();
  ASSERT_EQ(view_.status_windows.size(), 1u);
  // Until the status window is on screen the login window stays as it was.
  EXPECT_EQ(view_.close_calls, 0);
  EXPECT_EQ(Setting("ulogname")->data, AnsiBytes("\0", 1));

  view_.status_windows[0]();
  EXPECT_EQ(Setting("ulogname")->data, AnsiBytes(" alice \0", 8));  // as typed
  EXPECT_EQ(Setting("upwd")->data, AnsiBytes("\0", 1));
  EXPECT_EQ(LoadSavedPassword(app_.registry(), platform_.secrets), "secret");
  EXPECT_FALSE(view_.timer1_calls.back());
  EXPECT_EQ(view_.close_calls, 1);
  EXPECT_THAT(platform_.notices.notices, IsEmpty());
}

// The boxes take typing while the routes go in; the hand-over saves the
// account that dialed (its name and the password typed for it), never what
// the boxes hold at its end.
TEST_F(Form1CompletionTest, HandOverSavesTheAccountThatDialedNotWhatWasTypedSince) {
  Connect("alice", "secret", true);
  presenter_.OnUserTextChanged("mallory");
  presenter_.OnPasswordTextChanged("other1");
  platform_.background.DeliverAll();
  view_.status_windows.at(0)();
  EXPECT_EQ(Setting("ulogname")->data, AnsiBytes("alice\0", 6));
  EXPECT_EQ(LoadSavedPassword(app_.registry(), platform_.secrets), "secret");
  EXPECT_EQ(app_.state().login_user, "alice");
}

TEST_F(Form1CompletionTest, HandOverWithoutRememberForgetsThePassword) {
  SaveRememberedPassword(app_.registry(), platform_.secrets, "old");
  Connect("alice", "secret", false);
  platform_.background.DeliverAll();
  view_.status_windows.at(0)();
  EXPECT_EQ(Setting("upwd")->data, AnsiBytes("\0", 1));
  EXPECT_FALSE(Setting("upwdsafe").has_value() && !Setting("upwdsafe")->data.empty());
}

// A status window that cannot be made leaves nothing to carry the connection
// and nothing to let the login window go: the connection ends as when the
// routes fail (hang-up, offline report, notice), and the login window closes.
TEST_F(Form1CompletionTest, AStatusWindowThatCannotBeMadeEndsTheConnection) {
  view_.status_window_fails = true;
  app_.state().server_reach = "115";
  Connect("alice", "pw", false);
  platform_.background.DeliverAll();
  const auto hang_ups = RasCalls("HangUp");
  ASSERT_EQ(hang_ups.size(), 1u);
  EXPECT_EQ(hang_ups[0].handle, platform_.ras.dial_handle);
  ASSERT_FALSE(platform_.http.requests.empty());
  EXPECT_EQ(platform_.http.requests.back().request.page, "clientrequest.asp");
  ASSERT_EQ(platform_.notices.notices.size(), 1u);
  EXPECT_EQ(platform_.notices.notices[0].title, "您自身的操作系统存在问题,尝试：");
  EXPECT_EQ(view_.close_calls, 1);
  EXPECT_TRUE(presenter_.MayClose());
}

// Routes that fail end the client: hang-up, the offline report for every
// account, the pause, Dialing 0, "interval" 1, the notice, the window closed.
TEST_F(Form1CompletionTest, RoutesThatFailEndTheClientAfterTheOfflineReport) {
  const struct {
    const char* user;
    const char* reach;
  } cases[] = {{"alice", "115"}, {"test", "115"}, {"alice", "101"}};
  for (const auto& c : cases) {
    testing::FakePlatform platform;
    testing::RouteFakes routes;
    routes.route_query.answer = RouteQueryAnswer::Error(0x80041001);
    Ports ports = platform.ports();
    ports.adapters = &routes.adapters;
    ports.route_query = &routes.route_query;
    ports.route_table = &routes.route_table;
    AppContext app(ports, platform.notices);
    platform.notices.Watch(app.state());
    testing::FakeForm1View view;
    Form1Presenter presenter(app, view);
    platform.http.Answer(app.profile().auth_host, 443, "clientversion.asp", "20160101");
    presenter.Load();
    app.state().best_server = "10.0.0.1";
    app.state().server_reach = c.reach;
    app.state().session_id = "20163791234";
    presenter.OnUserTextChanged(c.user);
    presenter.OnLoginClicked();
    platform.ras.NotifyLastDial(kRasConnected, 0);
    presenter.OnTimer1();
    const std::size_t asked = platform.http.requests.size();
    platform.background.DeliverAll();

    SCOPED_TRACE(std::string(c.user) + " " + c.reach);
    const auto routines = platform.ras.routines();
    EXPECT_EQ(std::count(routines.begin(), routines.end(), "HangUp"), 1);
    EXPECT_EQ(routines.back(), "ConnectStatus") << "the connection is waited out";
    ASSERT_EQ(platform.http.requests.size(), asked + 1);
    EXPECT_EQ(platform.http.requests.back().Target(), app.profile().auth_host + ":80/clientrequest.asp");
    EXPECT_EQ(platform.http.requests.back().request.body,
              "type=offline&username=" + std::string(c.user) + "&SessionID=20163791234");
    EXPECT_THAT(platform.sleep.sleeps, ElementsAre(2000u));
    EXPECT_EQ(app.state().dial.Dialing(), 0);
    EXPECT_EQ(app.registry().ReadDword(kSettingsKey, "interval").value(), 1);
    ASSERT_EQ(platform.notices.notices.size(), 1u);
    EXPECT_EQ(platform.notices.notices[0].title, "您自身的操作系统存在问题,尝试：");
    EXPECT_EQ(platform.notices.notices[0].text,
              "①使用360卫士等工具修复系统 ②鼠标右点网桥文件属性-兼容性-勾上用兼容模式运行并选择XP系统 "
              "③开始或CMD下运行netsh int ip reset c:1后重启电脑");
    EXPECT_EQ(view.close_calls, 1);
    EXPECT_THAT(view.status_windows, IsEmpty());
    // Nothing of the account is saved.
    EXPECT_EQ(app.registry().ReadString(kSettingsKey, "ulogname").value(), "");
  }
}

}  // namespace
}  // namespace landu
