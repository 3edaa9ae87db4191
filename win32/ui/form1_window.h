// The login window (Form1): a skinned popup drawn entirely by code, with two
// real edit controls for the account. It shows what the presenter renders and
// reports the user's actions to it.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <string>

#include "login/form1.h"
#include "ui/accessible.h"
#include "ui/controls.h"
#include "ui/form1_layout.h"
#include "ui/gdi.h"
#include "ui/window.h"
#include "ui/xpcombo.h"

namespace landu::ui {

class Form1Window final : public Window, public Form1View, public AccessibleHost {
 public:
  static constexpr wchar_t kClassName[] = L"LanduForm1";

  explicit Form1Window(HINSTANCE instance);
  ~Form1Window() override;

  // Creates the window hidden, centred on the screen.
  bool Create();
  void Attach(Form1Presenter& presenter) { presenter_ = &presenter; }
  // What ShowSelfTest runs: the self-test window, modally.
  void SetSelfTestHost(std::function<void()> run) { run_self_test_ = std::move(run); }
  // What OpenStatusWindow runs: the status window, given the `released` to
  // call; false when it could not be made.
  using StatusWindowOpener = std::function<bool(std::function<void()> released)>;
  void SetStatusWindowOpener(StatusWindowOpener open) { open_status_ = std::move(open); }
  // Shows the window in front, the focus in the user-name box.
  void Show();
  // The bytes of the background picture kept between paints; none while the
  // window is hidden or once it is destroyed (the object outlives it until
  // the next login window).
  std::size_t kept_picture_bytes() const { return painter_.kept_bytes(); }

  // Form1View
  void Render(const Form1State& state) override;
  void ShowMessageBox(const std::string& text) override;
  void SetTimer1(bool running) override;
  void SetTimer2(bool running) override;
  void ClearCaption() override;
  void Close() override;
  void Hide() override;
  void ShowSelfTest() override;
  bool OpenStatusWindow(std::function<void()> released) override;

  bool PreTranslateMessage(MSG& message) override;

  // AccessibleHost
  const ControlTable& AccessibleControls() const override { return keys_.table(); }
  int FocusedControl() const override { return keys_.focused(); }

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  void OnDpiChanged() override;
  HFONT EditFont();

 private:
  enum TimerId : UINT_PTR { kTimer1 = 1, kTimer2 = 2 };
  enum ControlId : int { kUserEditId = 101, kPasswordEditId = 102 };

  void CreateEdits();
  void CreateCombos();
  void ApplyLayout();
  void SyncEdit(HWND edit, const std::string& text);
  void PutPassword();

  // Painting: the background once per view, then the parts that change,
  // one group of controls at a time, each only where the update region
  // needs it.
  void Paint();
  void PaintBackground(HDC dc, const RECT& client);
  void PaintHeader(const LayeredPainter::Frame& frame);
  void PaintAccount(const LayeredPainter::Frame& frame);
  void PaintStatus(const LayeredPainter::Frame& frame);
  void PaintLines(const LayeredPainter::Frame& frame);
  void PaintLinks(const LayeredPainter::Frame& frame);
  void PaintButtons(const LayeredPainter::Frame& frame);
  // Invalidates what looks different in `state_` from `before`.
  void InvalidateChanges(const Form1State& before);
  void InvalidateBoxFrames();

  // Mouse and keyboard.
  Form1Part PartAt(POINT p) const;
  void OnMouseDown(POINT p);
  void OnMouseUp(POINT p);
  void OnMouseMove(POINT p);
  bool OnSetCursor();
  void RefreshCursor();
  void OnPartClicked(Form1Part part);
  void OnOptionReleased(Form1Part part);
  void OnMouseOver(Form1Part part);
  void OnComboSelected(int combo, int index);
  // Space, Enter (buttons and links) or an accessible client's default
  // action on the control table's row `index`: what a click on it does.
  void ActOn(int index);
  // The table again from the layout and the state; what changed is announced.
  void RebuildControls();
  // True when `control` is a drop-down whose list is open.
  bool ListOpenIn(HWND control) const;
  void OnCommand(int id, int code, HWND control);
  void OnTimer(UINT_PTR id);
  void ReportClosing();
  void OnDestroyed();

  HINSTANCE instance_;
  Form1Presenter* presenter_ = nullptr;
  Form1State state_;
  // The password box holds state_.password_text.
  bool password_in_box_ = false;
  Form1Layout layout_;
  bool laid_out_ = false;
  FontSet fonts_;
  FontSet edit_fonts_;  // the edits', at the window's dpi
  LayeredPainter painter_;
  Brush edit_background_;
  HWND user_edit_ = nullptr;
  HWND password_edit_ = nullptr;
  std::array<XPCombo, 4> combos_;  // XPCombo1..4
  std::function<void()> run_self_test_;
  StatusWindowOpener open_status_;
  bool closing_reported_ = false;
  HWND last_focus_ = nullptr;     // the edit to give the focus back on activation
  std::wstring shown_caption_;
  bool echoing_ = false;          // the presenter's own text is being put into an edit
  Form1Part pressed_ = Form1Part::kBackground;
  MouseLeaveTracker mouse_leave_;
  bool in_timer_[3] = {false, false, false};
  ControlKeys keys_{[this](int index) { ActOn(index); }};
  AccessibleWindow accessible_;
  bool returning_focus_ = false;  // the focus comes back on activation
};

// The pointer over the login window: the hand over what reacts to a click,
// the arrow with the hourglass while the window loads the lines or dials
// (it still takes input), the hourglass alone while a connection is
// completed (clicks are dropped then).
LPCWSTR CursorShape(Form1Busy busy, bool clickable);

}  // namespace landu::ui
