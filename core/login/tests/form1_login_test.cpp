#include <gtest/gtest.h>

#include <algorithm>

#include <optional>
#include <string>
#include <vector>

#include "fakes.h"
#include "dialer/dial_records.h"
#include "dialer/dialer.h"
#include "login/form1.h"
#include "state/saved_password.h"
#include "state/system_info.h"

namespace landu {
namespace {

using testing::FakeForm1View;
using testing::FakeNoticeHost;
using testing::FakePlatform;
using testing::FakeRasPort;
using testing::kRegDword;
using Notice = FakeNoticeHost::Notice;
namespace records = dial_records;

const AnsiBytes kLoxa = "SOFTWARE\\LOXA";

const Notice kCooldownNotice{"无法建立连接", "免费帐号断线后，需要等待5分钟方可重新连接。"};
const Notice kGuestProxyNotice{
    "免费用户的该选择将是无效连接",
    "您可以选择使用联通加速访问电信线路，或电信加速访问联通线路以及其他线路方式"};
const Notice kServicesNotice{
    "所需的服务没有开启，尝试：",
    "①控制面板-系统工具-服务，启动Telephony和Remote Access Connection Manager服务 "
    "②关闭网络防火墙或添加到信任区 ③运行netsh winsock reset后再重启电脑"};

constexpr std::uint32_t kRasConnected = 8192;
constexpr std::uint32_t kRasAuthenticate = 5;

AnsiBytes Dword(std::uint32_t v) {
  return AnsiBytes{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                   static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

// The login window over fakes, opened with the authentication server
// answering ("115"); tests move it into the state they need through the
// window's own reactions and the shared client state.
class Form1LoginTest : public ::testing::Test {
 protected:
  Form1LoginTest() {
    platform_.notices.Watch(app_.state());
    platform_.ras.Watch(app_.state());
    AnswerVersion("20160101", "");
  }

  // The version answers of the authentication and backup servers decide
  // ServerReach: "115", "218" or "101".
  void AnswerVersion(const AnsiBytes& auth, const AnsiBytes& backup) {
    platform_.http.Answer(app_.profile().auth_host, 443, "clientversion.asp", auth);
    platform_.http.Answer(app_.profile().backup_host, 99, "clientversion.asp", backup);
  }

  // Opens the window as at a first start; `server` stands for the server
  // list having been loaded with that fastest server.
  Form1Presenter& Open(const std::string& server = "10.0.0.1") {
    app_.state().best_server.clear();
    presenter_.emplace(app_, view_);
    EXPECT_TRUE(presenter_->Load());
    if (!server.empty()) app_.state().best_server = server;
    return *presenter_;
  }
  // "alice" as the last account's name, as the hand-over saves it.
  void SaveLastName() {
    platform_.registry.Put(RegRoot::kLocalMachine, kLoxa, "ulogname", testing::kRegSz,
                           AnsiBytes("alice\0", 6));
  }
  // The login window anew, as the status window brings it back after a drop.
  Form1Presenter& Reopen() {
    view_ = FakeForm1View();
    presenter_.emplace(app_, view_);
    return *presenter_;
  }
  Form1Presenter& OpenAs(const std::string& user, const std::string& password) {
    Form1Presenter& window = Open();
    window.OnUserTextChanged(user);
    window.OnPasswordTextChanged(password);
    return window;
  }

  // Opens the window and lets Timer2 load `answer` as the server list from
  // the server that answered the version check.
  Form1Presenter& OpenWithList(const std::string& answer, const char* host = nullptr,
                               std::uint16_t port = 443) {
    platform_.http.Answer(host ? host : app_.profile().auth_host, port, "serverlistnew.asp",
                          platform_.codec.ToAnsi(answer));
    platform_.icmp.times = {{"192.0.2.10", 50}, {"192.0.2.20", 30},
                            {"198.51.100.30", 40}, {"198.51.100.40", 20}};
    Form1Presenter& window = Open("");
    window.OnUserTextChanged("alice");
    window.OnTimer2();
    platform_.background.DeliverAll();
    platform_.notices.notices.clear();
    return window;
  }

  void PutInterval(std::int32_t stamp) {
    platform_.registry.Put(RegRoot::kLocalMachine, kLoxa, "interval", kRegDword,
                           Dword(static_cast<std::uint32_t>(stamp)));
  }
  std::int32_t Now() const { return MinuteStamp(platform_.clock.now); }
  std::optional<RegistryValue> Setting(const AnsiBytes& name) const {
    return platform_.registry.Get(RegRoot::kLocalMachine, kLoxa, name);
  }

  std::vector<FakeRasPort::Call> Calls(const std::string& routine) const {
    std::vector<FakeRasPort::Call> found;
    for (const auto& call : platform_.ras.calls()) {
      if (call.routine == routine) found.push_back(call);
    }
    return found;
  }
  std::vector<std::uint32_t> HangUps() const {
    std::vector<std::uint32_t> handles;
    for (const auto& call : Calls("HangUp")) handles.push_back(call.handle);
    return handles;
  }
  std::size_t DialCount() const { return Calls("Dial").size(); }
  // What the last entry write names as the server, and its strategy.
  std::string EntryServer() const {
    const auto writes = Calls("SetEntryProperties");
    if (writes.empty()) return "<no entry>";
    return records::ReadText(writes.back().record, records::entry::kLocalPhoneNumber);
  }
  std::uint32_t EntryStrategy() const {
    return records::ReadDword(Calls("SetEntryProperties").back().record,
                              records::entry::kVpnStrategy);
  }
  std::pair<std::string, std::string> DialedAccount() const {
    const std::string params = Calls("Dial").back().record;
    return {platform_.codec.FromAnsi(records::ReadText(params, records::dial_params::kUserName)),
            platform_.codec.FromAnsi(records::ReadText(params, records::dial_params::kPassword))};
  }
  std::vector<Notice> Notices() const { return platform_.notices.notices; }
  std::int16_t Dialing() { return app_.state().dial.Dialing(); }
  const ServiceProfile& Profile() { return app_.profile(); }

  FakePlatform platform_;
  AppContext app_{platform_.ports(), platform_.notices};
  FakeForm1View view_;
  std::optional<Form1Presenter> presenter_;
};

// --- the guest cooldown --------------------------------------------------

TEST_F(Form1LoginTest, GuestWaitsFiveMinutesAfterAConnectionEnded) {
  struct Case {
    const char* user;
    std::optional<int> minutes_ago;  // nullopt: no "interval"
    bool guest_name;                 // "test" once trimmed
    bool refused;
  };
  const Case cases[] = {
      {"test", 5, true, true},
      {"test", 0, true, true},
      {"test", 6, true, false},
      {"test", -1, true, false},  // a stamp in the future: the clock was set back
      {"test", std::nullopt, true, false},
      {" test ", 5, true, true},
      {"Test", 5, false, false},
      {"alice", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.user + "' " +
                 (c.minutes_ago ? std::to_string(*c.minutes_ago) : "no interval"));
    Form1Presenter& window = OpenAs(c.user, "pw");
    if (c.minutes_ago) {
      PutInterval(Now() - *c.minutes_ago);
    } else {
      platform_.registry.Remove(RegRoot::kLocalMachine, kLoxa, "interval");
    }
    app_.login_values().create_result = 0;
    platform_.notices.notices.clear();
    view_.timer1_calls.clear();
    const std::size_t dials = DialCount();

    window.OnLoginClicked();
    if (c.guest_name) {
      EXPECT_EQ(app_.login_values().create_result, c.minutes_ago ? Now() - *c.minutes_ago : 1000)
          << "the stamp is kept in CreateResult";
    }
    if (c.refused) {
      EXPECT_EQ(Notices(), std::vector<Notice>{kCooldownNotice});
      EXPECT_TRUE(view_.timer1_calls.empty()) << "no timer for a refused guest";
      EXPECT_EQ(DialCount(), dials);
      EXPECT_EQ(Dialing(), 0);
    } else {
      EXPECT_TRUE(Notices().empty());
      EXPECT_EQ(view_.timer1_calls, std::vector<bool>{true});
      EXPECT_EQ(DialCount(), dials + 1);
      EXPECT_EQ(Dialing(), 1);
    }
  }
}

// A press while the guest's dial runs cancels it: the wait applies to new
// dials, never to the cancel of one under way.
TEST_F(Form1LoginTest, TheGuestsDialIsCancelledWhateverItsWait) {
  platform_.registry.Remove(RegRoot::kLocalMachine, kLoxa, "interval");
  Form1Presenter& window = OpenAs("test", "pw");
  window.OnLoginClicked();
  ASSERT_EQ(Dialing(), 1);
  PutInterval(Now());  // a stamp inside the five minutes
  platform_.notices.notices.clear();
  window.OnLoginClicked();
  EXPECT_EQ(Dialing(), 0);
  EXPECT_TRUE(Notices().empty());
  EXPECT_EQ(HangUps(), std::vector<std::uint32_t>{platform_.ras.dial_handle});
  EXPECT_EQ(view_.last().login_picture, LoginPicture::kLogin);
}

// The login waits for the list (the line choice's tests follow it further);
// the refusal comes only when the load ends without one.
TEST_F(Form1LoginTest, NothingIsDialedBeforeTheServerListIsLoaded) {
  Form1Presenter& window = Open("");
  ASSERT_EQ(app_.state().best_server, "none");
  view_.timer1_calls.clear();
  window.OnLoginClicked();
  EXPECT_TRUE(Notices().empty()) << "the list is on its way: no refusal";
  EXPECT_EQ(view_.timer1_calls, std::vector<bool>{true}) << "the timer starts all the same";
  EXPECT_TRUE(platform_.ras.calls().empty());
  EXPECT_EQ(Dialing(), 0);
}

// --- credentials ---------------------------------------------------------

TEST_F(Form1LoginTest, CredentialsFollowTheAccountAndTheServerThatAnswered) {
  const ServiceProfile& p = Profile();
  struct Case {
    const char* auth;
    const char* backup;
    const char* user;
    std::string dial_user;
    std::string dial_password;
  };
  const Case cases[] = {
      {"20160101", "", "alice", "alice", p.password_prefix + "pw1"},
      {"20160101", "", "张三", "张三", p.password_prefix + "pw1"},
      {"20160101", "", "test", p.guest_user_prefix + "test", p.guest_password_prefix + "pw1"},
      // Trimmed only for the cooldown: an ordinary account otherwise.
      {"20160101", "", " test ", " test ", p.password_prefix + "pw1"},
      {"", "20160101", "alice", p.fallback_user, p.fallback_password},
      {"", "20160101", "test", p.fallback_user, p.fallback_password},
      {"", "", "alice", p.fallback_user, p.fallback_password},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.auth) + "/" + c.backup + " " + c.user);
    AnswerVersion(c.auth, c.backup);
    OpenAs(c.user, "pw1").OnLoginClicked();

    ASSERT_EQ(Dialing(), 1);
    EXPECT_EQ(app_.state().login_user, c.user) << "as typed";
    EXPECT_EQ(app_.state().dial_user, c.dial_user);
    EXPECT_EQ(app_.state().dial_password, "") << "kept only until the dial has started";
    EXPECT_EQ(DialedAccount(), std::make_pair(c.dial_user, c.dial_password));
    // The stored credentials hold the placeholder, never the account.
    const std::string stored = Calls("SetCredentials").back().record;
    EXPECT_EQ(records::ReadText(stored, records::credentials::kUserName), p.entry_placeholder);
    EXPECT_EQ(records::ReadText(stored, records::credentials::kPassword), p.entry_placeholder);
    EXPECT_EQ(app_.state().conn_handle, platform_.ras.dial_handle);
  }
}

// --- the line, the mode, the options -------------------------------------

TEST_F(Form1LoginTest, ModeDecidesTheStrategyAndTheOptionsAreSaved) {
  struct Case {
    ModeOption mode;
    bool remember, redial;
    std::int32_t tunnel_mode;
    std::uint32_t strategy;
  };
  const Case cases[] = {
      {ModeOption::kModeOne, true, false, 0, 2},
      {ModeOption::kModeTwo, false, true, 1, 4},
      {ModeOption::kNone, false, false, 1, 4},
  };
  for (const Case& c : cases) {
    Form1Presenter& window = OpenAs("alice", "pw");
    window.OnModeOptionClicked(c.mode);
    if (view_.last().check1_remember != c.remember) window.OnCheck1Clicked();
    if (view_.last().check2_redial != c.redial) window.OnCheck2Clicked();
    window.OnLoginClicked();

    EXPECT_EQ(app_.state().tunnel_mode, c.tunnel_mode);
    EXPECT_EQ(EntryStrategy(), c.strategy);
    EXPECT_EQ(Setting("mode")->data, Dword(c.tunnel_mode));
    EXPECT_EQ(Setting("rempwd")->data, Dword(c.remember));
    EXPECT_EQ(Setting("redial")->data, Dword(c.redial));
    EXPECT_EQ(app_.login_values().remember, c.remember ? 1 : 0);
    EXPECT_EQ(app_.login_values().redial, c.redial ? 1 : 0);
  }
}

TEST_F(Form1LoginTest, TheEntryNamesTheServerThatIsDialed) {
  app_.state().selected_server = "192.0.2.77";
  OpenAs("alice", "pw").OnLoginClicked();
  EXPECT_EQ(app_.state().server_address, "192.0.2.77");
  const auto write = Calls("SetEntryProperties").back();
  EXPECT_EQ(write.name, "loxa");
  EXPECT_EQ(records::ReadText(write.record, records::entry::kDeviceType), "VPN");
}

// Two servers on each side; by their times cncip is 192.0.2.20, telip and
// BestServer 198.51.100.40.
const char kServerList[] =
    "list:192.0.2.10,192.0.2.20|联通1号线路,联通2号线路#"
    "198.51.100.30,198.51.100.40|电信1号线路,电信2号线路";

TEST_F(Form1LoginTest, TheLineTypeDialsTheAutomaticChoiceOrTheHandPickedServer) {
  struct Case {
    LineOption line;
    std::optional<int> picked;  // nullopt: the drop-down stays on its closing item
    const char* server;
    const char* route_set;
  };
  const Case cases[] = {
      {LineOption::kUnicom, std::nullopt, "192.0.2.20", "\\telip.lx"},
      {LineOption::kUnicom, 0, "192.0.2.10", "\\telip.lx"},
      {LineOption::kUnicom, 2, "192.0.2.20", "\\telip.lx"},  // the closing item picked again
      {LineOption::kTelecom, std::nullopt, "198.51.100.40", "\\cncip.lx"},
      {LineOption::kTelecom, 0, "198.51.100.30", "\\cncip.lx"},
      {LineOption::kOther, std::nullopt, "198.51.100.40", "\\game.lx"},
      {LineOption::kOther, 1, "192.0.2.20", "\\game.lx"},
      {LineOption::kOther, 2, "198.51.100.30", "\\game.lx"},
      {LineOption::kGlobal, std::nullopt, "198.51.100.40", "\\all.lx"},
      {LineOption::kGlobal, 0, "192.0.2.10", "\\all.lx"},
      {LineOption::kGlobal, 3, "198.51.100.40", "\\all.lx"},
  };
  const int combo_of[] = {-1, 0, 1, 3, 2};  // by LineOption
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.line)) + " picked " +
                 (c.picked ? std::to_string(*c.picked) : "none"));
    Form1Presenter& window = OpenWithList(kServerList);
    app_.state().selected_server = "192.0.2.77";
    window.OnLineOptionClicked(c.line);
    if (c.picked) window.OnComboSelected(combo_of[static_cast<int>(c.line)], *c.picked);
    window.OnLoginClicked();
    ASSERT_EQ(Dialing(), 1);
    EXPECT_EQ(app_.state().selected_server, c.server);
    EXPECT_EQ(app_.state().server_address, c.server);
    EXPECT_EQ(EntryServer(), c.server);
    EXPECT_EQ(app_.state().route_set_tag, c.route_set);
  }
}

TEST_F(Form1LoginTest, TheBackupServersListIsDialedTheSameWay) {
  AnswerVersion("", "20160101");
  Form1Presenter& window = OpenWithList(kServerList, app_.profile().backup_host.c_str(), 99);
  ASSERT_EQ(app_.state().server_reach, "218");
  window.OnLineOptionClicked(LineOption::kTelecom);
  window.OnComboSelected(1, 0);
  window.OnLoginClicked();
  EXPECT_EQ(EntryServer(), "198.51.100.30");
  EXPECT_EQ(DialedAccount().first, Profile().fallback_user);
}

// The built-in list's closing item "由系统自动选择线路" lies one past its two
// addresses; it is the automatic choice of its side, as "已自动选择" is.
TEST_F(Form1LoginTest, TheBuiltInListsClosingItemIsTheAutomaticChoice) {
  app_.profile().builtin_unicom_servers = {"192.0.2.10", "192.0.2.20"};
  app_.profile().builtin_telecom_servers = {"198.51.100.30", "192.0.2.10"};
  struct Case {
    LineOption line;
    std::optional<int> picked;  // nullopt: the drop-down stays on its closing item
    const char* server;
    const char* route_set;
  };
  const Case cases[] = {
      {LineOption::kUnicom, std::nullopt, "192.0.2.20", "\\telip.lx"},  // cncip
      {LineOption::kUnicom, 2, "192.0.2.20", "\\telip.lx"},             // picked again
      {LineOption::kUnicom, 0, "192.0.2.10", "\\telip.lx"},
      {LineOption::kTelecom, std::nullopt, "198.51.100.30", "\\cncip.lx"},  // telip
      {LineOption::kTelecom, 1, "192.0.2.10", "\\cncip.lx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.line)) + " picked " +
                 (c.picked ? std::to_string(*c.picked) : "none"));
    Form1Presenter& window = OpenWithList("");
    const int combo = c.line == LineOption::kUnicom ? 0 : 1;
    ASSERT_EQ(view_.last().combos[combo].Text(), "由系统自动选择线路");
    app_.state().selected_server = "192.0.2.77";
    window.OnLineOptionClicked(c.line);
    if (c.picked) window.OnComboSelected(combo, *c.picked);
    window.OnLoginClicked();
    ASSERT_EQ(Dialing(), 1);
    EXPECT_EQ(EntryServer(), c.server);
    EXPECT_EQ(app_.state().route_set_tag, c.route_set);
  }
}

// The first login of a run has no previous server to keep: a choice that
// names none dials the fastest server (BestServer) instead of an empty
// address.
TEST_F(Form1LoginTest, AFirstLoginNeverDialsAnEmptyAddress) {
  app_.profile().builtin_unicom_servers = {"192.0.2.10", "192.0.2.20"};
  app_.profile().builtin_telecom_servers = {"198.51.100.30", "192.0.2.10"};
  struct Case {
    const char* name;
    std::string list;
    std::string user;
    LineOption line;
    const char* server;
    const char* route_set;
  };
  // By the fixture's times cncip (and BestServer) is 192.0.2.20 for both
  // lists; the second has no Telecom side, so telip stays empty.
  const std::string unicom_only = "list:192.0.2.10,192.0.2.20|联通1号线路,联通2号线路#";
  const Case cases[] = {
      {"built-in, 我是联通", "", "alice", LineOption::kUnicom, "192.0.2.20", "\\telip.lx"},
      {"built-in, 我是电信", "", "alice", LineOption::kTelecom, "198.51.100.30", "\\cncip.lx"},
      {"built-in, 其他线路 (empty)", "", "alice", LineOption::kOther, "192.0.2.20", "\\game.lx"},
      {"built-in, 全局代理 (empty)", "", "alice", LineOption::kGlobal, "192.0.2.20", "\\all.lx"},
      {"built-in, guest on 全局代理", "", "test", LineOption::kGlobal, "192.0.2.20", "0"},
      {"no Telecom side, 我是电信", unicom_only, "alice", LineOption::kTelecom, "192.0.2.20",
       "\\cncip.lx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_.state().selected_server.clear();
    app_.login_values().cncip.clear();
    app_.login_values().telip.clear();
    platform_.registry.Remove(RegRoot::kLocalMachine, kLoxa, "interval");
    Form1Presenter& window = OpenWithList(c.list);
    ASSERT_EQ(app_.state().best_server, "192.0.2.20");
    window.OnUserTextChanged(c.user);
    window.OnLineOptionClicked(c.line);
    window.OnLoginClicked();
    ASSERT_EQ(Dialing(), 1);
    EXPECT_EQ(app_.state().selected_server, c.server);
    EXPECT_EQ(EntryServer(), c.server);
    EXPECT_EQ(app_.state().route_set_tag, c.route_set);
  }
}

// Whatever the choice, a dial never starts without an address: the login
// ends at once and the status line says why, also on Timer1's next ticks.
TEST_F(Form1LoginTest, WithNoServerAtAllNothingIsDialedAndTheStatusLineSaysWhy) {
  Form1Presenter& window = OpenAs("alice", "pw");
  app_.state().selected_server.clear();
  app_.state().best_server.clear();
  window.OnLoginClicked();
  EXPECT_EQ(DialCount(), 0u);
  EXPECT_TRUE(Calls("SetEntryProperties").empty()) << "no entry for an empty address";
  EXPECT_EQ(Dialing(), 0);
  EXPECT_EQ(view_.last().login_picture, LoginPicture::kLogin);
  const std::string why = view_.last().status_text;
  EXPECT_NE(why.find("网桥服务器"), std::string::npos) << why;
  window.OnTimer1();
  EXPECT_EQ(view_.last().status_text, why);
  window.OnLoginClicked();
  EXPECT_EQ(Dialing(), 0) << "the next press tries again, it has nothing to cancel";
  EXPECT_EQ(DialCount(), 0u);
}

// An empty drop-down (the window reloaded after a drop, index -1) names no
// server. The line type the previous server (192.0.2.77, hand-picked) was
// dialed with keeps it, as does no line type at all; a line type the user
// changed to dials its own automatic choice (cncip, telip, or the fastest
// server), never the server of the side dialed before; where none is known,
// the previous server. The route set is the line type's.
TEST_F(Form1LoginTest, AnEmptyDropDownKeepsTheServerOfItsLineTypeOrTakesTheNewOnesChoice) {
  constexpr std::int32_t kNoDial = -1;
  const auto type = [](LineOption line) { return static_cast<std::int32_t>(line); };
  struct Case {
    const char* auth;
    LineOption line;
    std::int32_t dialed_with;  // the line type of the previous server
    bool automatic_known;
    const char* server;
    const char* route_set;
  };
  const Case cases[] = {
      {"20160101", LineOption::kUnicom, type(LineOption::kTelecom), true, "10.1.1.1", "\\telip.lx"},
      {"20160101", LineOption::kTelecom, type(LineOption::kUnicom), true, "10.2.2.2", "\\cncip.lx"},
      {"20160101", LineOption::kOther, type(LineOption::kUnicom), true, "10.0.0.1", "\\game.lx"},
      {"20160101", LineOption::kGlobal, type(LineOption::kOther), true, "10.0.0.1", "\\all.lx"},
      {"20160101", LineOption::kUnicom, kNoDial, true, "10.1.1.1", "\\telip.lx"},
      {"20160101", LineOption::kUnicom, type(LineOption::kUnicom), true, "192.0.2.77", "\\telip.lx"},
      {"20160101", LineOption::kOther, type(LineOption::kOther), true, "192.0.2.77", "\\game.lx"},
      {"20160101", LineOption::kUnicom, type(LineOption::kTelecom), false, "192.0.2.77",
       "\\telip.lx"},
      {"20160101", LineOption::kNone, type(LineOption::kTelecom), true, "192.0.2.77", "\\old.lx"},
      // No server list: the built-in lines, by XPCombo1 or XPCombo2, where an
      // empty text names no line.
      {"", LineOption::kUnicom, type(LineOption::kTelecom), true, "10.1.1.1", "\\telip.lx"},
      {"", LineOption::kUnicom, type(LineOption::kUnicom), true, "192.0.2.77", "\\telip.lx"},
      {"", LineOption::kNone, type(LineOption::kUnicom), true, "192.0.2.77", "\\cncip.lx"},
      {"", LineOption::kOther, type(LineOption::kUnicom), false, "192.0.2.77", "\\cncip.lx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.auth) + " " + std::to_string(static_cast<int>(c.line)) +
                 " after " + std::to_string(c.dialed_with) +
                 (c.automatic_known ? " known" : " unknown"));
    AnswerVersion(c.auth, "");
    app_.state().selected_server = "192.0.2.77";
    app_.state().selected_line_type = c.dialed_with;
    app_.state().route_set_tag = "\\old.lx";
    app_.login_values().cncip = c.automatic_known ? "10.1.1.1" : "";
    app_.login_values().telip = c.automatic_known ? "10.2.2.2" : "";
    Form1Presenter& window = OpenAs("alice", "pw");
    window.OnLineOptionClicked(c.line);
    window.OnLoginClicked();
    ASSERT_EQ(Dialing(), 1);
    EXPECT_EQ(app_.state().selected_server, c.server);
    EXPECT_EQ(EntryServer(), c.server);
    EXPECT_EQ(app_.state().route_set_tag, c.route_set);
    EXPECT_EQ(app_.state().selected_line_type,
              c.line == LineOption::kNone ? c.dialed_with : type(c.line));
  }
}

TEST(Form1LoginBuiltinLineTable, TheFirstSixCharactersOfTheTextNameTheServer) {
  ServiceProfile profile = ServiceProfile::BuildDefaults();
  for (int k = 0; k < 8; ++k) {
    profile.builtin_unicom_lines[k] = "10.1.0." + std::to_string(k + 1);
    profile.builtin_telecom_lines[k] = "10.2.0." + std::to_string(k + 1);
  }
  struct Case {
    const char* text;
    bool unicom_side;
    std::optional<std::string> server;
  };
  const Case cases[] = {
      {"电信3号线路 35ms优", false, "10.2.0.3"},
      {"电信3号线路", false, "10.2.0.3"},
      {"联通8号线路999ms差", true, "10.1.0.8"},
      {"联通1号线路", true, "10.1.0.1"},
      {"由系统自动选择线路", true, "cnc-fastest"},
      {"由系统自动选择线路", false, "tel-fastest"},
      {"联通3号线路", false, std::nullopt},  // the other side's line
      {"联通3号线", true, std::nullopt},     // five characters
      {"联通10号线路", true, std::nullopt},  // "联通10号线" is no line
      {"已自动选择 为电信加速", true, std::nullopt},
      {" 联通3号线路", true, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string automatic = c.unicom_side ? "cnc-fastest" : "tel-fastest";
    EXPECT_EQ(Form1Presenter::BuiltinLineServer(c.text, c.unicom_side, profile, automatic), c.server);
  }
  // Every line of both sides, with the built-in addresses.
  const ServiceProfile defaults = ServiceProfile::BuildDefaults();
  for (int line = 1; line <= 8; ++line) {
    const std::string n = std::to_string(line);
    EXPECT_EQ(Form1Presenter::BuiltinLineServer("联通" + n + "号线路", true, defaults, ""),
              defaults.builtin_unicom_lines[line - 1]);
    EXPECT_EQ(Form1Presenter::BuiltinLineServer("电信" + n + "号线路", false, defaults, ""),
              defaults.builtin_telecom_lines[line - 1]);
  }
}

TEST_F(Form1LoginTest, TheGuestOnGlobalProxyIsWarnedAndDialsWithoutRoutes) {
  app_.state().selected_server = "192.0.2.77";
  app_.state().route_set_tag = "\\telip.lx";
  Form1Presenter& window = OpenAs("test", "pw");
  window.OnLineOptionClicked(LineOption::kGlobal);
  platform_.notices.notices.clear();
  window.OnLoginClicked();
  EXPECT_EQ(Notices(), std::vector<Notice>{kGuestProxyNotice});
  EXPECT_EQ(app_.state().route_set_tag, "0");
  EXPECT_EQ(EntryServer(), "192.0.2.77");
  EXPECT_EQ(DialCount(), 1u);
}

TEST_F(Form1LoginTest, AFailedEntryWriteIsExplainedAndTheDialGoesOn) {
  const std::pair<std::uint32_t, std::uint32_t> failures[] = {{621, 0}, {0, 5}};
  for (const auto& [entry_result, credentials_result] : failures) {
    platform_.notices.notices.clear();
    platform_.ras.entry_result = entry_result;
    platform_.ras.credentials_result = credentials_result;
    const std::size_t dials = DialCount();
    OpenAs("alice", "pw").OnLoginClicked();
    EXPECT_EQ(Notices(), std::vector<Notice>{kServicesNotice});
    EXPECT_EQ(DialCount(), dials + 1);
    EXPECT_EQ(Dialing(), 1);
  }
}

TEST_F(Form1LoginTest, AReloadWithAutomaticRedialDialsThePreviousLineAtOnce) {
  app_.state().last_connection_seconds = 3600;
  Form1Presenter& first = OpenAs("alice", "pw");
  first.OnCheck2Clicked();  // 自动重连
  first.OnLoginClicked();
  platform_.ras.NotifyLastDial(kRasConnected, 0);
  first.OnTimer1();
  app_.state().selected_server = "192.0.2.77";
  app_.state().route_set_tag = "\\cncip.lx";
  SaveLastName();

  // The status window brought the login window back after a drop.
  ASSERT_TRUE(Reopen().Load());
  EXPECT_EQ(DialCount(), 2u);
  EXPECT_EQ(Dialing(), 1);
  EXPECT_EQ(EntryServer(), "192.0.2.77");
  EXPECT_EQ(app_.state().route_set_tag, "\\cncip.lx");
  EXPECT_EQ(view_.timer1_calls, (std::vector<bool>{false, true}));
}

// 记住密码 off: the reloaded box shows its built-in text, yet the redial
// dials the password typed for the last dial, kept (protected) in memory.
// Once the user types in the box, the box's text is what is dialed.
TEST_F(Form1LoginTest, TheRedialDialsThePasswordTypedEvenWhenItIsNotRemembered) {
  app_.state().last_connection_seconds = 3600;
  Form1Presenter& first = OpenAs("alice", "s3cret!");
  first.OnCheck2Clicked();  // 自动重连; 记住密码 stays off
  if (first.state().check1_remember) first.OnCheck1Clicked();
  first.OnLoginClicked();
  EXPECT_EQ(DialedAccount().second, Profile().password_prefix + "s3cret!");
  EXPECT_GE(platform_.memory.protects, 1) << "kept protected, never in the clear";
  SaveLastName();
  app_.state().dial.SetDialing(0);

  ASSERT_TRUE(Reopen().Load());
  EXPECT_EQ(view_.last().password_text, Profile().password_box_text) << "the box as before";
  ASSERT_EQ(DialCount(), 2u);
  EXPECT_EQ(DialedAccount().second, Profile().password_prefix + "s3cret!");

  presenter_->OnLoginClicked();  // cancel
  presenter_->OnPasswordTextChanged("other1");
  presenter_->OnLoginClicked();
  EXPECT_EQ(DialedAccount().second, Profile().password_prefix + "other1");
}

// The kept password is the account's that typed it. After a drop (记住密码
// off: the box shows its built-in text) it is dialed for that name alone,
// also after the name was changed and changed back; any other name, the
// guest's included, dials what the box holds, and so does a typed password.
TEST_F(Form1LoginTest, TheKeptPasswordIsDialedForItsOwnAccountOnly) {
  const std::string box = Profile().password_box_text;
  const std::string member = Profile().password_prefix;
  struct Case {
    const char* name;
    std::vector<std::string> names_typed;
    std::optional<std::string> password_typed;
    std::string user;
    std::string password;
  };
  const Case cases[] = {
      {"the same name", {}, std::nullopt, "alice", member + "s3cret!"},
      {"another member", {"bob"}, std::nullopt, "bob", member + box},
      {"the guest", {"test"}, std::nullopt, Profile().guest_user_prefix + "test",
       Profile().guest_password_prefix + box},
      {"another name and back", {"bob", "alice"}, std::nullopt, "alice", member + "s3cret!"},
      {"the name with spaces", {" alice"}, std::nullopt, " alice", member + box},
      {"a typed password", {}, std::string("other1"), "alice", member + "other1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_.kept_password().Forget();
    Form1Presenter& first = OpenAs("alice", "s3cret!");
    if (first.state().check1_remember) first.OnCheck1Clicked();
    first.OnLoginClicked();
    SaveLastName();
    app_.state().dial.SetDialing(0);

    // The window after the drop, without automatic redial.
    ASSERT_TRUE(Reopen().Load());
    ASSERT_EQ(view_.last().password_text, box);
    for (const std::string& name : c.names_typed) presenter_->OnUserTextChanged(name);
    if (c.password_typed) presenter_->OnPasswordTextChanged(*c.password_typed);
    presenter_->OnLoginClicked();
    ASSERT_EQ(Dialing(), 1);
    EXPECT_EQ(DialedAccount(), std::make_pair(c.user, c.password));
    app_.state().dial.SetDialing(0);
  }
}

// Once a dial has its credentials and the kept copy is made, the login
// window holds the password in the clear nowhere: the box shows a mask of
// the same length, the remembered password read at the load is wiped, and
// the next press dials the kept password behind the mask until the user
// types another.
TEST_F(Form1LoginTest, TheClearPasswordIsWipedOnceTheDialHasItsCredentials) {
  app_.registry().CreateKey(kSettingsKey);
  SaveRememberedPassword(app_.registry(), platform_.secrets, "saved7");
  SaveLastName();
  Form1Presenter& window = Open();
  ASSERT_EQ(view_.last().password_text, "saved7");
  ASSERT_EQ(app_.login_values().upwd, "saved7");
  window.OnLoginClicked();
  EXPECT_EQ(DialedAccount().second, Profile().password_prefix + "saved7");
  EXPECT_EQ(window.state().password_text, "******");
  EXPECT_EQ(view_.last().password_text, "******");
  EXPECT_EQ(app_.login_values().upwd, "");

  window.OnLoginClicked();  // cancel
  window.OnLoginClicked();
  EXPECT_EQ(DialCount(), 2u);
  EXPECT_EQ(DialedAccount().second, Profile().password_prefix + "saved7");

  window.OnLoginClicked();  // cancel
  window.OnPasswordTextChanged("新密码ab");
  window.OnLoginClicked();
  EXPECT_EQ(DialedAccount().second, Profile().password_prefix + "新密码ab");
  EXPECT_EQ(window.state().password_text, "*****") << "one mark per character";
}

// Between the notifier's Connected and the tick that completes it, the
// connection counts as being completed: a press neither cancels nor dials
// (a new dial's clean-up would hang up the connection just made, and the
// tick would complete the new dial's handle), the options stay; a way out
// hangs the connection up as it hangs up a dial, and nothing completes it.
TEST_F(Form1LoginTest, AConnectionNotYetCompletedIsNeitherRedialedNorLeftUp) {
  enum class Action { kLogin, kEnter, kOptions, kExit, kClosing };
  for (const Action action :
       {Action::kLogin, Action::kEnter, Action::kOptions, Action::kExit, Action::kClosing}) {
    SCOPED_TRACE(static_cast<int>(action));
    view_ = FakeForm1View();
    Form1Presenter& window = OpenAs("alice", "pw");
    const std::size_t dials = DialCount();
    const std::size_t hang_ups = HangUps().size();
    window.OnLoginClicked();
    platform_.ras.NotifyLastDial(kRasConnected, 0);
    const Form1State before = window.state();
    const bool way_out = action == Action::kExit || action == Action::kClosing;
    switch (action) {
      case Action::kLogin: window.OnLoginClicked(); break;
      case Action::kEnter: window.OnEnterKey(); break;
      case Action::kOptions:
        window.OnCheck1Clicked();
        window.OnCheck2Clicked();
        window.OnModeOptionClicked(ModeOption::kModeOne);
        window.OnLineOptionClicked(LineOption::kTelecom);
        break;
      case Action::kExit: window.OnExitClicked(); break;
      case Action::kClosing: window.OnClosing(); break;
    }
    EXPECT_EQ(DialCount(), dials + 1) << "no second dial";
    EXPECT_EQ(window.MayClose(), true) << "the close command hangs up, as the exit does";
    EXPECT_EQ(window.state().check1_remember, before.check1_remember);
    EXPECT_EQ(window.state().check2_redial, before.check2_redial);
    EXPECT_EQ(window.state().mode, before.mode);
    EXPECT_EQ(window.state().line, before.line);
    if (!way_out) {
      EXPECT_EQ(window.state().login_picture, before.login_picture) << "the press was refused";
    }
    const std::size_t entries = Calls("SetEntryProperties").size();
    window.OnTimer1();
    if (way_out) {
      ASSERT_EQ(HangUps().size(), hang_ups + 1);
      EXPECT_EQ(HangUps().back(), platform_.ras.dial_handle);
      EXPECT_EQ(view_.close_calls, action == Action::kExit ? 1 : 0);
      EXPECT_EQ(Calls("SetEntryProperties").size(), entries) << "nothing completed";
    } else {
      EXPECT_EQ(HangUps().size(), hang_ups);
      EXPECT_EQ(Calls("SetEntryProperties").size(), entries + 1) << "the entry scrubbed";
      // The tick that completes it shows what a press would now do: the dial is over.
      EXPECT_EQ(window.state().login_picture, LoginPicture::kLoginHover);
    }
    EXPECT_EQ(app_.state().dial.Connected(), 0);
  }
}

// --- cancel, refusal, the button -----------------------------------------

TEST_F(Form1LoginTest, ASecondPressCancelsTheDialAndAThirdDialsAgain) {
  Form1Presenter& window = OpenAs("alice", "pw");
  window.OnEnterKey();
  EXPECT_EQ(Dialing(), 1);
  EXPECT_EQ(view_.last().login_picture, LoginPicture::kCancelHover);

  window.OnLoginClicked();
  EXPECT_EQ(Dialing(), 0);
  EXPECT_EQ(view_.last().login_picture, LoginPicture::kLogin);
  EXPECT_EQ(HangUps(), std::vector<std::uint32_t>{platform_.ras.dial_handle});
  EXPECT_EQ(DialCount(), 1u);
  EXPECT_EQ(view_.timer1_calls.back(), true) << "the timer keeps running";

  platform_.ras.dial_handle = 0x77;
  window.OnLoginClicked();
  EXPECT_EQ(Dialing(), 1);
  EXPECT_EQ(DialCount(), 2u);
  EXPECT_EQ(HangUps().size(), 1u);
  EXPECT_EQ(app_.state().conn_handle, 0x77u);
}

// The cancelled dial's late reports reach the client after the next login
// began: they must not delete the new dial's entry, hang up its handle or
// change its progress. The new dial's own reports still count.
TEST_F(Form1LoginTest, LateReportsOfACancelledDialLeaveTheNextDialAlone) {
  Form1Presenter& window = OpenAs("alice", "pw");
  window.OnLoginClicked();
  DialNotifier& notifier = *platform_.ras.last_notifier();
  const std::uint32_t cancelled = platform_.ras.last_dial();
  window.OnLoginClicked();  // cancel
  platform_.ras.dial_handle = 0x77;
  window.OnLoginClicked();  // the next dial
  ASSERT_NE(platform_.ras.last_dial(), cancelled);
  const std::size_t calls_before = platform_.ras.calls().size();
  const DialProgress::Values before = app_.state().dial.Snapshot();
  ASSERT_EQ(before.dialing, 1);

  for (const auto& [state, error] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {kRasAuthenticate, 691}, {kRasConnected, 0}, {kRasAuthenticate, 0}, {8193, 628}}) {
    SCOPED_TRACE("state " + std::to_string(state) + " error " + std::to_string(error));
    notifier.OnDialEvent(cancelled, state, error);
    EXPECT_EQ(platform_.ras.calls().size(), calls_before) << "no entry deleted, no hang-up";
    const DialProgress::Values dial = app_.state().dial.Snapshot();
    EXPECT_EQ(dial.dialing, 1);
    EXPECT_EQ(dial.connected, 0);
    EXPECT_EQ(dial.status_text, before.status_text);
    EXPECT_EQ(dial.progress_seconds, before.progress_seconds);
  }

  platform_.ras.NotifyLastDial(kRasAuthenticate, 691);
  EXPECT_EQ(Dialing(), 0);
  EXPECT_EQ(HangUps().back(), 0x77u);
}

// The Connected of a dial the user has just cancelled hands nothing over: the
// connection is being hung up.
TEST_F(Form1LoginTest, AConnectedThatArrivesAfterTheCancelHandsNothingOver) {
  Form1Presenter& window = OpenAs("alice", "pw");
  window.OnLoginClicked();
  window.OnLoginClicked();  // cancel
  platform_.ras.NotifyLastDial(kRasConnected, 0);
  window.OnTimer1();
  EXPECT_EQ(app_.state().dial.Connected(), 0);
  EXPECT_EQ(Calls("SetEntryProperties").size(), 1u) << "no completion: the entry is not scrubbed";
  EXPECT_EQ(platform_.background.size(), 0u) << "no routes";
}

// A login right after a failed dial (or a cancel, or a drop) waits, off the
// window thread, until RAS has let the old connection go: the entry is not
// rewritten and nothing is dialed over a connection that still exists. 取 消
// ends the waiting dial like any other.
TEST_F(Form1LoginTest, ANewDialWaitsUntilThePreviousConnectionHasGone) {
  for (const bool cancel_meanwhile : {false, true}) {
    SCOPED_TRACE(cancel_meanwhile ? "cancelled while it waits" : "dialed once the old one went");
    FakePlatform platform;
    platform.threads.hold = true;  // the tear-down's thread has not run yet
    AppContext app(platform.ports(), platform.notices);
    FakeForm1View view;
    Form1Presenter window(app, view);
    ASSERT_TRUE(window.Load());
    app.state().best_server = "10.0.0.1";
    window.OnUserTextChanged("alice");
    window.OnLoginClicked();
    platform.ras.NotifyLastDial(kRasAuthenticate, 691);  // refused: its tear-down under way
    ASSERT_EQ(app.state().dial.Dialing(), 0);

    platform.ras.dial_handle = 0x77;
    window.OnLoginClicked();
    EXPECT_EQ(app.state().dial.Dialing(), 1);
    EXPECT_EQ(view.last().login_picture, LoginPicture::kCancelHover);
    const auto waiting = platform.ras.routines();
    EXPECT_EQ(std::count(waiting.begin(), waiting.end(), "Dial"), 1);
    EXPECT_EQ(std::count(waiting.begin(), waiting.end(), "SetEntryProperties"), 1);
    if (cancel_meanwhile) {
      window.OnLoginClicked();
      EXPECT_EQ(app.state().dial.Dialing(), 0);
    }
    platform.threads.RunHeld();  // the old connection goes
    platform.background.DeliverAll();

    const auto routines = platform.ras.routines();
    const auto first_entry = std::find(routines.begin(), routines.end(), "SetEntryProperties");
    ASSERT_NE(first_entry, routines.end());
    const auto second_entry = std::find(first_entry + 1, routines.end(), "SetEntryProperties");
    if (cancel_meanwhile) {
      EXPECT_EQ(std::count(routines.begin(), routines.end(), "Dial"), 1);
      EXPECT_EQ(second_entry, routines.end());
      continue;
    }
    EXPECT_EQ(std::count(routines.begin(), routines.end(), "Dial"), 2);
    ASSERT_NE(second_entry, routines.end());
    const auto gone = std::find(routines.begin(), routines.end(), "ConnectStatus");
    EXPECT_LT(gone - routines.begin(), second_entry - routines.begin())
        << "the old connection was gone before the entry was written again";
    EXPECT_EQ(app.state().conn_handle, 0x77u);
  }
}

// A connection of the entry that an earlier run of the client left up (it
// crashed, or was ended from outside) is hung up before the entry is dialed.
TEST_F(Form1LoginTest, AConnectionAnEarlierRunLeftUpIsHungUpBeforeTheDial) {
  platform_.threads.hold = true;
  platform_.ras.connections = {{0x99, "loxa"}};
  Form1Presenter& window = OpenAs("alice", "pw");
  window.OnLoginClicked();
  EXPECT_EQ(DialCount(), 0u);
  platform_.threads.RunHeld();
  platform_.background.DeliverAll();
  EXPECT_EQ(HangUps(), std::vector<std::uint32_t>{0x99});
  EXPECT_EQ(DialCount(), 1u);
}

// At the end of the process the service is told to stop reporting before the
// notifier and the client state go away.
TEST(AppContextEnd, StopsTheNotificationsOfADialer) {
  testing::FakePlatform platform;
  {
    AppContext app(platform.ports(), platform.notices);
    app.dial_notify();
  }
  EXPECT_TRUE(platform.ras.notifications_stopped());
}

TEST_F(Form1LoginTest, ADialRefusedAtOnceEndsWithItsExplanation) {
  platform_.ras.dial_result = 633;
  Form1Presenter& window = OpenAs("alice", "pw");
  window.OnLoginClicked();
  EXPECT_EQ(Dialing(), 0);
  EXPECT_EQ(app_.state().dial.StatusText(), DialErrorText(633));
  EXPECT_EQ(HangUps(), std::vector<std::uint32_t>{platform_.ras.dial_handle});
  EXPECT_EQ(Calls("DeleteEntry").size(), 1u);

  window.OnTimer1();
  EXPECT_EQ(view_.last().status_text, DialErrorText(633)) << "no counter: the dial is over";
  window.OnLoginClicked();
  EXPECT_EQ(DialCount(), 2u) << "the next press dials again, it does not cancel";
}

TEST_F(Form1LoginTest, TheButtonsFollowTheMouseAndDialing) {
  struct Case {
    int dialing;
    void (Form1Presenter::*move)();
    LoginPicture login;
    bool exit_hover;
  };
  const Case cases[] = {
      {0, &Form1Presenter::OnMouseOverBackground, LoginPicture::kLogin, false},
      {1, &Form1Presenter::OnMouseOverBackground, LoginPicture::kCancel, false},
      {0, &Form1Presenter::OnMouseOverLoginButton, LoginPicture::kLoginHover, false},
      {1, &Form1Presenter::OnMouseOverLoginButton, LoginPicture::kCancelHover, false},
      {0, &Form1Presenter::OnMouseOverExitButton, LoginPicture::kLogin, true},
      {1, &Form1Presenter::OnMouseOverExitButton, LoginPicture::kCancel, true},
  };
  Form1Presenter& window = Open();
  for (const Case& c : cases) {
    // Start from the other pictures, so that each move must change them.
    window.OnMouseOverExitButton();
    window.OnMouseOverLoginButton();
    app_.state().dial.SetDialing(static_cast<std::int16_t>(c.dialing));
    (window.*c.move)();
    EXPECT_EQ(view_.last().login_picture, c.login);
    EXPECT_EQ(view_.last().exit_hover, c.exit_hover);
  }
  window.OnMouseOverHelpButton();
  EXPECT_TRUE(view_.last().help_hover);
  window.OnMouseOverBackground();
  EXPECT_FALSE(view_.last().help_hover);
  EXPECT_FALSE(view_.last().exit_hover);

  // A move that changes nothing draws nothing.
  const std::size_t renders = view_.renders.size();
  window.OnMouseOverBackground();
  EXPECT_EQ(view_.renders.size(), renders);
}

TEST_F(Form1LoginTest, AFailedDialShowsTheLoginPictureAtTheNextMove) {
  Form1Presenter& window = OpenAs("alice", "pw");
  window.OnLoginClicked();
  platform_.ras.NotifyLastDial(kRasAuthenticate, 691);
  EXPECT_EQ(view_.last().login_picture, LoginPicture::kCancelHover);
  window.OnMouseOverLoginButton();
  EXPECT_EQ(view_.last().login_picture, LoginPicture::kLoginHover);
}

// Without any mouse move (a keyboard user), the one-second tick alone brings
// the button and the line to what a press will do: after a failure the login
// picture under the failure's text, after a cancel the idle line; and the
// next press's dial shows its own first state at once, not the old text.
TEST_F(Form1LoginTest, TheButtonAndTheLineFollowTheDialAtEachTick) {
  enum class End { kAccountRefused, kUnlistedError, kCancel };
  const struct {
    End end;
    const char* what;
    LoginPicture picture;
    std::string line;
  } cases[] = {
      {End::kAccountRefused, "691", LoginPicture::kLoginHover, DialErrorText(691)},
      {End::kUnlistedError, "623", LoginPicture::kLoginHover, DialErrorText(623)},
      {End::kCancel, "cancel", LoginPicture::kLogin, "正在等待连接..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Form1Presenter& window = OpenAs("alice", "pw");
    window.OnLoginClicked();
    platform_.ras.NotifyLastDial(kRasAuthenticate, 0);
    window.OnTimer1();
    ASSERT_EQ(view_.last().status_text, "正在连接网桥服务器...(1秒)");
    ASSERT_EQ(view_.last().login_picture, LoginPicture::kCancelHover);

    if (c.end == End::kCancel) {
      window.OnLoginClicked();
    } else {
      platform_.ras.NotifyLastDial(kRasAuthenticate, c.end == End::kAccountRefused ? 691 : 623);
    }
    for (int tick = 0; tick < 3; ++tick) {
      window.OnTimer1();
      EXPECT_EQ(view_.last().login_picture, c.picture) << "tick " << tick;
      EXPECT_EQ(view_.last().status_text, c.line) << "tick " << tick;
      EXPECT_EQ(view_.last().busy, Form1Busy::kIdle);
    }

    const std::size_t dials = DialCount();
    window.OnEnterKey();
    EXPECT_EQ(DialCount(), dials + 1) << "the press dials, as the button said";
    EXPECT_EQ(view_.last().login_picture, LoginPicture::kCancelHover);
    EXPECT_EQ(view_.last().status_text, "正在打开端口...(0秒)") << "no tick yet";
    EXPECT_EQ(view_.last().busy, Form1Busy::kDialing);
    window.OnTimer1();
    EXPECT_EQ(view_.last().status_text, "正在打开端口...(1秒)");
    window.OnLoginClicked();  // the next case starts idle
  }
}

// What the window waits for, which its pointer shows, from the list's load
// through a dial to the completion.
TEST_F(Form1LoginTest, TheWindowSaysWhatItWaitsFor) {
  platform_.http.Answer(app_.profile().auth_host, 443, "serverlistnew.asp",
                        platform_.codec.ToAnsi(kServerList));
  Form1Presenter& window = Open("");
  window.OnUserTextChanged("alice");
  window.OnTimer2();
  EXPECT_EQ(view_.last().busy, Form1Busy::kLoadingList);
  platform_.background.DeliverAll();
  EXPECT_EQ(view_.last().busy, Form1Busy::kIdle);
  window.OnLoginClicked();
  EXPECT_EQ(view_.last().busy, Form1Busy::kDialing);
  platform_.ras.NotifyLastDial(kRasConnected, 0);
  window.OnTimer1();
  EXPECT_EQ(view_.last().busy, Form1Busy::kCompleting);
}

// --- Timer1 --------------------------------------------------------------

TEST_F(Form1LoginTest, Timer1ShowsTheProgressWithItsSeconds) {
  Form1Presenter& window = OpenAs("alice", "pw");
  const std::string waiting = view_.last().status_text;
  window.OnTimer1();
  EXPECT_EQ(view_.last().status_text, waiting) << "an empty progress text leaves the line";

  window.OnLoginClicked();
  platform_.ras.NotifyLastDial(kRasAuthenticate, 0);
  const std::string text = "正在连接网桥服务器...";
  window.OnTimer1();
  EXPECT_EQ(view_.last().status_text, text + "(1秒)");
  window.OnTimer1();
  EXPECT_EQ(view_.last().status_text, text + "(2秒)");
  platform_.ras.NotifyLastDial(14, 0);
  window.OnTimer1();
  EXPECT_EQ(view_.last().status_text, "身份验证通过。(1秒)") << "a new state counts from 1";

  window.OnLoginClicked();  // cancel
  for (int tick = 0; tick < 2; ++tick) {
    window.OnTimer1();
    EXPECT_EQ(view_.last().status_text, "正在等待连接...") << "the cancelled dial's state is over";
  }
}

TEST_F(Form1LoginTest, TheSecondsCounterStopsAtItsTop) {
  Form1Presenter& window = Open();
  app_.state().dial.Update([](DialProgress::Values& dial) {
    dial.status_text = "正在打开端口...";
    dial.dialing = 1;
    dial.progress_seconds = 32766;
  });
  window.OnTimer1();
  window.OnTimer1();
  EXPECT_EQ(app_.state().dial.ProgressSeconds(), 32767);
  EXPECT_EQ(view_.last().status_text, "正在打开端口...(32767秒)");
}

TEST_F(Form1LoginTest, Timer1TakesOverTheConnectedSignalOnce) {
  Form1Presenter& window = OpenAs("alice", "pw");
  window.OnLoginClicked();
  platform_.ras.NotifyLastDial(kRasConnected, 0);
  ASSERT_EQ(app_.state().dial.Connected(), 1);
  window.OnTimer1();
  EXPECT_EQ(app_.state().dial.Connected(), 0);
  EXPECT_EQ(view_.last().status_text, "连接已成功建立。");
}

// --- exit and closing ----------------------------------------------------

// The window leaves the screen and closes at once: the hang-up and the wait
// for the connection to go run on a thread of their own (held here), which
// the end of the process waits for. Nothing sleeps on the window thread.
TEST_F(Form1LoginTest, ExitDuringADialHangsUpOnceAndClosesWithoutWaiting) {
  platform_.threads.hold = true;
  Form1Presenter& window = OpenAs("alice", "pw");
  window.OnLoginClicked();
  window.OnExitClicked();
  window.OnClosing();  // the close the exit button causes
  EXPECT_EQ(view_.hide_calls, 1);
  EXPECT_EQ(view_.close_calls, 1);
  EXPECT_EQ(Dialing(), 0);
  EXPECT_EQ(view_.last().login_picture, LoginPicture::kLogin);
  EXPECT_TRUE(platform_.sleep.sleeps.empty());
  EXPECT_TRUE(app_.teardown().Pending());
  platform_.threads.RunHeld();
  EXPECT_EQ(HangUps(), std::vector<std::uint32_t>{platform_.ras.dial_handle});
  EXPECT_FALSE(app_.teardown().Pending());
}

TEST_F(Form1LoginTest, ClosingDuringADialHangsUpOnce) {
  platform_.threads.hold = true;
  Form1Presenter& window = OpenAs("alice", "pw");
  window.OnLoginClicked();
  window.OnClosing();
  window.OnClosing();
  EXPECT_EQ(view_.hide_calls, 1);
  EXPECT_TRUE(platform_.sleep.sleeps.empty());
  platform_.threads.RunHeld();
  EXPECT_EQ(HangUps(), std::vector<std::uint32_t>{platform_.ras.dial_handle});
  EXPECT_EQ(Dialing(), 0);
}

TEST_F(Form1LoginTest, ExitAndClosingWhenIdleOnlyClose) {
  Form1Presenter& window = Open();
  window.OnExitClicked();
  window.OnClosing();
  EXPECT_TRUE(HangUps().empty());
  EXPECT_TRUE(platform_.sleep.sleeps.empty());
  EXPECT_EQ(view_.hide_calls, 0);
  EXPECT_EQ(view_.close_calls, 1);
}

}  // namespace
}  // namespace landu
