#include <algorithm>
#include <random>

#include "login/form1.h"
#include "state/saved_password.h"
#include "state/secret_text.h"
#include "state/system_info.h"
#include "state/text_util.h"
#include "platform/log.h"

namespace landu {
namespace {

// Automatic redial after short-lived connections (see Redial).
constexpr std::uint32_t kStableConnectionSeconds = 60;
constexpr std::uint32_t kFirstRedialWaitSeconds = 5;
constexpr std::uint32_t kLongestRedialWaitSeconds = 300;

constexpr char kProductTitle[] = "岚渡";
constexpr int kDefaultTwipsPerPixel = 15;  // 96 dots per inch
constexpr char kThisMachine[] = ".";
// The status line after a drop that is not redialed.
constexpr char kNotRedialedText[] =
    "网桥掉线未自动重连.点登陆使用当前线路若意外掉线频繁,请切换模式或选其他线路";

// A read that failed and a stored "Error" are one and the same to the load.
template <typename T>
bool IsAbsent(const ReadResult<T>& result) {
  return result.Text() == "Error";
}

}  // namespace

Form1Presenter::Form1Presenter(AppContext& app, Form1View& view) : app_(app), view_(view) {}

bool Form1Presenter::Load() {
  Log("start-up: the login window loads");
  CheckScreen();
  if (!CheckConflictingServices()) return false;
  if (!CheckVersion()) return false;
  MakeSession();
  DetectOsVersion(*app_.ports().os_version, app_.state());
  Log("start-up: Windows version code ", app_.state().os_version_code);
  app_.state().dial.Update([](DialProgress::Values& dial) {
    dial.progress_seconds = 0;
    dial.connected = 0;
  });
  view_.SetTimer1(false);
  ProhibitIpSec();
  LoadSavedSettings();
  app_.state().dial.SetDialing(0);
  if (CheckExist()) return false;
  ResumeOrWait();
  view_.SetTimer2(true);
  Render();
  Log("start-up: the login window is ready");
  return true;
}

void Form1Presenter::CheckScreen() {
  if (app_.ports().display->TwipsPerPixelX() != kDefaultTwipsPerPixel) {
    Log("start-up: the screen is not at 96 dots per inch: message box");
    view_.ShowMessageBox("请调整屏幕分辨率的字体大小为默认");
  }
}

// A local web or FTP server stops the client.
bool Form1Presenter::CheckConflictingServices() {
  ServiceControlPort& services = *app_.ports().services;
  const AnsiCodec& codec = *app_.ports().codec;
  const std::string web = QueryServiceState(services, codec, kThisMachine, "W3SVC");
  const std::string ftp = QueryServiceState(services, codec, kThisMachine, "Serv-U");
  Log("start-up: services W3SVC ", web, ", Serv-U ", ftp);
  if (web != "Running" && ftp != "Running") return true;
  Log("start-up: a local web or FTP server runs: notice, the client ends");
  app_.ShowNotice("无法在IIS服务器上运行",
                  "请在开始-运行里输入services.msc打开服务，将World Wide Web和FTP服务停止。");
  view_.Close();
  return false;
}

// Asks the authentication server, then the backup server, for the newest
// version; the answer also tells which server the rest of the run talks to.
bool Form1Presenter::CheckVersion() {
  const ServiceProfile& profile = app_.profile();
  Exchanges& exchanges = app_.exchanges();
  std::string& reach = app_.state().server_reach;
  // Over a slow line the check may take many seconds before any window shows.
  StartingScope starting(app_.ports().starting);

  const std::int32_t auth = exchanges.VersionCheck(profile.auth_host, "443");
  if (auth != 0) starting.End();
  Log("start-up: newest version at the authentication server: ", auth);
  if (auth > kClientVersion) return RefuseOutdated("http://" + profile.web_host + "/");
  if (auth != 0) {
    reach = "115";
    return true;
  }
  const std::int32_t backup = exchanges.VersionCheck(profile.backup_host, "99");
  starting.End();
  Log("start-up: newest version at the backup server: ", backup);
  if (backup > kClientVersion) return RefuseOutdated("http://" + profile.backup_host + ":99/");
  reach = backup != 0 ? "218" : "101";
  Log("start-up: reach ", reach, backup != 0 ? " (backup server only)" : " (no server answered)");
  return true;
}

bool Form1Presenter::RefuseOutdated(const std::string& page) {
  Log("start-up: this client (", kClientVersion,
      ") is out of date: notice, download page, the client ends");
  app_.ShowNotice("网桥客户端过期", "您目前使用的网桥软件已过期，请点“确定”到网站下载最新版。");
  app_.ports().shell->Open(page);
  view_.Close();
  return false;
}

void Form1Presenter::MakeSession() {
  ClockPort& clock = *app_.ports().clock;
  const LocalTime now = clock.Now();
  std::mt19937 random(static_cast<std::uint32_t>(MinuteStamp(now)) * 60u +
                      static_cast<std::uint32_t>(now.second));
  // 24 random bits make a single-precision number in [0, 1) exactly.
  const float random01 = static_cast<float>(random() >> 8) / 16777216.0f;
  app_.state().session_id = MakeSessionId(clock, random01);
}

// L2TP without IPsec needs the Remote Access setting ProhibitIpSec = 1.
void Form1Presenter::ProhibitIpSec() {
  Registry& registry = app_.registry();
  const ReadResult<std::int32_t> current = registry.ReadDword(kRasManParametersKey, "ProhibitIpSec");
  if (IsAbsent(current) || current.value() == 0) {
    Log("start-up: ProhibitIpSec set to 1");
    registry.WriteDword(kRasManParametersKey, "ProhibitIpSec", 1);
  }
}

void Form1Presenter::LoadSavedSettings() {
  Registry& registry = app_.registry();
  LoginWindowValues& values = app_.login_values();

  const ReadResult<std::string> uname = registry.ReadString(kSettingsKey, "ulogname");
  if (!IsAbsent(uname)) {
    values.uname = uname.value();
  } else {
    registry.CreateKey(kSettingsKey);
    registry.WriteString(kSettingsKey, "ulogname", "");
  }
  const std::string shown_user = TrimSpaces(values.uname);
  state_.user_text = shown_user.empty() ? kGuestUser : shown_user;

  if (auto password = LoadSavedPassword(registry, *app_.ports().secrets)) {
    values.upwd = std::move(*password);
  }
  const std::string shown_password = TrimSpaces(values.upwd);
  state_.password_text = shown_password.empty() ? app_.profile().password_box_text : shown_password;
  // No remembered password: the box shows its built-in text, and a reload
  // after a drop dials what was typed for the last dial, kept in memory, when
  // the name is still the one it was typed for (UsesKeptPassword).
  password_from_memory_ = shown_password.empty();
  Log("start-up: saved user \"", values.uname, "\", ", shown_password.empty() ? "no" : "a",
      " remembered password");

  // Only the presence of "advance" matters: the window always opens detailed.
  if (IsAbsent(registry.ReadDword(kSettingsKey, "advance"))) {
    registry.WriteDword(kSettingsKey, "advance", 1);
  }
  state_.toggle_caption = "精简界面∧";
  state_.compact = false;

  // A present value is taken; an absent one gets its default written while
  // this run keeps what it had.
  auto read_dword = [&](const char* name, std::int32_t absent_default, std::int32_t& target) {
    const ReadResult<std::int32_t> value = registry.ReadDword(kSettingsKey, name);
    if (IsAbsent(value)) {
      registry.WriteDword(kSettingsKey, name, absent_default);
    } else {
      target = value.value();
    }
  };
  std::int32_t& mode = app_.state().tunnel_mode;
  read_dword("mode", 1, mode);
  if (mode == 0) state_.mode = ModeOption::kModeOne;
  if (mode == 1) state_.mode = ModeOption::kModeTwo;

  read_dword("rempwd", 1, values.remember);
  if (values.remember == 0 || values.remember == 1) state_.check1_remember = values.remember == 1;

  read_dword("redial", 0, values.redial);
  if (values.redial == 0 || values.redial == 1) state_.check2_redial = values.redial == 1;
  // The guest never redials automatically, whatever a member's login saved.
  ClearRedialForGuest();
  Log("start-up: settings mode ", mode, ", remember ", values.remember, ", redial ", values.redial,
      IsGuest() && values.redial == 1 ? " (not for the guest)" : "");
}

// A first load waits for the server list; a reload after a drop resumes. The
// guest is never redialed automatically.
void Form1Presenter::ResumeOrWait() {
  std::string& best_server = app_.state().best_server;
  if (best_server.empty()) {
    best_server = kNoServerList;
    list_loading_ = true;  // Timer2 fetches it; a login waits for it
    return;
  }
  if (app_.login_values().redial == 1 && !IsGuest()) {
    Redial();
  } else {
    Log("drop: the login window is back, no automatic redial");
    state_.status_text = kNotRedialedText;
  }
}

// The redial after a drop (the login window is only ever reloaded after one,
// which always says how long the connection lasted). After a connection that
// lasted a minute or more it starts at once. A connection that dropped sooner
// is redialed after a wait that doubles from 5 seconds up to 5 minutes, so
// that a link that keeps dropping does not dial, report and install routes in
// a tight loop; the login button cancels the wait.
void Form1Presenter::Redial() {
  ClientState& client = app_.state();
  const std::uint32_t lasted = client.last_connection_seconds.value_or(0);
  if (lasted >= kStableConnectionSeconds) {
    Log("redial: at once (the connection lasted ", lasted, " s)");
    client.redial_wait_seconds = 0;
    state_.status_text = "您的网桥意外掉线，正在为您重新连接。";
    Render();
    RunLoginAction();
    return;
  }
  std::uint32_t& wait = client.redial_wait_seconds;
  wait = wait == 0 ? kFirstRedialWaitSeconds : std::min(wait * 2, kLongestRedialWaitSeconds);
  redial_countdown_ = wait;
  Log("redial: in ", wait, " s (the connection lasted ", lasted, " s)");
  ShowRedialCountdown();
  view_.SetTimer1(true);
}

void Form1Presenter::ShowRedialCountdown() {
  state_.status_text = "网桥掉线频繁，" + std::to_string(redial_countdown_) + "秒后重连，点登陆取消";
  Render();
}

void Form1Presenter::StopRedialCountdownIfOff() {
  if (redial_countdown_ == 0 || state_.check2_redial) return;
  Log("redial: the wait ends, automatic redial was turned off");
  EndRedialCountdown();
}

// The user is typing a name or a password: what the wait would dial at 0 is
// whatever the boxes hold that second (a half-typed password: 691). The wait
// ends as unticking 自动重连 ends it; the next login is the user's.
void Form1Presenter::EndRedialCountdownOnTyping() {
  if (redial_countdown_ == 0) return;
  Log("redial: the wait ends, the user types");
  EndRedialCountdown();
}

void Form1Presenter::EndRedialCountdown() {
  redial_countdown_ = 0;
  app_.state().redial_wait_seconds = 0;
  view_.SetTimer1(false);  // else its next tick puts the last dial text back
  state_.status_text = kNotRedialedText;
}

bool Form1Presenter::CheckExist() {
  InstancePort& instance = *app_.ports().instance;
  if (!instance.OtherCopyRunning()) return false;
  Log("start-up: another copy runs: notice, that copy brought forward, this one ends");
  app_.ShowNotice("网桥客户端已经运行", "无需再开启客户端，登陆多客户端的连接无效");
  // Without a caption this copy cannot be mistaken for the one to bring forward.
  view_.ClearCaption();
  state_.caption.clear();
  instance.BringForward(kProductTitle);
  FlushLog();  // the process ends at once, without the log's own ending
  instance.EndProcessNow();
  return true;
}

void Form1Presenter::OnTimer2() {
  view_.SetTimer2(false);
  if (app_.state().best_server == kNoServerList) LoadServerList();
}

void Form1Presenter::OnUserTextChanged(const std::string& text) {
  if (text != state_.user_text) EndRedialCountdownOnTyping();
  state_.user_text = text;
  ClearRedialForGuest();
  StopRedialCountdownIfOff();
  Render();
}

// The user typed: from now on the box holds the password to dial.
void Form1Presenter::OnPasswordTextChanged(const std::string& text) {
  if (text != state_.password_text) EndRedialCountdownOnTyping();
  WipeSecret(state_.password_text);
  state_.password_text = text;
  password_from_memory_ = false;
  Render();
}

void Form1Presenter::OnCheck1Clicked() {
  if (Completing()) return;
  state_.check1_remember = !state_.check1_remember;
  Render();
}

void Form1Presenter::OnCheck2Clicked() {
  if (Completing()) return;
  state_.check2_redial = !state_.check2_redial;
  ClearRedialForGuest();
  if (!state_.check2_redial) app_.state().redial_wait_seconds = 0;
  StopRedialCountdownIfOff();
  Render();
}

void Form1Presenter::OnModeOptionClicked(ModeOption option) {
  if (Completing()) return;
  state_.mode = option;
  Render();
}

void Form1Presenter::OnLineOptionClicked(LineOption option) {
  if (Completing()) return;
  state_.line = option;
  if (option != LineOption::kNone) line_chosen_ = true;
  Render();
}

void Form1Presenter::Render() {
  state_.busy = BusyNow();
  view_.Render(state_);
}

}  // namespace landu
