// Win32Ras over rasapi32, with the scripted Remote Access Service
// (tools/windows/rasapi32) loaded in place of Wine's stub: what the client
// passes reaches RAS byte for byte, and the dial's notifications come back
// through DialNotify on the service's thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "adapters/adapters.h"
#include "adapters/ras.h"
#include "adapters/system_library.h"
#include "adapters/threads.h"
#include "rasapi32/under_wine.h"
#include "fakes.h"
#include "dialer/dial_records.h"
#include "dialer/dialer.h"
#include "dialer/teardown.h"

namespace landu {
namespace {

namespace rec = dial_records;
using Line = std::map<std::string, std::string>;

constexpr DWORD kConnected = 8192;
const char kAccountText[] =
    "账号无效或密码输入错误，也可能在线、过期。请点下方的账户管理察看具体原因";

// The system directory's rasapi32, the one the adapter loads, is the
// simulator, not Wine's stub.
bool SimulatorLoaded() {
  HMODULE ras = win32::LoadSystemLibrary(L"rasapi32.dll");
  return ras != nullptr && GetProcAddress(ras, "LanduRasSimulator") != nullptr;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// The simulator logs a record with its password text as '*'s.
std::string MaskedHex(std::string record, rec::TextField password) {
  for (std::size_t i = password.offset; i < password.offset + password.size && record[i]; ++i) {
    record[i] = '*';
  }
  return Hex(record);
}

// Waits for a condition the service's thread brings about; the limit only
// stops a broken run from hanging.
bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    Sleep(10);
  }
  return done();
}

// Notes each notification and its thread, then hands it to DialNotify.
class RecordingNotifier final : public DialNotifier {
 public:
  explicit RecordingNotifier(DialNotifier& next) : next_(next) {}
  void OnDialEvent(std::uint32_t dial, std::uint32_t state, std::uint32_t error) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back({state, error, GetCurrentThreadId(), dial});
    }
    next_.OnDialEvent(dial, state, error);
    ++returned_;
  }
  struct Event {
    std::uint32_t state, error;
    DWORD thread;
    std::uint32_t dial;
  };
  std::vector<Event> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  int returned() const { return returned_; }

 private:
  DialNotifier& next_;
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::atomic<int> returned_{0};
};

class NoticeIgnorer final : public DialNotifier {
 public:
  void OnDialEvent(std::uint32_t, std::uint32_t, std::uint32_t) override {}
};

class RasOverSimulator : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SimulatorLoaded())
        << "rasapi32.dll must be the simulator in the prefix's system directory: run under "
           "tests/windows/run-with-rassim.sh (installs it; WINEDLLOVERRIDES=rasapi32=n)";
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring base = std::wstring(temp) + L"landu-rassim-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++counter_);
    script_path_ = base + L".script";
    log_path_ = base + L".log";
    SetEnvironmentVariableW(L"LANDU_RASSIM_SCRIPT", script_path_.c_str());
    SetEnvironmentVariableW(L"LANDU_RASSIM_LOG", log_path_.c_str());
  }
  void TearDown() override {
    // No notification or tear-down may still be on its way into this test's
    // objects.
    WaitUntil([this] { return notifier_.returned() == static_cast<int>(notifier_.events().size()); });
    teardown_.WaitForAll(RasTeardown::kLimitMs + 1000);
    DeleteFileW(script_path_.c_str());
    DeleteFileW(log_path_.c_str());
  }

  void Script(const std::string& text) { std::ofstream(script_path_.c_str()) << text; }

  // The logged calls, each line's key=value pairs.
  std::vector<Line> Log() const {
    std::vector<Line> lines;
    std::ifstream file(log_path_.c_str());
    std::string text;
    while (std::getline(file, text)) {
      Line line;
      std::istringstream words(text);
      std::string word;
      while (words >> word) {
        const auto equals = word.find('=');
        line[word.substr(0, equals)] = equals == std::string::npos ? "" : word.substr(equals + 1);
      }
      lines.push_back(line);
    }
    return lines;
  }
  std::vector<Line> Calls(const std::string& routine) const {
    std::vector<Line> found;
    for (const Line& line : Log()) {
      if (line.at("call") == routine) found.push_back(line);
    }
    return found;
  }

  // Writes the entry and starts a dial, as the login action does.
  std::uint32_t Dial(const std::string& password = "secret", const std::string& entry = "loxa") {
    EXPECT_TRUE(WriteDialEntry(ras_, codec_, 3, "VPN", entry, "wxyz", "wxyz", "127.0.0.9",
                               kVpnPptpFirst));
    state_.dial.Update([](DialProgress::Values& v) {
      v.dialing = 1;
      v.connected = 0;
    });
    return StartDial(ras_, codec_, notifier_, notify_.BeginDial(), entry, "user1", password,
                     state_.conn_handle);
  }

  static inline int counter_ = 0;
  std::wstring script_path_;
  std::wstring log_path_;
  testing::GbkCodec codec_;
  win32::Win32Ras ras_;
  win32::Win32Sleep sleep_;
  ClientState state_;
  // Tear-downs on threads of their own, as in the client.
  RasTeardown teardown_{ras_, sleep_,
                        [](std::function<void()> work) { win32::StartThread(std::move(work)); }};
  DialNotify notify_{state_, ras_, teardown_};
  RecordingNotifier notifier_{notify_};
};

TEST_F(RasOverSimulator, TheRecordsReachRasByteForByte) {
  Script("");
  for (std::int32_t os : {-4, -3, 3}) {
    EXPECT_TRUE(WriteDialEntry(ras_, codec_, os, "VPN", "loxa", "wxyz", "wxyz", "127.0.0.9",
                               kVpnL2tpFirst));
  }
  const std::vector<Line> entries = Calls("RasSetEntryPropertiesA");
  ASSERT_EQ(entries.size(), 3u);
  const std::int32_t codes[] = {-4, -3, 3};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string expected = rec::BuildEntry(
        codes[i], {"VPN", codec_.ToAnsi(rec::entry::kDeviceNameUtf8), "127.0.0.9"}, kVpnL2tpFirst);
    EXPECT_EQ(entries[i].at("phonebook"), "null");
    EXPECT_EQ(entries[i].at("entry"), "loxa");
    EXPECT_EQ(entries[i].at("size"), std::to_string(expected.size()));
    EXPECT_EQ(entries[i].at("record"), Hex(expected)) << "OsVersionCode " << codes[i];
    EXPECT_EQ(entries[i].at("devinfo"), "null");
    EXPECT_EQ(entries[i].at("devinfo_size"), "0");
  }

  const std::vector<Line> credentials = Calls("RasSetCredentialsA");
  ASSERT_EQ(credentials.size(), 3u);
  EXPECT_EQ(credentials[0].at("entry"), "loxa");
  EXPECT_EQ(credentials[0].at("record"),
            MaskedHex(rec::BuildCredentials("wxyz", "wxyz"), rec::credentials::kPassword));
  EXPECT_EQ(credentials[0].at("password_length"), "4");
  EXPECT_EQ(credentials[0].at("clear"), "0");

  Script("step 8192 0\n");
  EXPECT_EQ(Dial("s3cret!"), 0u);
  const std::vector<Line> dials = Calls("RasDialA");
  ASSERT_EQ(dials.size(), 1u);
  EXPECT_EQ(dials[0].at("extensions"), "null");
  EXPECT_EQ(dials[0].at("phonebook"), "null");
  EXPECT_EQ(dials[0].at("dwSize"), "1052");
  EXPECT_EQ(dials[0].at("params"), MaskedHex(rec::BuildDialParams("loxa", "user1", "s3cret!"),
                                             rec::dial_params::kPassword));
  EXPECT_EQ(dials[0].at("password_length"), "7");
  EXPECT_EQ(dials[0].at("notifier_type"), "0");
  EXPECT_EQ(dials[0].at("notifier"), "set");
  EXPECT_EQ(dials[0].at("handle_in"), "0");
  EXPECT_TRUE(WaitUntil([this] { return notifier_.returned() == 1; }));
}

TEST_F(RasOverSimulator, ASuccessfulDialWalksTheStatesOnTheServicesThread) {
  Script("step 0 10\nstep 1 10\nstep 2 10\nstep 3 10\nstep 4 10\nstep 5 10\nstep 14 10\n"
         "step 8192 10\naddress 172.24.9.9\nrate 1000 4000\n");
  ASSERT_EQ(Dial(), 0u);
  const std::uint32_t handle = state_.conn_handle;
  EXPECT_NE(handle, 0u);
  ASSERT_TRUE(WaitUntil([this] { return state_.dial.Connected() == 1; }));

  std::vector<std::uint32_t> states;
  for (const auto& event : notifier_.events()) {
    states.push_back(event.state);
    EXPECT_EQ(event.error, 0u);
    EXPECT_NE(event.thread, GetCurrentThreadId());
  }
  EXPECT_EQ(states, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 14, kConnected}));
  const DialProgress::Values values = state_.dial.Snapshot();
  EXPECT_EQ(values.status_text, "连接已成功建立。");
  EXPECT_EQ(values.dialing, 0);
  EXPECT_EQ(values.progress_seconds, 0);

  EXPECT_EQ(ras_.ProjectedAddress(handle), "172.24.9.9");
  const std::vector<Line> projections = Calls("RasGetProjectionInfoA");
  ASSERT_EQ(projections.size(), 1u);
  EXPECT_EQ(projections[0].at("projection"), "32801");  // RASP_PppIp
  EXPECT_EQ(projections[0].at("dwSize"), "40");
  EXPECT_EQ(projections[0].at("size"), "40");

  // The statistics grow while the connection lives and stop with the hang-up.
  const auto first = ras_.Statistics(handle);
  Sleep(100);
  const auto second = ras_.Statistics(handle);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_GT(second->bytes_received, first->bytes_received);
  EXPECT_GT(second->bytes_sent, first->bytes_sent);
  EXPECT_GT(second->duration_ms, first->duration_ms);
  EXPECT_EQ(Calls("RasGetConnectionStatistics").at(0).at("dwSize"), "60");

  ras_.HangUp(handle);
  EXPECT_FALSE(ras_.Statistics(handle).has_value());
}

TEST_F(RasOverSimulator, ADropEndsTheStatistics) {
  Script("step 8192 0\ndrop_after_ms 150\n");
  ASSERT_EQ(Dial(), 0u);
  ASSERT_TRUE(WaitUntil([this] { return state_.dial.Connected() == 1; }));
  EXPECT_TRUE(ras_.Statistics(state_.conn_handle).has_value());
  EXPECT_TRUE(WaitUntil([this] { return !ras_.Statistics(state_.conn_handle).has_value(); }));
}

// The notifier only deletes the entry and explains: the hang-up is made on a
// thread of its own (a hang-up inside the notifier takes effect only once it
// has returned), and that thread waits until the service has let the
// connection go.
TEST_F(RasOverSimulator, ARefusedAccountDeletesTheEntryAndHangsUp) {
  Script("step 0 10\nstep 3 10\nstep 5 10 691\nstep 14 10\n");
  ASSERT_EQ(Dial(), 0u);
  const std::uint32_t handle = state_.conn_handle;
  ASSERT_TRUE(WaitUntil([this] { return !Calls("RasHangUpA").empty(); }));
  ASSERT_TRUE(teardown_.WaitForAll(RasTeardown::kLimitMs + 1000));
  const std::vector<Line> hang_up = Calls("RasHangUpA");
  ASSERT_EQ(hang_up.size(), 1u);
  EXPECT_EQ(hang_up[0].at("result"), "0");
  const std::vector<Line> notifies = Calls("notify");
  EXPECT_NE(hang_up[0].at("thread"), notifies.back().at("thread"))
      << "never on the service's notification thread";
  const std::vector<Line> statuses = Calls("RasGetConnectStatusA");
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back().at("result"), "6") << "waited until the connection was gone";
  EXPECT_EQ(statuses.back().at("handle"), std::to_string(handle));

  EXPECT_EQ(state_.dial.StatusText(), kAccountText);
  EXPECT_EQ(state_.dial.Dialing(), 0);
  const std::vector<Line> deletes = Calls("RasDeleteEntryA");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].at("phonebook"), "null");
  EXPECT_EQ(deletes[0].at("entry"), "loxa");
  EXPECT_EQ(deletes[0].at("result"), "0");
  EXPECT_EQ(Calls("RasHangUpA").at(0).at("handle"), std::to_string(handle));

  // The error ends the dial: the step after it never comes.
  ASSERT_TRUE(WaitUntil([this] { return notifier_.returned() == 3; }));
  Sleep(50);
  EXPECT_EQ(notifier_.events().size(), 3u);
}

// RAS may report a failure while RasDialA is still running: the simulator
// holds RasDialA until its first notification is under way. That notification
// must find ConnHandle naming the new dial, not the connection before it.
TEST_F(RasOverSimulator, AFailureReportedBeforeRasDialReturnsHangsUpThatDial) {
  // The connection before it is another entry's: the client never dials an
  // entry over a connection of its own (StartDial).
  Script("step 8192 0\n");
  ASSERT_EQ(Dial("secret", "office"), 0u);
  ASSERT_TRUE(WaitUntil([this] { return state_.dial.Connected() == 1; }));
  const std::uint32_t previous = state_.conn_handle;

  Script("hold_dial_ms 5000\nstep 0 0 633\n");
  ASSERT_EQ(Dial(), 0u);
  const std::uint32_t handle = state_.conn_handle;
  EXPECT_NE(handle, previous);
  const std::vector<Line> dials = Calls("RasDialA");
  ASSERT_EQ(dials.size(), 2u);
  EXPECT_EQ(dials[1].at("notified_before_return"), "1");
  EXPECT_EQ(dials[1].at("handle"), std::to_string(handle));

  ASSERT_TRUE(WaitUntil([this] { return !Calls("RasHangUpA").empty(); }));
  EXPECT_EQ(state_.dial.StatusText(), "电脑端口被占用,重起电脑和路由后再试");
  EXPECT_EQ(state_.dial.Dialing(), 0);
  const std::vector<Line> hang_ups = Calls("RasHangUpA");
  ASSERT_EQ(hang_ups.size(), 1u);
  EXPECT_EQ(hang_ups[0].at("handle"), std::to_string(handle));
  EXPECT_EQ(hang_ups[0].at("result"), "0");
  EXPECT_TRUE(ras_.Statistics(previous).has_value()) << "the earlier connection is untouched";
}

// The first dial's failure comes late, through the service's thread, once a
// second dial has started: it arrives with the first dial's number and
// neither deletes the entry the second dial uses nor hangs that dial up.
TEST_F(RasOverSimulator, ALateFailureOfAnEarlierDialLeavesTheNextOneAlone) {
  // Far enough apart that the second dial has long started, even on a
  // loaded machine, when the first one's failure comes.
  // The first dial is another entry's, still under way when the second starts.
  Script("step 0 10\nstep 5 1500 691\n");
  ASSERT_EQ(Dial("secret", "office"), 0u);
  const std::uint32_t first = state_.conn_handle;
  ASSERT_TRUE(WaitUntil([this] { return notifier_.events().size() == 1; }));
  Script("step 0 10\nstep 8192 3000\n");
  ASSERT_EQ(Dial(), 0u);
  const std::uint32_t second = state_.conn_handle;
  ASSERT_NE(second, first);

  ASSERT_TRUE(WaitUntil([this] {
    for (const auto& event : notifier_.events()) {
      if (event.error == 691) return true;
    }
    return false;
  }));
  EXPECT_TRUE(Calls("RasDeleteEntryA").empty());
  EXPECT_TRUE(Calls("RasHangUpA").empty());
  EXPECT_EQ(state_.dial.Dialing(), 1);
  ASSERT_TRUE(WaitUntil([this] { return state_.dial.Connected() == 1; }));
  EXPECT_TRUE(ras_.Statistics(second).has_value());

  // Each notification carried the number of the dial that caused it.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;  // (state, dial)
  for (const auto& event : notifier_.events()) seen.push_back({event.state, event.dial});
  ASSERT_EQ(seen.size(), 4u);
  const std::uint32_t first_dial = seen[0].second;
  const std::uint32_t second_dial = seen[1].second;
  EXPECT_NE(second_dial, first_dial);
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                      {0, first_dial}, {0, second_dial}, {5, first_dial}, {kConnected, second_dial}}));
}

// After StopNotifications no report reaches the notifier, which may then go.
TEST_F(RasOverSimulator, NoNotificationArrivesOnceStopped) {
  Script("step 0 10\nstep 5 300\nstep 14 300\n");
  ASSERT_EQ(Dial(), 0u);
  ASSERT_TRUE(WaitUntil([this] { return notifier_.events().size() == 1; }));
  ras_.StopNotifications();
  const std::size_t seen = notifier_.events().size();
  ASSERT_TRUE(WaitUntil([this] { return Calls("notify").size() == 3; }))
      << "the service goes on reporting";
  EXPECT_EQ(notifier_.events().size(), seen);
}

// The simulator writes its log only at a full path: a relative one would
// land wherever the program runs.
TEST_F(RasOverSimulator, ARelativeLogPathWritesNothing) {
  const wchar_t* relative = L"landu-rassim-relative.log";
  DeleteFileW(relative);
  SetEnvironmentVariableW(L"LANDU_RASSIM_LOG", relative);
  ras_.DeleteEntry("nothing");
  EXPECT_EQ(GetFileAttributesW(relative), INVALID_FILE_ATTRIBUTES);
  DeleteFileW(relative);

  SetEnvironmentVariableW(L"LANDU_RASSIM_LOG", log_path_.c_str());
  ras_.DeleteEntry("nothing");
  EXPECT_EQ(Calls("RasDeleteEntryA").size(), 1u) << "a full path is written";
}

// The simulator refuses to load outside Wine by this test: only Wine's ntdll
// exports wine_get_version.
TEST(RasSimulatorGuard, OnlyWinesNtdllExportsItsVersion) {
  EXPECT_TRUE(rassim::ExportsWineVersion(GetModuleHandleW(L"ntdll.dll")));
  EXPECT_FALSE(rassim::ExportsWineVersion(GetModuleHandleW(nullptr)));  // this program
  EXPECT_FALSE(rassim::ExportsWineVersion(GetModuleHandleW(L"kernel32.dll")));
  EXPECT_FALSE(rassim::ExportsWineVersion(nullptr));
}

// RasDialA refused at once gives no handle: there is nothing to hang up.
TEST_F(RasOverSimulator, ADialRefusedAtOnceStillEndsTheDial) {
  Script("dial_result 633\n");
  const std::uint32_t refused = Dial();
  EXPECT_EQ(refused, 633u);
  EXPECT_EQ(state_.conn_handle, 0u);
  notify_.ApplyDialError(refused);
  EXPECT_EQ(state_.dial.Dialing(), 0);
  EXPECT_EQ(state_.dial.StatusText(), "电脑端口被占用,重起电脑和路由后再试");
  EXPECT_EQ(Calls("RasDeleteEntryA").size(), 1u);
  EXPECT_TRUE(Calls("RasHangUpA").empty());
  Sleep(50);
  EXPECT_TRUE(notifier_.events().empty()) << "a refused dial sends no notification";
}

// A connection's status while it lives, after a drop, and after its hang-up,
// when it answers for a while before the service lets it go; the list of
// connections follows.
TEST_F(RasOverSimulator, ConnectStatusAndTheListFollowTheConnectionsLife) {
  Script("step 8192 0\nhangup_linger_ms 200\n");
  ASSERT_EQ(Dial(), 0u);
  ASSERT_TRUE(WaitUntil([this] { return state_.dial.Connected() == 1; }));
  const std::uint32_t handle = state_.conn_handle;
  const RasConnectStatus live = ras_.ConnectStatus(handle);
  EXPECT_EQ(live.result, 0u);
  EXPECT_EQ(live.state, kConnected);
  EXPECT_EQ(live.error, 0u);
  EXPECT_EQ(Calls("RasGetConnectStatusA").at(0).at("dwSize"), "288");
  const std::size_t lists_before = Calls("RasEnumConnectionsA").size();  // StartDial's
  const std::vector<RasConnection> listed = ras_.Connections();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].handle, handle);
  EXPECT_EQ(listed[0].entry, "loxa");
  EXPECT_EQ(listed[0].owner, RasOwner::kThisUser);
  EXPECT_EQ(Calls("RasEnumConnectionsA").at(lists_before).at("dwSize"), "720");

  EXPECT_TRUE(RasTeardown::HangUpAndWait(ras_, sleep_, handle));
  std::vector<std::string> answers;
  for (const Line& line : Calls("RasGetConnectStatusA")) {
    answers.push_back(line.at("result") + (line.count("state") ? "/" + line.at("state") : ""));
  }
  ASSERT_GE(answers.size(), 3u) << "the connection answered for a while after its hang-up";
  EXPECT_EQ(answers[1], "0/8193");
  EXPECT_EQ(answers.back(), "6");
  EXPECT_TRUE(ras_.Connections().empty());
  EXPECT_EQ(ras_.ConnectStatus(handle).result, kRasInvalidHandle);
}

TEST_F(RasOverSimulator, ADroppedConnectionSaysSoInItsStatus) {
  Script("step 8192 0\ndrop_after_ms 100\n");
  ASSERT_EQ(Dial(), 0u);
  ASSERT_TRUE(WaitUntil([this] { return state_.dial.Connected() == 1; }));
  ASSERT_TRUE(WaitUntil([this] {
    return ras_.ConnectStatus(state_.conn_handle).state == kRasDisconnectedState;
  }));
  EXPECT_EQ(ras_.ConnectStatus(state_.conn_handle).error, 619u);  // ERROR_PORT_DISCONNECTED
}

// A dial right after a failed one waits, through the tear-down, until the
// first connection is gone: the second RasDialA never finds the entry busy.
TEST_F(RasOverSimulator, TheNextDialComesOnlyOnceTheFailedOneIsGone) {
  Script("step 0 10\nstep 5 10 691\nhangup_linger_ms 400\n");
  ASSERT_EQ(Dial(), 0u);
  ASSERT_TRUE(WaitUntil([this] { return notifier_.returned() == 2; }));
  EXPECT_TRUE(teardown_.Pending());
  ASSERT_TRUE(teardown_.WaitForAll(RasTeardown::kLimitMs + 1000));
  Script("step 8192 0\n");
  ASSERT_EQ(Dial(), 0u);
  const std::vector<Line> dials = Calls("RasDialA");
  ASSERT_EQ(dials.size(), 2u);
  EXPECT_EQ(dials[1].at("busy"), "0");
  ASSERT_TRUE(WaitUntil([this] { return state_.dial.Connected() == 1; }));
}

// RASCONNA grew from Windows 2000 (692 bytes) to XP (704) and Vista (720):
// the list is asked for in the newest form first and in the older ones while
// the system answers ERROR_INVALID_SIZE, and only Vista's form says whose a
// connection is.
TEST_F(RasOverSimulator, TheConnectionListUsesTheFormTheSystemKnowsAndItsOwner) {
  const struct {
    const char* system;
    const char* owner;
    std::vector<std::string> sizes;  // the forms asked for, in order
    RasOwner listed_owner;
  } cases[] = {
      {"vista", "this", {"720"}, RasOwner::kThisUser},
      {"vista", "other", {"720"}, RasOwner::kOtherUser},
      {"vista", "unknown", {"720"}, RasOwner::kUnknown},
      {"xp", "this", {"720", "704"}, RasOwner::kUnknown},
      {"2000", "other", {"720", "704", "692"}, RasOwner::kUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.system) + " " + c.owner);
    win32::Win32Ras ras;  // each with its own remembered form
    Script(std::string("step 8192 0\nowner ") + c.owner + "\nsystem " + c.system + "\n");
    DeleteFileW(log_path_.c_str());
    ASSERT_EQ(ras.SetEntryProperties("vpn-" + std::string(c.system),
                                     rec::BuildEntry(3, {"VPN", "dev", "127.0.0.9"}, 2)),
              0u);
    std::atomic<std::uint32_t> handle{0};
    NoticeIgnorer ignore;
    ASSERT_EQ(ras.Dial(rec::BuildDialParams("vpn-" + std::string(c.system), "u", "p"), 1, ignore,
                       handle),
              0u);
    const std::vector<RasConnection> listed = ras.Connections();
    std::vector<std::string> sizes;
    for (const Line& line : Calls("RasEnumConnectionsA")) sizes.push_back(line.at("dwSize"));
    EXPECT_EQ(sizes, c.sizes);
    bool found = false;
    for (const RasConnection& connection : listed) {
      if (connection.handle != handle) continue;
      found = true;
      EXPECT_EQ(connection.entry, "vpn-" + std::string(c.system));
      EXPECT_EQ(connection.owner, c.listed_owner);
    }
    EXPECT_TRUE(found);
    // The next list starts at the form the system took.
    ras.Connections();
    EXPECT_EQ(Calls("RasEnumConnectionsA").back().at("dwSize"), c.sizes.back());
    EXPECT_TRUE(RasTeardown::HangUpAndWait(ras, sleep_, handle));
    // `ignore` goes: nothing may reach it any more (the next Dial names its
    // own notifier).
    ras.StopNotifications();
  }
}

// A connection of this user's that RAS still holds (its port not let go)
// refuses the next dial of the entry with the busy port's text: RasDialA is
// never called over it.
TEST_F(RasOverSimulator, ADialIsNeverMadeOverAPortRasStillHolds) {
  Script("step 8192 0\nhangup_linger_ms 600000\n");
  ASSERT_EQ(Dial(), 0u);
  ASSERT_TRUE(WaitUntil([this] { return state_.dial.Connected() == 1; }));
  const std::uint32_t held = state_.conn_handle;
  ras_.HangUp(held);  // hung up, but the service keeps the port
  const std::uint32_t refused = Dial();
  EXPECT_EQ(refused, kRasPortNotAvailable);
  EXPECT_EQ(state_.conn_handle, 0u);
  notify_.ApplyDialError(refused);
  EXPECT_EQ(state_.dial.StatusText(), "电脑端口被占用,重起电脑和路由后再试");
  EXPECT_EQ(Calls("RasDialA").size(), 1u);
}

// Each copy of the client marks its session; a marker of another session says
// that the owner of a connection the system does not describe may be another
// user.
TEST(Win32RasSessions, AMarkerOfAnotherSessionIsSeen) {
  win32::Win32Ras ras;
  EXPECT_FALSE(ras.ClientInOtherSession()) << "its own session's marker does not count";
  HANDLE other = CreateMutexW(nullptr, FALSE, win32::Win32Ras::SessionMarkerName(200).c_str());
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(ras.ClientInOtherSession());
  CloseHandle(other);
  EXPECT_FALSE(ras.ClientInOtherSession());
}

}  // namespace
}  // namespace landu
