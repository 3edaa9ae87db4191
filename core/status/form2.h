// The status window (Form2): the client's only window while the tunnel is up.
// It shows the account and the connection, owns the tray icon, watches the
// tunnel every second, reports to the service and ends the connection.
//
// Nothing here waits on the network on the window thread: the remaining-time
// question, the online report and the closing reports go through
// BackgroundWork, in the order the service expects them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/app_context.h"
#include "status/closing_reports.h"

namespace landu {

// The tray menu's entries that do something (the separators do not).
enum class TrayMenuEntry {
  kHomepage,    // mnuTrayHomepage "官方网站(&H)"
  kRegister,    // mnuTrayRegister "帐号注册(&R)"
  kManage,      // mnuTrayManage "帐号管理(&M)"
  kDisconnect,  // mnuTrayRestore "断开网桥(&D)"
  kShowStatus,  // mnuTrayMinimize "查看状态(&V)"
  kClose,       // mnuTrayClose "关闭窗口(&C)"
};

// The tray icon's mouse events that the window acts on (the low word of the
// callback message's lParam).
inline constexpr std::uint32_t kTrayLeftButtonUp = 514;   // WM_LBUTTONUP
inline constexpr std::uint32_t kTrayRightButtonUp = 517;  // WM_RBUTTONUP

inline constexpr int kStatusWindowWidth = 288;
inline constexpr int kCompactHeight = 225;
inline constexpr int kDetailedHeight = 383;
inline constexpr int kButtonsTop = 192;        // Image2 and Image5 in the compact view
inline constexpr int kDetailedButtonShift = 158;

// How the user's session ends for the client: the logon ends (log-off,
// shutdown), or an installer's Restart Manager asks the application to close
// while the session goes on (ENDSESSION_CLOSEMGR).
enum class SessionEnd { kLogoff, kCloseApplication };

// What the window shows. The view draws exactly this.
struct Form2State {
  std::string caption = "岚渡已连接";
  bool compact = true;                        // the compact background is shown
  std::string toggle_caption = "详细信息∨";   // Label19
  std::string account = "0";                  // Label10
  std::string account_type = "0";             // Label16
  std::string link_state = "0";               // Label6
  std::string online_time = "0";              // Label5
  std::string bytes_sent = "0";               // Label2 (detailed view only)
  std::string bytes_received = "0";           // Label8
  double send_bar = 0;                        // width of Image16 in pixels
  double receive_bar = 0;                     // width of Image17 in pixels
  std::string send_tip;                       // Image16's tooltip, "Nkbps"
  std::string receive_tip;                    // Image17's tooltip
  // Hover looks.
  bool disconnect_hover = false;  // Image2 highlighted
  bool minimize_hover = false;    // Image5 highlighted
  bool toggle_hover = false;      // Label19 pale yellow and underlined
  bool homepage_underline = false;  // Label20
  bool register_underline = false;  // Label21
  bool manage_underline = false;    // Label22

  int height() const { return compact ? kCompactHeight : kDetailedHeight; }
  int buttons_top() const { return compact ? kButtonsTop : kButtonsTop + kDetailedButtonShift; }
};

// Passive view of the status window.
class Form2View {
 public:
  virtual ~Form2View() = default;
  virtual void Render(const Form2State& state) = 0;
  // Clears the caption, frame and system-menu styles and sets the size to
  // 288 x `height`, keeping the position (SetWindowPos flags 548).
  virtual void SetBorderlessSize(int height) = 0;
  virtual void SetTimer1(bool running) = 0;  // 1000 ms, the monitor
  virtual void SetTimer2(bool running) = 0;  // 100 ms, hides the window once
  // The first showing, after the load.
  virtual void Show() = 0;
  // ShowWindow(SW_MINIMIZE), then hidden: only the tray icon remains.
  virtual void MinimizeAndHide() = 0;
  // ShowWindow(SW_MINIMIZE) alone: the taskbar button stays, for when there is
  // no tray icon to bring the window back by.
  virtual void Minimize() = 0;
  // Hidden, when it is still minimized (the user has not brought it back).
  virtual void HideIfMinimized() = 0;
  // The tray icon's left click: shown; when it was minimized, restored to
  // RestoreState and given the focus.
  virtual void ShowFromTray() = 0;
  // Shown in the normal state (查看状态, a declared drop); `focus` gives it
  // the focus too.
  virtual void ShowNormal(bool focus) = 0;
  // The tray icon's right click: the window made the foreground window, then
  // the tray menu at the mouse; the choice comes back as OnTrayMenu.
  virtual void ShowTrayMenu() = 0;
  // The tray icon (Shell_NotifyIconA with the 88-byte record): added with a
  // level's icon and the tip's bytes, its icon changed (added again when the
  // shell no longer has it), added again as it stands, deleted. Each answers
  // whether the shell now shows the icon.
  virtual bool AddTrayIcon(int level, const AnsiBytes& tip) = 0;
  virtual bool ModifyTrayIcon(int level) = 0;
  virtual bool AddTrayIconAgain() = 0;
  virtual void DeleteTrayIcon() = 0;
  virtual void DragWindow() = 0;
  // Destroys the window for good. The presenter and the view stay valid until
  // the event being handled returns.
  virtual void Close() = 0;
  // A declared drop without a service conflict: the login window again, shown
  // and focused (its load starts afresh).
  virtual void OpenLoginWindow() = 0;
};

// The status window's own values (created afresh with each window).
struct Form2Values {
  std::int16_t int_will = 0;         // intWill: 1 once the user disconnected
  std::int32_t status_tick = 1;      // StatusTick
  std::int16_t down_ticks = 0;       // DownTicks
  std::uint32_t bytes_send = 0;      // BytesSend
  std::uint32_t bytes_received = 0;  // BytesReceived
  std::int64_t max_speed = 0;        // MaxSpeed
  std::uint32_t keep_time = 0;       // KeepTime, seconds
  std::string start_date;            // StartDate
  std::string mode_text;             // ModeText
  std::int16_t close_requested = 0;  // CloseRequested
  std::int16_t service_conflict = 0; // ServiceConflict
  std::string account_tag;           // AccountTag
  int tray_level = 0;                // the icon in TrayIconData
};

class Form2Presenter {
 public:
  Form2Presenter(AppContext& app, Form2View& view);
  // Results that come back afterwards are dropped.
  ~Form2Presenter();
  Form2Presenter(const Form2Presenter&) = delete;
  Form2Presenter& operator=(const Form2Presenter&) = delete;

  // The load. The window is shown once the account line is known (for a
  // member, after the remaining-time answer or its failure). `released` runs
  // once, when the login window may close: right after the first showing, or
  // as soon as a way out closes the window before it showed.
  void Load(std::function<void()> released = nullptr);

  void OnTimer1();  // the monitor, once a second
  void OnTimer2();  // 100 ms after the first showing: into the tray

  // Label19, the view switch.
  void OnViewToggleClicked();
  // Label20 "网桥官方网站", Label21 "注册和续费", Label22 "个人帐号管理".
  void OnHomepageClicked();
  void OnRegisterClicked();
  void OnManageClicked();
  // Image2 断 开 and the tray's "断开网桥(&D)".
  void OnDisconnectClicked();
  // Image5 最小化: a close request.
  void OnMinimizeClicked();
  // The tray icon's callback: `event` is the mouse message it reports.
  void OnTrayMessage(std::uint32_t event);
  void OnTrayMenu(TrayMenuEntry entry);
  // Every request to close the window (最小化, 关闭窗口(&C), the system's
  // close command, a task manager's close). True when the window may close
  // now; false when it stays (hidden in the tray, or closing once its reports
  // are through).
  bool OnCloseRequest();
  // The session ends (WM_ENDSESSION): the connection is hung up, the
  // reports go out once (or the ones already on their way are waited for),
  // the icon and the entry go and the window closes, all within `budget`,
  // before this returns. intWill is 0: the user did not disconnect.
  void OnSessionEnding(SessionEnd kind, const SessionEndBudget& budget = {});
  // The taskbar was made anew ("TaskbarCreated"): the icon is added again.
  void OnTaskbarCreated();

  // Mouse movement and presses.
  void OnMouseOverDisconnect();
  void OnMouseOverMinimize();
  void OnMouseOverViewToggle();
  void OnMouseOverHomepage();
  void OnMouseOverRegister();
  void OnMouseOverManage();
  void OnMouseOverBackground();
  void OnBackgroundMouseDown();

  const Form2State& state() const { return state_; }
  const Form2Values& values() const { return values_; }

 private:
  bool IsGuest() const;
  bool Reports() const;  // a member whose service answered the version check
  void FinishLoad(const std::string& remaining);
  // Lets the login window go (once).
  void Release();
  // The connection's hang-up, waited out in the background (once).
  void HangUpConnection();
  // Into the tray; without an icon, minimized to the taskbar until there is one.
  void GoToTray();
  void SetTrayShown(bool shown);
  void RetryTrayIcon();
  void LinkIsUp(const RasStatistics& stats);
  void LinkIsDown();
  void CheckOnline();
  void DeclareDrop();
  // CloseRequested is 1 (or the logon ends): the reports, then the clean-up.
  void CloseForGood();
  // The offline and accounting reports (reports_) on a worker; the close
  // finishes when they are through.
  void PostClosingReports();
  void FinishClose();
  void AfterDrop();
  Exchanges::Accounting AccountingFigures() const;
  bool SetHover(bool disconnect, bool minimize, bool toggle, bool homepage, bool reg,
                bool manage);
  void Render();

  AppContext& app_;
  Form2View& view_;
  Form2State state_;
  Form2Values values_;
  std::function<void()> released_;
  bool loaded_ = false;
  bool hidden_once_ = false;
  bool closing_ = false;   // the closing reports are under way
  bool closed_ = false;
  bool dropped_ = false;   // closing after a declared drop
  bool saw_link_up_ = false;  // a tick of this window found the link up
  bool hung_up_ = false;      // this window has hung the connection up
  // The set of reports of this connection, once one way out has started it.
  std::shared_ptr<ClosingReports> reports_;
  // The minute's online report while it is on its way; closing reports made
  // meanwhile wait for it (posted from its result: reports_waiting_).
  std::shared_ptr<ReportInFlight> online_ = std::make_shared<ReportInFlight>();
  bool reports_waiting_ = false;
  // The tray icon: whether the shell shows it; a trip to the tray that waits
  // for it; the retries left, one every few ticks.
  bool tray_shown_ = false;
  bool hide_when_icon_shown_ = false;
  int tray_retries_left_ = 0;
  int ticks_without_icon_ = 0;
  // Expires with the presenter; every background result looks at it first.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace landu
