// The automatic redial after a drop, for a member: at once after a connection
// that lasted, after a growing wait when connections keep dropping soon after
// they start; the wait follows what the user does. The guest is never
// redialed automatically.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes.h"
#include "login/form1.h"

namespace landu {
namespace {

using ::testing::ElementsAre;

const AnsiBytes kLoxa = "SOFTWARE\\LOXA";
constexpr char kRedialText[] = "您的网桥意外掉线，正在为您重新连接。";

AnsiBytes Dword(std::uint32_t v) {
  return AnsiBytes{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                   static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

class Form1RedialTest : public ::testing::Test {
 protected:
  Form1RedialTest() {
    platform_.notices.Watch(app_.state());
    platform_.http.Answer(app_.profile().auth_host, 443, "clientversion.asp", "20160101");
    platform_.registry.Put(RegRoot::kLocalMachine, kLoxa, "redial", testing::kRegDword, Dword(1));
    SaveUser("member01");  // as the hand-over saved it
    // The run's first load, with the server list known.
    Reopen();
    app_.state().best_server = "10.0.0.1";
    app_.state().selected_server = "10.0.0.1";
  }

  void SaveUser(const std::string& user) {
    platform_.registry.Put(RegRoot::kLocalMachine, kLoxa, "ulogname", testing::kRegSz, user + '\0');
  }
  // The login window brought back after a drop of a connection that lasted
  // `seconds`: a new window whose load resumes.
  void DropAfter(std::uint32_t seconds) {
    dials_before_drop_ = Dials();
    app_.state().last_connection_seconds = seconds;
    app_.state().dial.SetDialing(0);
    Reopen();
  }
  void Reopen() {
    presenter_.reset();
    view_ = std::make_unique<testing::FakeForm1View>();
    presenter_ = std::make_unique<Form1Presenter>(app_, *view_);
    ASSERT_TRUE(presenter_->Load());
  }
  std::size_t Dials() const {
    std::size_t n = 0;
    for (const std::string& r : platform_.ras.routines()) n += r == "Dial";
    return n;
  }
  // Ticks Timer1 until the redial of the last drop starts; the seconds waited
  // (0: it started with the window's load).
  int SecondsUntilDial() {
    for (int second = 0; second <= 400; ++second) {
      if (Dials() > dials_before_drop_) return second;
      presenter_->OnTimer1();
    }
    return -1;
  }

  testing::FakePlatform platform_;
  AppContext app_{platform_.ports(), platform_.notices};
  std::unique_ptr<testing::FakeForm1View> view_;
  std::unique_ptr<Form1Presenter> presenter_;
  std::size_t dials_before_drop_ = 0;
};

TEST_F(Form1RedialTest, ShortLivedConnectionsAreRedialedAfterADoublingWait) {
  std::vector<int> waits;
  DropAfter(3600);  // a long connection: at once
  waits.push_back(SecondsUntilDial());
  for (int drop = 0; drop < 8; ++drop) {
    DropAfter(20);
    waits.push_back(SecondsUntilDial());
  }
  EXPECT_THAT(waits, ElementsAre(0, 5, 10, 20, 40, 80, 160, 300, 300));
  // A connection that lasts a minute starts the schedule again.
  DropAfter(60);
  EXPECT_EQ(SecondsUntilDial(), 0);
  DropAfter(59);
  EXPECT_EQ(SecondsUntilDial(), 5);
}

TEST_F(Form1RedialTest, TheWaitCountsDownOnTheStatusLineAndThenRedials) {
  DropAfter(10);
  EXPECT_EQ(view_->last().status_text, "网桥掉线频繁，5秒后重连，点登陆取消");
  EXPECT_TRUE(view_->timer1_calls.back());
  presenter_->OnTimer1();
  EXPECT_EQ(view_->last().status_text, "网桥掉线频繁，4秒后重连，点登陆取消");
  for (int i = 0; i < 3; ++i) presenter_->OnTimer1();
  EXPECT_EQ(Dials(), 0u);
  presenter_->OnTimer1();
  EXPECT_EQ(Dials(), 1u);
}

TEST_F(Form1RedialTest, TheLoginButtonCancelsTheWaitAndTheNextPressDials) {
  DropAfter(10);
  presenter_->OnLoginClicked();
  EXPECT_EQ(view_->last().status_text, "已取消自动重连，点登陆使用当前线路");
  EXPECT_FALSE(view_->timer1_calls.back());
  for (int i = 0; i < 10; ++i) presenter_->OnTimer1();
  EXPECT_EQ(Dials(), 0u);
  presenter_->OnLoginClicked();
  EXPECT_EQ(Dials(), 1u);
}

// With 自动重连 off nothing is dialed and nothing waits; the guest, whatever
// a member's login saved in "redial", is never redialed automatically (its
// five-minute wait would be bypassed).
TEST_F(Form1RedialTest, NoAutomaticRedialWhenItIsOffOrForTheGuest) {
  const struct {
    const char* user;
    std::uint32_t redial;
  } cases[] = {{"member01", 0}, {"test", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    SaveUser(c.user);
    platform_.registry.Put(RegRoot::kLocalMachine, kLoxa, "redial", testing::kRegDword,
                           Dword(c.redial));
    DropAfter(3600);
    EXPECT_EQ(view_->last().status_text,
              "网桥掉线未自动重连.点登陆使用当前线路若意外掉线频繁,请切换模式或选其他线路");
    EXPECT_FALSE(view_->last().check2_redial);
    for (int i = 0; i < 10; ++i) presenter_->OnTimer1();
    EXPECT_EQ(Dials(), dials_before_drop_);
  }
}

// Unticking 自动重连, typing the guest's name (which unticks it), or typing
// in either box while the redial waits ends the wait: nothing is dialed when
// it would have run out (least of all a half-typed password), and the next
// wait starts again from 5 seconds.
TEST_F(Form1RedialTest, TurningAutomaticRedialOffOrTypingEndsTheWait) {
  enum class Change { kUntick, kGuestName, kPasswordTyped, kNameTyped };
  for (const Change change :
       {Change::kUntick, Change::kGuestName, Change::kPasswordTyped, Change::kNameTyped}) {
    SCOPED_TRACE(static_cast<int>(change));
    SaveUser("member01");
    DropAfter(20);
    DropAfter(20);  // a second short drop: a 10-second wait
    ASSERT_EQ(view_->last().status_text, "网桥掉线频繁，10秒后重连，点登陆取消");
    presenter_->OnTimer1();
    switch (change) {
      case Change::kUntick: presenter_->OnCheck2Clicked(); break;
      case Change::kGuestName: presenter_->OnUserTextChanged("test"); break;
      case Change::kPasswordTyped: presenter_->OnPasswordTextChanged("se"); break;
      case Change::kNameTyped: presenter_->OnUserTextChanged("member0"); break;
    }
    EXPECT_EQ(view_->last().status_text,
              "网桥掉线未自动重连.点登陆使用当前线路若意外掉线频繁,请切换模式或选其他线路");
    EXPECT_FALSE(view_->timer1_calls.back());
    for (int i = 0; i < 20; ++i) presenter_->OnTimer1();
    EXPECT_EQ(Dials(), dials_before_drop_) << "nothing dialed, least of all as the guest";
    EXPECT_EQ(app_.state().redial_wait_seconds, 0u);
  }
  // Cancelling the wait with the login button starts the schedule again too.
  DropAfter(20);
  presenter_->OnLoginClicked();
  EXPECT_EQ(app_.state().redial_wait_seconds, 0u);
  DropAfter(20);
  EXPECT_EQ(SecondsUntilDial(), 5);
}

}  // namespace
}  // namespace landu
