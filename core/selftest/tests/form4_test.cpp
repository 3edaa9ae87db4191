// The self-test window's presenter over fakes. The background work is queued
// by a fake that lets each test finish work and deliver results in any order.
#include "selftest/form4.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes.h"
#include "route_fakes.h"

namespace landu {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using Results = std::array<std::string, kSelfTestSites>;

// gethostbyname over a table of names; an unknown name has no entry.
class FakeNames final : public NameLookupPort {
 public:
  std::map<AnsiBytes, std::vector<std::uint8_t>> table;
  std::vector<AnsiBytes> asked;
  std::vector<std::uint8_t> FirstAddress(const AnsiBytes& name) override {
    asked.push_back(name);
    const auto it = table.find(name);
    return it == table.end() ? std::vector<std::uint8_t>{} : it->second;
  }
};

// Boxes that stay up a little while and note how many were up at once.
class LingeringBoxes final : public MessageBoxPort {
 public:
  void Show(const std::string& text) override {
    const int now = ++up_;
    for (int seen = most_up_; now > seen && !most_up_.compare_exchange_weak(seen, now);) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    --up_;
    std::lock_guard<std::mutex> lock(mutex_);
    shown_.push_back(text);
  }
  std::vector<std::string> shown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
  }
  int most_up() const { return most_up_; }

 private:
  std::atomic<int> up_{0};
  std::atomic<int> most_up_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> shown_;
};

class RecordingForm4View final : public Form4View {
 public:
  std::vector<Form4State> renders;
  int closes = 0;
  int drags = 0;
  // The boxes the window handed out; the pings keep them alive, not the view.
  std::weak_ptr<LingeringBoxes> boxes;
  int boxes_asked = 0;
  const Form4State& last() const { return renders.back(); }
  void Render(const Form4State& state) override { renders.push_back(state); }
  void Close() override { ++closes; }
  void DragWindow() override { ++drags; }
  std::shared_ptr<MessageBoxPort> OwnedMessageBoxes() override {
    ++boxes_asked;
    auto owned = std::make_shared<LingeringBoxes>();
    boxes = owned;
    return owned;
  }
};

// Windows Sockets that never start: every ping shows its message box.
class BrokenSockets final : public IcmpPort {
 public:
  int StartSockets() override { return 10091; }  // WSASYSNOTREADY
  std::optional<Handle> Open() override { return std::nullopt; }
  std::uint32_t SendEcho(Handle, std::uint32_t) override { return 0; }
  void Close(Handle) override {}
  int StopSockets() override { return 0; }
};

// Runs the work of jobs [first, last) at the same time, as the workers do.
void WorkTogether(testing::FakeBackgroundWork& background, std::size_t first, std::size_t last) {
  std::vector<std::thread> workers;
  for (std::size_t i = first; i < last; ++i) {
    workers.emplace_back([&background, i] { background.Work(i); });
  }
  for (std::thread& worker : workers) worker.join();
}

class Form4Test : public ::testing::Test {
 protected:
  Form4Test() : app_(MakePorts(), platform_.notices) {
    app_.profile().test_sites = {TestSite{"site-one.example", "192.0.2.1"},
                                 TestSite{"site-two.example", "192.0.2.2"},
                                 TestSite{"site-three.example", "192.0.2.3"},
                                 TestSite{"site-four.example", "192.0.2.4"}};
    names_.table["site-one.example"] = {198, 51, 100, 1};
    names_.table["site-three.example"] = {198, 51, 100, 3};
    icmp_.times = {{"198.51.100.1", 35}, {"192.0.2.2", 120}, {"198.51.100.3", 0}};  // too near to measure
  }

  Ports MakePorts() {
    Ports p = platform_.ports();
    p.background = &background_;
    p.names = &names_;
    p.icmp = &icmp_;
    p.message_box = &boxes_;
    return p;
  }

  // Loads the window and lets the four lookups finish.
  void LoadAndResolve() {
    presenter_.Load();
    background_.DeliverAllBackwards();
  }

  testing::FakePlatform platform_;
  testing::FakeBackgroundWork background_;
  FakeNames names_;
  testing::FakeIcmp icmp_;
  testing::FakeMessageBox boxes_;
  AppContext app_;
  RecordingForm4View view_;
  Form4Presenter presenter_{app_, view_};
};

TEST_F(Form4Test, LoadLooksUpTheFourSitesAtOnceAndFallsBackForNamesThatDoNotResolve) {
  presenter_.Load();
  EXPECT_EQ(background_.size(), 4u);  // all four started before any has finished
  EXPECT_TRUE(view_.last().busy);
  EXPECT_EQ(view_.last().results, Results{});

  background_.DeliverAllBackwards();
  EXPECT_THAT(presenter_.site_addresses(),
              ElementsAre("198.51.100.1", "192.0.2.2", "198.51.100.3", "192.0.2.4"));
  EXPECT_THAT(names_.asked, UnorderedElementsAre("site-one.example", "site-two.example",
                                                 "site-three.example", "site-four.example"));
  EXPECT_FALSE(view_.last().busy);
  EXPECT_EQ(view_.last().results, Results{});  // nothing is pinged until 测速
  EXPECT_THAT(icmp_.Echoed(), IsEmpty());
}

TEST_F(Form4Test, TheLabelsChangeTogetherWhenTheLastPingIsBack) {
  LoadAndResolve();
  presenter_.OnTestClicked();
  ASSERT_EQ(background_.size(), 8u);  // four pings at once
  EXPECT_TRUE(view_.last().busy);

  // Every ping has run; the results come back in an odd order.
  for (std::size_t i = 4; i < 8; ++i) background_.Work(i);
  for (std::size_t i : {6u, 4u, 7u}) background_.Deliver(i);
  EXPECT_EQ(view_.last().results, Results{});

  background_.Deliver(5);
  EXPECT_EQ(view_.last().results, (Results{"35ms", "120ms", "999ms", "999ms"}));
  EXPECT_FALSE(view_.last().busy);
  EXPECT_THAT(icmp_.Echoed(), ElementsAre("198.51.100.1", "192.0.2.2", "198.51.100.3", "192.0.2.4"));
}

TEST_F(Form4Test, APressBeforeTheLookupsAreDoneRunsWhenTheyAre) {
  presenter_.Load();
  presenter_.OnTestClicked();
  presenter_.OnTestClicked();  // remembered once
  background_.Deliver(0);
  background_.Deliver(2);
  background_.Deliver(1);
  EXPECT_EQ(background_.size(), 4u);  // no ping before the last lookup

  background_.Deliver(3);
  ASSERT_EQ(background_.size(), 8u);
  background_.DeliverAllBackwards();
  EXPECT_EQ(view_.last().results, (Results{"35ms", "120ms", "999ms", "999ms"}));
  EXPECT_EQ(background_.size(), 8u);
}

TEST_F(Form4Test, ASecondTestReplacesTheResultsAndAPressDuringATestIsIgnored) {
  LoadAndResolve();
  presenter_.OnTestClicked();
  presenter_.OnTestClicked();  // while the test runs
  EXPECT_EQ(background_.size(), 8u);
  background_.DeliverAllBackwards();

  icmp_.times = {{"198.51.100.1", 80}, {"192.0.2.4", 250}};
  presenter_.OnTestClicked();
  EXPECT_EQ(background_.size(), 12u);
  background_.DeliverAllBackwards();
  EXPECT_EQ(view_.last().results, (Results{"80ms", "999ms", "999ms", "250ms"}));
}

// One press with broken sockets: four boxes, owned by the self-test window,
// one after another; none goes to the ownerless boxes of the process.
TEST_F(Form4Test, TheSocketMessagesOfATestComeOneAtATimeOverTheWindow) {
  BrokenSockets broken;
  Ports ports = MakePorts();
  ports.icmp = &broken;
  AppContext app(ports, platform_.notices);
  app.profile().test_sites = app_.profile().test_sites;
  RecordingForm4View view;
  Form4Presenter presenter(app, view);
  presenter.Load();
  background_.DeliverAll();
  EXPECT_EQ(view.boxes_asked, 0) << "no boxes are needed before a test";

  presenter.OnTestClicked();
  ASSERT_EQ(background_.size(), 8u);
  WorkTogether(background_, 4, 8);
  background_.DeliverAll();

  const std::shared_ptr<LingeringBoxes> boxes = view.boxes.lock();
  ASSERT_NE(boxes, nullptr);
  EXPECT_EQ(boxes->shown(), std::vector<std::string>(4, kSocketsStartFailedText));
  EXPECT_EQ(boxes->most_up(), 1);
  EXPECT_THAT(boxes_.shown, IsEmpty());
  EXPECT_EQ(view.last().results, (Results{"999ms", "999ms", "999ms", "999ms"}));

  presenter.OnTestClicked();  // the next test's boxes wait for the same ones
  WorkTogether(background_, 8, 12);
  background_.DeliverAll();
  EXPECT_EQ(view.boxes_asked, 1);
  EXPECT_EQ(boxes->shown().size(), 8u);
  EXPECT_EQ(boxes->most_up(), 1);
}

// Pings still running when the window closes keep their message boxes.
TEST_F(Form4Test, PingsThatOutliveTheWindowStillHaveTheirBoxes) {
  BrokenSockets broken;
  Ports ports = MakePorts();
  ports.icmp = &broken;
  AppContext app(ports, platform_.notices);
  RecordingForm4View view;
  {
    Form4Presenter presenter(app, view);
    presenter.Load();
    background_.DeliverAll();
    presenter.OnTestClicked();
    presenter.OnExitClicked();
  }
  ASSERT_FALSE(view.boxes.expired()) << "held by the pings, not by the presenter";
  WorkTogether(background_, 4, 8);
  EXPECT_EQ(view.boxes.lock()->shown().size(), 4u);
  EXPECT_EQ(view.boxes.lock()->most_up(), 1);
  const std::size_t renders = view.renders.size();
  background_.DeliverAll();
  EXPECT_EQ(view.renders.size(), renders);
}

TEST(Form4LifetimeTest, ResultsThatComeBackAfterTheWindowHasGoneAreDropped) {
  testing::FakePlatform platform;
  testing::FakeBackgroundWork background;
  FakeNames names;
  Ports ports = platform.ports();
  ports.background = &background;
  ports.names = &names;
  AppContext app(ports, platform.notices);
  RecordingForm4View view;
  {
    Form4Presenter presenter(app, view);
    presenter.Load();
    presenter.OnExitClicked();
    EXPECT_EQ(view.closes, 1);
  }
  const std::size_t renders = view.renders.size();
  background.DeliverAllBackwards();  // the work still runs; its results go nowhere
  EXPECT_EQ(view.renders.size(), renders);
  EXPECT_EQ(names.asked.size(), 4u);
}

TEST_F(Form4Test, HoverPicturesFollowTheMouseAndTheBackgroundDrags) {
  presenter_.OnMouseOverTest();
  EXPECT_TRUE(view_.last().test_hover);
  EXPECT_FALSE(view_.last().exit_hover);
  presenter_.OnMouseOverExit();
  EXPECT_FALSE(view_.last().test_hover);
  EXPECT_TRUE(view_.last().exit_hover);
  const std::size_t renders = view_.renders.size();
  presenter_.OnMouseOverExit();  // nothing changes, nothing is drawn
  EXPECT_EQ(view_.renders.size(), renders);
  presenter_.OnMouseOverBackground();
  EXPECT_FALSE(view_.last().test_hover || view_.last().exit_hover);

  presenter_.OnBackgroundMouseDown();
  EXPECT_EQ(view_.drags, 1);
  EXPECT_EQ(view_.closes, 0);
}

}  // namespace
}  // namespace landu
