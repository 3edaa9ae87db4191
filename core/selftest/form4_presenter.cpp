#include "selftest/form4.h"

#include <utility>

#include "diagnostics/ping.h"

namespace landu {

namespace {

// Runs `work` in the background and hands its result to `done` on the window
// thread, unless the presenter behind `alive` has gone by then. `work` must
// capture nothing of the presenter: it may outlive it.
template <typename Work, typename Done>
void PostGuarded(BackgroundWork& background, const std::shared_ptr<int>& alive, Work work,
                 Done done) {
  // The results of one self-test window come in the order of its posts.
  using Result = decltype(work());
  auto result = std::make_shared<Result>();
  background.Post(alive.get(), [result, work = std::move(work)] { *result = work(); },
                  [result, alive = std::weak_ptr<int>(alive), done = std::move(done)] {
                    if (!alive.expired()) done(*result);
                  });
}

}  // namespace

Form4Presenter::Form4Presenter(AppContext& app, Form4View& view) : app_(app), view_(view) {}

Form4Presenter::~Form4Presenter() = default;

// The four lookups start together; each site whose name does not resolve
// falls back to its fixed address.
void Form4Presenter::Load() {
  const Ports& ports = app_.ports();
  NameLookupPort* names = ports.names;
  const AnsiCodec* codec = ports.codec;
  lookups_pending_ = kSelfTestSites;
  for (int site = 0; site < kSelfTestSites; ++site) {
    const TestSite& test_site = app_.profile().test_sites[site];
    PostGuarded(
        *ports.background, alive_,
        [names, codec, host = test_site.host] { return ResolveHost(*names, *codec, host); },
        [this, site, fallback = test_site.fallback](const std::string& address) {
          OnLookupDone(site, address.empty() ? fallback : address);
        });
  }
  UpdateBusy();
  Render();
}

void Form4Presenter::OnLookupDone(int site, const std::string& address) {
  site_addresses_[site] = address;
  if (--lookups_pending_ == 0 && test_requested_) {
    test_requested_ = false;
    StartTest();
  }
  UpdateBusy();
  Render();
}

void Form4Presenter::OnTestClicked() {
  if (lookups_pending_ > 0) {
    test_requested_ = true;
    return;
  }
  if (pings_pending_ > 0) return;  // the running test answers this press too
  StartTest();
  UpdateBusy();
  Render();
}

// All four pings at once: a test of sites that do not answer takes about one
// time limit, not four. Their message boxes wait for each other.
void Form4Presenter::StartTest() {
  if (!message_boxes_) {
    message_boxes_ = std::make_shared<OneAtATimeMessageBox>(view_.OwnedMessageBoxes());
  }
  IcmpPort* icmp = app_.ports().icmp;
  pings_pending_ = kSelfTestSites;
  for (int site = 0; site < kSelfTestSites; ++site) {
    PostGuarded(
        *app_.ports().background, alive_,
        [icmp, boxes = message_boxes_, address = site_addresses_[site]] {
          return PingAddress(PingPorts{icmp, boxes.get()}, address);
        },
        [this, site](std::int32_t ms) { OnPingDone(site, ms); });
  }
}

// The labels change together, when the last ping is back; the new times
// replace the old ones.
void Form4Presenter::OnPingDone(int site, std::int32_t ms) {
  times_[site] = ms;
  if (--pings_pending_ > 0) return;
  for (int i = 0; i < kSelfTestSites; ++i) state_.results[i] = std::to_string(times_[i]) + "ms";
  UpdateBusy();
  Render();
}

void Form4Presenter::OnExitClicked() { view_.Close(); }

void Form4Presenter::OnMouseOverTest() { SetHover(true, false); }
void Form4Presenter::OnMouseOverExit() { SetHover(false, true); }
void Form4Presenter::OnMouseOverBackground() { SetHover(false, false); }

void Form4Presenter::OnBackgroundMouseDown() { view_.DragWindow(); }

void Form4Presenter::SetHover(bool test, bool exit) {
  if (state_.test_hover == test && state_.exit_hover == exit) return;
  state_.test_hover = test;
  state_.exit_hover = exit;
  Render();
}

void Form4Presenter::UpdateBusy() { state_.busy = lookups_pending_ > 0 || pings_pending_ > 0; }

void Form4Presenter::Render() { view_.Render(state_); }

}  // namespace landu
