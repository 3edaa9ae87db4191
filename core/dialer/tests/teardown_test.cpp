// RasTeardown: a hang-up followed by the wait until RAS has let the
// connection go, bounded, on a thread of its own; the connections an earlier
// run left up; the waits of a new dial and of the end of the process.
#include "dialer/teardown.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes.h"
#include "ras_fakes.h"

namespace landu {
namespace {

using ::testing::ElementsAre;
using testing::FakeRasPort;

class TeardownTest : public ::testing::Test {
 protected:
  TeardownTest() { threads.hold = true; }

  FakeRasPort ras;
  testing::FakeSleep sleep;
  testing::FakeThreads threads;
  RasTeardown teardown{ras, sleep,
                       [this](std::function<void()> work) { threads.Start(std::move(work)); }};
};

// The old handle is asked until it answers ERROR_INVALID_HANDLE, a poll every
// 50 ms, and no longer than the limit when it never does.
TEST_F(TeardownTest, WaitsUntilTheConnectionIsGoneAndNoLonger) {
  const struct {
    int linger_polls;
    bool gone;
    std::size_t polls;
  } cases[] = {
      {0, true, 1},     // gone at once
      {3, true, 4},     // three more answers, then gone
      {1000, false, 61},  // never gone: 3 s of 50 ms polls, then given up
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.linger_polls);
    FakeRasPort port;
    port.linger_polls = c.linger_polls;
    testing::FakeSleep pause;
    EXPECT_EQ(RasTeardown::HangUpAndWait(port, pause, 42), c.gone);
    const auto routines = port.routines();
    ASSERT_FALSE(routines.empty());
    EXPECT_EQ(routines.front(), "HangUp");
    EXPECT_EQ(routines.size(), 1 + c.polls);
    EXPECT_EQ(pause.sleeps.size(), c.polls - 1);
    for (std::uint32_t ms : pause.sleeps) EXPECT_EQ(ms, RasTeardown::kPollMs);
  }
}

// Another error than ERROR_INVALID_HANDLE (RAS stopped, the library missing)
// says nothing more will be learnt: the wait ends.
TEST_F(TeardownTest, AnotherErrorEndsTheWait) {
  ras.live_status = {1157, 0, 0};
  EXPECT_TRUE(RasTeardown::HangUpAndWait(ras, sleep, 0));
  EXPECT_THAT(ras.routines(), ElementsAre("HangUp", "ConnectStatus"));
}

TEST_F(TeardownTest, RunsOnAThreadOfItsOwnOncePerHandle) {
  teardown.HangUp(7);
  teardown.HangUp(7);  // already under way
  teardown.HangUp(0);  // no connection
  EXPECT_TRUE(ras.calls().empty()) << "nothing on the caller's thread";
  EXPECT_TRUE(teardown.Pending());
  EXPECT_FALSE(teardown.WaitForAll(0));
  threads.RunHeld();
  EXPECT_THAT(ras.routines(), ElementsAre("HangUp", "ConnectStatus"));
  EXPECT_EQ(ras.calls()[0].handle, 7u);
  EXPECT_FALSE(teardown.Pending());
  EXPECT_TRUE(teardown.WaitForAll(0));
  EXPECT_TRUE(teardown.Waiter()(0));
}

// A connection of the entry that an earlier run left up is hung up; another
// program's connection is left alone.
TEST_F(TeardownTest, ConnectionsOfTheEntryLeftUpAreHungUp) {
  ras.connections = {{11, "loxa"}, {12, "office"}, {13, "loxa"}};
  EXPECT_EQ(teardown.HangUpEntry("loxa"), 2u);
  threads.RunHeld();
  std::vector<std::uint32_t> hung_up;
  for (const auto& call : ras.calls()) {
    if (call.routine == "HangUp") hung_up.push_back(call.handle);
  }
  EXPECT_THAT(hung_up, ElementsAre(11u, 13u));
}

}  // namespace
}  // namespace landu
