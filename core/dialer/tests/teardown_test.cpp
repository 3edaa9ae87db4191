// RasTeardown: a hang-up followed by the wait until RAS has let the
// connection go, bounded, on a thread of its own; the connections an earlier
// run left up; the waits of a new dial and of the end of the process.
#include "dialer/teardown.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dialer/dialer.h"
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

std::vector<std::uint32_t> HungUp(const FakeRasPort& ras) {
  std::vector<std::uint32_t> handles;
  for (const auto& call : ras.calls()) {
    if (call.routine == "HangUp") handles.push_back(call.handle);
  }
  return handles;
}

// A connection of the entry that an earlier run left up is hung up; another
// program's connection is left alone.
TEST_F(TeardownTest, ConnectionsOfTheEntryLeftUpAreHungUp) {
  ras.connections = {{11, "loxa"}, {12, "office"}, {13, "loxa"}};
  EXPECT_EQ(teardown.HangUpEntry("loxa"), 2u);
  threads.RunHeld();
  EXPECT_THAT(HungUp(ras), ElementsAre(11u, 13u));
}

// With fast user switching each session runs its own copy, and all of them
// dial the same entry: a login hangs up only this user's connections. Where
// the system does not say whose a connection is (XP, Server 2003, 2000), it
// counts as this user's only while no other session runs the client.
TEST_F(TeardownTest, OnlyThisUsersConnectionsOfTheEntryAreHungUp) {
  const struct {
    bool client_in_other_session;
    std::vector<std::uint32_t> hung_up;
  } cases[] = {
      {false, {1, 3}},
      {true, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.client_in_other_session);
    FakeRasPort port;
    port.connections = {{1, "loxa", RasOwner::kThisUser},
                        {2, "loxa", RasOwner::kOtherUser},
                        {3, "loxa", RasOwner::kUnknown},
                        {4, "office", RasOwner::kThisUser}};
    port.client_in_other_session = c.client_in_other_session;
    EXPECT_EQ(RasTeardown::OwnConnections(port, "loxa"), c.hung_up);
    RasTeardown inline_teardown(port, sleep);
    EXPECT_EQ(inline_teardown.HangUpEntry("loxa"), c.hung_up.size());
    EXPECT_EQ(HungUp(port), c.hung_up);
  }
}

// A tear-down that ran out of time (the port stayed held past its 3 s) is not
// forgotten: the next dial's first look hangs it up again, the look after the
// wait once more, and no more; a connection still there then refuses the dial
// with the busy port's text instead of dialing over it. One that went
// meanwhile lets the dial go.
TEST_F(TeardownTest, AConnectionStillHeldAfterTheWaitIsHungUpOnceMoreThenRefusesTheDial) {
  const struct {
    const char* what;
    bool lets_go_after_the_wait;
    bool free;
    std::size_t hang_ups;
  } cases[] = {
      {"held through every hang-up", false, false, 3},
      {"let go after the wait", true, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRasPort port;
    testing::FakeThreads held;
    held.hold = true;
    RasTeardown tear(port, sleep, [&held](std::function<void()> work) { held.Start(std::move(work)); });
    port.connections = {{21, "loxa", RasOwner::kThisUser}};
    port.stuck = {21};
    tear.HangUp(21);  // a cancelled dial
    held.RunHeld();   // runs out of time
    EXPECT_FALSE(tear.Pending());

    // The next dial: the entry is listed before its wait...
    EXPECT_EQ(tear.HangUpEntry("loxa"), 1u);
    held.RunHeld();
    if (c.lets_go_after_the_wait) port.stuck.clear();
    // ...and again after it.
    EXPECT_EQ(tear.Waiter()(0), c.free);
    EXPECT_EQ(HungUp(port), std::vector<std::uint32_t>(c.hang_ups, 21u));

    ClientState state;
    state.conn_handle = 21;
    DialNotify notify(state, port, tear);
    const std::uint32_t result =
        StartDial(port, testing::GbkCodec(), notify, notify.BeginDial(), "loxa", "u", "p",
                  state.conn_handle);
    const auto routines = port.routines();
    const bool dialed = std::count(routines.begin(), routines.end(), "Dial") == 1;
    EXPECT_EQ(dialed, c.free);
    if (!c.free) {
      EXPECT_EQ(result, kRasPortNotAvailable);
      EXPECT_EQ(state.conn_handle, 0u) << "nothing of this dial to hang up";
      notify.ApplyDialError(result);
      EXPECT_EQ(state.dial.StatusText(), "电脑端口被占用,重起电脑和路由后再试");
      held.RunHeld();
      EXPECT_EQ(HungUp(port).size(), c.hang_ups) << "no third hang-up";
    }
  }
}

// Another user's connection neither holds the dial back nor is hung up.
TEST_F(TeardownTest, AnotherUsersConnectionDoesNotHoldTheDialBack) {
  ras.connections = {{31, "loxa", RasOwner::kOtherUser}};
  ras.stuck = {31};
  EXPECT_EQ(teardown.HangUpEntry("loxa"), 0u);
  EXPECT_TRUE(teardown.Waiter()(0));
  ClientState state;
  DialNotify notify(state, ras, teardown);
  EXPECT_EQ(StartDial(ras, testing::GbkCodec(), notify, notify.BeginDial(), "loxa", "u", "p",
                      state.conn_handle),
            0u);
  EXPECT_TRUE(HungUp(ras).empty());
}

// At the end of the process a connection whose tear-down ran out of time gets
// a second hang-up, unless it went meanwhile; no tear-down starts afterwards.
TEST_F(TeardownTest, TheEndHangsUpOnceMoreWhatRanOutOfTime) {
  const struct {
    const char* what;
    bool still_held;
    std::size_t hang_ups;
    bool clean;
  } cases[] = {
      {"still held at the end", true, 2, false},
      {"gone by the end", false, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRasPort port;
    RasTeardown tear(port, sleep);  // on the calling thread
    port.connections = {{41, "loxa", RasOwner::kThisUser}};
    port.stuck = {41};
    tear.HangUp(41);
    if (!c.still_held) port.stuck.clear();
    EXPECT_EQ(tear.Finish(0), c.clean);
    EXPECT_EQ(HungUp(port), std::vector<std::uint32_t>(c.hang_ups, 41u));
    tear.HangUp(42);
    EXPECT_EQ(HungUp(port).size(), c.hang_ups) << "none after the end";
  }
}

// The port and the sleep live on the caller's stack (wWinMain's adapters): a
// tear-down never calls them once the RasTeardown is gone. One not yet
// started then does nothing; a running one is waited for.
TEST(TeardownLifetime, NoTearDownCallsThePortOnceTheTeardownIsGone) {
  {
    FakeRasPort port;
    testing::FakeSleep pause;
    testing::FakeThreads held;
    held.hold = true;
    {
      RasTeardown tear(port, pause, [&held](std::function<void()> work) { held.Start(std::move(work)); });
      tear.HangUp(5);
    }
    held.RunHeld();
    EXPECT_TRUE(port.calls().empty());
  }

  // A sleep that holds the tear-down's first pause until the test lets it go.
  struct HeldSleep final : SleepPort {
    std::mutex mutex;
    std::condition_variable changed;
    bool sleeping = false;
    bool released = false;
    void Sleep(std::uint32_t) override {
      std::unique_lock<std::mutex> lock(mutex);
      sleeping = true;
      changed.notify_all();
      changed.wait(lock, [this] { return released; });
    }
  };
  FakeRasPort port;
  port.connections = {{6, "loxa", RasOwner::kThisUser}};
  port.stuck = {6};
  HeldSleep pause;
  std::vector<std::thread> started;
  auto tear = std::make_unique<RasTeardown>(
      port, pause, [&started](std::function<void()> work) { started.emplace_back(std::move(work)); });
  tear.get()->HangUp(6);
  {
    std::unique_lock<std::mutex> lock(pause.mutex);
    pause.changed.wait(lock, [&pause] { return pause.sleeping; });
  }
  std::atomic<bool> gone{false};
  std::thread end([&] {
    tear.reset();
    gone = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(gone.load()) << "waits for the tear-down inside its pause";
  {
    std::lock_guard<std::mutex> lock(pause.mutex);
    pause.released = true;
  }
  pause.changed.notify_all();
  end.join();
  const std::size_t calls = port.calls().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(port.calls().size(), calls) << "nothing called after the end";
  for (std::thread& thread : started) thread.join();
}

}  // namespace
}  // namespace landu
