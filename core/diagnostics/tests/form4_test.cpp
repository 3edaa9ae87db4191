// The self-test window's presenter over fakes. The background work is queued
// by a fake that lets each test finish work and deliver results in any order.
#include "diagnostics/form4.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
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
  // Maps each resolvable name to its address bytes; a name missing here gets an empty vector,
  // which the presenter treats as unresolved, so that site keeps its configured address.
  std::map<AnsiBytes, std::vector<std::uint8_t>> table;
  // Every name looked up, in call order; tests compare it unordered because the lookups run as
  // separate background jobs.
  std::vector<AnsiBytes> asked;
  std::vector<std::uint8_t> FirstAddress(const AnsiBytes& name) override {
    asked.push_back(name);
    const auto it = table.find(name);
    return it == table.end() ? std::vector<std::uint8_t>{} : it->second;
  }
};

// Keeps every state it is given, so tests can check both the latest picture and whether a call
// drew at all.
class RecordingForm4View final : public Form4View {
 public:
  std::vector<Form4State> renders;
  int closes = 0;
  int drags = 0;
  // Needs at least one Render before it is called, since it reads the back of the vector.
  const Form4State& last() const { return renders.back(); }
  void Render(const Form4State& state) override { renders.push_back(state); }
  void Close() override { ++closes; }
  void DragWindow() override { ++drags; }
};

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

  // Runs inside app_'s initializer, so every fake it points at must be declared above app_, as the
  // members below are.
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
    // Delivering backwards makes the last-started lookup finish first, so correct addresses cannot
    // come from start order alone.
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
  // Queue indices 0 to 3 are the lookups in site order; later tests rely on this numbering.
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

// Pings are queued at indices 4 to 7; Work runs a job and Deliver hands its result back, so the
// two steps can be split.
TEST_F(Form4Test, TheLabelsChangeTogetherWhenTheLastPingIsBack) {
  LoadAndResolve();
  presenter_.OnTestClicked();
  ASSERT_EQ(background_.size(), 8u);  // four pings at once
  EXPECT_TRUE(view_.last().busy);

  // Every ping has run; the results come back in an odd order.
  for (std::size_t i = 4; i < 8; ++i) background_.Work(i);
  for (std::size_t i : {6u, 4u, 7u}) background_.Deliver(i);
  // Three of four results are in, yet nothing is shown: the labels wait for the whole set.
  EXPECT_EQ(view_.last().results, Results{});

  background_.Deliver(5);
  // 35 and 120 pass through; the zero time and the address with no time both become 999ms.
  EXPECT_EQ(view_.last().results, (Results{"35ms", "120ms", "999ms", "999ms"}));
  EXPECT_FALSE(view_.last().busy);
  EXPECT_THAT(icmp_.Echoed(), ElementsAre("198.51.100.1", "192.0.2.2", "198.51.100.3", "192.0.2.4"));
}

// A press during the lookups is held until the fourth one is delivered, and two presses still
// start only one round of four pings.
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
  // Still 8 after everything is delivered, so the second press was not replayed.
  EXPECT_EQ(background_.size(), 8u);
}

// The press at 137 falls during a running test and queues nothing; the press at 142 starts four
// new pings, and all four labels are rewritten.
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
  // 80 and 250 come from the new table; the two addresses without an entry show 999ms.
  EXPECT_EQ(view_.last().results, (Results{"80ms", "999ms", "999ms", "250ms"}));
}

// The presenter is destroyed while its four lookups are still queued; the lookups run afterwards
// but produce no render.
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
  // All four lookups still reached the name port after the window closed.
  EXPECT_EQ(names.asked.size(), 4u);
}

// A repeated hover over the same button draws nothing, and pressing on the background drags the
// window without closing it.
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
