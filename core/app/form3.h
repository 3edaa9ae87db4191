// The notice dialog (Form3): title and message read once when it loads.
#pragma once

#include <string>

#include "state/client_state.h"

namespace landu {

struct Form3State {
  std::string caption = "网桥提示";
  std::string title;    // Label2
  std::string message;  // Label1
  bool ok_hover = false;  // Image2 shows its hover picture
};

class Form3View {
 public:
  virtual ~Form3View() = default;
  virtual void Render(const Form3State& state) = 0;
  virtual void Close() = 0;
  virtual void DragWindow() = 0;
};

class Form3Presenter {
 public:
  // Keeps a reference to the client state, so that state must outlive the presenter. Title and
  // message are copied only in Load, so later changes to NoticeTitle or NoticeText show only when
  // the dialog loads again.
  Form3Presenter(const ClientState& state, Form3View& view) : client_(state), view_(view) {}

  void Load() {
    state_.title = client_.notice_title;
    state_.message = client_.notice_text;
    view_.Render(state_);
  }
  void OnMouseOverOk() { SetHover(true); }
  void OnMouseOverBackground() { SetHover(false); }
  void OnOkClicked() { view_.Close(); }
  void OnBackgroundMouseDown() { view_.DragWindow(); }
  const Form3State& state() const { return state_; }

 private:
  // Renders only when the hover flag actually changes, so repeated mouse-over events on the same
  // image cause no redraw.
  void SetHover(bool hover) {
    if (state_.ok_hover == hover) return;
    state_.ok_hover = hover;
    view_.Render(state_);
  }

  const ClientState& client_;
  Form3View& view_;
  Form3State state_;
};

}  // namespace landu
