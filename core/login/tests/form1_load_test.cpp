/*
 * Tests the login window's load sequence over fakes. Each Load builds a fresh presenter on the
 * shared AppContext and FakePlatform, so registry values, service states and HTTP answers persist
 * from one load to the next while the view is reset. Table-driven cases cover the version check
 * against the authentication and backup servers, the service check that stops the client, and the
 * screen check. Further cases cover the defaults written to and read back from the settings key,
 * the RAS IPsec value, reloads after a drop, the OS code, the session id and the second-copy path.
 * Assertions read the fakes' recorded calls: requests, notices, opened URLs, close calls and
 * renders.
 */
#include <gtest/gtest.h>

#include <regex>

#include "fakes.h"
#include "login/form1.h"

namespace landu {
namespace {

using testing::FakeForm1View;
using testing::FakeNoticeHost;
using testing::FakePlatform;
using testing::kRegDword;
using testing::kRegSz;
using Notice = FakeNoticeHost::Notice;

// Settings key under the local machine root; its absence after an out-of-date check proves the
// settings step never ran.
const AnsiBytes kLoxa = "SOFTWARE\\LOXA";
// The fixture creates this key up front, so loads find it present and only its ProhibitIpSec value
// varies.
const AnsiBytes kRasMan = "SYSTEM\\CurrentControlSet\\Services\\RasMan\\Parameters";

// Notices are compared as title and body pairs; the two status texts below are what a reload after
// a drop shows with and without redial.
const Notice kIisNotice{"无法在IIS服务器上运行",
                        "请在开始-运行里输入services.msc打开服务，将World Wide Web和FTP服务停止。"};
const Notice kOutdatedNotice{"网桥客户端过期",
                             "您目前使用的网桥软件已过期，请点“确定”到网站下载最新版。"};
const Notice kRunningNotice{"网桥客户端已经运行", "无需再开启客户端，登陆多客户端的连接无效"};
const char kRedialText[] = "您的网桥意外掉线，正在为您重新连接。";
const char kNotRedialedText[] =
    "网桥掉线未自动重连.点登陆使用当前线路若意外掉线频繁,请切换模式或选其他线路";

// Encodes a DWORD least significant byte first, the layout the fake registry holds for kRegDword
// data; Dword(1) is the bytes 01 00 00 00.
AnsiBytes Dword(std::uint32_t v) {
  return AnsiBytes{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                   static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

// One process of the client over fakes: the machine (registry, services,
// servers) outlives it, so a second Process on the same FakePlatform is the
// next run of the client.
class Form1LoadTest : public ::testing::Test {
 protected:
  // The default version answer from the authentication server on port 443 lets every load reach
  // the window unless a test overrides it.
  Form1LoadTest() {
    platform_.registry.AddKey(RegRoot::kLocalMachine, kRasMan);
    // Notices are routed through the client state so the fake can record them.
    platform_.notices.Watch(app_.state());
    AnswerVersion(Auth(), 443, "20160101");
  }

  // Hosts come from the profile, so the expected targets follow whatever the profile holds.
  std::string Auth() { return app_.profile().auth_host; }
  std::string Backup() { return app_.profile().backup_host; }
  void AnswerVersion(const std::string& host, std::uint16_t port, const AnsiBytes& answer) {
    platform_.http.Answer(host, port, "clientversion.asp", answer);
  }

  // Opens the login window once: a new presenter, as each load has.
  bool Load() {
    // A fresh view means renders, close_calls, message_boxes and timer calls hold only this load's
    // calls.
    view_ = FakeForm1View();
    Form1Presenter presenter(app_, view_);
    const bool shown = presenter.Load();
    // The state is copied out before the presenter is destroyed at return.
    shown_ = presenter.state();
    return shown;
  }

  // Yields nullopt when either the key or the value is absent.
  std::optional<RegistryValue> Setting(const AnsiBytes& name) const {
    return platform_.registry.Get(RegRoot::kLocalMachine, kLoxa, name);
  }
  void PutSetting(const AnsiBytes& name, std::uint32_t type, const AnsiBytes& data) {
    platform_.registry.Put(RegRoot::kLocalMachine, kLoxa, name, type, data);
  }
  // Targets are kept in request order, so tests check both which servers were asked and in what
  // sequence.
  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    for (const auto& sent : platform_.http.requests) targets.push_back(sent.Target());
    return targets;
  }

  // platform_ is declared before app_ because app_ is initialised from platform_.ports() and
  // platform_.notices, and members initialise in declaration order.
  FakePlatform platform_;
  AppContext app_{platform_.ports(), platform_.notices};
  FakeForm1View view_;
  Form1State shown_;
};

// One row of the version table: what each server answers and what the load is expected to do.
struct VersionCase {
  const char* auth;    // answer of the authentication server ("" = none)
  const char* backup;  // answer of the backup server
  const char* reach;   // ServerReach, or "" when the client is out of date
  bool backup_asked;
  const char* opened;  // address opened for an out-of-date client: "web" or "backup"
};

TEST_F(Form1LoadTest, VersionCheckDecidesServerReachOrEndsAnOutdatedClient) {
  // Traced: "1" from the authentication server counts as current, so reach is "115" and the backup
  // is never asked. "-1" is no number, so the backup's "20160101" gives "218". A backup "0" counts
  // as no answer, giving "101". "20160102" from either server ends the client and opens that
  // server's site.
  const VersionCase cases[] = {
      {"20160101", "", "115", false, ""},
      {" 20160101 ", "", "115", false, ""},
      {"1", "20170101", "115", false, ""},
      {"-1", "20160101", "218", true, ""},  // an error body with a sign is no number
      {"", "20160101", "218", true, ""},
      {"", "7", "218", true, ""},
      {"abc", "7", "218", true, ""},
      {"", "", "101", true, ""},
      {"abc", "xyz", "101", true, ""},
      {"2016 0101", "0", "101", true, ""},
      {"20160102", "", "", false, "web"},
      {"", "20160102", "", true, "backup"},
      {"letters", " 20991231 ", "", true, "backup"},
  };
  // Each case resets HTTP, shell and notices but keeps the registry, so later cases load over the
  // settings earlier cases wrote.
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(std::string(c.auth) + " / " + c.backup);
    FakePlatform& p = platform_;
    p.http = testing::FakeHttp();
    p.shell.opened.clear();
    p.notices.notices.clear();
    AnswerVersion(Auth(), 443, c.auth);
    AnswerVersion(Backup(), 99, c.backup);

    const bool shown = Load();
    std::vector<std::string> expected_targets{Auth() + ":443/clientversion.asp"};
    if (c.backup_asked) expected_targets.push_back(Backup() + ":99/clientversion.asp");
    EXPECT_EQ(Targets(), expected_targets);
    // Version requests are expected to carry an empty body.
    for (const auto& sent : p.http.requests) EXPECT_EQ(sent.request.body, "");

    // An empty reach marks the out-of-date rows.
    if (*c.reach) {
      EXPECT_TRUE(shown);
      EXPECT_EQ(app_.state().server_reach, c.reach);
      EXPECT_TRUE(p.notices.notices.empty());
      EXPECT_EQ(view_.close_calls, 0);
    } else {
      // The web host is opened when the authentication server said out of date; otherwise the
      // backup host on port 99.
      const std::string url = std::string(c.opened) == "web" ? "http://" + app_.profile().web_host + "/"
                                                             : "http://" + Backup() + ":99/";
      EXPECT_FALSE(shown);
      EXPECT_EQ(p.notices.notices, std::vector<Notice>{kOutdatedNotice});
      EXPECT_EQ(p.shell.opened, std::vector<std::string>{url});
      EXPECT_EQ(view_.close_calls, 1);
      EXPECT_TRUE(view_.renders.empty());
    }
  }
}

// The out-of-date path returns before the settings key is created and before a session id is set,
// and it never ends the instance.
TEST_F(Form1LoadTest, OutdatedClientEndsBeforeTouchingTheSettings) {
  AnswerVersion(Auth(), 443, "20160102");
  EXPECT_FALSE(Load());
  EXPECT_FALSE(platform_.registry.HasKey(RegRoot::kLocalMachine, kLoxa));
  EXPECT_EQ(app_.state().session_id, "");
  EXPECT_EQ(platform_.instance.end_calls, 0);
}

TEST_F(Form1LoadTest, AWebOrFtpServerRunningStopsTheClient) {
  struct Case {
    std::optional<std::uint32_t> w3svc, servu;
    bool stopped;
  };
  // State 4 stops the client; states 1 and 7 do not; a missing entry makes the query fail, which
  // lets the load go on.
  const Case cases[] = {
      {4, std::nullopt, true},  // W3SVC alone
      {std::nullopt, 4, true},  // Serv-U alone
      {4, 4, true},
      {1, 7, false},                        // stopped, paused
      {std::nullopt, std::nullopt, false},  // not installed, or no rights
  };
  for (const Case& c : cases) {
    platform_.services = testing::FakeServices();
    if (c.w3svc) platform_.services.states["W3SVC"] = *c.w3svc;
    if (c.servu) platform_.services.states["Serv-U"] = *c.servu;
    platform_.notices.notices.clear();
    platform_.http.requests.clear();

    EXPECT_EQ(Load(), !c.stopped);
    // Both services are queried on the local machine "." in this order, even when the first is
    // already running.
    const std::vector<std::pair<AnsiBytes, AnsiBytes>> queried{{".", "W3SVC"}, {".", "Serv-U"}};
    EXPECT_EQ(platform_.services.queries, queried);
    if (c.stopped) {
      EXPECT_EQ(platform_.notices.notices, std::vector<Notice>{kIisNotice});
      EXPECT_EQ(view_.close_calls, 1);
      // The service check runs before the version check, so a stopped client sends no request.
      EXPECT_TRUE(platform_.http.requests.empty()) << "no version check";
    } else {
      EXPECT_TRUE(platform_.notices.notices.empty());
      EXPECT_EQ(view_.close_calls, 0);
    }
  }
}

TEST_F(Form1LoadTest, ScreenCheckWarnsAndGoesOn) {
  // At 1440 twips per inch, 12 twips per pixel is 120 dots per inch and draws the warning.
  platform_.display.twips_per_pixel = 12;  // 120 dots per inch
  EXPECT_TRUE(Load());
  EXPECT_EQ(view_.message_boxes, std::vector<std::string>{"请调整屏幕分辨率的字体大小为默认"});
  // 15 twips per pixel is 96 dots per inch, which draws no message.
  platform_.display.twips_per_pixel = 15;
  EXPECT_TRUE(Load());
  EXPECT_TRUE(view_.message_boxes.empty());
}

// On a clean machine string settings are written as a lone NUL and the DWORD settings as shown,
// with ProhibitIpSec set to 1.
TEST_F(Form1LoadTest, FirstRunOnACleanMachineWritesTheDefaults) {
  ASSERT_TRUE(Load());

  const std::pair<const char*, RegistryValue> written[] = {
      {"ulogname", {kRegSz, AnsiBytes("\0", 1)}}, {"upwd", {kRegSz, AnsiBytes("\0", 1)}},
      {"advance", {kRegDword, Dword(1)}},         {"mode", {kRegDword, Dword(1)}},
      {"rempwd", {kRegDword, Dword(1)}},          {"redial", {kRegDword, Dword(0)}},
  };
  for (const auto& [name, value] : written) {
    const auto stored = Setting(name);
    ASSERT_TRUE(stored) << name;
    EXPECT_EQ(stored->type, value.type) << name;
    EXPECT_EQ(stored->data, value.data) << name;
  }
  EXPECT_EQ(platform_.registry.Get(RegRoot::kLocalMachine, kRasMan, "ProhibitIpSec")->data, Dword(1));

  // What the window shows: the first run keeps the design's choices.
  EXPECT_EQ(view_.last().user_text, "test");
  EXPECT_EQ(view_.last().password_text, app_.profile().password_box_text);
  EXPECT_EQ(view_.last().mode, ModeOption::kModeOne);
  EXPECT_FALSE(view_.last().check1_remember);
  EXPECT_FALSE(view_.last().check2_redial);
  EXPECT_EQ(view_.last().toggle_caption, "精简界面∧");
  EXPECT_FALSE(view_.last().compact);
  EXPECT_EQ(view_.last().status_text, "正在等待连接...");
  // Tunnel mode stays 0 this run although "mode" was written as 1; the next run reads that 1 back.
  EXPECT_EQ(app_.state().tunnel_mode, 0);
  EXPECT_EQ(app_.state().best_server, "none");
  EXPECT_EQ(app_.state().dial.Dialing(), 0);
  // Timer1 is switched off once and Timer2 switched on once during the load.
  EXPECT_EQ(view_.timer1_calls, std::vector<bool>{false});
  EXPECT_EQ(view_.timer2_calls, std::vector<bool>{true});
}

// The first run's written 1s come back as kModeTwo, tunnel mode 1 and a checked remember box;
// redial 0 leaves its box clear.
TEST_F(Form1LoadTest, SecondRunShowsWhatTheFirstRunWrote) {
  ASSERT_TRUE(Load());
  // The next run of the client: a fresh process state over the same machine.
  AppContext next(platform_.ports(), platform_.notices);
  // The new state must be watched, or its notices would not be recorded.
  platform_.notices.Watch(next.state());
  FakeForm1View view;
  Form1Presenter presenter(next, view);
  ASSERT_TRUE(presenter.Load());
  EXPECT_EQ(view.last().mode, ModeOption::kModeTwo);
  EXPECT_TRUE(view.last().check1_remember);
  EXPECT_FALSE(view.last().check2_redial);
  EXPECT_EQ(next.state().tunnel_mode, 1);
  EXPECT_EQ(next.login_values().remember, 1);
}

TEST_F(Form1LoadTest, SavedSettingsAndWhatTheWindowShows) {
  platform_.registry.AddKey(RegRoot::kLocalMachine, kLoxa);
  // A name padded with two spaces on each side and NUL-terminated is expected back trimmed and
  // without the NUL, both in the box and in login_values.
  PutSetting("ulogname", kRegSz, AnsiBytes("  \xD5\xC5\xC8\xFD  \0", 9));
  PutSetting("advance", kRegDword, Dword(0));
  PutSetting("mode", kRegDword, Dword(0));
  PutSetting("rempwd", kRegDword, Dword(1));
  PutSetting("redial", kRegDword, Dword(1));
  ASSERT_TRUE(Load());
  EXPECT_EQ(view_.last().user_text, "张三");
  EXPECT_EQ(app_.login_values().uname, "张三");
  EXPECT_EQ(view_.last().mode, ModeOption::kModeOne);
  EXPECT_TRUE(view_.last().check1_remember);
  EXPECT_TRUE(view_.last().check2_redial);
  // A saved "advance" of 0 still opens the detailed view, and stays 0.
  EXPECT_FALSE(view_.last().compact);
  EXPECT_EQ(view_.last().toggle_caption, "精简界面∧");
  EXPECT_EQ(Setting("advance")->data, Dword(0));
}

// A value of the wrong type, the wrong size, or the string "Error" reads as absent and is
// rewritten with its default.
TEST_F(Form1LoadTest, UnreadableSettingsReadAsAbsentAndGetTheirDefaults) {
  platform_.registry.AddKey(RegRoot::kLocalMachine, kLoxa);
  PutSetting("ulogname", kRegSz, AnsiBytes("Error\0", 6));
  PutSetting("mode", kRegSz, AnsiBytes("hello\0", 6));  // wrong type, too long
  PutSetting("rempwd", kRegDword, Dword(5));            // neither 0 nor 1
  PutSetting("redial", kRegSz, std::string(300, 'x'));
  ASSERT_TRUE(Load());
  EXPECT_EQ(Setting("ulogname")->data, AnsiBytes("\0", 1));
  EXPECT_EQ(view_.last().user_text, "test");
  EXPECT_EQ(Setting("mode")->type, kRegDword);
  EXPECT_EQ(Setting("mode")->data, Dword(1));
  EXPECT_EQ(view_.last().mode, ModeOption::kModeOne) << "TunnelMode kept its 0 this run";
  // The odd DWORD is kept in memory as read, though the registry default is not rewritten for it.
  EXPECT_EQ(app_.login_values().remember, 5);
  EXPECT_FALSE(view_.last().check1_remember) << "an odd value leaves the box as designed";
  EXPECT_EQ(Setting("redial")->data, Dword(0));
}

// A password left in clear text under "upwd" is shown once, then wiped from "upwd"; the copy under
// "upwdsafe" must not contain the clear text.
TEST_F(Form1LoadTest, PasswordBoxShowsTheRememberedPasswordOnly) {
  platform_.registry.AddKey(RegRoot::kLocalMachine, kLoxa);
  PutSetting("upwd", kRegSz, AnsiBytes(" clear1 \0", 9));  // left by an older version
  ASSERT_TRUE(Load());
  EXPECT_EQ(view_.last().password_text, "clear1");
  EXPECT_EQ(Setting("upwd")->data, AnsiBytes("\0", 1));
  EXPECT_EQ(Setting("upwdsafe")->data.find("clear1"), std::string::npos);

  // Clearing the in-memory values forces the second load to read the password back from the
  // protected copy.
  app_.login_values() = LoginWindowValues();
  ASSERT_TRUE(Load());
  EXPECT_EQ(view_.last().password_text, "clear1") << "from the protected copy";
}

TEST_F(Form1LoadTest, RasIpsecIsProhibitedUnlessAlreadySet) {
  // Absent or 0 becomes 1; any other value (2 here) is left as it was.
  const std::pair<std::optional<std::uint32_t>, std::uint32_t> cases[] = {
      {std::nullopt, 1}, {0, 1}, {1, 1}, {2, 2}};
  for (const auto& [before, after] : cases) {
    if (before) {
      platform_.registry.Put(RegRoot::kLocalMachine, kRasMan, "ProhibitIpSec", kRegDword, Dword(*before));
    } else {
      platform_.registry.Remove(RegRoot::kLocalMachine, kRasMan, "ProhibitIpSec");
    }
    ASSERT_TRUE(Load());
    EXPECT_EQ(platform_.registry.Get(RegRoot::kLocalMachine, kRasMan, "ProhibitIpSec")->data, Dword(after));
  }
}

// The first load sets the session; best_server and route_set_tag are then set as a connection
// would leave them, and the reload keeps them.
TEST_F(Form1LoadTest, ReloadAfterADropResumesWithOrWithoutRedial) {
  PutSetting("ulogname", kRegSz, AnsiBytes("member01\0", 9));
  ASSERT_TRUE(Load());
  const std::string first_session = app_.state().session_id;
  app_.state().best_server = "10.0.0.9";
  app_.state().route_set_tag = "\\telip.lx";

  PutSetting("redial", kRegDword, Dword(0));
  // The session id is built from the clock, so moving the second makes the second load's id differ
  // from the first.
  platform_.clock.now.second = 30;
  ASSERT_TRUE(Load());
  EXPECT_EQ(view_.last().status_text, kNotRedialedText);
  EXPECT_EQ(app_.state().best_server, "10.0.0.9");
  EXPECT_EQ(app_.state().route_set_tag, "\\telip.lx");
  EXPECT_NE(app_.state().session_id, first_session);
  EXPECT_EQ(view_.last().line, LineOption::kNone);

  // 自动重连 on, 记住密码 off: no saved password, the box holds its initial text.
  app_.state().last_connection_seconds = 3600;  // the drop said how long it lasted
  PutSetting("redial", kRegDword, Dword(1));
  PutSetting("rempwd", kRegDword, Dword(0));
  ASSERT_TRUE(Load());
  // With redial on, the reload shows the redial text and Timer2 starts once.
  EXPECT_EQ(view_.last().status_text, kRedialText);
  EXPECT_EQ(view_.last().password_text, app_.profile().password_box_text);
  EXPECT_EQ(view_.timer2_calls, std::vector<bool>{true});
}

TEST_F(Form1LoadTest, OsCodeFollowsTheVersionAndKeepsItForNewerSystems) {
  platform_.os_version.info = OsVersionInfo{2, 6, 2};  // Windows 8
  ASSERT_TRUE(Load());
  // Version 6.2 maps to code 0 and 5.1 maps to -3; 10.0 has no row of its own, so the code keeps
  // its previous value.
  EXPECT_EQ(app_.state().os_version_code, 0);
  platform_.os_version.info = OsVersionInfo{2, 5, 1};  // XP
  ASSERT_TRUE(Load());
  EXPECT_EQ(app_.state().os_version_code, -3);
  platform_.os_version.info = OsVersionInfo{2, 10, 0};  // unchanged row
  ASSERT_TRUE(Load());
  EXPECT_EQ(app_.state().os_version_code, -3);
}

TEST_F(Form1LoadTest, SessionIdIsTheClockFollowedByARandomFraction) {
  // 2016, 3, 7, 9, 5, 4 joined without padding give "201637954", followed by 0 or "0." and up to
  // fourteen fraction digits.
  platform_.clock.now = {2016, 3, 7, 9, 5, 4};
  ASSERT_TRUE(Load());
  EXPECT_TRUE(std::regex_match(app_.state().session_id,
                               std::regex("201637954(0|0\\.[0-9]{1,14})")))
      << app_.state().session_id;
}

TEST_F(Form1LoadTest, ASecondCopyShowsTheNoticeBringsTheFirstForwardAndEnds) {
  // A second copy still runs the version check and settings, then shows the notice, clears its
  // caption, brings the first window forward by title and ends the instance; Timer2 never starts
  // and best_server stays empty.
  platform_.instance.other_copy_running = true;
  EXPECT_FALSE(Load());
  EXPECT_EQ(platform_.notices.notices, std::vector<Notice>{kRunningNotice});
  EXPECT_EQ(view_.clear_caption_calls, 1);
  EXPECT_EQ(platform_.instance.brought_forward, std::vector<std::string>{"岚渡"});
  EXPECT_EQ(platform_.instance.end_calls, 1);
  // Steps 1 to 9 ran: its own version check and the settings.
  EXPECT_EQ(Targets().size(), 1u);
  EXPECT_TRUE(Setting("ulogname").has_value());
  EXPECT_TRUE(view_.timer2_calls.empty());
  EXPECT_EQ(app_.state().best_server, "");
}

TEST_F(Form1LoadTest, Timer2TicksOnce) {
  Form1Presenter presenter(app_, view_);
  ASSERT_TRUE(presenter.Load());
  // The first tick turns Timer2 off, so the recorded calls are one start followed by one stop.
  presenter.OnTimer2();
  EXPECT_EQ(view_.timer2_calls, (std::vector<bool>{true, false}));
}

TEST_F(Form1LoadTest, ControlsUpdateTheWindowState) {
  Form1Presenter presenter(app_, view_);
  ASSERT_TRUE(presenter.Load());
  // Each handler re-renders, so view_.last() holds the combined result of all six changes.
  presenter.OnUserTextChanged("bob");
  presenter.OnPasswordTextChanged("pw");
  presenter.OnCheck1Clicked();
  presenter.OnCheck2Clicked();
  presenter.OnModeOptionClicked(ModeOption::kModeTwo);
  presenter.OnLineOptionClicked(LineOption::kTelecom);
  const Form1State& shown = view_.last();
  EXPECT_EQ(shown.user_text, "bob");
  EXPECT_EQ(shown.password_text, "pw");
  EXPECT_TRUE(shown.check1_remember);
  EXPECT_TRUE(shown.check2_redial);
  EXPECT_EQ(shown.mode, ModeOption::kModeTwo);
  EXPECT_EQ(shown.line, LineOption::kTelecom);
}

}  // namespace
}  // namespace landu
