// The line self-test window (Form4): four test sites, looked up when the
// window opens and pinged when the user presses 测速.
//
// The lookups and the pings run in the background, so the window never
// freezes: the four lookups start together when it loads, and a test pings
// the four sites at once. The result labels change together, when the last
// ping of a test has come back. A press of 测速 before the lookups are done
// is remembered and runs when they are; a press while a test is running is
// ignored, as that test's results are the ones it asks for. The pings'
// Windows Sockets message boxes belong to this window and come one at a
// time, as those of pings made in turn would.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "app/app_context.h"
#include "diagnostics/ping.h"

namespace landu {

inline constexpr int kSelfTestSites = 4;

struct Form4State {
  // Label19, Label2, Label4, Label6: test points 1 to 4, "35ms" after a test.
  std::array<std::string, kSelfTestSites> results;
  bool test_hover = false;  // Image1 shows its highlighted picture
  bool exit_hover = false;  // Image2 shows its highlighted picture
  bool busy = false;        // lookups or a test under way
};

class Form4View {
 public:
  virtual ~Form4View() = default;
  virtual void Render(const Form4State& state) = 0;
  virtual void Close() = 0;
  virtual void DragWindow() = 0;
  // Message boxes owned by this window, for the pings' Windows Sockets
  // messages. Asked for once the window exists; the boxes are shown from the
  // pings' threads, and the port may still be used after the window has gone.
  virtual std::shared_ptr<MessageBoxPort> OwnedMessageBoxes() = 0;
};

// Uses the ports background, names, codec and icmp; none may be null. The
// message boxes come from the view.
class Form4Presenter {
 public:
  Form4Presenter(AppContext& app, Form4View& view);
  // Results that come back afterwards are dropped.
  ~Form4Presenter();
  Form4Presenter(const Form4Presenter&) = delete;
  Form4Presenter& operator=(const Form4Presenter&) = delete;

  // Starts the four lookups and shows the empty labels.
  void Load();
  void OnTestClicked();  // Image1 测速
  void OnExitClicked();  // Image2 退出
  void OnMouseOverTest();
  void OnMouseOverExit();
  void OnMouseOverBackground();
  // Any mouse button pressed on the background drags the window.
  void OnBackgroundMouseDown();

  const Form4State& state() const { return state_; }
  // SiteAddress: the addresses of test points 1 to 4; empty until looked up.
  const std::array<std::string, kSelfTestSites>& site_addresses() const { return site_addresses_; }

 private:
  void StartTest();
  void OnLookupDone(int site, const std::string& address);
  void OnPingDone(int site, std::int32_t ms);
  void SetHover(bool test, bool exit);
  void UpdateBusy();
  void Render();

  AppContext& app_;
  Form4View& view_;
  Form4State state_;
  std::array<std::string, kSelfTestSites> site_addresses_;
  int lookups_pending_ = 0;
  int pings_pending_ = 0;
  bool test_requested_ = false;  // 测速 pressed before the lookups were done
  std::array<std::int32_t, kSelfTestSites> times_{};  // the running test's pings
  // The view's boxes, one at a time; shared with the pings, which may outlive
  // the presenter.
  std::shared_ptr<OneAtATimeMessageBox> message_boxes_;
  // Expires with the presenter; every `done` looks at it first.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace landu
