// The status window's presenter over fakes: the load and its account line,
// the view switch, the tray, the monitor's tick, disconnecting and closing.
#include "status/form2.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "state/system_info.h"
#include "fakes.h"
#include "log_fakes.h"
#include "ras_fakes.h"

namespace landu {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records every call in one sequence, so that tests can check the order of
// what the window, RAS and the service saw.
class RecordingForm2View final : public Form2View {
 public:
  explicit RecordingForm2View(std::vector<std::string>& log) : log_(log) {}
  std::vector<Form2State> renders;
  std::vector<int> sizes;
  std::vector<int> tray_levels;
  AnsiBytes tip;
  bool timer1 = false;
  bool timer2 = false;
  bool visible = false;
  // Whether the shell takes the icon (false: not ready, as at logon).
  bool shell_takes_icon = true;

  const Form2State& last() const { return renders.back(); }
  void Render(const Form2State& state) override { renders.push_back(state); }
  void SetBorderlessSize(int height) override {
    sizes.push_back(height);
    log_.push_back("size " + std::to_string(height));
  }
  void SetTimer1(bool running) override { timer1 = running; }
  void SetTimer2(bool running) override { timer2 = running; }
  void Show() override { visible = true; log_.push_back("show"); }
  void MinimizeAndHide() override { visible = false; log_.push_back("hide"); }
  void Minimize() override { log_.push_back("minimize"); }
  void HideIfMinimized() override { visible = false; log_.push_back("hide if minimized"); }
  void ShowFromTray() override { visible = true; log_.push_back("show from tray"); }
  void ShowNormal(bool focus) override { visible = true; log_.push_back("show normal"); }
  void ShowTrayMenu() override { log_.push_back("tray menu"); }
  bool AddTrayIcon(int level, const AnsiBytes& tip_bytes) override {
    tip = tip_bytes;
    tray_levels.push_back(level);
    log_.push_back("tray add");
    return shell_takes_icon;
  }
  bool ModifyTrayIcon(int level) override {
    tray_levels.push_back(level);
    return shell_takes_icon;
  }
  bool AddTrayIconAgain() override {
    log_.push_back("tray add again");
    return shell_takes_icon;
  }
  void DeleteTrayIcon() override { log_.push_back("tray delete"); }
  void DragWindow() override { log_.push_back("drag"); }
  void Close() override { visible = false; log_.push_back("close"); }
  void OpenLoginWindow() override { log_.push_back("login window"); }

 private:
  std::vector<std::string>& log_;
};

class Form2Test : public ::testing::Test {
 protected:
  Form2Test() : app_(platform_.ports(), platform_.notices) {
    platform_.notices.Watch(app_.state());
    app_.profile().auth_host = "auth.test";
    app_.profile().web_host = "www.test";
    ClientState& client = app_.state();
    client.login_user = "abc";
    client.server_reach = "115";
    client.session_id = "2016375412345";
    client.selected_server = "10.0.0.7";
    client.server_address = "10.0.0.7";
    client.tunnel_mode = 1;
    client.conn_handle = 77;
    platform_.clock.now = {2012, 3, 7, 9, 5, 3};
  }

  void AnswerRemaining(const std::string& answer) {
    platform_.http.Answer("auth.test", 80, "clientleftday.asp", answer);
  }
  // Loads the window and lets the remaining-time answer come back.
  void LoadShown() {
    presenter_.Load([this] { log_.push_back("shown"); });
    platform_.background.DeliverAll();
  }
  // One tick with the given statistics (nullopt: the query fails).
  void Tick(std::optional<RasStatistics> stats) {
    platform_.ras.statistics = stats;
    presenter_.OnTimer1();
  }
  std::vector<std::string> Pages() const {
    std::vector<std::string> pages;
    for (const auto& sent : platform_.http.requests) pages.push_back(sent.request.page);
    return pages;
  }
  std::string Body(std::size_t i) const { return platform_.http.requests.at(i).request.body; }
  // Without the monitor's queries and the polls of a hang-up's wait.
  std::vector<std::string> RasRoutines() const {
    std::vector<std::string> routines;
    for (const std::string& r : platform_.ras.routines()) {
      if (r != "Statistics" && r != "ConnectStatus") routines.push_back(r);
    }
    return routines;
  }

  testing::FakePlatform platform_;
  AppContext app_;
  std::vector<std::string> log_;
  RecordingForm2View view_{log_};
  Form2Presenter presenter_{app_, view_};
};

// A status window with its own platform, for tables of cases: it loads, and
// the service's remaining-time answer (`remaining`) waits to be delivered.
struct LoadingWindow {
  LoadingWindow(const std::string& user, const std::string& reach,
                const std::string& remaining = "12.5") {
    platform.notices.Watch(app.state());
    app.profile().auth_host = "auth.test";
    app.state().login_user = user;
    app.state().server_reach = reach;
    app.state().session_id = "S1";
    app.state().conn_handle = 9;
    app.registry().CreateKey(kSettingsKey);
    platform.http.Answer("auth.test", 80, "clientleftday.asp", remaining);
    presenter.Load([this] { log.push_back("released"); });
  }
  // The answer comes back: the window shows and its monitor runs.
  void FinishLoad() { platform.background.DeliverAll(); }
  // `count` ticks of the monitor with the given statistics (nullopt: the
  // query fails).
  void Ticks(int count, std::optional<RasStatistics> stats) {
    platform.ras.statistics = stats;
    for (int i = 0; i < count; ++i) presenter.OnTimer1();
  }
  std::vector<std::string> Pages() const {
    std::vector<std::string> pages;
    for (const auto& sent : platform.http.requests) pages.push_back(sent.request.page);
    return pages;
  }
  long HangUps() const {
    const auto routines = platform.ras.routines();
    return std::count(routines.begin(), routines.end(), "HangUp");
  }

  testing::FakePlatform platform;
  AppContext app{platform.ports(), platform.notices};
  std::vector<std::string> log;
  RecordingForm2View view{log};
  Form2Presenter presenter{app, view};
};

// ---- the load ---------------------------------------------------------------

TEST_F(Form2Test, MemberLoadAsksTheRemainingTimeAndShowsTheWindowAfterTheAnswer) {
  AnswerRemaining("12.5");
  presenter_.Load([this] { log_.push_back("shown"); });
  // The icon is there, the window not yet: it waits for the answer.
  EXPECT_THAT(log_, ElementsAre("size 225", "tray add"));
  EXPECT_FALSE(view_.visible);
  EXPECT_EQ(view_.tip, platform_.codec.ToAnsi("岚渡已连接-abc(VIP)"));
  EXPECT_THAT(view_.tray_levels, ElementsAre(0));

  platform_.background.DeliverAll();
  EXPECT_THAT(log_, ElementsAre("size 225", "tray add", "show", "shown"));
  EXPECT_THAT(RasRoutines(), ElementsAre("DeleteEntry"));
  EXPECT_EQ(platform_.ras.calls().back().name, "loxa");
  ASSERT_EQ(platform_.http.requests.size(), 1u);
  EXPECT_EQ(platform_.http.requests[0].Target(), "auth.test:80/clientleftday.asp");
  EXPECT_EQ(Body(0), "username=abc");

  const Form2State& shown = view_.last();
  EXPECT_EQ(shown.account, "abc(登陆时剩余12.5小时)");
  EXPECT_EQ(shown.account_type, "您是VIP用户");
  EXPECT_EQ(shown.link_state, "网桥已连接上(内网模式)");
  EXPECT_EQ(shown.online_time, "0天0小时0分0秒");
  EXPECT_TRUE(shown.compact);
  EXPECT_EQ(presenter_.values().start_date, "2012-3-7 9:5:3");
  EXPECT_TRUE(view_.timer1);
  EXPECT_TRUE(view_.timer2);
}

TEST_F(Form2Test, AccountLineByAnswerAndUser) {
  const struct {
    const char* user;
    const char* reach;
    const char* answer;
    const char* account;
    const char* type;
    const char* tip;
    bool asked;
  } cases[] = {
      {"abc", "115", "12.5", "abc(登陆时剩余12.5小时)", "您是VIP用户", "岚渡已连接-abc(VIP)", true},
      {"abc", "101", "-3", "abc(登陆时剩余-3小时)", "您是VIP用户", "岚渡已连接-abc(VIP)", true},
      {"abc", "218", "", "abc", "您是VIP用户", "岚渡已连接-abc(VIP)", true},
      {"abc", "115", "error", "abc", "您是VIP用户", "岚渡已连接-abc(VIP)", true},
      {"Test", "115", "8", "Test(登陆时剩余8小时)", "您是VIP用户", "岚渡已连接-Test(VIP)", true},
      {"test", "115", "8", "岚渡免费帐号", "本帐号有流量及时间限制",
       "岚渡已连接-免费帐号(有流量及时间限制)", false},
  };
  for (const auto& c : cases) {
    LoadingWindow w(c.user, c.reach, c.answer);
    w.FinishLoad();
    SCOPED_TRACE(std::string(c.user) + " " + c.answer);
    EXPECT_EQ(w.view.last().account, c.account);
    EXPECT_EQ(w.view.last().account_type, c.type);
    EXPECT_EQ(w.view.tip, w.platform.codec.ToAnsi(c.tip));
    EXPECT_EQ(w.platform.http.requests.size(), c.asked ? 1u : 0u);
    EXPECT_TRUE(w.view.visible);
  }
}

// The statistics an earlier connection left are not this one's: the window
// shows no online time of its own yet, and a connection that drops before
// its first good tick reports zero, not the earlier connection's hours.
TEST_F(Form2Test, ModeTextAndFiguresOfThisConnectionOnly) {
  app_.state().tunnel_mode = 0;
  app_.state().link_stats = {500, 600, 3723000};  // the previous connection's last query
  LoadShown();
  EXPECT_EQ(view_.last().link_state, "网桥已连接上(公网模式)");
  EXPECT_EQ(view_.last().online_time, "0天0小时0分0秒");
  for (int i = 0; i < 3; ++i) Tick(std::nullopt);
  platform_.background.DeliverAll();
  ASSERT_EQ(Pages().back(), "clientaccounting.asp");
  EXPECT_EQ(platform_.http.requests.back().request.body,
            "username=abc&StartDate=2012-3-7n9:5:3&KeepTime=0&BytesSend=0&BytesReceived=0"
            "&MaxSpeed=0&ServerIP=10.0.0.7&intWill=0");
  EXPECT_EQ(app_.state().last_connection_seconds, 0u);
}

TEST_F(Form2Test, TheWindowGoesToTheTrayOnceAfterItsFirstShowing) {
  LoadShown();
  presenter_.OnTimer2();
  EXPECT_FALSE(view_.visible);
  EXPECT_FALSE(view_.timer2);
  presenter_.OnTrayMessage(kTrayLeftButtonUp);
  presenter_.OnTimer2();  // a late tick does not hide it again
  EXPECT_TRUE(view_.visible);
}

// ---- view switch, links, hover ------------------------------------------------

TEST_F(Form2Test, SwitchingTheViewTwiceRestoresTheCompactGeometry) {
  LoadShown();
  presenter_.OnViewToggleClicked();
  EXPECT_FALSE(view_.last().compact);
  EXPECT_EQ(view_.last().toggle_caption, "精简信息∧");
  EXPECT_EQ(view_.last().buttons_top(), 350);
  EXPECT_EQ(view_.sizes.back(), 383);
  presenter_.OnViewToggleClicked();
  EXPECT_TRUE(view_.last().compact);
  EXPECT_EQ(view_.last().toggle_caption, "详细信息∨");
  EXPECT_EQ(view_.last().buttons_top(), 192);
  EXPECT_THAT(view_.sizes, ElementsAre(225, 383, 225));
}

TEST_F(Form2Test, LinksOpenTheirPagesFromTheWindowAndTheTrayMenu) {
  LoadShown();
  presenter_.OnHomepageClicked();
  presenter_.OnRegisterClicked();
  presenter_.OnManageClicked();
  presenter_.OnTrayMenu(TrayMenuEntry::kHomepage);
  presenter_.OnTrayMenu(TrayMenuEntry::kRegister);
  presenter_.OnTrayMenu(TrayMenuEntry::kManage);
  EXPECT_THAT(platform_.shell.opened,
              ElementsAre("http://www.test/", "http://www.test/register.asp",
                          "http://auth.test/login.asp", "http://www.test/",
                          "http://www.test/register.asp", "http://auth.test/login.asp"));
}

TEST_F(Form2Test, HoverLooksAndTheTrayIconResettingThem) {
  LoadShown();
  presenter_.OnMouseOverDisconnect();
  EXPECT_TRUE(view_.last().disconnect_hover);
  presenter_.OnMouseOverMinimize();
  EXPECT_FALSE(view_.last().disconnect_hover);
  EXPECT_TRUE(view_.last().minimize_hover);
  presenter_.OnMouseOverViewToggle();
  presenter_.OnMouseOverRegister();
  EXPECT_TRUE(view_.last().toggle_hover);
  EXPECT_TRUE(view_.last().register_underline);
  presenter_.OnMouseOverManage();
  EXPECT_FALSE(view_.last().register_underline);
  EXPECT_TRUE(view_.last().manage_underline);
  presenter_.OnMouseOverHomepage();
  EXPECT_TRUE(view_.last().homepage_underline);
  EXPECT_TRUE(view_.last().minimize_hover);  // untouched by the links

  presenter_.OnTrayMessage(512);  // a move over the icon
  const Form2State& reset = view_.last();
  EXPECT_FALSE(reset.disconnect_hover || reset.minimize_hover || reset.toggle_hover ||
               reset.homepage_underline || reset.register_underline || reset.manage_underline);
  presenter_.OnBackgroundMouseDown();
  EXPECT_EQ(log_.back(), "drag");
}

TEST_F(Form2Test, TheTrayIconActsOnButtonReleasesOnly) {
  LoadShown();
  log_.clear();
  for (std::uint32_t event : {512u, 513u, 515u, 516u, 518u}) presenter_.OnTrayMessage(event);
  EXPECT_THAT(log_, IsEmpty());
  presenter_.OnTrayMessage(kTrayLeftButtonUp);
  presenter_.OnTrayMessage(kTrayRightButtonUp);
  presenter_.OnTrayMenu(TrayMenuEntry::kShowStatus);
  EXPECT_THAT(log_, ElementsAre("show from tray", "tray menu", "show normal"));
}

// Every close request hides the window while the connection lives.
TEST_F(Form2Test, CloseRequestsOnlyHideTheWindow) {
  LoadShown();
  log_.clear();
  EXPECT_FALSE(presenter_.OnCloseRequest());
  presenter_.OnMinimizeClicked();
  presenter_.OnTrayMenu(TrayMenuEntry::kClose);
  EXPECT_THAT(log_, ElementsAre("hide", "hide", "hide"));
  EXPECT_THAT(RasRoutines(), ElementsAre("DeleteEntry"));  // only the load's
  EXPECT_EQ(platform_.http.requests.size(), 1u);
  EXPECT_TRUE(view_.timer1);
}

// ---- the monitor ---------------------------------------------------------------

TEST_F(Form2Test, ATickShowsRatesTotalsLevelAndOnlineTime) {
  LoadShown();
  Tick(RasStatistics{1000, 4000, 59000});  // the first tick: the whole totals
  EXPECT_EQ(view_.tray_levels.back(), 1);
  EXPECT_EQ(presenter_.values().max_speed, 5000);
  Tick(RasStatistics{1000 + 100000, 4000 + 2000, 61000});
  const Form2State& s = view_.last();
  EXPECT_EQ(view_.tray_levels.back(), 14);
  EXPECT_DOUBLE_EQ(s.send_bar, 176.0);
  EXPECT_EQ(s.send_tip, "640kbps");
  EXPECT_DOUBLE_EQ(s.receive_bar, 2000.0 / 80000 * 176);
  EXPECT_EQ(s.receive_tip, "16kbps");
  EXPECT_EQ(s.bytes_sent, "101,000");
  EXPECT_EQ(s.bytes_received, "6,000");
  EXPECT_EQ(s.online_time, "0天0小时1分1秒");
  EXPECT_EQ(s.link_state, "网桥已连接上(内网模式)");
  EXPECT_EQ(presenter_.values().max_speed, 102000);
  EXPECT_EQ(presenter_.values().keep_time, 61u);

  // No traffic: level 0, the icon set again although nothing changed.
  const std::size_t modifies = view_.tray_levels.size();
  Tick(RasStatistics{101000, 6000, 62000});
  Tick(RasStatistics{101000, 6000, 63000});
  EXPECT_EQ(view_.tray_levels.size(), modifies + 2);
  EXPECT_EQ(view_.tray_levels.back(), 0);
  EXPECT_EQ(view_.last().send_tip, "0kbps");
}

// The totals are unsigned 32-bit counters: past 4 GiB they wrap, and the
// rate across the wrap is still the bytes of that second.
TEST_F(Form2Test, TotalsThatWrapStillGiveTheTrueRate) {
  LoadShown();
  Tick(RasStatistics{4294967000u, 3000000000u, 1000});
  Tick(RasStatistics{704u, 3000001000u, 2000});  // 1000 bytes sent across the wrap
  EXPECT_EQ(view_.last().send_tip, "8kbps");
  EXPECT_EQ(view_.tray_levels.back(), 1);  // 2000 bytes in that second
  EXPECT_EQ(view_.last().bytes_received, "3,000,001,000");
  EXPECT_EQ(view_.last().bytes_sent, "704");
}

TEST_F(Form2Test, OneFailedQueryIsNoDropThreeInARowAre) {
  LoadShown();
  Tick(RasStatistics{1, 1, 1000});
  Tick(std::nullopt);
  Tick(std::nullopt);
  Tick(RasStatistics{2, 2, 4000});  // a good tick starts the count again
  EXPECT_EQ(presenter_.values().down_ticks, 0);
  Tick(std::nullopt);
  Tick(std::nullopt);
  EXPECT_EQ(app_.state().link_up, 0);
  EXPECT_THAT(log_, ::testing::Not(::testing::Contains("close")));
  log_.clear();
  Tick(std::nullopt);
  EXPECT_EQ(view_.last().link_state, "网桥已断开");
  EXPECT_EQ(presenter_.values().close_requested, 1);
  EXPECT_FALSE(view_.timer1);
}

TEST_F(Form2Test, EverySixtiethUpTickReportsOnlineAndChecksTheServices) {
  LoadShown();
  const std::size_t before = platform_.http.requests.size();
  for (int i = 0; i < 58; ++i) Tick(RasStatistics{1, 1, 1000});
  platform_.background.DeliverAll();
  EXPECT_EQ(platform_.http.requests.size(), before);
  EXPECT_THAT(platform_.services.queries, IsEmpty());
  Tick(RasStatistics{1, 1, 1000});  // the 59th up tick: StatusTick 60
  platform_.background.DeliverAll();
  ASSERT_EQ(platform_.http.requests.size(), before + 1);
  EXPECT_EQ(platform_.http.requests.back().Target(), "auth.test:80/clientrequest.asp");
  EXPECT_EQ(platform_.http.requests.back().request.body,
            "type=online&username=abc&ServerIP=10.0.0.7");
  EXPECT_EQ(platform_.services.queries.size(), 2u);
}

TEST_F(Form2Test, TheMinuteScheduleByAccountAndServerReach) {
  const struct {
    const char* user;
    const char* reach;
    bool report;
    bool check;
  } cases[] = {
      {"abc", "115", true, true},
      {"abc", "218", true, true},
      {"abc", "101", false, true},
      {"test", "115", false, false},
  };
  for (const auto& c : cases) {
    LoadingWindow w(c.user, c.reach);
    w.FinishLoad();
    const std::size_t asked = w.platform.http.requests.size();
    w.Ticks(59 + 60, RasStatistics{1, 1, 1000});
    w.platform.background.DeliverAll();
    SCOPED_TRACE(std::string(c.user) + " " + c.reach);
    EXPECT_EQ(w.platform.http.requests.size() - asked, c.report ? 2u : 0u);
    EXPECT_EQ(w.platform.services.queries.size(), c.check ? 4u : 0u);
  }
}

TEST_F(Form2Test, ARunningWebServerHangsUpAndTheDropEndsInTheConflictNoticeAlone) {
  platform_.services.states["W3SVC"] = 4;  // running
  LoadShown();
  for (int i = 0; i < 59; ++i) Tick(RasStatistics{1, 1, 1000});
  platform_.background.DeliverAll();
  EXPECT_EQ(presenter_.values().service_conflict, 1);
  EXPECT_EQ(RasRoutines().back(), "HangUp");
  for (int i = 0; i < 3; ++i) Tick(std::nullopt);
  platform_.background.DeliverAll();
  EXPECT_THAT(log_, ::testing::Not(::testing::Contains("login window")));
  ASSERT_EQ(platform_.notices.notices.size(), 1u);
  EXPECT_EQ(platform_.notices.notices[0].title, "此版本与IIS或FTP服务冲突");
  // The reports still went out, with intWill 0.
  EXPECT_THAT(Pages(), ::testing::ElementsAre("clientleftday.asp", "clientrequest.asp",
                                              "clientrequest.asp", "clientaccounting.asp"));
  EXPECT_THAT(platform_.http.requests.back().request.body, ::testing::EndsWith("&intWill=0"));
}

// ---- disconnect and the closing reports ------------------------------------------

// The minute's online report may still be on its way when the connection
// ends: the closing reports go out after it, so that the service never hears
// "online" last, even where a worker would finish them first (newest first
// here).
TEST_F(Form2Test, TheClosingReportsFollowAnOnlineReportStillOnItsWay) {
  enum class Way { kDisconnect, kDrop };
  for (const Way way : {Way::kDisconnect, Way::kDrop}) {
    SCOPED_TRACE(way == Way::kDisconnect ? "断开" : "a drop");
    LoadingWindow w("abc", "115");
    w.FinishLoad();
    w.Ticks(59, RasStatistics{1, 1, 1000});  // the online report is posted
    if (way == Way::kDisconnect) {
      w.presenter.OnDisconnectClicked();
    } else {
      w.Ticks(3, std::nullopt);
    }
    w.platform.background.DeliverAllBackwards();
    w.platform.background.DeliverAll();
    std::vector<std::string> bodies;
    for (const auto& sent : w.platform.http.requests) {
      bodies.push_back(sent.request.body.substr(0, 12));
    }
    EXPECT_THAT(bodies, ElementsAre("username=abc", "type=online&", "type=offline",
                                    "username=abc"));
    EXPECT_THAT(w.log, ::testing::Contains("close"));
  }
}

// 断开 stops the monitor, but a tick may already wait in the queue: it is no
// failing tick, so 断开 stays a disconnect (intWill 1) and never becomes a
// drop that brings the login window back.
TEST_F(Form2Test, ATickAfterDisconnectIsNoFailingTick) {
  LoadShown();
  Tick(RasStatistics{10, 20, 5000});
  presenter_.OnDisconnectClicked();
  for (int i = 0; i < 3; ++i) Tick(std::nullopt);
  platform_.background.DeliverAll();
  EXPECT_THAT(log_, ::testing::Not(::testing::Contains("login window")));
  EXPECT_THAT(log_, ::testing::Contains("close"));
  EXPECT_THAT(platform_.http.requests.back().request.body, ::testing::EndsWith("&intWill=1"));
  EXPECT_FALSE(app_.state().last_connection_seconds.has_value()) << "no drop declared";
}

TEST_F(Form2Test, DisconnectHangsUpReportsInOrderThenRemovesTheIconAndTheEntry) {
  LoadShown();
  Tick(RasStatistics{1000, 4000, 3600000});
  Tick(RasStatistics{3000, 9000, 3601000});
  log_.clear();
  presenter_.OnDisconnectClicked();
  EXPECT_EQ(RasRoutines().back(), "HangUp");
  EXPECT_EQ(platform_.ras.calls().back().handle, 77u);
  EXPECT_FALSE(view_.timer1);
  // The reports go out on a worker; the window stays until they are through.
  EXPECT_THAT(log_, IsEmpty());
  platform_.background.DeliverAll();
  EXPECT_THAT(log_, ElementsAre("tray delete", "close"));
  EXPECT_EQ(RasRoutines().back(), "DeleteEntry");
  ASSERT_EQ(platform_.http.requests.size(), 3u);
  EXPECT_EQ(Body(1), "type=offline&username=abc&SessionID=2016375412345");
  EXPECT_EQ(platform_.http.requests[2].Target(), "auth.test:80/clientaccounting.asp");
  EXPECT_EQ(Body(2),
            "username=abc&StartDate=2012-3-7n9:5:3&KeepTime=3601&BytesSend=3000&BytesReceived=9000"
            "&MaxSpeed=7000&ServerIP=10.0.0.7&intWill=1");
  EXPECT_TRUE(app_.registry().ReadDword(kSettingsKey, "interval").IsError());
}

// The hang-up comes first while the link is up; with the link already down
// the connection is still let go, at the close's clean-up.
TEST_F(Form2Test, WhoIsReportedAndStampedWhenDisconnecting) {
  const struct {
    const char* user;
    const char* reach;
    bool link_up;
    bool reports;
    bool hang_up_at_once;
    bool stamp;
  } cases[] = {
      {"abc", "115", true, true, true, false},
      {"abc", "101", true, false, true, false},
      {"test", "115", true, false, true, true},
      {"test", "115", false, false, true, false},  // no reports: the clean-up at once
      {"abc", "218", false, true, false, false},
  };
  for (const auto& c : cases) {
    LoadingWindow w(c.user, c.reach);
    w.FinishLoad();
    w.Ticks(1, c.link_up ? std::optional<RasStatistics>(RasStatistics{1, 1, 1000}) : std::nullopt);
    const std::size_t asked = w.platform.http.requests.size();
    w.presenter.OnDisconnectClicked();
    EXPECT_EQ(w.HangUps(), c.hang_up_at_once ? 1 : 0);
    w.platform.background.DeliverAll();
    SCOPED_TRACE(std::string(c.user) + " " + c.reach + (c.link_up ? " up" : " down"));
    EXPECT_EQ(w.platform.http.requests.size() - asked, c.reports ? 2u : 0u);
    if (c.reports) {
      EXPECT_THAT(w.platform.http.requests.back().request.body, ::testing::EndsWith("&intWill=1"));
    }
    EXPECT_EQ(w.HangUps(), 1);
    EXPECT_EQ(!w.app.registry().ReadDword(kSettingsKey, "interval").IsError(), c.stamp);
    EXPECT_THAT(w.log, ::testing::Contains("tray delete"));
    EXPECT_EQ(w.log.back(), "close");
  }
}

TEST_F(Form2Test, AMembersDropReportsThenBringsBackTheLoginWindow) {
  LoadShown();
  Tick(RasStatistics{10, 20, 1000});
  for (int i = 0; i < 3; ++i) Tick(std::nullopt);
  platform_.background.DeliverAll();
  EXPECT_THAT(Pages(), ElementsAre("clientleftday.asp", "clientrequest.asp", "clientaccounting.asp"));
  EXPECT_THAT(Body(2), ::testing::EndsWith("&intWill=0"));
  // Shown again, then closed; the login window comes after the reports.
  EXPECT_THAT(log_, ::testing::IsSupersetOf({"show normal", "tray delete", "close", "login window"}));
  EXPECT_EQ(log_.back(), "login window");
  EXPECT_THAT(platform_.notices.notices, IsEmpty());
}

// The login window's redial waits after connections that drop soon; only
// this connection's own ticks say how long it lasted.
TEST_F(Form2Test, ADropRecordsHowLongThisConnectionLasted) {
  app_.state().link_stats = {1, 1, 7200000};  // an earlier connection's two hours
  LoadShown();
  for (int i = 0; i < 3; ++i) Tick(std::nullopt);
  platform_.background.DeliverAll();
  EXPECT_EQ(app_.state().last_connection_seconds, 0u);

  LoadingWindow w("abc", "");
  w.FinishLoad();
  w.Ticks(1, RasStatistics{1, 1, 42000});
  w.Ticks(3, std::nullopt);
  EXPECT_EQ(w.app.state().last_connection_seconds, 42u);
}

TEST_F(Form2Test, AGuestsDropStartsTheWaitAndShowsTheFreeAccountNotice) {
  app_.state().login_user = "test";
  app_.registry().CreateKey(kSettingsKey);
  LoadShown();
  Tick(RasStatistics{10, 20, 1000});
  for (int i = 0; i < 3; ++i) Tick(std::nullopt);
  platform_.background.DeliverAll();
  EXPECT_THAT(Pages(), IsEmpty());
  EXPECT_EQ(log_.back(), "login window");
  EXPECT_EQ(app_.registry().ReadDword(kSettingsKey, "interval").value(),
            MinuteStamp(platform_.clock.now));
  ASSERT_EQ(platform_.notices.notices.size(), 1u);
  EXPECT_EQ(platform_.notices.notices[0].title, "免费用户提示");
  EXPECT_EQ(platform_.notices.notices[0].text,
            "您的免费帐号已经达到时间限制,或因下载等达到流量限制。5分钟后可重新登陆使用。"
            "如果网桥对您有帮助，可考虑购买会员以获取最佳效果.");
}

TEST_F(Form2Test, TheEndOfTheLogonSendsBothReportsWithinItsBudgetAndShowsNothing) {
  LoadShown();
  Tick(RasStatistics{10, 20, 5000});
  log_.clear();
  const SessionEndBudget budget;
  presenter_.OnSessionEnding(SessionEnd::kLogoff, budget);
  EXPECT_THAT(Pages(), ElementsAre("clientleftday.asp", "clientrequest.asp", "clientaccounting.asp"));
  EXPECT_THAT(Body(2), ::testing::EndsWith("&intWill=0"));
  // Each report ends within its limits, and both within the budget, which
  // stays well inside the five seconds Windows gives a process.
  const HttpLimits offline = platform_.http.requests[1].limits;
  const HttpLimits accounting = platform_.http.requests[2].limits;
  EXPECT_LE(offline.TotalMs(), budget.total_ms);
  EXPECT_LE(budget.accounting_after_ms + accounting.TotalMs(), budget.total_ms);
  EXPECT_LT(budget.total_ms, 4000u);
  EXPECT_THAT(log_, ElementsAre("tray delete", "close"));
  EXPECT_THAT(RasRoutines(), ElementsAre("DeleteEntry", "HangUp", "DeleteEntry"));
  EXPECT_THAT(platform_.notices.notices, IsEmpty());
  EXPECT_TRUE(app_.registry().ReadDword(kSettingsKey, "interval").IsError());
}

// ---- ways out during the load, the end of the session, the tray's shell ----------

// 断开 from the tray menu while the remaining-time answer is still on its way
// (a slow service): the close wins. The login window is let go at once, the
// window never shows and the monitor never starts, so no drop and no redial
// follow; the icon's clicks meanwhile show nothing undrawn.
TEST(Form2Ways, ADisconnectDuringTheLoadWinsOverTheLoad) {
  for (const char* reach : {"115", "101"}) {
    SCOPED_TRACE(reach);
    LoadingWindow w("abc", reach);
    ASSERT_EQ(w.platform.background.size(), 1u);  // the remaining time, not yet answered
    w.presenter.OnTrayMessage(kTrayLeftButtonUp);
    w.presenter.OnTrayMenu(TrayMenuEntry::kShowStatus);
    EXPECT_FALSE(w.view.visible);
    w.presenter.OnTrayMessage(kTrayRightButtonUp);
    w.presenter.OnTrayMenu(TrayMenuEntry::kDisconnect);
    EXPECT_THAT(w.log, ::testing::Contains("released"));
    EXPECT_EQ(w.HangUps(), 1);
    w.platform.background.DeliverAll();  // the answer, then the reports
    EXPECT_THAT(w.log, ::testing::Not(::testing::Contains("show")));
    EXPECT_FALSE(w.view.timer1);
    EXPECT_THAT(w.log, ::testing::IsSupersetOf({"tray menu", "tray delete", "close"}));
    EXPECT_THAT(w.log, ::testing::Not(::testing::Contains("login window")));
    if (std::string(reach) == "115") {
      EXPECT_THAT(w.Pages(), ElementsAre("clientleftday.asp", "clientrequest.asp",
                                         "clientaccounting.asp"));
    } else {
      EXPECT_THAT(w.Pages(), ElementsAre("clientleftday.asp"));
    }
    EXPECT_EQ(std::count(w.log.begin(), w.log.end(), "released"), 1);
  }
}

// Whatever ends the session while the window loads lets the login window go.
TEST(Form2Ways, TheEndOfTheSessionDuringTheLoadLetsTheLoginWindowGo) {
  LoadingWindow w("abc", "115");
  w.presenter.OnSessionEnding(SessionEnd::kLogoff);
  EXPECT_THAT(w.log, ::testing::IsSupersetOf({"released", "tray delete", "close"}));
  w.platform.background.DeliverAll();
  EXPECT_THAT(w.log, ::testing::Not(::testing::Contains("show")));
}

// The reports of one connection go once: the end of the session (or a second
// way out) waits for the set already on its way, within its budget, and never
// sends another with intWill 0.
TEST(Form2Ways, TheSessionsReportsGoOnceWhicheverWayOutStartsThem) {
  enum class First { kDisconnect, kDrop };
  for (const First first : {First::kDisconnect, First::kDrop}) {
    SCOPED_TRACE(first == First::kDisconnect ? "disconnect" : "drop");
    LoadingWindow w("abc", "115");
    w.FinishLoad();
    w.Ticks(1, RasStatistics{10, 20, 61000});
    if (first == First::kDisconnect) {
      w.presenter.OnDisconnectClicked();
    } else {
      w.Ticks(3, std::nullopt);
    }
    const std::size_t reports_job = w.platform.background.size() - 1;
    SessionEndBudget quick;
    quick.total_ms = 30;
    w.presenter.OnSessionEnding(SessionEnd::kLogoff, quick);  // the reports still on their way
    w.presenter.OnDisconnectClicked();
    EXPECT_EQ(w.log.back(), "close");
    w.platform.background.Work(reports_job);  // now they get through
    w.platform.background.DeliverAll();
    EXPECT_THAT(w.Pages(), ElementsAre("clientleftday.asp", "clientrequest.asp",
                                       "clientaccounting.asp"));
    EXPECT_THAT(w.platform.http.requests.back().request.body,
                ::testing::EndsWith(first == First::kDisconnect ? "&intWill=1" : "&intWill=0"));
    EXPECT_EQ(w.HangUps(), 1);
    EXPECT_THAT(w.log, ::testing::Not(::testing::Contains("login window")))
        << "the session ends: no login window, no redial";
  }
}

// A service too slow to answer within the session's budget does not hold the
// end past it: the window closes, the reports finish on their own threads.
TEST(Form2Ways, TheEndOfTheSessionNeverWaitsPastItsBudget) {
  LoadingWindow w("abc", "115");
  w.FinishLoad();
  w.platform.threads.hold = true;  // the reports' threads have not run yet
  SessionEndBudget quick;
  quick.total_ms = 20;
  quick.accounting_after_ms = 5;
  w.presenter.OnSessionEnding(SessionEnd::kLogoff, quick);
  EXPECT_EQ(w.log.back(), "close");
  EXPECT_THAT(w.Pages(), ElementsAre("clientleftday.asp"));
  w.platform.threads.RunHeld();
  ASSERT_THAT(w.Pages(), ElementsAre("clientleftday.asp", "clientrequest.asp",
                                     "clientaccounting.asp"));
  EXPECT_EQ(w.platform.http.requests[1].limits.TotalMs(), quick.offline.TotalMs());
  EXPECT_EQ(w.platform.http.requests[2].limits.TotalMs(), quick.accounting.TotalMs());
}

// The session may end while the minute's online report is on its way. The
// offline report waits for it, so that the service hears "offline" last, and
// goes the moment it is through; but an online report that never gets
// through holds the closing reports back only for the budget's online wait,
// and the log says they went without it.
TEST(Form2Ways, AtTheEndOfTheSessionTheOfflineReportWaitsForTheOnlineReportOnlySoLong) {
  using std::chrono::milliseconds;
  const struct {
    const char* what;
    bool online_gets_through;  // on its own worker, while the offline report waits
    std::uint32_t online_wait_ms;
    std::vector<std::string> sent;  // the bodies' first 12 bytes, in order
  } cases[] = {
      // A long wait that the online report's end cuts short.
      {"through during the wait", true, 2000, {"type=online&", "type=offline", "username=abc"}},
      {"never through", false, 20, {"type=offline", "username=abc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::RecordingLog events;
    LoadingWindow w("abc", "115");
    w.FinishLoad();
    w.Ticks(59, RasStatistics{1, 1, 1000});  // the 59th posts the online report
    const std::size_t before = w.platform.http.requests.size();
    // The online report runs on a worker of its own, which the session end
    // does not wait for: it gets through once the offline report waits.
    testing::FakeBackgroundWork::Job& online = w.platform.background.jobs.back();
    online.worked = true;
    const std::function<void()> online_report = online.work;
    std::thread worker;
    if (c.online_gets_through) {
      worker = std::thread([&events, online_report] {
        if (events.WaitFor("the offline report waits", milliseconds(5000))) online_report();
      });
    }
    SessionEndBudget budget;
    budget.online_wait_ms = c.online_wait_ms;
    const auto started = std::chrono::steady_clock::now();
    w.presenter.OnSessionEnding(SessionEnd::kLogoff, budget);
    const auto took =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
    if (worker.joinable()) worker.join();

    std::vector<std::string> sent;
    for (std::size_t i = before; i < w.platform.http.requests.size(); ++i) {
      sent.push_back(w.platform.http.requests[i].request.body.substr(0, 12));
    }
    EXPECT_THAT(sent, ::testing::ElementsAreArray(c.sent));
    EXPECT_EQ(w.log.back(), "close");
    EXPECT_THAT(events.With("the offline report waits up to"),
                ElementsAre("session end: the offline report waits up to " +
                            std::to_string(c.online_wait_ms) +
                            " ms for the online report on its way"));
    const std::vector<std::string> went_anyway = events.With("without waiting longer");
    if (c.online_gets_through) {
      EXPECT_THAT(went_anyway, IsEmpty());
      EXPECT_LT(took.count(), c.online_wait_ms) << "the wait ends with the online report";
    } else {
      EXPECT_THAT(went_anyway, ElementsAre("session end: the online report is still on its way; "
                                           "the offline report goes beside it without waiting "
                                           "longer"));
      // The online wait, not the session's whole budget (3.5 s): two
      // seconds' slack for a busy machine.
      EXPECT_GE(took.count(), c.online_wait_ms);
      EXPECT_LT(took.count(), c.online_wait_ms + 2000);
    }
  }
}

// Restart Manager (an installer) asks the client to close while the session
// goes on: the connection ends as 断开 ends it, the guest's wait included, but
// intWill says the user did not choose it.
TEST(Form2Ways, RestartManagersCloseEndsTheConnectionAsDisconnectDoes) {
  for (const char* user : {"abc", "test"}) {
    SCOPED_TRACE(user);
    LoadingWindow w(user, "115");
    w.FinishLoad();
    w.Ticks(1, RasStatistics{10, 20, 5000});
    w.presenter.OnSessionEnding(SessionEnd::kCloseApplication);
    EXPECT_EQ(w.HangUps(), 1);
    EXPECT_THAT(w.log, ::testing::IsSupersetOf({"tray delete", "close"}));
    EXPECT_EQ(w.platform.ras.routines().back(), "DeleteEntry");
    const bool guest = std::string(user) == "test";
    EXPECT_EQ(!w.app.registry().ReadDword(kSettingsKey, "interval").IsError(), guest);
    if (!guest) {
      EXPECT_THAT(w.platform.http.requests.back().request.body, ::testing::EndsWith("&intWill=0"));
    }
  }
}

// A drop is hung up at once, before its reports: RAS still holds the dropped
// connection, and the redial must find it gone. A connection whose own status
// says it has ended counts as a failing tick even when its statistics answer.
TEST_F(Form2Test, ADropHangsUpAtOnceAndAnEndedStatusCountsAsAFailingTick) {
  LoadShown();
  Tick(RasStatistics{10, 20, 1000});
  platform_.ras.live_status = {0, kRasDisconnectedState, 619};
  for (std::uint32_t i = 0; i < 3; ++i) Tick(RasStatistics{10, 20, 2000 + 1000 * i});
  EXPECT_EQ(app_.state().link_up, 0);
  EXPECT_EQ(view_.last().link_state, "网桥已断开");
  EXPECT_THAT(RasRoutines(), ElementsAre("DeleteEntry", "HangUp"));
  EXPECT_THAT(Pages(), ElementsAre("clientleftday.asp")) << "the reports come after";
  platform_.background.DeliverAll();
  EXPECT_THAT(RasRoutines(), ElementsAre("DeleteEntry", "HangUp", "DeleteEntry"));
  EXPECT_EQ(log_.back(), "login window");
}

// At logon the shell may not take the icon yet: the window then waits on the
// taskbar (minimized, never hidden with nothing to bring it back), the icon is
// tried again every third tick for five minutes, and once the shell takes it
// the window goes to the tray.
TEST_F(Form2Test, AnIconTheShellRefusedIsTriedAgainAndTheWindowWaitsOnTheTaskbar) {
  view_.shell_takes_icon = false;
  LoadShown();
  presenter_.OnTimer2();
  EXPECT_EQ(log_.back(), "minimize");
  presenter_.OnMinimizeClicked();
  EXPECT_EQ(log_.back(), "minimize");
  EXPECT_THAT(log_, ::testing::Not(::testing::Contains("hide")));
  for (int i = 0; i < 2; ++i) Tick(RasStatistics{1, 1, 1000});
  EXPECT_THAT(log_, ::testing::Not(::testing::Contains("tray add again")));
  Tick(RasStatistics{1, 1, 1000});
  EXPECT_EQ(log_.back(), "tray add again");
  view_.shell_takes_icon = true;
  for (int i = 0; i < 3; ++i) Tick(RasStatistics{1, 1, 1000});
  EXPECT_THAT(log_, ::testing::Contains("hide if minimized"));
  presenter_.OnMinimizeClicked();
  EXPECT_EQ(log_.back(), "hide");

  // A shell that never takes it is not asked for ever.
  LoadingWindow w("abc", "115");
  w.view.shell_takes_icon = false;
  w.FinishLoad();
  w.Ticks(400, RasStatistics{1, 1, 1000});
  EXPECT_EQ(std::count(w.log.begin(), w.log.end(), "tray add again"), 100);
  // The taskbar made anew still brings it.
  w.presenter.OnTaskbarCreated();
  EXPECT_EQ(std::count(w.log.begin(), w.log.end(), "tray add again"), 101);
}

}  // namespace
}  // namespace landu
