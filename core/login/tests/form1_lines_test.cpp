// Line selection in the login window over fakes: the server list fetched and
// ranked through a background queue that the tests run by hand, the four
// drop-downs, the automatic line type, the options' hints and the guest's
// limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "fakes.h"
#include "state/system_info.h"
#include "login/form1.h"

namespace landu {
namespace {

using testing::FakeForm1View;
using testing::FakeNoticeHost;
using testing::FakePlatform;
using testing::kRegDword;
using Notice = FakeNoticeHost::Notice;
using Items = std::vector<std::string>;
using Enabled = std::array<bool, 4>;

// Registry key under the local-machine root that the tests read and write directly. The window
// keeps "userline", "interval", "redial" and "ulogname" here, and each test seeds or checks these
// values.
const AnsiBytes kLoxa = "SOFTWARE\\LOXA";
// Status text once a list from a server is shown. The fallback test expects a longer text that
// still contains it, so plain equality tells a served list from the built-in one.
const std::string kListShown = "点下方右侧箭头∨ 可手工选择线路";

// Each notice below is compared with the recorder by title and text. This one is raised when only
// the backup host answered the version page (reach "218"). It comes before the list is shown, and
// a web page opens once it is closed.
const Notice kBackupNotice{
    "访问主服务器失败,尝试下载单独版本",
    "这可能是自身网络限制或路由固件问题，点确定后在弹出的网页下载使用单独版本。如果网页无法打开，"
    "说明主服务器正在维护，仍可尝试会员账号或test登陆。"};
// Raised when neither host answered the version page (reach "101"). No list is fetched in that
// case, and no echo is sent.
const Notice kNoServerNotice{
    "网页访问失败,将DNS设置成114.114.114.114",
    "可能是您的DNS或网络出现问题。请检查自身网络无防火墙严格限制，确保能正常打开网页。若无效请尝试重启路由。"};
// First-run notice when no "userline" was saved and the Telecom-side servers echoed faster than
// the Unicom-side ones.
const Notice kFirstRunTelecom{
    "首次探测您是电信线路,可对联通访问加速",
    "如果不准确或其他线路的用户,可选择我是联通，将通过网桥对电信加速.若是选择其他线路，"
    "对电信和联通的访问将会被限制带宽，仅适合游戏等低流量环境使用"};
// First-run notice when the Unicom side wins. That covers a faster Unicom server, a tie on the
// best times, and no echo answering at all; see TheFastestServersDecideTheUsersCarrier.
const Notice kFirstRunUnicom{
    "首次探测您是联通线路,可对电信访问加速",
    "如果不准确或其他线路的用户,可选择我是电信，将通过网桥对联通加速,若是选择其他线路，"
    "对电信和联通的访问将会被限制带宽，仅适合游戏等低流量环境使用"};
// Hint for releasing the first mode option. ReleasingAModeShowsOnlyItsHint checks that it writes
// no setting and leaves the drop-downs as they were.
const Notice kModeOneHint{
    "模式一多用户环境下可能无法登陆,需切换到模式二",
    "使用TCP协议,若不稳定请切换到模式二,两种模式速度相同。个别网络环境下以及同网多用户可能无法使用,"
    "若因路由无法连接,请参考网站使用指南中的路由设置部分"};
const Notice kModeTwoHint{
    "模式二适合大多数网络环境,首次使用可能需重启电脑",
    "该模式使用UDP协议，响应较快，两种模式速度相同，适合大部分环境,如果不稳定请切换到模式一."
    "若因使用路由而无法连接,请参考网站使用指南中的路由设置部分."};
// Hints for releasing each line option, in the order Unicom, Telecom, other and global. Releasing
// an option also switches which drop-down is enabled.
const Notice kUnicomHint{
    "将对电信访问加速",
    "默认自动选择线路，若效果不佳，请手工选择线路实际测试，点右下的线路自检可测自身线路有无问题。"
    "非电信联通网络的用户若无法连接尝试选择我是电信或其他线路"};
const Notice kTelecomHint{
    "将对联通（网通）访问加速",
    "默认自动选择线路，若效果不佳，请手工选择线路实际测试，点右下的线路自检可测自身线路有无问题。"
    "非电信联通网络的用户若无法连接尝试选择我是联通或其他线路"};
const Notice kOtherHint{
    "将对电信、联通代理",
    "对国内的电信联通数据均通过岚渡转发，同时也会被网桥限制带宽。适合其他线路的用户以及游戏、"
    "企业访问等小流量用户。如果自动选择无法连接，请手工选择线路"};
const Notice kGlobalHint{
    "注意：您选择的是全局代理,带宽会受限制",
    "所有数据均通过岚渡转发,因此被会限制带宽.主要适合游戏、企业因上级路由跳数障碍而无法访问等特殊环境."
    "注意不要开启下载和影音工具,否则速度会受到严重干扰"};
// Shown instead of kGlobalHint when the exact guest name "test" releases the global option. The
// window then falls back to the other-lines option.
const Notice kGuestGlobalNotice{
    "全局代理功能仅限会员使用",
    "免费用户可以选择使用联通加速访问电信线路，或电信加速访问联通线路，以此实现双线效果。"};

// Raised when a login that waited for the list finds that no list came. Reach "101" shows it after
// kNoServerNotice.
const Notice kNotReadyNotice{"初始化错误", "岚渡尚未初始化完毕，请关闭后重新打开。"};
// Guest cooldown notice. The tests raise it by storing the current MinuteStamp as "interval".
const Notice kCooldownNotice{"无法建立连接", "免费帐号断线后，需要等待5分钟方可重新连接。"};

// Items of the four drop-downs when no server answered: each holds only its closing
// automatic-choice item, selected at index 0. The same four items close the filled lists as well.
const Items kClosingOnly[4] = {{"已自动选择 为电信加速"},
                               {"已自动选择 为联通加速"},
                               {"已自动选择 手工选择→"},
                               {"已自动选择 为全局代理"}};

// Two Unicom-side servers (the second named with spaces around it) and one
// Telecom-side server.
constexpr char kTwoAndOne[] =
    "list:10.1.0.1,10.1.0.2|联通1号线路, 联通2号线路 #10.2.0.1|电信1号线路";

// Builds a REG_DWORD payload, low byte first. For 1 the bytes are 01 00 00 00. Going through
// uint32 makes -1 come out as four 0xFF bytes. SavedUserline decodes the same order.
AnsiBytes Dword(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  return AnsiBytes{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                   static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

// Passes each notice on to the platform's recorder, noting first how many
// pages had been opened and how many items XPCombo1 showed at that moment.
class ObservingNotices final : public NoticePresenterHost {
 public:
  // A snapshot taken just before a notice's modal loop runs. Comparing snapshots shows whether the
  // page opened or the list showed before or after a notice.
  struct Moment {
    std::size_t pages_opened;
    std::size_t combo1_items;
  };
  ObservingNotices(FakePlatform& platform, FakeForm1View& view)
      : platform_(platform), view_(view) {}
  // One entry per notice, in the order shown. Tests that loop over cases clear it themselves.
  std::vector<Moment> moments;
  // Before any render there is no last state, so the item count is taken as 0. The call is then
  // forwarded, so the platform recorder still logs the notice and any DuringNextNotice hook still
  // runs inside the modal loop.
  void RunNoticeModal() override {
    const std::size_t items = view_.renders.empty() ? 0 : view_.last().combos[0].items.size();
    moments.push_back({platform_.shell.opened.size(), items});
    platform_.notices.RunNoticeModal();
  }

 private:
  FakePlatform& platform_;
  FakeForm1View& view_;
};

// The login window over fakes. The version answers decide ServerReach; the
// window's load runs, then Timer2's tick posts the list's fetch and ranking,
// which a test delivers when it likes.
class Form1LinesTest : public ::testing::Test {
 protected:
  Form1LinesTest() {
    platform_.notices.Watch(app_.state());
    SetReach("115");
    app_.profile().builtin_unicom_servers = {"10.9.0.1", "10.9.0.3"};
    app_.profile().builtin_telecom_servers = {"10.9.0.2", "10.9.0.3"};
  }

  // Only the matching host gets a non-empty version answer. "115" picks the auth host and "218"
  // the backup host. Any other value, such as "101", leaves both empty, so no server counts as
  // reachable.
  void SetReach(const std::string& reach) {
    platform_.http.Answer(app_.profile().auth_host, 443, "clientversion.asp",
                          reach == "115" ? "20160101" : "");
    platform_.http.Answer(app_.profile().backup_host, 99, "clientversion.asp",
                          reach == "218" ? "1" : "");
  }
  // Both servers deliver the same list.
  void ServeList(const std::string& list) {
    // Goes through the platform codec, so the fake serves the same ANSI bytes the window receives
    // in a real run.
    const AnsiBytes bytes = platform_.codec.ToAnsi(list);
    platform_.http.Answer(app_.profile().auth_host, 443, "serverlistnew.asp", bytes);
    platform_.http.Answer(app_.profile().backup_host, 99, "serverlistnew.asp", bytes);
  }
  // Addresses without a time get no echo reply. The drop-downs then show them with 999ms.
  void EchoTime(const std::string& address, std::uint32_t ms) { platform_.icmp.times[address] = ms; }
  void PutUserline(std::int32_t value) {
    platform_.registry.Put(RegRoot::kLocalMachine, kLoxa, "userline", kRegDword, Dword(value));
  }
  // Reads as unsaved both when the value is missing and when its payload is not four bytes. Bytes
  // 3 down to 0 are shifted in, which undoes Dword.
  std::optional<std::int32_t> SavedUserline() const {
    const auto value = platform_.registry.Get(RegRoot::kLocalMachine, kLoxa, "userline");
    if (!value || value->data.size() != 4) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(value->data[i]);
    return static_cast<std::int32_t>(v);
  }

  // Loads the window and lets Timer2 tick; the list is not yet delivered.
  Form1Presenter& Open() {
    // Builds a new presenter on the shared app_ and view_. Tests that reopen the window call reset
    // first, so the old presenter is destroyed before the new one loads.
    presenter_.emplace(app_, view_);
    EXPECT_TRUE(presenter_->Load());
    // Timer2's tick only posts the fetch-and-rank job. Nothing reaches the list until the
    // background queue is run by hand.
    presenter_->OnTimer2();
    return *presenter_;
  }
  Form1Presenter& OpenWithList() {
    Open();
    platform_.background.DeliverAll();
    return *presenter_;
  }
  // The list delivered and the first-run notice behind us.
  Form1Presenter& Ready(const std::string& list = kTwoAndOne) {
    ServeList(list);
    Form1Presenter& window = OpenWithList();
    platform_.notices.notices.clear();
    return window;
  }

  // Keeps only the list fetches. The version requests that Load sends are left out.
  std::vector<std::string> ListRequests() const {
    std::vector<std::string> targets;
    for (const auto& sent : platform_.http.requests) {
      if (sent.request.page == "serverlistnew.asp") targets.push_back(sent.Target());
    }
    return targets;
  }
  const Form1State& Shown() const { return view_.last(); }
  Items ItemsOf(int combo) const { return Shown().combos[combo].items; }
  Enabled EnabledCombos() const {
    Enabled enabled{};
    for (int c = 0; c < 4; ++c) enabled[c] = Shown().combos[c].enabled;
    return enabled;
  }
  std::vector<Notice> Notices() const { return platform_.notices.notices; }
  // Counts every Dial since the fixture began, so tests compare before and after instead of
  // expecting an absolute number.
  std::size_t Dials() const {
    std::size_t dials = 0;
    for (const auto& call : platform_.ras.calls()) dials += call.routine == "Dial" ? 1 : 0;
    return dials;
  }

  // Declaration order matters. observer_ keeps references to platform_ and view_, and app_ routes
  // every notice through observer_. presenter_ is optional, so each test decides when the window
  // is built and torn down.
  FakePlatform platform_;
  FakeForm1View view_;
  ObservingNotices observer_{platform_, view_};
  AppContext app_{platform_.ports(), observer_};
  std::optional<Form1Presenter> presenter_;
};

// --- fetching the list -------------------------------------------------

TEST_F(Form1LinesTest, ServerReachDecidesTheFetchTheNoticesAndThePage) {
  struct Case {
    const char* reach;
    std::vector<std::string> fetched;  // "auth" or "backup"
    std::vector<Notice> notices;
    bool page_opened;
  };
  // The two cases share one fixture, so the loop resets by hand every piece of state a previous
  // case could leave behind.
  const Case cases[] = {
      {"115", {"auth"}, {kFirstRunUnicom}, false},
      // The backup server's notice comes first, even before a good list shows.
      {"218", {"backup"}, {kBackupNotice, kFirstRunUnicom}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reach);
    FakePlatform& p = platform_;
    p.http.requests.clear();
    p.notices.notices.clear();
    p.shell.opened.clear();
    observer_.moments.clear();
    // An empty BestServer is what lets the load fetch again. TheListIsFetchedOncePerRun shows that
    // an address there stops the fetch.
    app_.state().best_server.clear();
    p.registry.Remove(RegRoot::kLocalMachine, kLoxa, "userline");
    SetReach(c.reach);
    ServeList(kTwoAndOne);

    Open();
    EXPECT_TRUE(ListRequests().empty()) << "fetched on the window thread";
    // While the job is queued, BestServer reads "none" and no request has gone out.
    EXPECT_EQ(app_.state().best_server, "none");
    p.background.DeliverAll();

    std::vector<std::string> expected_targets;
    for (const std::string& server : c.fetched) {
      expected_targets.push_back(server == "auth"
                                     ? testing::FakeHttp::Target(app_.profile().auth_host, 443, "serverlistnew.asp")
                                     : testing::FakeHttp::Target(app_.profile().backup_host, 99, "serverlistnew.asp"));
    }
    EXPECT_EQ(ListRequests(), expected_targets);
    EXPECT_EQ(Notices(), c.notices);
    EXPECT_EQ(ItemsOf(0), (Items{"联通1号线路999ms差", "联通2号线路999ms差", "已自动选择 为电信加速"}));
    EXPECT_EQ(app_.state().best_server, "10.1.0.1");
    if (c.page_opened) {
      const std::string page = "http://" + app_.profile().web_host + "/89/port89.asp";
      EXPECT_EQ(p.shell.opened, std::vector<std::string>{page});
      // The page opens once its notice is closed; the list shows after both.
      ASSERT_EQ(observer_.moments.size(), 2u);
      // With reach "218" the backup notice runs with no page opened and the drop-downs still
      // empty. The page opens before the first-run notice, which comes second.
      EXPECT_EQ(observer_.moments[0].pages_opened, 0u);
      EXPECT_EQ(observer_.moments[0].combo1_items, 0u);
      EXPECT_EQ(observer_.moments[1].pages_opened, 1u);
    } else {
      EXPECT_TRUE(p.shell.opened.empty());
    }
    // The first-run notice appears over the filled drop-downs.
    EXPECT_EQ(observer_.moments.back().combo1_items, 3u);
  }
}

TEST_F(Form1LinesTest, WithoutAnyServerOnlyTheClosingItemsAreOfferedAndNothingElseChanges) {
  SetReach("101");
  ServeList(kTwoAndOne);
  Open();
  const std::string status_before = Shown().status_text;
  const LineOption line_before = Shown().line;
  // Set just before delivery, so the test can show that a load without servers leaves the route
  // set tag as it was.
  app_.state().route_set_tag = "0";
  platform_.background.DeliverAll();

  EXPECT_TRUE(ListRequests().empty());
  EXPECT_TRUE(platform_.icmp.Echoed().empty());
  EXPECT_EQ(Notices(), std::vector<Notice>{kNoServerNotice});
  EXPECT_TRUE(platform_.shell.opened.empty());
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(ItemsOf(c), kClosingOnly[c]) << "XPCombo" << c + 1;
    // The closing item is the only one, so it is the selection.
    EXPECT_EQ(Shown().combos[c].list_index, 0);
  }
  EXPECT_EQ(app_.state().best_server, "none");
  EXPECT_EQ(app_.state().route_set_tag, "0");
  EXPECT_EQ(app_.login_values().cncip, "");
  EXPECT_EQ(app_.login_values().telip, "");
  EXPECT_EQ(Shown().status_text, status_before);
  EXPECT_EQ(Shown().line, line_before);
  EXPECT_FALSE(SavedUserline().has_value());
}

TEST_F(Form1LinesTest, TheListIsFetchedOncePerRun) {
  Ready();
  // The window reopened after a drop: BestServer holds an address.
  presenter_.reset();
  view_.renders.clear();
  Open();
  // Still only the first run's job: the new load's Timer2 tick posts no second fetch and turns
  // Timer2 off.
  EXPECT_EQ(platform_.background.jobs.size(), 1u);
  EXPECT_EQ(view_.timer2_calls.back(), false);
  for (int c = 0; c < 4; ++c) EXPECT_TRUE(ItemsOf(c).empty());
}

TEST_F(Form1LinesTest, AWindowClosedBeforeTheResultArrivesIsLeftAlone) {
  ServeList(kTwoAndOne);
  Open();
  // Work runs the job's background part. Deliver then hands its result to a window that is already
  // gone. No render, notice or setting may follow.
  platform_.background.Work(0);
  const std::size_t renders = view_.renders.size();
  presenter_.reset();
  platform_.background.Deliver(0);
  EXPECT_TRUE(Notices().empty());
  EXPECT_EQ(view_.renders.size(), renders);
  EXPECT_EQ(app_.state().best_server, "none");
  EXPECT_FALSE(SavedUserline().has_value());
}

// An answer that holds no server at all (an error page, junk) would leave
// nothing to rank and refuse every login of the run: the built-in list
// stands in, and the status line says so.
TEST_F(Form1LinesTest, AnAnswerWithoutAnyServerFallsBackToTheBuiltInList) {
  struct Case {
    const char* reach;
    const char* answer;
  };
  // Each answer lacks at least one server with both a dotted address and a name. The "218" case
  // checks the same fallback for the backup host.
  const Case cases[] = {
      {"115", "<html><body>500 Internal Server Error</body></html>"},
      {"115", "list:#"},
      {"115", "list:10.1.0.1|#10.2.0.1|"},        // no names
      {"115", "list:host-a,host-b|A,B#host-c|C"},  // no dotted addresses
      {"218", "Service Unavailable"},
  };
  EchoTime("10.9.0.1", 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reach) + " " + c.answer);
    app_.state().best_server.clear();
    SetReach(c.reach);
    ServeList(c.answer);
    OpenWithList();
    EXPECT_EQ(ItemsOf(0), (Items{"联通1号线路20ms优", "联通2号线路999ms差", "由系统自动选择线路"}));
    EXPECT_EQ(ItemsOf(1), (Items{"电信1号线路999ms差", "电信2号线路999ms差", "由系统自动选择线路"}));
    EXPECT_EQ(app_.state().best_server, "10.9.0.1");
    const std::string status = Shown().status_text;
    EXPECT_NE(status, kListShown) << "the fallback is told";
    EXPECT_NE(status.find(kListShown), std::string::npos) << status;

    const std::size_t dials = Dials();
    presenter_->OnUserTextChanged("member");
    // Dialing is cleared so the press starts a dial and does not cancel one. One more Dial proves
    // the fallback list lets the login go.
    app_.state().dial.SetDialing(0);
    presenter_->OnLoginClicked();
    EXPECT_EQ(Dials(), dials + 1);
  }
}

// A fetch still running when the client ends must not need the AppContext,
// which goes before the background's shutdown wait: the work keeps copies.
TEST(Form1LinesShutdownTest, AFetchStillRunningAtTheEndNeedsNoAppContext) {
  FakePlatform platform;
  FakeForm1View view;
  // Placement new into the test's own storage. The AppContext can then be destroyed and its bytes
  // overwritten while the memory stays valid, so a job that still read it would see junk and not a
  // freed block.
  alignas(AppContext) unsigned char storage[sizeof(AppContext)];
  AppContext* app = new (storage) AppContext(platform.ports(), platform.notices);
  platform.http.Answer(app->profile().auth_host, 443, "clientversion.asp", "20160101");
  platform.http.Answer(app->profile().auth_host, 443, "serverlistnew.asp",
                       "list:10.1.0.1|A#10.2.0.1|B");
  {
    Form1Presenter window(*app, view);
    ASSERT_TRUE(window.Load());
    window.OnTimer2();
  }
  app->~AppContext();
  std::memset(storage, 0xA5, sizeof storage);  // what the freed memory may hold next

  // The job was posted before the AppContext went away. Its request and the two echoes, one per
  // listed address, show that it ran on its own copies.
  ASSERT_EQ(platform.background.size(), 1u);
  platform.background.Work(0);
  ASSERT_FALSE(platform.http.requests.empty());
  EXPECT_EQ(platform.http.requests.back().request.page, "serverlistnew.asp");
  EXPECT_EQ(platform.icmp.Echoed().size(), 2u);
}

// --- while the list loads ----------------------------------------------

// A login made while the list is fetched and ranked waits for it and runs
// once the list is applied; further presses meanwhile add nothing. Only a
// load that brings no list refuses it. The guest's cooldown and Timer1's
// start still come with the press.
TEST_F(Form1LinesTest, ALoginMadeWhileTheListLoadsWaitsForIt) {
  struct Case {
    const char* name;
    const char* reach;
    const char* user;
    bool before_timer2;  // pressed before Timer2's tick began the load
    int presses;
    bool in_cooldown;
    std::vector<Notice> notices;  // from the first press on
    std::size_t dials;
  };
  // Notices are counted from the first press on. "no server answered" ends with no dial, first
  // kNoServerNotice and then kNotReadyNotice. The guest in cooldown is refused at the press, and
  // no dial follows.
  const Case cases[] = {
      {"during the load", "115", "member", false, 1, false, {kFirstRunUnicom}, 1},
      {"before the load began", "115", "member", true, 1, false, {kFirstRunUnicom}, 1},
      {"three presses", "115", "member", false, 3, false, {kFirstRunUnicom}, 1},
      {"backup server", "218", "member", false, 2, false, {kBackupNotice, kFirstRunUnicom}, 1},
      {"no server answered", "101", "member", false, 1, false, {kNoServerNotice, kNotReadyNotice}, 0},
      {"guest in its cooldown", "115", "test", false, 1, true, {kCooldownNotice, kFirstRunUnicom}, 0},
  };
  const std::string waiting = "正在等待连接...";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_.state().best_server.clear();
    app_.state().dial.SetDialing(0);
    platform_.registry.Remove(RegRoot::kLocalMachine, kLoxa, "userline");
    // An "interval" equal to the current minute stamp puts the guest inside its wait. Removing it
    // lifts the wait for the other cases.
    if (c.in_cooldown) {
      platform_.registry.Put(RegRoot::kLocalMachine, kLoxa, "interval", kRegDword,
                             Dword(MinuteStamp(platform_.clock.now)));
    } else {
      platform_.registry.Remove(RegRoot::kLocalMachine, kLoxa, "interval");
    }
    SetReach(c.reach);
    ServeList(kTwoAndOne);
    const std::size_t dials = Dials();
    const std::size_t jobs = platform_.background.size();
    presenter_.reset();
    presenter_.emplace(app_, view_);
    ASSERT_TRUE(presenter_->Load());
    presenter_->OnUserTextChanged(c.user);
    // Before Timer2 ticks, the status line still shows the plain waiting text.
    ASSERT_EQ(Shown().status_text, waiting);
    platform_.notices.notices.clear();
    view_.timer1_calls.clear();

    if (!c.before_timer2) presenter_->OnTimer2();
    // Presses alternate between the button and the Enter key, so three presses run click, Enter,
    // click. Both entry points must only queue the login.
    for (int press = 0; press < c.presses; ++press) {
      (press % 2 == 0) ? presenter_->OnLoginClicked() : presenter_->OnEnterKey();
    }
    if (c.before_timer2) presenter_->OnTimer2();
    // Exactly one job is posted whatever the number of presses and whether a press came before the
    // tick.
    ASSERT_EQ(platform_.background.size(), jobs + 1);
    EXPECT_EQ(view_.timer1_calls.empty(), c.in_cooldown);
    EXPECT_EQ(Dials(), dials) << "nothing is dialed before the list is there";
    if (c.in_cooldown) {
      EXPECT_EQ(Notices(), std::vector<Notice>{kCooldownNotice});
    } else {
      EXPECT_TRUE(Notices().empty()) << "no refusal while the list loads";
      EXPECT_NE(Shown().status_text.find("登陆"), std::string::npos)
          << "the status line says the login follows: " << Shown().status_text;
    }

    platform_.background.DeliverAll();
    EXPECT_EQ(Notices(), c.notices);
    EXPECT_EQ(Dials(), dials + c.dials);
    // A count of one shows that a later press while waiting did not turn into a cancel once the
    // list was there.
    EXPECT_EQ(app_.state().dial.Dialing(), c.dials > 0 ? 1 : 0) << "a second press does not cancel";
    if (c.dials > 0) {
      EXPECT_EQ(app_.state().selected_server, "10.1.0.1");
    }
    if (std::string(c.reach) == "101") {
      EXPECT_EQ(Shown().status_text, waiting) << "no list: the status line as before the load";
    }
  }
}

// The name became the guest's while the login waited for the list: the
// guest's wait is checked again when the login runs, not only at the press.
TEST_F(Form1LinesTest, AWaitingLoginChecksTheGuestsWaitAgainWhenItRuns) {
  // The guest's wait is already active. The member name then passes the check at the press, and
  // the switch to "test" must be caught when the login runs.
  platform_.registry.Put(RegRoot::kLocalMachine, kLoxa, "interval", kRegDword,
                         Dword(MinuteStamp(platform_.clock.now)));
  SetReach("115");
  ServeList(kTwoAndOne);
  app_.state().best_server.clear();
  presenter_.reset();
  presenter_.emplace(app_, view_);
  ASSERT_TRUE(presenter_->Load());
  presenter_->OnUserTextChanged("member");
  presenter_->OnTimer2();
  presenter_->OnLoginClicked();  // a member: it waits for the list
  platform_.notices.notices.clear();
  presenter_->OnUserTextChanged("test");
  const std::size_t dials = Dials();
  platform_.background.DeliverAll();
  const std::vector<Notice> notices = Notices();
  EXPECT_NE(std::find(notices.begin(), notices.end(), kCooldownNotice), notices.end());
  EXPECT_EQ(Dials(), dials);
  EXPECT_EQ(app_.state().dial.Dialing(), 0);
}

// The status line tells that the lines are being fetched and tested, until
// the list shows.
TEST_F(Form1LinesTest, TheStatusLineShowsTheLoad) {
  ServeList(kTwoAndOne);
  Open();
  // The status text while loading differs from the idle waiting text and mentions the lines. It is
  // replaced by kListShown once the list is applied.
  const std::string loading = Shown().status_text;
  EXPECT_NE(loading, "正在等待连接...");
  EXPECT_NE(loading.find("线路"), std::string::npos) << loading;
  platform_.background.DeliverAll();
  EXPECT_EQ(Shown().status_text, kListShown);
}

// A line type the user chose while the list loads stands, also when the
// list arrives while that option's hint is still open: neither the saved
// type nor the first run's guess replaces it.
TEST_F(Form1LinesTest, ALineTypeChosenWhileTheListLoadsStands) {
  struct Case {
    const char* name;
    LineOption option;
    bool released;  // false: selected without the mouse (no hint)
    bool arrives_during_hint;
    std::optional<std::int32_t> saved;  // "userline" before
    std::vector<Notice> notices;
    Enabled enabled;
    std::optional<std::int32_t> saved_after;
  };
  // Only the Telecom drop-down is enabled when the Telecom option stands.
  const Enabled telecom{false, true, false, false};
  const Case cases[] = {
      {"first run, list during the hint", LineOption::kTelecom, true, true, std::nullopt,
       {kTelecomHint}, telecom, 1},
      {"saved Unicom, list during the hint", LineOption::kTelecom, true, true, 0, {kTelecomHint},
       telecom, 1},
      {"saved Unicom, list after the hint", LineOption::kTelecom, true, false, 0, {kTelecomHint},
       telecom, 1},
      {"selected by keyboard", LineOption::kTelecom, false, false, 0, {}, telecom, 1},
      {"global proxy, list during the hint", LineOption::kGlobal, true, true, 0, {kGlobalHint},
       {false, false, false, true}, 0},
      {"global proxy, list after the hint", LineOption::kGlobal, true, false, 0, {kGlobalHint},
       {false, false, false, true}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_.state().best_server.clear();
    if (c.saved) {
      PutUserline(*c.saved);
    } else {
      platform_.registry.Remove(RegRoot::kLocalMachine, kLoxa, "userline");
    }
    ServeList(kTwoAndOne);
    presenter_.reset();
    Open().OnUserTextChanged("member");
    platform_.notices.notices.clear();

    if (c.arrives_during_hint) {
      // Runs the queued job inside the next notice's modal loop, so the list is applied while the
      // option's hint is still on screen.
      platform_.notices.DuringNextNotice([this] { platform_.background.DeliverAll(); });
    }
    presenter_->OnLineOptionClicked(c.option);
    // A click without a release selects the option without a hint, as a keyboard choice does.
    if (c.released) presenter_->OnLineOptionReleased(c.option);
    platform_.background.DeliverAll();

    EXPECT_EQ(Notices(), c.notices);
    EXPECT_EQ(Shown().line, c.option);
    EXPECT_EQ(EnabledCombos(), c.enabled);
    // Telecom saves 1 in every case, including the first run with nothing saved. Global leaves the
    // saved 0 as it was.
    EXPECT_EQ(SavedUserline(), c.saved_after);
    EXPECT_EQ(Shown().status_text, kListShown);
  }
}

// --- the drop-downs ----------------------------------------------------

TEST_F(Form1LinesTest, ItemsNameEachServerWithItsTimeAndEndOnTheAutomaticChoice) {
  EchoTime("10.1.0.1", 35);
  EchoTime("10.1.0.2", 70);
  EchoTime("10.2.0.1", 200);
  Ready();
  // All three servers under their names. The grade after each time comes from the time: 35, 70 and
  // 200 ms get different grades, and 999 another.
  const Items all{"联通1号线路35ms优", "联通2号线路70ms良", "电信1号线路200ms中"};
  // XPCombo1 holds the Unicom side, XPCombo2 the Telecom side, and the last two hold every server.
  // Each ends with its closing item, which is selected and locked.
  const Items expected[4] = {
      {"联通1号线路35ms优", "联通2号线路70ms良", "已自动选择 为电信加速"},
      {"电信1号线路200ms中", "已自动选择 为联通加速"},
      {all[0], all[1], all[2], "已自动选择 手工选择→"},
      {all[0], all[1], all[2], "已自动选择 为全局代理"},
  };
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(ItemsOf(c), expected[c]) << "XPCombo" << c + 1;
    EXPECT_EQ(Shown().combos[c].list_index, static_cast<int>(expected[c].size()) - 1);
    EXPECT_TRUE(Shown().combos[c].locked);
  }
  EXPECT_EQ(Shown().status_text, kListShown);
}

TEST_F(Form1LinesTest, TheBuiltInListFillsOnlyTheCarrierDropDowns) {
  EchoTime("10.9.0.1", 20);
  EchoTime("10.9.0.3", 400);
  EchoTime("10.9.0.2", 90);
  // An empty answer uses the built-in lists. Only the two carrier drop-downs are filled, and the
  // other two have no selection (-1).
  Ready("");  // no answer
  EXPECT_EQ(ItemsOf(0), (Items{"联通1号线路20ms优", "联通2号线路400ms差", "由系统自动选择线路"}));
  EXPECT_EQ(ItemsOf(1), (Items{"电信1号线路90ms良", "电信2号线路400ms差", "由系统自动选择线路"}));
  for (int c : {2, 3}) {
    EXPECT_TRUE(ItemsOf(c).empty());
    EXPECT_EQ(Shown().combos[c].list_index, -1);
  }
  EXPECT_EQ(app_.state().best_server, "10.9.0.1");
}

// Item k of a drop-down dials address k of its list: a hand-picked item
// reaches the login action as its server.
TEST_F(Form1LinesTest, EachItemDialsItsOwnServer) {
  Ready();
  struct Case {
    LineOption line;
    int combo;
    int index;
    const char* server;
  };
  const Case cases[] = {
      {LineOption::kUnicom, 0, 0, "10.1.0.1"},  {LineOption::kUnicom, 0, 1, "10.1.0.2"},
      {LineOption::kTelecom, 1, 0, "10.2.0.1"}, {LineOption::kOther, 2, 1, "10.1.0.2"},
      {LineOption::kOther, 2, 2, "10.2.0.1"},   {LineOption::kGlobal, 3, 2, "10.2.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    presenter_->OnUserTextChanged("member");
    presenter_->OnLineOptionClicked(c.line);
    presenter_->OnComboSelected(c.combo, c.index);
    EXPECT_EQ(Shown().combos[c.combo].list_index, c.index);
    app_.state().selected_server.clear();
    app_.state().dial.SetDialing(0);
    presenter_->OnLoginClicked();
    EXPECT_EQ(app_.state().selected_server, c.server);
  }
}

TEST_F(Form1LinesTest, AChoiceOutsideADropDownIsIgnored) {
  Ready();
  // Each pair is out of range: combos -1 and 4 do not exist, index -1 is below the list, and index
  // 3 of XPCombo1 (three items) and index 2 of XPCombo2 (two items) are past the end.
  for (auto [combo, index] : {std::pair{-1, 0}, {4, 0}, {0, -1}, {0, 3}, {1, 2}}) {
    presenter_->OnComboSelected(combo, index);
  }
  // The selections stay on the closing items.
  EXPECT_EQ(Shown().combos[0].list_index, 2);
  EXPECT_EQ(Shown().combos[1].list_index, 1);
}

// --- the automatic choice ----------------------------------------------

TEST_F(Form1LinesTest, TheFastestServersDecideTheUsersCarrier) {
  struct Case {
    const char* name;
    std::string list;
    std::vector<std::pair<std::string, std::uint32_t>> times;
    std::string cncip, telip, best, route_set;
    Notice notice;
    LineOption line;
    Enabled enabled;
  };
  const std::string one_each = "list:10.1.0.1|联通A#10.2.0.1|电信A";
  const Enabled unicom{true, false, false, false};
  const Enabled telecom{false, true, false, false};
  // cncip and telip take the fastest server of each side. The side with the lower best time wins,
  // with ties going to Unicom: in the third case the Unicom side's best is 40 and equal to
  // Telecom's. When nothing answers, each side keeps its first address.
  const Case cases[] = {
      {"Telecom side faster", one_each, {{"10.1.0.1", 80}, {"10.2.0.1", 30}},
       "10.1.0.1", "10.2.0.1", "10.2.0.1", "\\cncip.lx", kFirstRunTelecom, LineOption::kTelecom, telecom},
      {"Unicom side faster", one_each, {{"10.1.0.1", 30}, {"10.2.0.1", 80}},
       "10.1.0.1", "10.2.0.1", "10.1.0.1", "\\telip.lx", kFirstRunUnicom, LineOption::kUnicom, unicom},
      {"equal best times", "list:10.1.0.1,10.1.0.2|A,B#10.2.0.1,10.2.0.2|C,D",
       {{"10.1.0.1", 90}, {"10.1.0.2", 40}, {"10.2.0.1", 40}, {"10.2.0.2", 40}},
       "10.1.0.2", "10.2.0.1", "10.1.0.2", "\\telip.lx", kFirstRunUnicom, LineOption::kUnicom, unicom},
      {"nothing answers", "list:10.1.0.1,10.1.0.2|A,B#10.2.0.1,10.2.0.2|C,D", {},
       "10.1.0.1", "10.2.0.1", "10.1.0.1", "\\telip.lx", kFirstRunUnicom, LineOption::kUnicom, unicom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform_.icmp.times.clear();
    for (const auto& [address, ms] : c.times) EchoTime(address, ms);
    platform_.notices.notices.clear();
    platform_.registry.Remove(RegRoot::kLocalMachine, kLoxa, "userline");
    app_.state().best_server.clear();
    ServeList(c.list);
    OpenWithList();

    EXPECT_EQ(app_.login_values().cncip, c.cncip);
    EXPECT_EQ(app_.login_values().telip, c.telip);
    EXPECT_EQ(app_.state().best_server, c.best);
    EXPECT_EQ(app_.state().route_set_tag, c.route_set);
    EXPECT_EQ(Notices(), std::vector<Notice>{c.notice});
    EXPECT_EQ(Shown().line, c.line);
    EXPECT_EQ(EnabledCombos(), c.enabled);
    // The first run saves its guess: 1 for Telecom, 0 for Unicom.
    const std::int32_t userline = c.line == LineOption::kTelecom ? 1 : 0;
    EXPECT_EQ(app_.login_values().userline, userline);
    EXPECT_EQ(SavedUserline(), userline);
  }
}

TEST_F(Form1LinesTest, ServersThatDoNotAnswerShowNoAnswerAndStayCandidates) {
  Ready("list:10.1.0.1|联通A#10.2.0.1|电信A");
  // Servers that never answer still appear with 999ms in the all-servers drop-down. The first of
  // them still becomes BestServer.
  EXPECT_EQ(ItemsOf(2), (Items{"联通A999ms差", "电信A999ms差", "已自动选择 手工选择→"}));
  EXPECT_EQ(app_.state().best_server, "10.1.0.1");
}

TEST_F(Form1LinesTest, ASavedLineTypeIsRestoredWithoutANotice) {
  struct Case {
    std::int32_t saved;
    LineOption line;
    Enabled enabled;
    std::int32_t saved_after;  // what the line type's drop-down switch saves
  };
  // A saved 3 is shown as the other-lines option. login_values keeps 3, but the drop-down switch
  // writes 2 back.
  const Case cases[] = {
      {0, LineOption::kUnicom, {true, false, false, false}, 0},
      {1, LineOption::kTelecom, {false, true, false, false}, 1},
      {2, LineOption::kOther, {false, false, true, false}, 2},
      {3, LineOption::kOther, {false, false, true, false}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved);
    platform_.notices.notices.clear();
    app_.state().best_server.clear();
    PutUserline(c.saved);
    ServeList(kTwoAndOne);
    OpenWithList();
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(app_.login_values().userline, c.saved);
    EXPECT_EQ(Shown().line, c.line);
    EXPECT_EQ(EnabledCombos(), c.enabled);
    EXPECT_EQ(SavedUserline(), c.saved_after);
  }
}

// --- the options -------------------------------------------------------

TEST_F(Form1LinesTest, ReleasingALineTypeShowsItsHintAndSwitchesTheDropDowns) {
  struct Case {
    LineOption option;
    std::string user;
    Notice notice;
    LineOption line;
    Enabled enabled;
    std::int32_t saved;  // "userline" afterwards; it was 1
  };
  // Only the exact lowercase "test" counts as the guest: "Test" and "test " get the member's
  // global proxy.
  const Case cases[] = {
      {LineOption::kUnicom, "member", kUnicomHint, LineOption::kUnicom, {true, false, false, false}, 0},
      {LineOption::kTelecom, "member", kTelecomHint, LineOption::kTelecom, {false, true, false, false}, 1},
      {LineOption::kOther, "member", kOtherHint, LineOption::kOther, {false, false, true, false}, 2},
      // A member's global proxy is not saved: the next start restores the line.
      {LineOption::kGlobal, "member", kGlobalHint, LineOption::kGlobal, {false, false, false, true}, 1},
      {LineOption::kGlobal, "Test", kGlobalHint, LineOption::kGlobal, {false, false, false, true}, 1},
      {LineOption::kGlobal, "test ", kGlobalHint, LineOption::kGlobal, {false, false, false, true}, 1},
      // The guest is sent to the other lines instead.
      {LineOption::kGlobal, "test", kGuestGlobalNotice, LineOption::kOther, {false, false, true, false}, 2},
      // Releasing over the already selected option does it all again.
      {LineOption::kTelecom, "member", kTelecomHint, LineOption::kTelecom, {false, true, false, false}, 1},
  };
  // Saving 1 before the load restores Telecom without a first-run notice. Each case saves 1 again,
  // so its own change to "userline" can be seen.
  PutUserline(1);
  Ready();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user + " " + c.notice.title);
    PutUserline(1);
    presenter_->OnUserTextChanged(c.user);
    platform_.notices.notices.clear();
    presenter_->OnLineOptionClicked(c.option);
    presenter_->OnLineOptionReleased(c.option);
    EXPECT_EQ(Notices(), std::vector<Notice>{c.notice});
    EXPECT_EQ(Shown().line, c.line);
    EXPECT_EQ(EnabledCombos(), c.enabled);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(Shown().combos[k].locked);
    EXPECT_EQ(SavedUserline(), c.saved);
    // The switch leaves strUserline to the next start.
    EXPECT_EQ(app_.login_values().userline, 1);
  }
}

TEST_F(Form1LinesTest, ReleasingAModeShowsOnlyItsHint) {
  PutUserline(0);
  Ready();
  const Enabled before = EnabledCombos();
  for (auto [mode, hint] : {std::pair{ModeOption::kModeOne, kModeOneHint}, {ModeOption::kModeTwo, kModeTwoHint}}) {
    platform_.notices.notices.clear();
    // set_calls counts registry writes. Releasing a mode must add none.
    const int writes = platform_.registry.set_calls;
    presenter_->OnModeOptionClicked(mode);
    presenter_->OnModeOptionReleased(mode);
    EXPECT_EQ(Notices(), std::vector<Notice>{hint});
    EXPECT_EQ(Shown().mode, mode);
    EXPECT_EQ(EnabledCombos(), before);
    EXPECT_EQ(platform_.registry.set_calls, writes);
  }
}

TEST_F(Form1LinesTest, WithNoLineTypeSelectedNothingSwitches) {
  // No server answers, so no line type is ever selected and all four drop-downs stay enabled.
  SetReach("101");
  Open();
  platform_.background.DeliverAll();
  platform_.notices.notices.clear();
  // Releasing kNone raises no hint, switches no drop-down and writes no "userline".
  presenter_->OnLineOptionReleased(LineOption::kNone);
  EXPECT_TRUE(Notices().empty());
  EXPECT_EQ(EnabledCombos(), (Enabled{true, true, true, true}));
  EXPECT_FALSE(SavedUserline().has_value());
}

// --- the guest's automatic redial --------------------------------------

// Each event starts from a window whose load ticked Check2 (or, for the click,
// left it clear) with the saved user name.
TEST_F(Form1LinesTest, TheGuestCannotKeepAutomaticRedial) {
  enum class Event { kTextChanged, kLostFocus, kCheck2Clicked };
  struct Case {
    Event event;
    const char* saved_user;
    const char* typed_user;  // nullptr: none typed
    bool ticked_after;
  };
  // Only the exact name "test", whether typed, saved or present at the click, leaves Check2 clear.
  // Names that differ in case or spacing keep it ticked.
  const Case cases[] = {
      {Event::kTextChanged, "member", "test", false},
      {Event::kTextChanged, "member", "Test", true},
      {Event::kTextChanged, "member", "test ", true},
      {Event::kLostFocus, "test", nullptr, false},
      {Event::kLostFocus, "Test", nullptr, true},
      {Event::kCheck2Clicked, "member", "test", false},
      {Event::kCheck2Clicked, "member", "test ", true},
      {Event::kCheck2Clicked, "member", "TEST", true},
  };
  for (const Case& c : cases) {
    const std::string typed = c.typed_user ? c.typed_user : "";
    SCOPED_TRACE(std::string(c.saved_user) + "/" + typed + " event " +
                 std::to_string(static_cast<int>(c.event)));
    const bool clicked = c.event == Event::kCheck2Clicked;
    platform_.registry.Put(RegRoot::kLocalMachine, kLoxa, "ulogname", testing::kRegSz,
                           std::string(c.saved_user) + '\0');
    // Redial is saved ticked for the text and focus events. For the click it is saved clear, so
    // that the click itself tries to tick it.
    platform_.registry.Put(RegRoot::kLocalMachine, kLoxa, "redial", kRegDword, Dword(clicked ? 0 : 1));
    presenter_.reset();
    Form1Presenter& window = Open();
    // The load applies the guest's rule to the saved value too.
    ASSERT_EQ(Shown().check2_redial, !clicked && std::string(c.saved_user) != "test");
    switch (c.event) {
      case Event::kTextChanged:
        window.OnUserTextChanged(typed);
        break;
      case Event::kLostFocus:
        window.OnUserBoxLostFocus();
        break;
      case Event::kCheck2Clicked:
        window.OnUserTextChanged(typed);
        window.OnCheck2Clicked();
        break;
    }
    EXPECT_EQ(Shown().check2_redial, c.ticked_after);
  }
}

TEST_F(Form1LinesTest, TheSelfTestLinkOpensTheSelfTestWindow) {
  // One click on the self-test link opens the self-test window once.
  Open().OnSelfTestClicked();
  EXPECT_EQ(view_.self_test_calls, 1);
}

}  // namespace
}  // namespace landu
