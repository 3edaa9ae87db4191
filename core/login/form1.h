// The login window (Form1): its state, the passive view it drives, and the
// presenter that owns the window's behaviour.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_context.h"
#include "dialer/dialer.h"

namespace landu {

enum class ModeOption { kNone, kModeOne /* Option2 "模式一" */, kModeTwo /* Option1 "模式二" */ };
enum class LineOption {
  kNone,
  kUnicom,  // Option3 "我是联通"
  kTelecom, // Option4 "我是电信"
  kGlobal,  // Option5 "全局代理"
  kOther,   // Option6 "其他线路"
};
enum class LoginPicture { kLogin, kLoginHover, kCancel, kCancelHover };
// What the window is waiting for, which the pointer shows: the server list
// being fetched and tested, a dial under way (both still take input), or a
// connection being completed (the routes go in; clicks are dropped).
enum class Form1Busy { kIdle, kLoadingList, kDialing, kCompleting };

// One server drop-down (XPCombo1..4) as the window sees it.
struct ComboState {
  std::vector<std::string> items;
  int list_index = -1;  // ListIndex; -1 when empty
  bool enabled = true;
  bool locked = true;
  std::string Text() const {
    return list_index >= 0 && list_index < static_cast<int>(items.size()) ? items[list_index] : "";
  }
  // AddItem: appends an item, which becomes the current one; an empty text
  // is ignored.
  void AddItem(const std::string& text) {
    if (text.empty()) return;
    items.push_back(text);
    list_index = static_cast<int>(items.size()) - 1;
  }
};

// What the window shows. The view draws exactly this; the presenter alone
// changes it.
struct Form1State {
  std::string caption = "岚渡";
  std::string user_text = kGuestUser;  // txtUname (at most 11 characters)
  std::string password_text;        // txtUpwd (at most 11 characters, shown as '*')
  bool check1_remember = false;     // Check1 记住密码
  bool check2_redial = false;       // Check2 自动重连
  ModeOption mode = ModeOption::kModeTwo;  // Option1 selected in the design
  LineOption line = LineOption::kNone;
  std::string toggle_caption = "详细界面∨";  // Label6
  bool compact = false;             // which background picture is shown
  std::string status_text = "正在等待连接...";  // lblState
  LoginPicture login_picture = LoginPicture::kLogin;
  std::array<ComboState, 4> combos;
  // Hover pictures of the exit button (Image6) and the help button (Image14).
  bool exit_hover = false;
  bool help_hover = false;
  // Link looks: Label1 "注册与续费", Label7 "帐户管理", Label8 "客服" and
  // Label4 "线路自检" blue and underlined; Label6 (the view toggle) underlined.
  bool label1_hover = false;
  bool label7_hover = false;
  bool label8_hover = false;
  bool label4_hover = false;
  bool label6_underline = false;
  Form1Busy busy = Form1Busy::kIdle;
};

// Passive view: draws the state and reports the user's actions to the
// presenter. Modal calls return when the user has closed what they show.
class Form1View {
 public:
  virtual ~Form1View() = default;
  virtual void Render(const Form1State& state) = 0;
  // A plain message box with only an OK button (modal).
  virtual void ShowMessageBox(const std::string& text) = 0;
  virtual void SetTimer1(bool running) = 0;  // 1000 ms
  virtual void SetTimer2(bool running) = 0;  // 500 ms
  // Clears the window's caption (and the application title), so that the
  // previous-instance test cannot find this copy.
  virtual void ClearCaption() = 0;
  // Closes the login window.
  virtual void Close() = 0;
  // Takes the window off the screen without closing it: the exit and the
  // closing wait for the hang-up with nothing left on the screen that would
  // seem frozen.
  virtual void Hide() = 0;
  // Shows the self-test window (Form4) modally; returns when it is closed.
  virtual void ShowSelfTest() {}
  // Opens the status window (Form2), which loads and shows itself. `released`
  // runs once, when the login window may close: the status window is on
  // screen, or it was closed before it could show (a disconnect from the
  // tray, the end of the session). False when the window could not be made:
  // `released` never runs then.
  virtual bool OpenStatusWindow(std::function<void()> released) = 0;
};

class Form1Presenter {
 public:
  Form1Presenter(AppContext& app, Form1View& view);

  // The load. Returns true when the window may be shown; false when the load
  // closed the window (conflicting service, out-of-date client) or ended the
  // process (second copy).
  bool Load();

  // Timer ticks, driven by the view.
  void OnTimer1();
  void OnTimer2();

  // Text boxes: the view reports every change of their text.
  void OnUserTextChanged(const std::string& text);
  void OnPasswordTextChanged(const std::string& text);
  void OnCheck1Clicked();
  void OnCheck2Clicked();
  void OnModeOptionClicked(ModeOption option);
  void OnLineOptionClicked(LineOption option);

  // --- line selection: server list, ranking, options (form1_lines.cpp) ---
  // A server list still being fetched is dropped when the window goes.
  ~Form1Presenter();
  // The user picked item `index` of a drop-down (combo 0..3: XPCombo1..4).
  void OnComboSelected(int combo, int index);
  // The mouse button released over an option, which is then the selected one:
  // its hint, and for the line types the matching drop-down.
  void OnLineOptionReleased(LineOption option);
  void OnModeOptionReleased(ModeOption option);
  // The user-name box lost the focus.
  void OnUserBoxLostFocus();
  // Label4 "线路自检": the self-test window, modally.
  void OnSelfTestClicked();

  // --- login action, dial progress, completion (form1_login.cpp) ---
  // The login button (Image1), and Enter pressed anywhere in the window: the
  // login action, which starts a dial or cancels the one under way.
  void OnLoginClicked();
  void OnEnterKey();
  // The exit button (Image6); the window closing, for whatever reason.
  void OnExitClicked();
  void OnClosing();
  // False while a connection is being completed: the system's close command
  // is refused then, as every other action is.
  bool MayClose() const;
  // Mouse movement: the picture buttons follow the mouse and Dialing.
  void OnMouseOverBackground();
  void OnMouseOverLoginButton();
  void OnMouseOverExitButton();
  void OnMouseOverHelpButton();

  // --- chrome: links, hover, view toggle (form1_chrome.cpp) ---
  // The links open their pages: Label1 "注册与续费", Label7 "帐户管理" and
  // Label8 "客服" in the browser; the help button (Image14) and the logo
  // (Image17) through explorer.
  void OnRegisterClicked();
  void OnAccountClicked();
  void OnServiceClicked();
  void OnHelpClicked();
  void OnLogoClicked();
  // Label6: between the detailed and the compact view.
  void OnViewToggleClicked();
  // Mouse movement over the links: the link under the mouse turns blue.
  void OnMouseOverRegisterLink();
  void OnMouseOverAccountLink();
  void OnMouseOverServiceLink();
  void OnMouseOverSelfTestLink();
  void OnMouseOverViewToggle();

  // The built-in line table, used when no server list could be had: the
  // server a drop-down's text names on one carrier's side. Its first six
  // characters decide: "由系统自动选" names `automatic` (cncip or telip), a
  // line's text such as "电信3号线路" that line; any other text names none.
  static std::optional<std::string> BuiltinLineServer(const std::string& text, bool unicom_side,
                                                      const ServiceProfile& profile,
                                                      const std::string& automatic);

  const Form1State& state() const { return state_; }

 private:
  // --- line selection (form1_lines.cpp) ---
  // cncAddrs, telAddrs, allAddrs: item k of the drop-downs dials address k
  std::vector<std::string> cnc_addrs_, tel_addrs_, all_addrs_;
  // What the background fetch and ranking hand back to the window thread.
  struct ServerListOutcome;
  void ApplyServerList(const ServerListOutcome& outcome);
  void FillDropDowns(const ServerListOutcome& outcome);
  void SettleLineType(const ServerListOutcome& outcome);
  void ReadSavedLineType();
  void ApplyLineType();
  // The status line while the list is on its way: the lines are being
  // fetched and tested, and a remembered login will follow.
  void ShowListLoading();
  bool IsGuest() const;
  void ClearRedialForGuest();
  // False once the presenter is gone; background results check it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // From the first load's wait for the server list until the list (or the
  // lack of one) has been applied.
  bool list_loading_ = false;
  // A login action made while the list loads, run once the list is applied.
  bool login_waiting_ = false;
  // The status line from before the loading texts replaced it; put back when
  // the load brings no list to show.
  std::optional<std::string> status_before_loading_;
  // The user chose a line type in this window: the list's arrival keeps it.
  bool line_chosen_ = false;

  // --- login action (form1_login.cpp) ---
  bool GuestMustWait();
  // The login action from the check for a loaded list on: what a login made
  // while the list loads runs once the list is there.
  void ContinueLoginAction();
  void StartNewDial();
  // The dial itself, once no earlier connection is left: the line, the
  // entry, the credentials, RasDialA.
  void DialLine(std::uint32_t dial);
  void CancelDial();
  // False when no server could be chosen: nothing may be dialed.
  bool PrepareLine();
  void ChooseListedLine();
  void ChooseBuiltinLine();
  // The selected line type is not the one the previous server was dialed with.
  bool LineTypeChanged() const;
  std::int16_t ChooseTunnelMode();
  void WritePhonebookEntry(std::int16_t strategy);
  void SaveLoginOptions();
  // DialUser and DialPassword from the account and `password`.
  void ChooseCredentials(const std::string& password);
  void CompleteConnection();
  // What a press finds, read and changed as one: a dial under way (Dialing
  // is cleared, the caller cancels it), a connection the notifier reported
  // and the next tick will complete (nothing changes), or neither.
  enum class DialTaken { kNone, kCancelled, kConnected };
  DialTaken TakeDialing();
  // What every press does to a dial under way (TakeDialing): true when the
  // press ends there, having cancelled the dial or left a reported
  // connection to its completion; false when no dial was under way. With
  // kStart, Timer1 is set going before the cancel, for a press that has not
  // started it yet.
  enum class Timer1OnCancel { kLeave, kStart };
  bool PressEndedDialUnderWay(Timer1OnCancel timer1);
  // For the ways out: clears Dialing and a pending ConnectedSignal; true
  // when either was set, so that the caller hangs up what it leaves behind.
  bool TakeDialOrConnection();
  // A connection is being completed, or the notifier reported one that the
  // next tick completes: either way the window takes no action on it.
  bool Completing() const;
  // Exit and closing: the dial under way or the connection not yet completed
  // is hung up (once), with nothing left on the screen.
  void HangUpOnTheWayOut(const char* why);
  LoginPicture LoginButtonPicture(bool hover) const;
  // The button and the line follow the dial's state (see form1_login.cpp).
  bool FollowDialing(std::int16_t dialing);
  void ShowNewDialLine();
  void ShowCancelledDialLine();
  Form1Busy BusyNow() const;
  // SetButtons changes the pictures and reports whether any changed;
  // ShowButtons also draws the window when they did.
  bool SetButtons(LoginPicture login, bool exit_hover, bool help_hover);
  void ShowButtons(LoginPicture login, bool exit_hover, bool help_hover);
  // The process-wide dial notifier (it outlives this window).
  DialNotify& Notifier();

  // --- chrome (form1_chrome.cpp) ---
  // One link look: a flag of the state and the value it takes.
  using Look = std::pair<bool Form1State::*, bool>;
  // Sets the looks; reports whether any changed.
  bool SetLooks(std::initializer_list<Look> looks);
  // Sets the looks and draws the window when any changed.
  void ShowLooks(std::initializer_list<Look> looks);
  // Every link black and not underlined, Label6 not underlined.
  bool SetPlainLinks();

  // The steps of the load; each returns false when it closed the window.
  void CheckScreen();
  bool CheckConflictingServices();
  bool CheckVersion();
  bool RefuseOutdated(const std::string& page);
  void MakeSession();
  void ProhibitIpSec();
  void LoadSavedSettings();
  void ResumeOrWait();
  // True when another copy runs: this copy has then been ended.
  bool CheckExist();
  void LoadServerList();
  void RunLoginAction();
  void Render();

  // --- connection completion (form1_completion.cpp) ---
  // True from a connection's completion until it has ended: the window keeps
  // painting but takes no action, so that nothing cancels a connection whose
  // routes are going in.
  bool completing_ = false;
  // Seconds left before an automatic redial after a short-lived connection;
  // 0 when none is waiting.
  std::uint32_t redial_countdown_ = 0;
  void Redial();
  void ShowRedialCountdown();
  // Automatic redial was turned off (unticked, or the name became the
  // guest's) while a redial waited: the wait ends, nothing is dialed.
  void StopRedialCountdownIfOff();
  void EndRedialCountdown();
  // The password box shows a stand-in (its built-in text after a drop, the
  // mask left by a dial) and the user has not typed in it since: the password
  // kept in memory is dialed, for the account it was typed for only.
  bool password_from_memory_ = false;
  // The kept password stands behind the box for the name the box now shows.
  bool UsesKeptPassword() const;
  // The password a dial takes: the kept one (see UsesKeptPassword), or the
  // box's text, which is then kept for this name. The caller wipes it.
  std::string TakePasswordForDial();
  // Once a dial has its credentials: the clear copies of the password in the
  // window (and the remembered one read at the load) are wiped; the box keeps
  // a mask of the same length, and the kept password stands behind it.
  void WipeClearPassword();
  // Typing in either box ends a redial's wait: the dial must not take a half
  // typed password or name.
  void EndRedialCountdownOnTyping();
  void OnRoutesInstalled(const std::string& result);
  void HandOver();
  void FailConnection();

  AppContext& app_;
  Form1View& view_;
  Form1State state_;
};

}  // namespace landu
