// The line self-test window (Form4): a skinned popup without title bar, shown
// modally over the login window. It draws what its presenter renders and
// reports the mouse to it.
#pragma once

#include <windows.h>

#include <memory>

#include "app/app_context.h"
#include "selftest/form4.h"
#include "ui/accessible.h"
#include "ui/controls.h"
#include "ui/gdi.h"
#include "ui/window.h"

namespace landu::ui {

class Form4Window final : public ModalWindow, public Form4View, public AccessibleHost {
 public:
  static constexpr wchar_t kClassName[] = L"LanduForm4";

  explicit Form4Window(HINSTANCE instance);
  ~Form4Window() override;

  void Attach(Form4Presenter& presenter) { presenter_ = &presenter; }
  // Creates the window hidden, centred over `owner` (over the screen when null).
  bool Create(HWND owner);

  // Form4View
  void Render(const Form4State& state) override;
  void Close() override;
  void DragWindow() override;
  // Boxes owned by this window; asked for before it exists, they have no owner.
  std::shared_ptr<MessageBoxPort> OwnedMessageBoxes() override;

  // AccessibleHost
  const ControlTable& AccessibleControls() const override { return keys_.table(); }
  int FocusedControl() const override { return keys_.focused(); }

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  enum class Part { kBackground, kTest, kExit };

  // The band, the instructions and the captions once; then the results and
  // the buttons where the update region needs them.
  void Paint();
  void PaintBackground(HDC dc, const RECT& client);
  void PaintResults(const LayeredPainter::Frame& frame);
  static Part HitTest(POINT p);
  void OnMouseMove(POINT p);
  void OnMouseDown(POINT p);
  void OnMouseUp(POINT p);
  // The table of the window's controls from the state: the instructions, the
  // four results (named by their captions), 测 速 and 退 出.
  void RebuildControls();
  void Press(Part part);

  HINSTANCE instance_;
  Form4Presenter* presenter_ = nullptr;
  Form4State state_;
  FontSet fonts_;
  LayeredPainter painter_;
  Part pressed_ = Part::kBackground;
  MouseLeaveTracker mouse_leave_;
  ControlKeys keys_{[this](int index) { Press(static_cast<Part>(keys_.table()[static_cast<std::size_t>(index)].id)); }};
  AccessibleWindow accessible_;
};

// Opens the self-test window over the current modal owner (the login window)
// and returns when the user has closed it.
void RunSelfTest(HINSTANCE instance, AppContext& app);

}  // namespace landu::ui
