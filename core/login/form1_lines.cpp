// Line selection in the login window: the server list fetched and ranked in
// the background, the four drop-downs, the automatic line type, the hints of
// the line-type and mode options, and the guest's limits.
#include <optional>
#include <string>

#include "login/form1.h"
#include "lines/ranking.h"
#include "routes/routes.h"
#include "lines/server_list.h"
#include "platform/log.h"

namespace landu {
namespace {

constexpr char kUserlineSetting[] = "userline";
constexpr char kListShownText[] = "点下方右侧箭头∨ 可手工选择线路";
// While the list is fetched and its servers timed.
constexpr char kListLoadingText[] = "正在获取并测试线路，请稍候...";
constexpr char kListLoadingLoginText[] = "正在获取并测试线路，完成后将自动登陆，请稍候...";
// Before kListShownText when the answer held no server.
constexpr char kBuiltinStandsInText[] = "线路列表无法识别,已改用内置线路。";

struct Hint {
  const char* title;
  const char* text;
};

// ServerReach "218": the main server could not be reached.
constexpr Hint kBackupServerHint{
    "访问主服务器失败,尝试下载单独版本",
    "这可能是自身网络限制或路由固件问题，点确定后在弹出的网页下载使用单独版本。"
    "如果网页无法打开，说明主服务器正在维护，仍可尝试会员账号或test登陆。"};
// ServerReach "101": no server could be reached.
constexpr Hint kNoServerHint{
    "网页访问失败,将DNS设置成114.114.114.114",
    "可能是您的DNS或网络出现问题。请检查自身网络无防火墙严格限制，确保能正常打开网页。"
    "若无效请尝试重启路由。"};

// The first run's guess of the user's own line.
constexpr Hint kFirstRunTelecomHint{
    "首次探测您是电信线路,可对联通访问加速",
    "如果不准确或其他线路的用户,可选择我是联通，将通过网桥对电信加速."
    "若是选择其他线路，对电信和联通的访问将会被限制带宽，仅适合游戏等低流量环境使用"};
constexpr Hint kFirstRunUnicomHint{
    "首次探测您是联通线路,可对电信访问加速",
    "如果不准确或其他线路的用户,可选择我是电信，将通过网桥对联通加速,"
    "若是选择其他线路，对电信和联通的访问将会被限制带宽，仅适合游戏等低流量环境使用"};

constexpr Hint kModeOneHint{
    "模式一多用户环境下可能无法登陆,需切换到模式二",
    "使用TCP协议,若不稳定请切换到模式二,两种模式速度相同。个别网络环境下以及同网多用户可能无法使用,"
    "若因路由无法连接,请参考网站使用指南中的路由设置部分"};
constexpr Hint kModeTwoHint{
    "模式二适合大多数网络环境,首次使用可能需重启电脑",
    "该模式使用UDP协议，响应较快，两种模式速度相同，适合大部分环境,如果不稳定请切换到模式一."
    "若因使用路由而无法连接,请参考网站使用指南中的路由设置部分."};

constexpr Hint kUnicomHint{
    "将对电信访问加速",
    "默认自动选择线路，若效果不佳，请手工选择线路实际测试，点右下的线路自检可测自身线路有无问题。"
    "非电信联通网络的用户若无法连接尝试选择我是电信或其他线路"};
constexpr Hint kTelecomHint{
    "将对联通（网通）访问加速",
    "默认自动选择线路，若效果不佳，请手工选择线路实际测试，点右下的线路自检可测自身线路有无问题。"
    "非电信联通网络的用户若无法连接尝试选择我是联通或其他线路"};
constexpr Hint kOtherHint{
    "将对电信、联通代理",
    "对国内的电信联通数据均通过岚渡转发，同时也会被网桥限制带宽。"
    "适合其他线路的用户以及游戏、企业访问等小流量用户。如果自动选择无法连接，请手工选择线路"};
constexpr Hint kGlobalHint{
    "注意：您选择的是全局代理,带宽会受限制",
    "所有数据均通过岚渡转发,因此被会限制带宽.主要适合游戏、企业因上级路由跳数障碍而无法访问等特殊环境."
    "注意不要开启下载和影音工具,否则速度会受到严重干扰"};
constexpr Hint kGuestGlobalHint{
    "全局代理功能仅限会员使用",
    "免费用户可以选择使用联通加速访问电信线路，或电信加速访问联通线路，以此实现双线效果。"};

// What each line type does to the drop-downs and the saved "userline".
struct LineType {
  LineOption option;
  int combo;                          // the one enabled drop-down
  std::optional<std::int32_t> saved;  // the global proxy is never saved
  Hint hint;
};
constexpr LineType kLineTypes[] = {
    {LineOption::kUnicom, 0, 0, kUnicomHint},
    {LineOption::kTelecom, 1, 1, kTelecomHint},
    {LineOption::kOther, 2, 2, kOtherHint},
    {LineOption::kGlobal, 3, std::nullopt, kGlobalHint},
};

const LineType* LineTypeOf(LineOption option) {
  for (const LineType& type : kLineTypes) {
    if (type.option == option) return &type;
  }
  return nullptr;
}

// The saved line type as an option; the global proxy is never restored.
LineOption OptionOfUserline(std::int32_t userline) {
  if (userline == 0) return LineOption::kUnicom;
  if (userline == 1) return LineOption::kTelecom;
  return LineOption::kOther;
}

// One line: how long the ranking took and what it chose.
void LogRanking(const RankResult& rank, std::int64_t ms) {
  std::string times;
  for (std::int32_t t : rank.unicom_ms) times += ' ' + std::to_string(t);
  times += " |";
  for (std::int32_t t : rank.telecom_ms) times += ' ' + std::to_string(t);
  Log("ranking: ", rank.unicom_ms.size() + rank.telecom_ms.size(), " servers in ", ms, " ms; ms",
      times, "; fastest ", rank.cncip.value_or("-"), " and ", rank.telip.value_or("-"),
      "; best ", rank.best_server, ", routes ", rank.route_set_tag);
}

bool FetchesList(const std::string& reach) { return reach == "115" || reach == "218"; }

// The list from the server list page of the server that ServerReach names;
// when neither server answered nothing is asked and the answer counts as
// "none", which holds no server.
ServerList FetchList(Exchanges& exchanges, const ServiceProfile& profile,
                     const std::string& reach) {
  if (reach == "115") {
    return ServerListFromAnswer(exchanges.ServerList(profile.auth_host, "443"), profile);
  }
  if (reach == "218") {
    return ServerListFromAnswer(exchanges.ServerList(profile.backup_host, "99"), profile);
  }
  return ParseServerList(kNoServerListAnswer);
}

}  // namespace

struct Form1Presenter::ServerListOutcome {
  std::string reach;  // ServerReach when the fetch began
  ServerList list;
  std::optional<RankResult> rank;  // nullopt when the list holds no server
};

Form1Presenter::~Form1Presenter() { *alive_ = false; }

// The fetch and the pings would block the window for up to half a minute, so
// they run in the background; the result is applied on the window thread.
// BestServer stays "none" until then, and a login made meanwhile waits.
//
// The work holds copies only: the exchanges (which refer to the HTTP and
// code-page adapters alone), the profile and the ping ports. The adapters
// outlive the background's shutdown wait at the end of the run; the
// AppContext does not, so work still running then must not refer to it.
void Form1Presenter::LoadServerList() {
  list_loading_ = true;
  auto outcome = std::make_shared<ServerListOutcome>();
  outcome->reach = app_.state().server_reach;
  if (FetchesList(outcome->reach)) ShowListLoading();
  const PingPorts ping{app_.ports().icmp, app_.ports().message_box};
  app_.ports().background->Post(
      this, [outcome, exchanges = app_.exchanges(), profile = app_.profile(), ping,
             start = app_.ports().start_thread]() mutable {
        outcome->list = FetchList(exchanges, profile, outcome->reach);
        const ServerList& list = outcome->list;
        Log("server list: ", list.unicom.size(), " Unicom-side and ", list.telecom.size(),
            " Telecom-side servers",
            list.replaces_answer ? " (the answer held none: the built-in list)" : "");
        if (list.HasServers()) {
          const Stopwatch stopwatch;
          outcome->rank = RankServers(list.UnicomAddresses(), list.TelecomAddresses(), ping, start);
          LogRanking(*outcome->rank, stopwatch.Ms());
        }
      },
      [this, alive = alive_, outcome] {
        if (*alive) ApplyServerList(*outcome);
      });
}

void Form1Presenter::ApplyServerList(const ServerListOutcome& outcome) {
  Log("server list: applied with reach ", outcome.reach,
      login_waiting_ ? ", the waiting login follows" : "");
  if (outcome.reach == "218") {
    // Shown whatever the backup server delivered, before the list itself.
    app_.ShowNotice(kBackupServerHint.title, kBackupServerHint.text);
    app_.ports().shell->Open("http://" + app_.profile().web_host + "/89/port89.asp");
  } else if (outcome.reach != "115") {
    app_.ShowNotice(kNoServerHint.title, kNoServerHint.text);
  }
  FillDropDowns(outcome);
  if (outcome.rank) {
    SettleLineType(outcome);
  } else if (status_before_loading_) {
    // Without servers nothing was ranked: the line choice and the status line
    // stay as they were before the load.
    state_.status_text = *status_before_loading_;
  }
  status_before_loading_.reset();
  list_loading_ = false;
  Render();
  if (login_waiting_) {
    login_waiting_ = false;
    // The name may have become the guest's while the list loaded: the
    // guest's wait is checked again now that the login runs.
    if (!GuestMustWait()) ContinueLoginAction();  // refused only if the load brought no list
  }
}

void Form1Presenter::ShowListLoading() {
  if (!status_before_loading_) status_before_loading_ = state_.status_text;
  state_.status_text = login_waiting_ ? kListLoadingLoginText : kListLoadingText;
  Render();
}

// Every drop-down starts on its last item, the automatic choice.
void Form1Presenter::FillDropDowns(const ServerListOutcome& outcome) {
  static const std::vector<std::string> kNoTimes;
  LineItems items = BuildLineItems(outcome.list, outcome.rank ? outcome.rank->unicom_times : kNoTimes,
                                   outcome.rank ? outcome.rank->telecom_times : kNoTimes);
  for (std::size_t combo = 0; combo < state_.combos.size(); ++combo) {
    ComboState& shown = state_.combos[combo];
    shown.items = std::move(items.combos[combo]);
    shown.list_index = static_cast<int>(shown.items.size()) - 1;
  }
  cnc_addrs_ = std::move(items.cnc_addrs);
  tel_addrs_ = std::move(items.tel_addrs);
  all_addrs_ = std::move(items.all_addrs);
}

void Form1Presenter::SettleLineType(const ServerListOutcome& outcome) {
  const RankResult& rank = *outcome.rank;
  LoginWindowValues& values = app_.login_values();
  if (rank.cncip) values.cncip = *rank.cncip;
  if (rank.telip) values.telip = *rank.telip;
  app_.state().best_server = rank.best_server;
  app_.state().route_set_tag = rank.route_set_tag;
  state_.status_text = outcome.list.replaces_answer
                           ? std::string(kBuiltinStandsInText) + kListShownText
                           : std::string(kListShownText);
  // A line type the user chose while the list loaded stands (the list may
  // even arrive while that option's hint is open); the saved type, or on the
  // first run the guess, applies only where the user chose none.
  if (!line_chosen_) {
    ReadSavedLineType();
    state_.line = OptionOfUserline(values.userline);
  } else {
    Log("line type: the user's choice made while the list loaded stands");
  }
  ApplyLineType();
}

// strUserline from "userline"; on the first run, from the ranking's guess,
// which the user is told about and which is then saved.
void Form1Presenter::ReadSavedLineType() {
  Registry& registry = app_.registry();
  std::int32_t& userline = app_.login_values().userline;
  const ReadResult<std::int32_t> saved = registry.ReadDword(kSettingsKey, kUserlineSetting);
  if (!saved.IsError()) {
    userline = saved.value();
    return;
  }
  const bool telecom_line = app_.state().route_set_tag == kUnicomRouteTag;
  userline = telecom_line ? 1 : 0;
  Log("line type: first run, guessed ", telecom_line ? "Telecom" : "Unicom");
  const Hint& guess = telecom_line ? kFirstRunTelecomHint : kFirstRunUnicomHint;
  Render();  // the filled drop-downs show behind the notice
  app_.ShowNotice(guess.title, guess.text);
  registry.WriteDword(kSettingsKey, kUserlineSetting, userline);
}

// Only the selected line type's drop-down takes input; the line type is
// saved, except the global proxy, which is never restored at the next start.
void Form1Presenter::ApplyLineType() {
  const LineType* type = LineTypeOf(state_.line);
  if (type == nullptr) return;
  for (std::size_t combo = 0; combo < state_.combos.size(); ++combo) {
    state_.combos[combo].locked = true;
    state_.combos[combo].enabled = static_cast<int>(combo) == type->combo;
  }
  if (type->saved) app_.registry().WriteDword(kSettingsKey, kUserlineSetting, *type->saved);
}

void Form1Presenter::OnComboSelected(int combo, int index) {
  if (Completing()) {
    Render();  // the drop-down shows the choice in force again
    return;
  }
  if (combo < 0 || combo >= static_cast<int>(state_.combos.size())) return;
  ComboState& shown = state_.combos[combo];
  if (index < 0 || index >= static_cast<int>(shown.items.size())) return;
  shown.list_index = index;
  Render();
}

void Form1Presenter::OnLineOptionReleased(LineOption option) {
  if (Completing()) return;
  const LineType* type = LineTypeOf(option);
  if (type == nullptr) return;
  state_.line = option;
  line_chosen_ = true;
  Render();
  if (option == LineOption::kGlobal && IsGuest()) {
    app_.ShowNotice(kGuestGlobalHint.title, kGuestGlobalHint.text);
    state_.line = LineOption::kOther;
  } else {
    app_.ShowNotice(type->hint.title, type->hint.text);
  }
  ApplyLineType();
  Render();
}

void Form1Presenter::OnModeOptionReleased(ModeOption option) {
  if (Completing()) return;
  if (option == ModeOption::kNone) return;
  state_.mode = option;
  Render();
  const Hint& hint = option == ModeOption::kModeOne ? kModeOneHint : kModeTwoHint;
  app_.ShowNotice(hint.title, hint.text);
}

void Form1Presenter::OnUserBoxLostFocus() {
  ClearRedialForGuest();
  Render();
}

void Form1Presenter::OnSelfTestClicked() { view_.ShowSelfTest(); }

// The guest account is the user name exactly as typed.
bool Form1Presenter::IsGuest() const { return state_.user_text == kGuestUser; }

// The guest may not redial automatically.
void Form1Presenter::ClearRedialForGuest() {
  if (IsGuest()) state_.check2_redial = false;
}

}  // namespace landu
