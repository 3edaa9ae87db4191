#include "status/form2.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "state/system_info.h"
#include "platform/log.h"
#include "routes/route_ports.h"
#include "status/status_texts.h"

namespace landu {
namespace {

constexpr char kGuestAccountTag[] = "免费帐号(有流量及时间限制)";
constexpr char kGuestAccountType[] = "本帐号有流量及时间限制";
constexpr char kGuestAccount[] = "岚渡免费帐号";
constexpr char kMemberAccountType[] = "您是VIP用户";
constexpr char kLinkUpText[] = "网桥已连接上";
constexpr char kLinkDownText[] = "网桥已断开";
constexpr char kDetailedToggle[] = "精简信息∧";
constexpr char kCompactToggle[] = "详细信息∨";

// Reports and the service check come every 60th tick with the link up.
constexpr std::int32_t kMinuteTicks = 60;
// The third tick in a row without statistics declares the drop.
constexpr std::int16_t kDownTicksBeforeDrop = 2;
// A tray icon the shell refused (it is not ready yet at logon) is tried again
// every third tick, for five minutes; "TaskbarCreated" adds it too.
constexpr int kTrayRetryTicks = 3;
constexpr int kTrayRetries = 100;

std::string PageAt(const std::string& host, const std::string& page) {
  return "http://" + host + "/" + page;
}

// A local web or FTP server conflicts with the tunnel.
bool ConflictingServiceRunning(ServiceControlPort& services, const AnsiCodec& codec) {
  return QueryServiceState(services, codec, ".", "W3SVC") == "Running" ||
         QueryServiceState(services, codec, ".", "Serv-U") == "Running";
}

}  // namespace

Form2Presenter::Form2Presenter(AppContext& app, Form2View& view) : app_(app), view_(view) {}

Form2Presenter::~Form2Presenter() = default;

bool Form2Presenter::IsGuest() const { return app_.state().login_user == kGuestUser; }

bool Form2Presenter::Reports() const {
  const std::string& reach = app_.state().server_reach;
  return !IsGuest() && (reach == "115" || reach == "218");
}

// The load's steps in their order; the account line waits for the service's
// answer in the background, and the window shows when it is known.
void Form2Presenter::Load(std::function<void()> released) {
  released_ = std::move(released);
  ClientState& client = app_.state();
  values_.int_will = 0;
  view_.SetBorderlessSize(kCompactHeight);
  state_.compact = true;
  values_.status_tick = 1;
  client.link_up = 1;
  values_.bytes_send = 0;
  values_.bytes_received = 0;
  // The statistics of an earlier connection are not this one's: until this
  // window's first tick its figures (KeepTime among them) are zero, also in
  // the reports of a connection that drops before that tick.
  client.link_stats = RasStatistics{};
  values_.down_ticks = 0;
  values_.max_speed = 0;
  values_.start_date = StartDateText(app_.ports().clock->Now());
  values_.service_conflict = 0;
  values_.mode_text = client.tunnel_mode == 0 ? "(公网模式)" : "(内网模式)";
  values_.close_requested = 0;
  if (IsGuest()) {
    values_.account_tag = kGuestAccountTag;
    state_.account_type = kGuestAccountType;
  } else {
    values_.account_tag = client.login_user + "(VIP)";
    state_.account_type = kMemberAccountType;
  }
  values_.tray_level = 0;
  tray_retries_left_ = kTrayRetries;
  SetTrayShown(view_.AddTrayIcon(0, TrayTip(*app_.ports().codec, values_.account_tag)));
  Log("status: loads for \"", client.login_user, "\"",
      IsGuest() ? " (guest)" : ", remaining time asked");

  if (IsGuest()) {
    FinishLoad("");
    return;
  }
  // Asked whatever ServerReach holds; the window shows after the answer.
  auto answer = std::make_shared<std::string>();
  Exchanges exchanges = app_.exchanges();
  app_.ports().background->Post(
      this,
      [answer, exchanges, host = app_.profile().auth_host, user = client.login_user]() mutable {
        *answer = exchanges.RemainingTime(host, user);
      },
      [this, alive = std::weak_ptr<int>(alive_), answer] {
        if (!alive.expired()) FinishLoad(*answer);
      });
}

void Form2Presenter::FinishLoad(const std::string& remaining) {
  // A way out taken during the load (断开 from the tray menu, the end of the
  // session) wins: the window never shows, nor does the monitor start.
  if (closing_ || closed_) return;
  ClientState& client = app_.state();
  if (IsGuest()) {
    state_.account = kGuestAccount;
  } else if (IsDecimalNumber(remaining)) {
    state_.account = client.login_user + "(登陆时剩余" + remaining + "小时)";
  } else {
    state_.account = client.login_user;
  }
  state_.link_state = kLinkUpText + values_.mode_text;
  values_.keep_time = client.link_stats.duration_ms / 1000;
  state_.online_time = OnlineTimeText(values_.keep_time);
  app_.ports().ras->DeleteEntry(kPhonebookEntryName);
  Log("status: shown, remaining time \"", remaining, "\", entry deleted");
  loaded_ = true;
  Render();
  view_.Show();
  view_.SetTimer1(true);
  view_.SetTimer2(true);
  Release();
}

void Form2Presenter::Release() {
  if (released_) std::exchange(released_, nullptr)();
}

// Once, 100 ms after the first showing: the window goes to the tray.
void Form2Presenter::OnTimer2() {
  view_.SetTimer2(false);
  if (hidden_once_ || closed_) return;
  hidden_once_ = true;
  GoToTray();
}

// A window hidden with no tray icon could not be brought back: it waits on
// the taskbar, minimized, until the shell shows the icon.
void Form2Presenter::GoToTray() {
  if (tray_shown_) {
    view_.MinimizeAndHide();
    return;
  }
  Log("tray: no icon yet, the window stays on the taskbar");
  view_.Minimize();
  hide_when_icon_shown_ = true;
}

void Form2Presenter::SetTrayShown(bool shown) {
  if (shown == tray_shown_) return;
  tray_shown_ = shown;
  if (!shown) {
    Log("tray: the shell does not show the icon; it is added again every ", kTrayRetryTicks, " s");
    return;
  }
  Log("tray: the icon is shown");
  ticks_without_icon_ = 0;
  if (std::exchange(hide_when_icon_shown_, false)) view_.HideIfMinimized();
}

void Form2Presenter::RetryTrayIcon() {
  if (tray_shown_ || tray_retries_left_ == 0) return;
  if (++ticks_without_icon_ % kTrayRetryTicks != 0) return;
  if (--tray_retries_left_ == 0) Log("tray: the icon is still refused; no more retries");
  SetTrayShown(view_.AddTrayIconAgain());
}

void Form2Presenter::OnTaskbarCreated() {
  if (closed_) return;
  Log("tray: the taskbar was made anew, the icon added again");
  SetTrayShown(view_.AddTrayIconAgain());
}

// Every RasHangUpA of this window goes through here: once per connection,
// waited out in the background (RasTeardown).
void Form2Presenter::HangUpConnection() {
  if (std::exchange(hung_up_, true)) return;
  app_.teardown().HangUp(app_.state().conn_handle);
}

// ---- the monitor -----------------------------------------------------------

// A tick counts as failing when the statistics cannot be read, and also when
// the connection's own status says it has ended: the documented sign of a
// dropped link is RasGetConnectStatus answering an error or
// RASCS_Disconnected.
// A tick taken from the queue once a close is under way (断开 stopped the
// timer, but a tick may already wait) is no failing tick: the connection was
// hung up on purpose, and counting it could turn 断开 into a drop.
void Form2Presenter::OnTimer1() {
  if (!loaded_ || closing_ || closed_ || values_.close_requested == 1) return;
  RetryTrayIcon();
  ClientState& client = app_.state();
  RasPort& ras = *app_.ports().ras;
  std::optional<RasStatistics> stats = ras.Statistics(client.conn_handle);
  if (stats) {
    const RasConnectStatus status = ras.ConnectStatus(client.conn_handle);
    if (status.result != 0 || status.state == kRasDisconnectedState) {
      Log("monitor: the connection's status says it has ended (", status.result, ", state ",
          status.state, ", error ", status.error, ")");
      stats.reset();
    }
  }
  client.link_up = stats ? 1 : 0;
  if (stats) client.link_stats = *stats;
  if (stats) {
    LinkIsUp(*stats);
  } else {
    LinkIsDown();
  }
}

void Form2Presenter::LinkIsUp(const RasStatistics& stats) {
  saw_link_up_ = true;
  ++values_.status_tick;
  if (values_.status_tick % kMinuteTicks == 0 && !IsGuest()) CheckOnline();
  state_.link_state = kLinkUpText + values_.mode_text;

  // The totals are unsigned 32-bit counters: the differences are taken modulo
  // 2^32, so a total that wraps still gives the true rate.
  const std::uint32_t send_rate = stats.bytes_sent - values_.bytes_send;
  const std::uint32_t receive_rate = stats.bytes_received - values_.bytes_received;
  const std::int64_t total_rate = static_cast<std::int64_t>(send_rate) + receive_rate;
  if (total_rate > values_.max_speed) values_.max_speed = total_rate;
  values_.bytes_send = stats.bytes_sent;
  values_.bytes_received = stats.bytes_received;

  if (const std::optional<int> level = ActivityLevel(total_rate)) {
    values_.tray_level = *level;
    // Every second, also when the level stays; a shell that lost the icon
    // gets it added again. Without an icon only the record changes, for the
    // next try.
    SetTrayShown(view_.ModifyTrayIcon(*level));
  }
  const std::uint32_t send_limited = LimitedRate(send_rate);
  const std::uint32_t receive_limited = LimitedRate(receive_rate);
  state_.send_bar = RateBarWidth(send_limited);
  state_.receive_bar = RateBarWidth(receive_limited);
  state_.send_tip = RateText(send_limited);
  state_.receive_tip = RateText(receive_limited);
  state_.bytes_sent = GroupedNumber(stats.bytes_sent);
  state_.bytes_received = GroupedNumber(stats.bytes_received);
  values_.keep_time = stats.duration_ms / 1000;
  state_.online_time = OnlineTimeText(values_.keep_time);
  values_.down_ticks = 0;
  Render();
}

void Form2Presenter::LinkIsDown() {
  if (values_.down_ticks < kDownTicksBeforeDrop) {
    ++values_.down_ticks;
    Log("monitor: no statistics (", values_.down_ticks, " in a row)");
    return;
  }
  DeclareDrop();
}

// Once a minute: the online report (when the service answered the version
// check), then the check for a local web or FTP server, which hangs up; the
// following ticks then find the link gone.
void Form2Presenter::CheckOnline() {
  const ClientState& client = app_.state();
  const bool report = Reports();
  Exchanges exchanges = app_.exchanges();
  ServiceControlPort* services = app_.ports().services;
  const AnsiCodec* codec = app_.ports().codec;
  auto conflict = std::make_shared<bool>(false);
  if (report) online_->Begin();
  app_.ports().background->Post(
      this,
      [=, online = online_, host = app_.profile().auth_host, user = client.login_user,
       server = client.selected_server]() mutable {
        if (report) {
          // Ended however the exchange ends: the closing reports wait for it.
          struct End {
            ReportInFlight& online;
            ~End() { online.End(); }
          } end{*online};
          exchanges.OnlineReport(host, user, server);
        }
        *conflict = ConflictingServiceRunning(*services, *codec);
      },
      [this, alive = std::weak_ptr<int>(alive_), conflict] {
        if (alive.expired()) return;
        if (std::exchange(reports_waiting_, false)) PostClosingReports();
        if (closing_ || closed_ || !*conflict) return;
        Log("monitor: a local web or FTP server runs: hang-up");
        values_.service_conflict = 1;
        HangUpConnection();
      });
}

void Form2Presenter::DeclareDrop() {
  // Only this connection's own ticks count: until its first one, KeepTime
  // still holds what an earlier connection left.
  app_.state().last_connection_seconds = saw_link_up_ ? values_.keep_time : 0;
  Log("monitor: drop declared after ", *app_.state().last_connection_seconds, " s connected");
  view_.SetTimer1(false);
  // RAS still holds the dropped connection: it is hung up and let go before
  // anything dials the entry again.
  HangUpConnection();
  state_.link_state = kLinkDownText;
  Render();
  view_.ShowNormal(false);
  dropped_ = true;
  values_.close_requested = 1;
  if (OnCloseRequest()) FinishClose();
}

// ---- disconnect and closing ------------------------------------------------

void Form2Presenter::OnDisconnectClicked() {
  if (closing_ || closed_) return;
  values_.int_will = 1;
  view_.SetTimer1(false);
  ClientState& client = app_.state();
  Log("status: disconnect by the user", client.link_up == 1 ? ", hang-up" : ", the link was down");
  if (client.link_up == 1) {
    HangUpConnection();
    if (IsGuest()) {
      app_.registry().WriteDword(kSettingsKey, "interval",
                                 MinuteStamp(app_.ports().clock->Now()));
    }
  }
  values_.close_requested = 1;
  if (OnCloseRequest()) FinishClose();
}

void Form2Presenter::OnMinimizeClicked() {
  if (OnCloseRequest()) FinishClose();
}

bool Form2Presenter::OnCloseRequest() {
  if (closed_) return true;
  if (closing_) return false;
  if (values_.close_requested == 0) {
    GoToTray();
    return false;
  }
  CloseForGood();
  return false;
}

Exchanges::Accounting Form2Presenter::AccountingFigures() const {
  const ClientState& client = app_.state();
  Exchanges::Accounting report;
  report.user = client.login_user;
  report.start_date = values_.start_date;
  report.keep_time = values_.keep_time;
  report.bytes_send = values_.bytes_send;
  report.bytes_received = values_.bytes_received;
  report.max_speed = values_.max_speed;
  report.server_ip = client.server_address;
  report.int_will = values_.int_will;
  return report;
}

// The offline report, then the accounting report, on a worker in that
// order; the tray icon and the entry go once both are through, so the window
// keeps answering while the service is slow. A close begun during the load
// lets the login window go at once.
void Form2Presenter::CloseForGood() {
  closing_ = true;
  view_.SetTimer1(false);
  Release();
  if (!Reports()) {
    Log("close: no reports (", IsGuest() ? "guest" : "no service answered", ")");
    FinishClose();
    return;
  }
  const ClientState& client = app_.state();
  const Exchanges::Accounting figures = AccountingFigures();
  Log("close: offline and accounting reports: ", figures.keep_time, " s, ", figures.bytes_send,
      " bytes sent, ", figures.bytes_received, " received, intWill ", figures.int_will);
  reports_ = std::make_shared<ClosingReports>(*app_.ports().http, *app_.ports().codec,
                                              app_.profile().auth_host, client.session_id, figures);
  // The service must hear "offline" after the minute's "online": an online
  // report still on its way goes first (it ends within its exchange's
  // limits), and the closing reports follow from its result.
  if (online_->Busy()) {
    Log("close: the online report is on its way; the closing reports follow it");
    reports_waiting_ = true;
    return;
  }
  PostClosingReports();
}

void Form2Presenter::PostClosingReports() {
  app_.ports().background->Post(
      this, [reports = reports_] { reports->SendInOrder(); },
      [this, alive = std::weak_ptr<int>(alive_)] {
        if (!alive.expired()) FinishClose();
      });
}

// Also for a connection that was not hung up on the way here (a drop, 断开
// with the link already down): RAS wants every handle let go.
void Form2Presenter::FinishClose() {
  if (closed_) return;
  closed_ = true;
  closing_ = false;
  Log("close: tray icon removed, entry deleted", dropped_ ? ", after a drop" : "");
  view_.SetTimer1(false);
  view_.SetTimer2(false);
  HangUpConnection();
  view_.DeleteTrayIcon();
  app_.ports().ras->DeleteEntry(kPhonebookEntryName);
  view_.Close();
  Release();
  if (dropped_) AfterDrop();
}

// After a declared drop: the login window (which redials when asked to), and
// for the guest the five-minute wait and its notice; or, when a local web or
// FTP server was found, the conflict notice alone.
void Form2Presenter::AfterDrop() {
  Log("drop: ",
      values_.service_conflict == 1 ? "the conflict notice alone" : "the login window again",
      IsGuest() ? ", the guest's wait begins" : "");
  if (values_.service_conflict == 1) {
    app_.ShowNoticeWithoutWaiting("此版本与IIS或FTP服务冲突",
                                  "请在开始-运行里输入services.msc打开服务管理器，将World Wide Web和FTP服务停止。");
    return;
  }
  view_.OpenLoginWindow();
  if (IsGuest()) {
    app_.registry().WriteDword(kSettingsKey, "interval", MinuteStamp(app_.ports().clock->Now()));
    app_.ShowNotice("免费用户提示",
                    "您的免费帐号已经达到时间限制,或因下载等达到流量限制。5分钟后可重新登陆使用。"
                    "如果网桥对您有帮助，可考虑购买会员以获取最佳效果.");
  }
}

// The session ends: Windows ends a process without a visible window a few
// seconds after WM_ENDSESSION, so everything happens here, before this
// returns, within the budget. Reports already on their way (a 断开 or a drop
// just before) are waited for, never sent again. Restart Manager's request
// (an installer closing the client while the session goes on) ends the
// connection as 断开 does, the guest's wait included, but the user did not
// disconnect: intWill stays 0.
void Form2Presenter::OnSessionEnding(SessionEnd kind, const SessionEndBudget& budget) {
  if (closed_) return;
  const ClosingReports::Clock::time_point deadline =
      ClosingReports::Clock::now() + std::chrono::milliseconds(budget.total_ms);
  const bool reports_under_way = reports_ != nullptr;
  Log(kind == SessionEnd::kLogoff ? "session end: the logon ends" : "session end: asked to close",
      reports_under_way ? ", the reports already under way" : "");
  view_.SetTimer1(false);
  view_.SetTimer2(false);
  ClientState& client = app_.state();
  if (!closing_) {
    values_.int_will = 0;
    if (kind == SessionEnd::kCloseApplication && client.link_up == 1 && IsGuest()) {
      app_.registry().WriteDword(kSettingsKey, "interval", MinuteStamp(app_.ports().clock->Now()));
    }
  }
  closing_ = true;
  HangUpConnection();
  if (!reports_ && Reports()) {
    const Exchanges::Accounting figures = AccountingFigures();
    reports_ = std::make_shared<ClosingReports>(*app_.ports().http, *app_.ports().codec,
                                                app_.profile().auth_host, client.session_id,
                                                figures);
    reports_->SendWithin(budget, app_.ports().start_thread, online_);
  } else if (std::exchange(reports_waiting_, false)) {
    // A close waited for the online report: its reports go now, within the
    // budget, still after that report where it is through in time.
    reports_->SendWithin(budget, app_.ports().start_thread, online_);
  }
  if (reports_ && !reports_->WaitUntilSent(deadline)) {
    Log("session end: the reports were not through in time");
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - ClosingReports::Clock::now());
  if (!app_.teardown().WaitForAll(static_cast<std::uint32_t>(std::max<long long>(0, left.count())))) {
    Log("session end: the connection was still closing");
  }
  closed_ = true;
  closing_ = false;
  dropped_ = false;  // the session ends: no login window comes back
  view_.DeleteTrayIcon();
  app_.ports().ras->DeleteEntry(kPhonebookEntryName);
  view_.Close();
  Release();
}

// ---- tray ------------------------------------------------------------------

// Every event of the icon counts as a move over the background first.
void Form2Presenter::OnTrayMessage(std::uint32_t event) {
  OnMouseOverBackground();
  if (closed_) return;
  // Until the load has drawn the window there is nothing to show: it shows
  // itself when the load is through. The menu acts at once.
  if (event == kTrayLeftButtonUp && loaded_ && !closing_) {
    view_.ShowFromTray();
  } else if (event == kTrayRightButtonUp) {
    view_.ShowTrayMenu();
  }
}

void Form2Presenter::OnTrayMenu(TrayMenuEntry entry) {
  switch (entry) {
    case TrayMenuEntry::kHomepage:
      OnHomepageClicked();
      break;
    case TrayMenuEntry::kRegister:
      OnRegisterClicked();
      break;
    case TrayMenuEntry::kManage:
      OnManageClicked();
      break;
    case TrayMenuEntry::kDisconnect:
      OnDisconnectClicked();
      break;
    case TrayMenuEntry::kShowStatus:
      if (loaded_ && !closing_ && !closed_) view_.ShowNormal(false);
      break;
    case TrayMenuEntry::kClose:
      if (OnCloseRequest()) FinishClose();
      break;
  }
}

// ---- view switch, links, hover, dragging -----------------------------------

void Form2Presenter::OnViewToggleClicked() {
  state_.compact = !state_.compact;
  state_.toggle_caption = state_.compact ? kCompactToggle : kDetailedToggle;
  view_.SetBorderlessSize(state_.height());
  Render();
}

void Form2Presenter::OnHomepageClicked() { app_.ports().shell->Open(PageAt(app_.profile().web_host, "")); }

void Form2Presenter::OnRegisterClicked() {
  app_.ports().shell->Open(PageAt(app_.profile().web_host, "register.asp"));
}

void Form2Presenter::OnManageClicked() {
  app_.ports().shell->Open(PageAt(app_.profile().auth_host, "login.asp"));
}

bool Form2Presenter::SetHover(bool disconnect, bool minimize, bool toggle, bool homepage, bool reg,
                              bool manage) {
  Form2State& s = state_;
  if (s.disconnect_hover == disconnect && s.minimize_hover == minimize && s.toggle_hover == toggle &&
      s.homepage_underline == homepage && s.register_underline == reg &&
      s.manage_underline == manage) {
    return false;
  }
  s.disconnect_hover = disconnect;
  s.minimize_hover = minimize;
  s.toggle_hover = toggle;
  s.homepage_underline = homepage;
  s.register_underline = reg;
  s.manage_underline = manage;
  return true;
}

// Each hover changes only what its row names; the background resets all.
void Form2Presenter::OnMouseOverDisconnect() {
  const Form2State& s = state_;
  if (SetHover(true, false, s.toggle_hover, s.homepage_underline, s.register_underline,
               s.manage_underline)) {
    Render();
  }
}

void Form2Presenter::OnMouseOverMinimize() {
  const Form2State& s = state_;
  if (SetHover(false, true, s.toggle_hover, s.homepage_underline, s.register_underline,
               s.manage_underline)) {
    Render();
  }
}

void Form2Presenter::OnMouseOverViewToggle() {
  const Form2State& s = state_;
  if (SetHover(s.disconnect_hover, s.minimize_hover, true, s.homepage_underline,
               s.register_underline, s.manage_underline)) {
    Render();
  }
}

void Form2Presenter::OnMouseOverHomepage() {
  const Form2State& s = state_;
  if (SetHover(s.disconnect_hover, s.minimize_hover, s.toggle_hover, true, s.register_underline,
               s.manage_underline)) {
    Render();
  }
}

void Form2Presenter::OnMouseOverRegister() {
  const Form2State& s = state_;
  if (SetHover(s.disconnect_hover, s.minimize_hover, s.toggle_hover, s.homepage_underline, true,
               false)) {
    Render();
  }
}

void Form2Presenter::OnMouseOverManage() {
  const Form2State& s = state_;
  if (SetHover(s.disconnect_hover, s.minimize_hover, s.toggle_hover, s.homepage_underline, false,
               true)) {
    Render();
  }
}

void Form2Presenter::OnMouseOverBackground() {
  if (SetHover(false, false, false, false, false, false)) Render();
}

void Form2Presenter::OnBackgroundMouseDown() { view_.DragWindow(); }

void Form2Presenter::Render() {
  if (!closed_) view_.Render(state_);
}

}  // namespace landu
