// The status window (Form2): the client's window while the tunnel is up. It is
// made as an ordinary window; its load takes away the caption and frame. It
// draws what its presenter renders, reports the mouse, the timers and every
// close request to it, and owns the tray icon and its pictures.
#pragma once

#include <windows.h>

#include <functional>

#include "adapters/tray_icon.h"
#include "status/form2.h"
#include "ui/activity_icons.h"
#include "ui/form2_layout.h"
#include "ui/accessible.h"
#include "ui/controls.h"
#include "ui/gdi.h"
#include "ui/window.h"

namespace landu::ui {

class Form2Window final : public Window, public Form2View, public AccessibleHost {
 public:
  static constexpr wchar_t kClassName[] = L"LanduForm2";

  // `notify` is Shell_NotifyIconA; tests pass a recorder.
  explicit Form2Window(HINSTANCE instance,
                       win32::NotifyIconRoutine notify = Shell_NotifyIconA);
  ~Form2Window() override;

  // Creates the window hidden, with the ordinary caption and frame, placed
  // at the lower right of the work area with room for the detailed view. It
  // keeps the process running while it is open.
  bool Create();
  void Attach(Form2Presenter& presenter) { presenter_ = &presenter; }
  // What OpenLoginWindow runs (after a declared drop): a new login window.
  void SetLoginWindowOpener(std::function<void()> open) { open_login_ = std::move(open); }

  const win32::TrayIcon& tray() const { return tray_; }
  const ActivityIcons& icons() const { return icons_; }
  // The bytes of the background picture kept between paints; none while the
  // window is hidden (in the tray) or destroyed.
  std::size_t kept_picture_bytes() const { return painter_.kept_bytes(); }

  // Form2View
  void Render(const Form2State& state) override;
  void SetBorderlessSize(int height) override;
  void SetTimer1(bool running) override;
  void SetTimer2(bool running) override;
  void Show() override;
  void MinimizeAndHide() override;
  void Minimize() override;
  void HideIfMinimized() override;
  void ShowFromTray() override;
  void ShowNormal(bool focus) override;
  void ShowTrayMenu() override;
  bool AddTrayIcon(int level, const AnsiBytes& tip) override;
  bool ModifyTrayIcon(int level) override;
  bool AddTrayIconAgain() override;
  void DeleteTrayIcon() override;
  void DragWindow() override;
  void Close() override;
  void OpenLoginWindow() override;

  // The tray menu's command ids, in the menu's order (0: a separator).
  static constexpr UINT kMenuHomepage = 1;
  static constexpr UINT kMenuRegister = 2;
  static constexpr UINT kMenuManage = 3;
  static constexpr UINT kMenuDisconnect = 4;
  static constexpr UINT kMenuShowStatus = 5;
  static constexpr UINT kMenuClose = 6;
  // The pop-up menu "Popup" with its eight entries; the caller destroys it.
  static HMENU BuildTrayMenu();

  // AccessibleHost
  const ControlTable& AccessibleControls() const override { return keys_.table(); }
  int FocusedControl() const override { return keys_.focused(); }

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  void OnDpiChanged() override;
  bool CarriesNoPoint(UINT message, WPARAM wparam, LPARAM lparam) const override;

 private:
  enum TimerId : UINT_PTR { kTimer1 = 1, kTimer2 = 2 };

  void CreateTooltips();
  void UpdateTooltips();

  // Painting: the background once per view, then the parts that change,
  // each only where the update region needs it.
  void Paint();
  void PaintBackground(HDC dc, const RECT& client);
  void PaintToggle(const LayeredPainter::Frame& frame);
  void PaintRows(const LayeredPainter::Frame& frame);
  void PaintDetailedArea(const LayeredPainter::Frame& frame);
  void PaintButtons(const LayeredPainter::Frame& frame);
  // Invalidates what looks different in `state_` from `before`.
  void InvalidateChanges(const Form2State& before);

  bool IsTrayCallback(WPARAM wparam, LPARAM lparam) const;
  void OnMouseMove(WPARAM wparam, LPARAM lparam);
  void OnMouseOver(Form2Part part);
  void OnButtonDown(UINT message, POINT p);
  void OnLeftButtonUp(POINT p);
  void OnPartClicked(Form2Part part);
  bool OnSetCursor();
  void OnTimer(UINT_PTR id);
  void OnDestroyed();
  // The table of the window's controls: the toggle, the rows (named by their
  // captions), the rates, the links and the two buttons.
  void RebuildControls();
  Form2Part PartAt(POINT p) const;

  HINSTANCE instance_;
  Form2Presenter* presenter_ = nullptr;
  Form2State state_;
  Form2Layout layout_ = Form2Layout::For(true);
  FontSet fonts_;
  LayeredPainter painter_;
  ActivityIcons icons_;
  win32::TrayIcon tray_;
  HWND tooltips_ = nullptr;
  std::wstring send_tip_;     // what the tooltips show now
  std::wstring receive_tip_;
  std::function<void()> open_login_;
  // The state the tray's left click restores a minimized window to.
  int restore_state_ = SW_SHOWNORMAL;
  UINT taskbar_created_ = 0;  // "TaskbarCreated": the taskbar was made anew
  Form2Part pressed_ = Form2Part::kBackground;
  MouseLeaveTracker mouse_leave_;
  bool in_timer_[3] = {false, false, false};
  ControlKeys keys_{[this](int index) {
    OnPartClicked(static_cast<Form2Part>(keys_.table()[static_cast<std::size_t>(index)].id));
  }};
  AccessibleWindow accessible_;
};

}  // namespace landu::ui
