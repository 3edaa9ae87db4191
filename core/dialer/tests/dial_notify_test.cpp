// DialNotify: the progress and error texts, the hand-over signal, the error
// path's order (the hang-up outside the notifier), retired dials, and
// whole-value changes seen from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fakes.h"
#include "dialer/dialer.h"
#include "ras_fakes.h"

namespace landu {
namespace {

using testing::FakeRasPort;
using Values = DialProgress::Values;

constexpr std::uint32_t kConnected = 8192;
constexpr std::uint32_t kUnlistedState = 4;  // RASCS_AllDevicesConnected: not reported
constexpr std::int16_t kRunningCounter = 9;

// Puts the sleep into the fake's call sequence, to check the error path's order.
class SequencedSleep final : public SleepPort {
 public:
  explicit SequencedSleep(FakeRasPort& ras) : ras_(ras) {}
  void Sleep(std::uint32_t ms) override { ras_.Note("Sleep " + std::to_string(ms)); }

 private:
  FakeRasPort& ras_;
};

class DialNotifyTest : public ::testing::Test {
 protected:
  DialNotifyTest() {
    dial = notify.BeginDial();
    ras.Watch(state);
    state.conn_handle = 0x00ABCDEF;
    // A dial under way whose last state was reported nine seconds ago.
    state.dial.Update([](Values& v) {
      v.status_text = "earlier";
      v.progress_seconds = kRunningCounter;
      v.dialing = 1;
      v.connected = 0;
    });
  }

  // The tear-downs' threads, held until the test lets them run: what the
  // notifier itself did is what was recorded before that.
  std::vector<std::string> RunTearDowns() {
    threads.RunHeld();
    return ras.routines();
  }

  ClientState state;
  FakeRasPort ras;
  SequencedSleep sleep{ras};
  testing::FakeThreads threads = [] {
    testing::FakeThreads held;
    held.hold = true;
    return held;
  }();
  RasTeardown teardown{ras, sleep, [this](std::function<void()> work) { threads.Start(std::move(work)); }};
  DialNotify notify{state, ras, teardown};
  std::uint32_t dial = 0;  // the dial under way
};

struct StateCase {
  std::uint32_t state;
  const char* text;
  bool restarts_counter;
};
void PrintTo(const StateCase& c, std::ostream* os) { *os << "state " << c.state; }

class DialStates : public DialNotifyTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(DialStates, SetTheirTextAndCounter) {
  const StateCase c = GetParam();
  notify.OnDialEvent(dial, c.state, 0);
  const Values v = state.dial.Snapshot();
  EXPECT_EQ(v.status_text, c.text);
  EXPECT_EQ(v.progress_seconds, c.restarts_counter ? 0 : kRunningCounter);
  const bool connects = c.state == kConnected;
  EXPECT_EQ(v.dialing, connects ? 0 : 1);
  EXPECT_EQ(v.connected, connects ? 1 : 0);
  EXPECT_TRUE(ras.calls().empty()) << "a state without an error calls no RAS routine";
}

INSTANTIATE_TEST_SUITE_P(
    Table, DialStates,
    ::testing::Values(StateCase{0, "正在打开端口...", true},
                      StateCase{1, "端口已打开。", true},
                      StateCase{2, "正在测试该线路登陆模式", true},
                      StateCase{3, "已经连接网桥服务器，准备验证身份...", true},
                      StateCase{5, "正在连接网桥服务器...", true},
                      StateCase{14, "身份验证通过。", true},
                      StateCase{4099, "用户名和密码错误。", false},
                      StateCase{8192, "连接已成功建立。", true},
                      StateCase{8193, "连接已断开。", false}),
    [](const ::testing::TestParamInfo<StateCase>& info) {
      return "State" + std::to_string(info.param.state);
    });

TEST_F(DialNotifyTest, AStateOutsideTheTableChangesNothing) {
  for (std::uint32_t unlisted : {kUnlistedState, 6u, 4096u, 8194u}) {
    notify.OnDialEvent(dial, unlisted, 0);
  }
  const Values v = state.dial.Snapshot();
  EXPECT_EQ(v.status_text, "earlier");
  EXPECT_EQ(v.progress_seconds, kRunningCounter);
  EXPECT_EQ(v.dialing, 1);
  EXPECT_EQ(v.connected, 0);
  EXPECT_TRUE(ras.calls().empty());
}

TEST_F(DialNotifyTest, ASecondConnectedBeforeTheHandOverTouchesOnlyTextAndCounter) {
  notify.OnDialEvent(dial, kConnected, 0);
  // Something sets Dialing again before the login window took the connection.
  state.dial.Update([](Values& v) {
    v.dialing = 1;
    v.progress_seconds = 4;
    v.status_text = "other";
  });
  notify.OnDialEvent(dial, kConnected, 0);
  const Values v = state.dial.Snapshot();
  EXPECT_EQ(v.connected, 1);
  EXPECT_EQ(v.dialing, 1);
  EXPECT_EQ(v.status_text, "连接已成功建立。");
  EXPECT_EQ(v.progress_seconds, 0);
}

TEST_F(DialNotifyTest, ConnectedAfterTheHandOverSignalsAgain) {
  notify.OnDialEvent(dial, kConnected, 0);
  state.dial.Update([](Values& v) { v.connected = 0; });  // Timer1 took it over
  state.dial.SetDialing(1);
  notify.OnDialEvent(dial, kConnected, 0);
  EXPECT_EQ(state.dial.Connected(), 1);
  EXPECT_EQ(state.dial.Dialing(), 0);
}

struct ErrorCase {
  std::uint32_t code;
  const char* text;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << "error " << c.code; }

class DialErrors : public DialNotifyTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(DialErrors, DeleteTheEntryStopTheDialHangUpAndExplain) {
  const ErrorCase c = GetParam();
  notify.OnDialEvent(dial, kUnlistedState, c.code);
  const Values v = state.dial.Snapshot();
  EXPECT_EQ(v.status_text, c.text);
  EXPECT_EQ(v.dialing, 0);
  EXPECT_EQ(v.connected, 0);
  EXPECT_EQ(v.progress_seconds, kRunningCounter);
  // The notifier itself only deletes the entry: a hang-up made inside it
  // would take effect only once it returned.
  EXPECT_EQ(ras.routines(), std::vector<std::string>{"DeleteEntry"});
  EXPECT_TRUE(teardown.Pending());
  EXPECT_EQ(RunTearDowns(), (std::vector<std::string>{"DeleteEntry", "HangUp", "ConnectStatus"}));
  EXPECT_FALSE(teardown.Pending());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DialErrors,
    ::testing::Values(
        ErrorCase{600, "某操作处于挂起状态。"},
        ErrorCase{601, "检测到一个无效端口句柄。"},
        ErrorCase{602, "指定的端口已经打开。"},
        ErrorCase{603, "呼叫方缓冲区太小。"},
        ErrorCase{604, "指定了错误的信息。"},
        ErrorCase{605, "无法设置端口信息。"},
        ErrorCase{606, "端口未连接,切换模式或请重启电脑再试"},
        ErrorCase{609, "选错线路或上级网络问题,尝试手工选择"},
        ErrorCase{619, "端口被占,请切换模式并手工选择不同线路.若无效则需重启电脑和路由"},
        ErrorCase{628, "连接被网桥或者用户关闭.若是其他宽带用户,尝试选择不同的用户类型和模式"},
        ErrorCase{633, "电脑端口被占用,重起电脑和路由后再试"},
        ErrorCase{651, "您网络因防火墙无法连接,尝试切换模式"},
        ErrorCase{678, "此模式无响应,请切换模式或手工选择线路非电信联通用户因出口不固定,需手工选择"},
        ErrorCase{691, "账号无效或密码输入错误，也可能在线、过期。请点下方的账户管理察看具体原因"},
        ErrorCase{692, "您的上级网络出口故障.启动电脑后再试"},
        ErrorCase{718, "防火墙阻挡,请尝试切换线路和模式一二"},
        ErrorCase{719, "连接被网桥终止,请手工选择其他线路"},
        ErrorCase{720, "操作系统可能被破坏,在开始-运行里输入netsh winsock reset回车后重启电脑修复"},
        ErrorCase{721, "该线路需重启电脑在模式二下使用。也可手选其他线路.若有杀毒杀毒防火墙请关闭"},
        ErrorCase{734, "切换到不同模式或启动电脑后再试"},
        ErrorCase{735, "请求被服务器拒绝，手工选择其他组"},
        ErrorCase{736, "终止了控制协议，请手工选择其他线路"},
        ErrorCase{741, "本地计算机不支持所需的数据加密类型。"},
        ErrorCase{742, "网桥服务器不支持所需的数据加密类型。"},
        ErrorCase{743, "网桥服务器要求数据加密。"},
        ErrorCase{768, "由于数据加密失败，导致连接尝试失败。"},
        ErrorCase{769, "没找到服务器。请尝试手工选择连接"},
        ErrorCase{770, "网桥服务器拒绝连接尝试。"},
        ErrorCase{771, "由于网络忙，导致连接尝试失败。"},
        ErrorCase{788, "安全层无法与网桥服务器协商兼容参数"},
        ErrorCase{789, "第一次使用模式二,需重启电脑再连接。如果仍使用模式一,请选择其他不同的线路"},
        ErrorCase{800, "当前线路不支持模式一,并且需要重启电脑才可使用模式二.请尝试手工选择其他线路"},
        ErrorCase{806, "上级防火墙阻挡,尝试切换模式和不同线路,其他线路用户因出口不固定,需手工选择"},
        ErrorCase{807, "807防火墙阻挡,尝试切换模式和不同线路,其他线路的用户因出口不固定,需手工选择"},
        ErrorCase{809, "809防火墙阻挡,尝试切换模式和不同线路,其他线路的用户因出口不固定,需手工选择"},
        // Codes without a text of their own: the default text, the code, no space.
        ErrorCase{797, "您网络或路由有问题,需要修复,可尝试重起电脑、路由并切换模式.错误代码797"},
        ErrorCase{1, "您网络或路由有问题,需要修复,可尝试重起电脑、路由并切换模式.错误代码1"},
        ErrorCase{4294967295u,
                  "您网络或路由有问题,需要修复,可尝试重起电脑、路由并切换模式.错误代码4294967295"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) {
      return "Error" + std::to_string(info.param.code);
    });

TEST_F(DialNotifyTest, TheErrorPathRunsInOrder) {
  ras.linger_polls = 2;  // the connection answers twice more after its hang-up
  notify.OnDialEvent(dial, kUnlistedState, 691);
  RunTearDowns();
  const auto calls = ras.calls();
  ASSERT_EQ(calls.size(), 7u);

  // The entry goes first, while the dial still counts as under way.
  EXPECT_EQ(calls[0].routine, "DeleteEntry");
  EXPECT_EQ(calls[0].name, "loxa");
  EXPECT_EQ(calls[0].dial->dialing, 1);
  EXPECT_EQ(calls[0].dial->status_text, "earlier");

  // By the hang-up Dialing is 0 and the reason is in place; the handle is
  // the connection's.
  EXPECT_EQ(calls[1].routine, "HangUp");
  EXPECT_EQ(calls[1].handle, 0x00ABCDEFu);
  EXPECT_EQ(calls[1].dial->dialing, 0);
  EXPECT_EQ(calls[1].dial->status_text,
            "账号无效或密码输入错误，也可能在线、过期。请点下方的账户管理察看具体原因");

  // Then the old handle is asked until RAS has let it go; no fixed pause.
  std::vector<std::string> rest;
  for (std::size_t i = 2; i < calls.size(); ++i) rest.push_back(calls[i].routine);
  EXPECT_EQ(rest, (std::vector<std::string>{"ConnectStatus", "Sleep 50", "ConnectStatus",
                                            "Sleep 50", "ConnectStatus"}));
  EXPECT_EQ(calls[6].handle, 0x00ABCDEFu);
}

TEST_F(DialNotifyTest, AnErrorWithAListedStateShowsTheErrorButKeepsTheStatesCounter) {
  notify.OnDialEvent(dial, 5, 678);
  const auto calls = ras.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].dial->status_text, "正在连接网桥服务器...");  // the state's text came first
  const Values v = state.dial.Snapshot();
  EXPECT_EQ(v.status_text, "此模式无响应,请切换模式或手工选择线路非电信联通用户因出口不固定,需手工选择");
  EXPECT_EQ(v.progress_seconds, 0);
  EXPECT_EQ(v.dialing, 0);
}

TEST_F(DialNotifyTest, ADialRefusedAtOnceTakesTheErrorPathWithoutHoldingTheWindow) {
  ras.dial_result = 633;
  ras.dial_handle = 0x00001234;
  const std::uint32_t refused =
      StartDial(ras, testing::GbkCodec(), notify, dial, "loxa", "u", "p", state.conn_handle);
  notify.ApplyDialError(refused);

  EXPECT_EQ(state.dial.Dialing(), 0);
  EXPECT_EQ(state.dial.StatusText(), "电脑端口被占用,重起电脑和路由后再试");
  // The handle RasDialA gave is hung up too, off the window thread. (The
  // entry's connections are listed first: none holds its port.)
  EXPECT_EQ(ras.routines(), (std::vector<std::string>{"Connections", "Dial", "DeleteEntry"}));
  ASSERT_EQ(RunTearDowns(), (std::vector<std::string>{"Connections", "Dial", "DeleteEntry",
                                                      "HangUp", "ConnectStatus"}));
  EXPECT_EQ(ras.calls()[3].handle, 0x00001234u);
}

// RAS may report a failure before RasDialA has returned. The error path hangs
// up ConnHandle, which must already name the new dial: the handle of the
// connection before it (or 0) would leave the failed dial holding its port.
TEST_F(DialNotifyTest, AFailureReportedWhileTheDialStartsHangsUpThatDial) {
  constexpr std::uint32_t kPrevious = 0x00ABCDEF;  // the fixture's ConnHandle
  ras.dial_handle = 0x00001234;
  ras.notify_during_dial = {{kUnlistedState, 619}};
  EXPECT_EQ(StartDial(ras, testing::GbkCodec(), notify, dial, "loxa", "u", "p", state.conn_handle), 0u);

  EXPECT_EQ(state.conn_handle, 0x00001234u);
  EXPECT_EQ(state.dial.Dialing(), 0);
  EXPECT_EQ(state.dial.StatusText(), DialErrorText(619));
  ASSERT_EQ(RunTearDowns(), (std::vector<std::string>{"Connections", "Dial", "DeleteEntry",
                                                      "HangUp", "ConnectStatus"}));
  const auto calls = ras.calls();
  EXPECT_EQ(calls[3].handle, 0x00001234u);
  EXPECT_NE(calls[3].handle, kPrevious);
}

// A report of a dial that is no longer the current one (a new dial started
// since) changes nothing and calls nothing, whatever it says.
TEST_F(DialNotifyTest, AReportOfAnEarlierDialChangesNothing) {
  const std::uint32_t earlier = dial;
  dial = notify.BeginDial();
  for (const auto& [reported, error] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {kUnlistedState, 691}, {5, 678}, {kConnected, 0}, {0, 0}, {8193, 0}}) {
    SCOPED_TRACE("state " + std::to_string(reported) + " error " + std::to_string(error));
    notify.OnDialEvent(earlier, reported, error);
    const Values v = state.dial.Snapshot();
    EXPECT_EQ(v.status_text, "earlier");
    EXPECT_EQ(v.progress_seconds, kRunningCounter);
    EXPECT_EQ(v.dialing, 1);
    EXPECT_EQ(v.connected, 0);
    EXPECT_TRUE(ras.calls().empty()) << "no entry deleted, no hang-up, no pause";
  }
  notify.OnDialEvent(dial, kUnlistedState, 691);
  EXPECT_EQ(state.dial.Dialing(), 0) << "the current dial's report counts";
}

// A dial the user cancelled is retired: a Connected already on its way must
// not hand over the connection being hung up, nor an error undo the cancel's
// text; the next dial's reports count again.
TEST_F(DialNotifyTest, AReportOfARetiredDialChangesNothing) {
  state.dial.SetDialing(0);  // the cancel took Dialing back
  notify.RetireDial();
  EXPECT_EQ(notify.CurrentDial(), 0u);
  notify.OnDialEvent(dial, kConnected, 0);
  notify.OnDialEvent(dial, kUnlistedState, 691);
  EXPECT_EQ(state.dial.Connected(), 0);
  EXPECT_EQ(state.dial.StatusText(), "earlier");
  EXPECT_TRUE(ras.calls().empty());

  const std::uint32_t next = notify.BeginDial();
  EXPECT_NE(next, dial);
  EXPECT_EQ(notify.CurrentDial(), next);
  notify.OnDialEvent(next, kConnected, 0);
  EXPECT_EQ(state.dial.Connected(), 1);
}

TEST_F(DialNotifyTest, ADialAcceptedLeavesEverythingToTheNotifications) {
  notify.ApplyDialError(0);
  EXPECT_EQ(state.dial.Dialing(), 1);
  EXPECT_EQ(state.dial.StatusText(), "earlier");
  EXPECT_TRUE(ras.calls().empty());
}

// One thread plays the dial (notifications, and the login window's restarts of
// it) while another reads the four values as the timer does. Each combination
// seen must be one some whole change produced.
TEST(DialNotifyThreads, TheReaderNeverSeesAHalfMadeChange) {
  ClientState state;
  FakeRasPort ras;
  testing::FakeSleep sleep;
  RasTeardown teardown(ras, sleep);
  DialNotify notify(state, ras, teardown);
  const std::uint32_t dial = notify.BeginDial();
  const std::string connecting = "正在连接网桥服务器...";
  const std::string connected = "连接已成功建立。";
  const std::string refused =
      "账号无效或密码输入错误，也可能在线、过期。请点下方的账户管理察看具体原因";
  auto restart = [&state] {
    state.dial.Update([](Values& v) {
      v.status_text.clear();
      v.progress_seconds = 7;
      v.dialing = 1;
      v.connected = 0;
    });
  };

  restart();
  std::atomic<bool> done{false};
  std::thread service([&] {
    for (int round = 0; round < 20000; ++round) {
      restart();
      notify.OnDialEvent(dial, 5, 0);
      notify.OnDialEvent(dial, kConnected, 0);
      restart();
      notify.OnDialEvent(dial, kUnlistedState, 691);
    }
    done = true;
  });

  std::set<std::string> bad;
  long reads = 0;
  while (!done || reads == 0) {
    const Values v = state.dial.Snapshot();
    ++reads;
    const bool whole =
        (v.status_text.empty() && v.dialing == 1 && v.connected == 0 && v.progress_seconds == 7) ||
        (v.status_text == connecting && v.dialing == 1 && v.connected == 0 &&
         v.progress_seconds == 0) ||
        (v.status_text == connected && v.dialing == 0 && v.connected == 1 &&
         v.progress_seconds == 0) ||
        (v.status_text == refused && v.dialing == 0 && v.connected == 0 && v.progress_seconds == 7);
    if (!whole) {
      bad.insert(v.status_text + " / " + std::to_string(v.dialing) + std::to_string(v.connected) +
                 " / " + std::to_string(v.progress_seconds));
    }
  }
  service.join();
  EXPECT_TRUE(bad.empty()) << "first mixed reading: " << *bad.begin();
}

}  // namespace
}  // namespace landu
