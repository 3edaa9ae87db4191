// The login window's login action (the login button, Enter, the redial after
// a drop), the line it dials, its one-second progress timer, and the buttons
// that follow the dial: the login button's four pictures, exit and closing.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialer/dialer.h"
#include "lines/server_list.h"
#include "login/form1.h"
#include "routes/routes.h"
#include "state/kept_password.h"
#include "state/secret_text.h"
#include "state/system_info.h"
#include "state/text_util.h"
#include "platform/log.h"

namespace landu {
namespace {

constexpr char kDeviceType[] = "VPN";
// The built-in list's closing item, as far as its first six characters.
constexpr char kBuiltinAutomaticHead[] = "由系统自动选";
constexpr std::size_t kLineTextLength = 6;  // "联通8号线路"
constexpr int kBuiltinLines = 8;
// A guest may dial again once this many minutes have passed since the last
// connection ended.
constexpr std::int64_t kGuestCooldownMinutes = 5;
// The stamp taken when "interval" is absent: far enough in the past.
constexpr std::int32_t kNoCooldownStamp = 1000;

// The route set of a connection that must carry no routes.
constexpr char kNoRoutes[] = "0";

// What the password box shows in place of a password once a dial has taken
// it: one per character, as the box's own mask shows it.
constexpr char kMaskCharacter = '*';

// The login found no server to dial.
constexpr char kNoServerText[] = "未能选定网桥服务器,请手工选择线路后重新登陆";

// The line after a cancel: the window's own idle text, as at its start.
constexpr char kIdleText[] = "正在等待连接...";
// The first second of an automatic redial says why the client dials.
constexpr char kRedialAnnouncement[] = "您的网桥意外掉线，正在为您重新连接。";
// RASCS_OpenPort: what every dial does first.
constexpr std::uint32_t kOpenPortState = 0;

// How long a new dial waits for the previous connection to go: a little more
// than a tear-down's own limit.
constexpr std::uint32_t kPreviousConnectionWaitMs = RasTeardown::kLimitMs + 500;

// The first `count` characters of a UTF-8 text (all of it when shorter).
std::string FirstCharacters(const std::string& text, std::size_t count) {
  std::size_t end = 0;
  std::size_t seen = 0;
  for (; end < text.size(); ++end) {
    const bool starts_character = (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
    if (!starts_character) continue;
    if (seen == count) break;
    ++seen;
  }
  return text.substr(0, end);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The automatic choice: a list's closing item "已自动选择 …", or the built-in
// list's "由系统自动选择线路", which closes XPCombo1 and XPCombo2 one past
// their addresses.
bool IsAutomaticItem(const ComboState& combo, const std::vector<std::string>& addresses) {
  const std::string text = combo.Text();
  if (StartsWith(text, std::string(kAutomaticChoiceMark))) return true;
  return text == kBuiltinClosingItem && combo.list_index == static_cast<int>(addresses.size());
}

// Item `index` of a hand-picked drop-down dials address `index`. An empty
// drop-down (index -1, the reopened window's) names no server: nullopt.
std::optional<std::string> PickedAddress(const std::vector<std::string>& addresses, int index) {
  if (index < 0 || index >= static_cast<int>(addresses.size())) return std::nullopt;
  return addresses[index];
}

// The status line for one tick: the progress text with its seconds while a
// dial runs, the bare text once it has ended; an empty text leaves the line.
std::string StatusLine(const DialProgress::Values& dial, const std::string& shown) {
  if (dial.status_text.empty()) return shown;
  if (dial.dialing != 1) return dial.status_text;
  return dial.status_text + "(" + std::to_string(dial.progress_seconds) + "秒)";
}

}  // namespace

void Form1Presenter::OnLoginClicked() { RunLoginAction(); }

void Form1Presenter::OnEnterKey() { RunLoginAction(); }

// A connection that RAS reported and the next tick completes counts as being
// completed: a press then would find no dial to cancel and start one, whose
// clean-up hangs up the connection just made.
void Form1Presenter::RunLoginAction() {
  if (Completing()) {  // a press must not cancel a connection being completed
    Log("login: ignored while the connection is completed");
    return;
  }
  if (redial_countdown_ > 0) {
    // The login button cancels a waiting redial; the next press dials.
    Log("redial: the wait cancelled by the login button");
    redial_countdown_ = 0;
    app_.state().redial_wait_seconds = 0;
    view_.SetTimer1(false);  // else its next tick puts the last dial text back
    state_.status_text = "已取消自动重连，点登陆使用当前线路";
    Render();
    return;
  }
  // A dial under way is cancelled by the press, whoever dials: the guest's
  // wait applies to new dials only. The connection may be reported between
  // the check above and this one: the press is then ignored all the same.
  if (app_.state().best_server != kNoServerList &&
      PressEndedDialUnderWay(Timer1OnCancel::kStart)) {
    return;
  }
  if (GuestMustWait()) return;
  // From here on Timer1 runs, also when the action only cancels or refuses.
  view_.SetTimer1(true);
  if (list_loading_ && app_.state().best_server == kNoServerList) {
    // The lines are still being fetched and tested: the login waits for them
    // instead of being refused. A further press while one waits is ignored:
    // the button still reads "login", and a user who presses it again out of
    // impatience means the same login, not its withdrawal. One login runs.
    if (!login_waiting_) Log("login: waits for the server list");
    login_waiting_ = true;
    ShowListLoading();
    return;
  }
  ContinueLoginAction();
}

void Form1Presenter::ContinueLoginAction() {
  if (app_.state().best_server == kNoServerList) {
    Log("login: refused, no server list");
    app_.ShowNotice("初始化错误", "岚渡尚未初始化完毕，请关闭后重新打开。");
    return;
  }
  if (PressEndedDialUnderWay(Timer1OnCancel::kLeave)) return;
  StartNewDial();
}

// A dial still dialing is cancelled; a connection RAS has just reported is
// left alone for the next tick to complete.
bool Form1Presenter::PressEndedDialUnderWay(Timer1OnCancel timer1) {
  switch (TakeDialing()) {
    case DialTaken::kCancelled:
      if (timer1 == Timer1OnCancel::kStart) view_.SetTimer1(true);
      CancelDial();
      return true;
    case DialTaken::kConnected:
      Log("login: ignored, the connection is about to be completed");
      return true;
    case DialTaken::kNone:
      break;
  }
  return false;
}

// The guest account must wait five minutes after a connection ended; the
// stamp of that end is "interval". The name is trimmed here only, so " test "
// waits like the guest but dials as an ordinary account.
bool Form1Presenter::GuestMustWait() {
  if (TrimSpaces(state_.user_text) != kGuestUser) return false;
  const ReadResult<std::int32_t> stamp = app_.registry().ReadDword(kSettingsKey, "interval");
  std::int32_t& kept = app_.login_values().create_result;
  kept = stamp.IsError() ? kNoCooldownStamp : stamp.value();
  // 64 bits: any stored stamp gives a true difference. A stamp in the future
  // (the clock was set back) is no reason to wait.
  const std::int64_t elapsed =
      static_cast<std::int64_t>(MinuteStamp(app_.ports().clock->Now())) - kept;
  if (elapsed > kGuestCooldownMinutes || elapsed < 0) return false;
  Log("login: the guest must wait, ", elapsed, " of ", kGuestCooldownMinutes, " minutes passed");
  app_.ShowNotice("无法建立连接", "免费帐号断线后，需要等待5分钟方可重新连接。");
  return true;
}

// A new dial never starts over a connection that is still closing (a
// cancelled or failed dial, a drop) or that an earlier run of the client left
// up: the Remote Access Service needs the port back first. That wait runs in
// the background; meanwhile the window shows the dial as begun, and 取 消
// cancels it like any dial.
void Form1Presenter::StartNewDial() {
  ClientState& client = app_.state();
  // First: from here on a late report of an earlier dial changes nothing.
  const std::uint32_t dial = Notifier().BeginDial();
  client.dial.SetDialing(1);
  state_.login_picture = LoginPicture::kCancelHover;
  ShowNewDialLine();
  Render();
  RasTeardown& teardown = app_.teardown();
  teardown.HangUpEntry(app_.ports().codec->ToAnsi(kPhonebookEntryName));
  if (!teardown.Pending()) {
    DialLine(dial);
    return;
  }
  Log("dial: waits until the previous connection has gone");
  app_.ports().background->Post(
      this, [wait = teardown.Waiter()] { wait(kPreviousConnectionWaitMs); },
      [this, alive = alive_, dial] {
        if (!*alive) return;
        // Cancelled meanwhile, or another dial began: this one is over.
        if (Notifier().CurrentDial() != dial || app_.state().dial.Dialing() != 1) return;
        DialLine(dial);
      });
}

void Form1Presenter::DialLine(std::uint32_t dial) {
  ClientState& client = app_.state();
  if (!PrepareLine()) {
    Log("login: no server to dial, nothing dialed");
    // No server to dial: the dial ends before it began, and the status line
    // (through the dial's own text, which Timer1 keeps showing) says why.
    client.dial.Update([](DialProgress::Values& dial) {
      dial.status_text = kNoServerText;
      dial.dialing = 0;
    });
    state_.login_picture = LoginPicture::kLogin;
    state_.status_text = kNoServerText;
    Render();
    return;
  }
  SaveLoginOptions();
  // The account of this dial, for the connection's reports and the hand-over
  // (which saves this name and its password, whatever is typed meanwhile).
  client.login_user = state_.user_text;
  std::string password = TakePasswordForDial();
  ChooseCredentials(password);
  WipeSecret(password);
  WipeClearPassword();
  // The account as the user knows it: the name typed (the guest's without the
  // service's prefix), or only that the fallback account was used: the
  // profile's account words are not for the log.
  Log("dial: ",
      client.server_reach != "115" ? std::string("the fallback account")
                                   : "\"" + client.login_user + "\"",
      " to ", client.selected_server, ", ", client.tunnel_mode == 0 ? "PPTP" : "L2TP",
      " first, routes ", client.route_set_tag);

  const std::uint32_t refused =
      StartDial(*app_.ports().ras, *app_.ports().codec, Notifier(), dial, kPhonebookEntryName,
                client.dial_user, client.dial_password, client.conn_handle);
  // DialPassword is needed only to start the dial: a redial builds it again
  // from the password box.
  WipeSecret(client.dial_password);
  // A dial refused at once gets no notification: its error takes the
  // notifier's error path here, so Dialing returns to 0 and the status line
  // explains, instead of the counter running on for a dial that never began.
  if (refused != 0) {
    Log("dial: refused at once, error ", refused);
    Notifier().ApplyDialError(refused);
  }
}

// Dialing is already 0 (TakeDialing); the line goes back to the window's idle
// text (ShowCancelledDialLine). The dial's number is retired first, so that a
// Connected already on its way changes nothing; the hang-up and the wait for
// the connection to go run in the background. A Connected that came between
// the press and the retirement is taken back: the hang-up below ends it.
void Form1Presenter::CancelDial() {
  Notifier().RetireDial();
  app_.state().dial.SetConnected(0);
  Log("dial: cancelled by the user, hang-up of ", app_.state().conn_handle.load());
  state_.login_picture = LoginPicture::kLogin;
  ShowCancelledDialLine();
  Render();
  app_.teardown().HangUp(app_.state().conn_handle);
}

bool Form1Presenter::PrepareLine() {
  ClientState& client = app_.state();
  const std::string& reach = client.server_reach;
  if (reach == "115" || reach == "218") {
    ChooseListedLine();
  } else {
    ChooseBuiltinLine();
  }
  // A choice that names no server (an empty drop-down, a side without
  // servers) on a login with no earlier server dials the fastest one.
  if (client.selected_server.empty() && client.best_server != kNoServerList) {
    Log("login: the choice names no server: the fastest one, ", client.best_server);
    client.selected_server = client.best_server;
  }
  client.server_address = client.selected_server;
  if (client.selected_server.empty()) return false;
  WritePhonebookEntry(ChooseTunnelMode());
  return true;
}

// The server list is in use: the selected line type's drop-down names the
// server, either the automatic choice or a hand-picked item.
void Form1Presenter::ChooseListedLine() {
  ClientState& client = app_.state();
  const LoginWindowValues& values = app_.login_values();
  struct Choice {
    const ComboState& combo;
    const std::string& automatic;
    const std::vector<std::string>& addresses;
    std::string_view route_set;
  };
  const auto choice = [&]() -> std::optional<Choice> {
    switch (state_.line) {
      case LineOption::kUnicom:
        return Choice{state_.combos[0], values.cncip, cnc_addrs_, kTelecomRouteTag};
      case LineOption::kTelecom:
        return Choice{state_.combos[1], values.telip, tel_addrs_, kUnicomRouteTag};
      case LineOption::kOther:
        return Choice{state_.combos[2], client.best_server, all_addrs_, kGameRouteTag};
      case LineOption::kGlobal:
        return Choice{state_.combos[3], client.best_server, all_addrs_, kAllRouteTag};
      case LineOption::kNone:
        break;
    }
    return std::nullopt;
  }();
  if (!choice) return;

  if (state_.line == LineOption::kGlobal && state_.user_text == kGuestUser) {
    Log("login: the guest chose the global proxy: notice, no routes");
    // The guest may not proxy everything: the previous server, no routes.
    app_.ShowNotice("免费用户的该选择将是无效连接",
                    "您可以选择使用联通加速访问电信线路，或电信加速访问联通线路以及其他线路方式");
    client.route_set_tag = kNoRoutes;
    return;
  }
  if (IsAutomaticItem(choice->combo, choice->addresses)) {
    client.selected_server = choice->automatic;
  } else if (auto picked = PickedAddress(choice->addresses, choice->combo.list_index)) {
    client.selected_server = *picked;
  } else if (choice->combo.items.empty() && !choice->automatic.empty() && LineTypeChanged()) {
    // The window reloaded after a drop has empty drop-downs. The line type
    // the previous server was dialed with keeps that server (a hand-picked
    // one included); another line type takes its own automatic choice,
    // never the other side's server.
    Log("login: the drop-down is empty and the line type changed: its automatic choice, ",
        choice->automatic);
    client.selected_server = choice->automatic;
  }
  client.route_set_tag = std::string(choice->route_set);
  client.selected_line_type = static_cast<std::int32_t>(state_.line);
}

bool Form1Presenter::LineTypeChanged() const {
  return app_.state().selected_line_type != static_cast<std::int32_t>(state_.line);
}

// No server list: the built-in line table. "我是联通" reads XPCombo1 against
// the Unicom-side lines; any other option, or none, reads XPCombo2 against
// the Telecom-side lines. A text that names no line keeps the previous server.
void Form1Presenter::ChooseBuiltinLine() {
  ClientState& client = app_.state();
  const LoginWindowValues& values = app_.login_values();
  const bool unicom = state_.line == LineOption::kUnicom;
  client.route_set_tag = std::string(unicom ? kTelecomRouteTag : kUnicomRouteTag);
  const ComboState& combo = state_.combos[unicom ? 0 : 1];
  const std::string& automatic = unicom ? values.cncip : values.telip;
  const auto server = BuiltinLineServer(combo.Text(), unicom, app_.profile(), automatic);
  if (server) {
    client.selected_server = *server;
  } else if (combo.items.empty() && !automatic.empty() && state_.line != LineOption::kNone &&
             LineTypeChanged()) {
    // An empty drop-down (the reloaded window's) of a line type other than
    // the one the previous server was dialed with: that side's automatic
    // choice. Otherwise a text that names no line keeps the previous server.
    client.selected_server = automatic;
  }
  if (state_.line != LineOption::kNone) {
    client.selected_line_type = static_cast<std::int32_t>(state_.line);
  }
}

std::optional<std::string> Form1Presenter::BuiltinLineServer(const std::string& text,
                                                             bool unicom_side,
                                                             const ServiceProfile& profile,
                                                             const std::string& automatic) {
  const std::string head = FirstCharacters(text, kLineTextLength);
  if (head == kBuiltinAutomaticHead) return automatic;
  const std::string side = unicom_side ? "联通" : "电信";
  const auto& lines = unicom_side ? profile.builtin_unicom_lines : profile.builtin_telecom_lines;
  // Tested from line 8 down.
  for (int line = kBuiltinLines; line >= 1; --line) {
    if (head == side + std::to_string(line) + "号线路") return lines[line - 1];
  }
  return std::nullopt;
}

// 模式一 dials PPTP first, 模式二 (and no choice) L2TP first.
std::int16_t Form1Presenter::ChooseTunnelMode() {
  const bool mode_one = state_.mode == ModeOption::kModeOne;
  app_.state().tunnel_mode = mode_one ? 0 : 1;
  return mode_one ? kVpnPptpFirst : kVpnL2tpFirst;
}

// The entry carries only a placeholder account: the real one travels in the
// dial parameters. A failed write is explained, and the dial goes on: its
// error comes back through the notifier.
void Form1Presenter::WritePhonebookEntry(std::int16_t strategy) {
  const ClientState& client = app_.state();
  const std::string& placeholder = app_.profile().entry_placeholder;
  if (WriteDialEntry(*app_.ports().ras, *app_.ports().codec, client.os_version_code, kDeviceType,
                     kPhonebookEntryName, placeholder, placeholder, client.selected_server,
                     strategy)) {
    return;
  }
  Log("dial: the phonebook entry could not be written: notice, the dial goes on");
  app_.ShowNotice("所需的服务没有开启，尝试：",
                  "①控制面板-系统工具-服务，启动Telephony和Remote Access Connection Manager服务 "
                  "②关闭网络防火墙或添加到信任区 ③运行netsh winsock reset后再重启电脑");
}

void Form1Presenter::SaveLoginOptions() {
  LoginWindowValues& values = app_.login_values();
  values.remember = state_.check1_remember ? 1 : 0;
  values.redial = state_.check2_redial ? 1 : 0;
  Registry& registry = app_.registry();
  registry.WriteDword(kSettingsKey, "mode", app_.state().tunnel_mode);
  registry.WriteDword(kSettingsKey, "rempwd", values.remember);
  registry.WriteDword(kSettingsKey, "redial", values.redial);
}

// Only the authentication server knows the users: when it did not answer,
// every login dials the built-in fallback account.
void Form1Presenter::ChooseCredentials(const std::string& password) {
  ClientState& client = app_.state();
  const ServiceProfile& profile = app_.profile();
  if (client.server_reach != "115") {
    client.dial_user = profile.fallback_user;
    client.dial_password = profile.fallback_password;
    return;
  }
  if (state_.user_text == kGuestUser) {
    client.dial_user = profile.guest_user_prefix + kGuestUser;
    client.dial_password = profile.guest_password_prefix + password;
  } else {
    client.dial_user = state_.user_text;
    client.dial_password = profile.password_prefix + password;
  }
}

bool Form1Presenter::UsesKeptPassword() const {
  return password_from_memory_ && app_.kept_password().IsFor(state_.user_text);
}

// The kept password is this name's own: never another account's, whatever the
// box shows. Whatever else the box holds is dialed, and kept for this name,
// for a redial after a drop (the box will no longer hold it) and for the
// hand-over, which remembers it when 记住密码 is ticked.
std::string Form1Presenter::TakePasswordForDial() {
  KeptPassword& kept = app_.kept_password();
  if (UsesKeptPassword()) {
    if (std::optional<std::string> password = kept.Get()) {
      Log("dial: the password typed for the last dial");
      return std::move(*password);
    }
  } else if (password_from_memory_ && kept.has_value()) {
    Log("dial: the password kept is another account's: the box's text is dialed");
  }
  std::string password = state_.password_text;
  kept.Keep(state_.user_text, password);
  return password;
}

void Form1Presenter::WipeClearPassword() {
  WipeSecret(app_.login_values().upwd);
  if (password_from_memory_) return;  // the box shows a stand-in already
  std::size_t characters = 0;
  for (const char c : state_.password_text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  }
  WipeSecret(state_.password_text);
  state_.password_text.assign(characters, kMaskCharacter);
  password_from_memory_ = true;
  Render();
}

DialNotify& Form1Presenter::Notifier() {
  return app_.dial_notify();
}

// Timer1: the dial's progress on the status line, and the hand-over of a
// connection. The four dial values are read as one, and ConnectedSignal is
// taken back to 0 in the same step, so a connection is completed once.
void Form1Presenter::OnTimer1() {
  if (redial_countdown_ > 0) {
    if (--redial_countdown_ > 0) {
      ShowRedialCountdown();
      return;
    }
    state_.status_text = "您的网桥意外掉线，正在为您重新连接。";
    Render();
    RunLoginAction();
    return;
  }
  DialProgress::Values dial;
  app_.state().dial.Update([&dial](DialProgress::Values& values) {
    // A 16-bit counter: after about nine hours without a new state it stays
    // at its top instead of wrapping to a negative count.
    if (values.progress_seconds < std::numeric_limits<std::int16_t>::max()) {
      ++values.progress_seconds;
    }
    dial = values;
    if (values.connected == 1) values.connected = 0;
  });
  const std::string line = StatusLine(dial, state_.status_text);
  const bool picture_changed = FollowDialing(dial.dialing);
  if (line != state_.status_text || picture_changed) {
    state_.status_text = line;
    Render();
  }
  if (dial.connected == 1) CompleteConnection();
}

// The login button shows what a press will do at every tick, not only at the
// next mouse move: a dial that failed (691, 623) or connected on the service's
// thread would otherwise leave 取 消 up for a keyboard user, whose press then
// starts a new dial. The hover look stays as the mouse left it.
bool Form1Presenter::FollowDialing(std::int16_t dialing) {
  const bool hover = state_.login_picture == LoginPicture::kLoginHover ||
                     state_.login_picture == LoginPicture::kCancelHover;
  const LoginPicture picture = dialing == 1
                                   ? (hover ? LoginPicture::kCancelHover : LoginPicture::kCancel)
                                   : (hover ? LoginPicture::kLoginHover : LoginPicture::kLogin);
  if (picture == state_.login_picture) return false;
  state_.login_picture = picture;
  return true;
}

// A new dial starts from its own first state: the previous dial's error or
// last progress would otherwise stay up to a second under 取 消, as if it were
// this dial's. The redial's announcement keeps its second.
void Form1Presenter::ShowNewDialLine() {
  const std::string opening = DialStateText(kOpenPortState).value_or("");
  DialProgress::Values dial;
  app_.state().dial.Update([&](DialProgress::Values& values) {
    values.status_text = opening;
    values.progress_seconds = 0;
    dial = values;
  });
  if (state_.status_text != kRedialAnnouncement) state_.status_text = StatusLine(dial, opening);
}

Form1Busy Form1Presenter::BusyNow() const {
  if (Completing()) return Form1Busy::kCompleting;
  if (app_.state().dial.Dialing() == 1) return Form1Busy::kDialing;
  // As for the login action: loading until the list has given a server.
  if (list_loading_ && app_.state().best_server == kNoServerList) return Form1Busy::kLoadingList;
  return Form1Busy::kIdle;
}

// A cancelled dial is over: the line goes back to the window's idle text
// instead of the cancelled dial's last state ("正在打开端口..." for good), and
// Timer1, which keeps running, finds that text in the dial's values too.
void Form1Presenter::ShowCancelledDialLine() {
  app_.state().dial.Update([](DialProgress::Values& values) { values.status_text = kIdleText; });
  state_.status_text = kIdleText;
}

Form1Presenter::DialTaken Form1Presenter::TakeDialing() {
  DialTaken taken = DialTaken::kNone;
  app_.state().dial.Update([&taken](DialProgress::Values& values) {
    if (values.connected == 1) {
      taken = DialTaken::kConnected;
      return;
    }
    if (values.dialing == 1) taken = DialTaken::kCancelled;
    values.dialing = 0;
  });
  return taken;
}

bool Form1Presenter::TakeDialOrConnection() {
  bool taken = false;
  app_.state().dial.Update([&taken](DialProgress::Values& values) {
    taken = values.dialing == 1 || values.connected == 1;
    values.dialing = 0;
    values.connected = 0;
  });
  return taken;
}

bool Form1Presenter::Completing() const {
  return completing_ || app_.state().dial.Connected() == 1;
}

// A dial under way, or a connection made and not yet completed, is hung up
// as the window goes: nothing would carry it on, and a tunnel left up with
// no window keeps the user's traffic (all of it where the tunnel is the
// default gateway). The process then waits, with nothing left on the screen,
// until the connection has gone (its end waits for every tear-down), never
// the window thread.
void Form1Presenter::HangUpOnTheWayOut(const char* why) {
  // A close that comes while the routes go in (the completion's own ends let
  // go of completing_ first) leaves the connection to nobody as well.
  const bool completing = std::exchange(completing_, false);
  if (!TakeDialOrConnection() && !completing) return;
  Log(why, ": the dial under way, or the connection not yet completed, is hung up");
  Notifier().RetireDial();
  app_.state().dial.SetConnected(0);  // a Connected that came meanwhile
  state_.login_picture = LoginPicture::kLogin;
  Render();
  view_.Hide();
  app_.teardown().HangUp(app_.state().conn_handle);
}

// The exit button is refused while the routes go in, as every action is;
// in the moment between the connection and its completion it ends the
// connection as it ends a dial.
void Form1Presenter::OnExitClicked() {
  if (completing_) return;
  HangUpOnTheWayOut("exit");
  view_.Close();
}

bool Form1Presenter::MayClose() const { return !completing_; }

// Dialing is 0 again after the exit button, so a dial is hung up only once.
void Form1Presenter::OnClosing() { HangUpOnTheWayOut("closing"); }

LoginPicture Form1Presenter::LoginButtonPicture(bool hover) const {
  if (app_.state().dial.Dialing() == 1) return hover ? LoginPicture::kCancelHover : LoginPicture::kCancel;
  return hover ? LoginPicture::kLoginHover : LoginPicture::kLogin;
}

// The mouse moves often: the window is drawn again only when a picture changes.
bool Form1Presenter::SetButtons(LoginPicture login, bool exit_hover, bool help_hover) {
  if (state_.login_picture == login && state_.exit_hover == exit_hover &&
      state_.help_hover == help_hover) {
    return false;
  }
  state_.login_picture = login;
  state_.exit_hover = exit_hover;
  state_.help_hover = help_hover;
  return true;
}

void Form1Presenter::ShowButtons(LoginPicture login, bool exit_hover, bool help_hover) {
  if (SetButtons(login, exit_hover, help_hover)) Render();
}

// The background also takes the links' looks back: one drawing for both.
void Form1Presenter::OnMouseOverBackground() {
  const bool links_changed = SetPlainLinks();
  const bool buttons_changed = SetButtons(LoginButtonPicture(false), false, false);
  if (links_changed || buttons_changed) Render();
}

void Form1Presenter::OnMouseOverLoginButton() {
  ShowButtons(LoginButtonPicture(true), false, state_.help_hover);
}

void Form1Presenter::OnMouseOverExitButton() {
  ShowButtons(LoginButtonPicture(false), true, state_.help_hover);
}

void Form1Presenter::OnMouseOverHelpButton() {
  ShowButtons(state_.login_picture, state_.exit_hover, true);
}

}  // namespace landu
