// The notice dialog (Form3): a small skinned popup with a title, a message and
// an OK button, shown modally. NoticeHost creates it afresh for every notice.
#pragma once

#include <windows.h>

#include "app/app_context.h"
#include "app/form3.h"
#include "ui/accessible.h"
#include "ui/controls.h"
#include "ui/gdi.h"
#include "ui/window.h"

namespace landu::ui {

class Form3Window final : public ModalWindow, public Form3View, public AccessibleHost {
 public:
  static constexpr wchar_t kClassName[] = L"LanduForm3";

  explicit Form3Window(HINSTANCE instance);
  ~Form3Window() override;

  void Attach(Form3Presenter& presenter) { presenter_ = &presenter; }
  // Creates the dialog hidden, centred over `owner` (over the screen when null).
  bool Create(HWND owner);

  // Form3View
  void Render(const Form3State& state) override;
  void Close() override;
  void DragWindow() override;

  // AccessibleHost: the title, the message and 确 定, which has the focus.
  const ControlTable& AccessibleControls() const override { return keys_.table(); }
  int FocusedControl() const override { return keys_.focused(); }
  std::wstring WindowDescription() const override;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void Paint();
  void PaintTexts(const LayeredPainter::Frame& frame);
  bool OverOk(POINT p) const;
  void OnMouseMove(POINT p);
  void OnMouseDown(POINT p);
  void OnMouseUp(POINT p);

  HINSTANCE instance_;
  Form3Presenter* presenter_ = nullptr;
  Form3State state_;
  FontSet fonts_;
  LayeredPainter painter_;
  bool pressing_ok_ = false;
  MouseLeaveTracker mouse_leave_;
  ControlKeys keys_{[this](int) {
    if (presenter_) presenter_->OnOkClicked();
  }};
  AccessibleWindow accessible_;
  void RebuildControls();
};

// Runs each notice in a new dialog, owned by the innermost open notice or the
// visible main window, so that a notice asked for while another is open
// leaves the open one (and its texts) alone.
class NoticeHost final : public NoticePresenterHost {
 public:
  explicit NoticeHost(HINSTANCE instance) : instance_(instance) {}
  // The client state the dialogs read their texts from.
  void Attach(const ClientState& state) { state_ = &state; }
  void RunNoticeModal() override;

 private:
  HINSTANCE instance_;
  const ClientState* state_ = nullptr;
};

}  // namespace landu::ui
