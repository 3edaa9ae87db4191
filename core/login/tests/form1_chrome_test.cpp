/*
 * Tests how the login window's links and view toggle behave: clicks open pages, hover looks follow
 * the mouse, and the toggle switches the view and saves it. The fixture wires the presenter to a
 * fake platform, gives each server its own host name, and answers the version check at the
 * authentication server so that Load succeeds. Each test opens the window through Open, calls its
 * handlers through member pointers, and checks both the presenter's state and the state the fake
 * view last drew.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "fakes.h"
#include "login/form1.h"

namespace landu {
namespace {

using testing::FakeForm1View;
using testing::FakePlatform;
using Reaction = void (Form1Presenter::*)();

const AnsiBytes kLoxa = "SOFTWARE\\LOXA";

// The login window over fakes, opened with the authentication server
// answering, and with hosts of its own so that each page shows whose it is.
class Form1ChromeTest : public ::testing::Test {
 protected:
  Form1ChromeTest() {
    app_.profile().auth_host = "auth.example";
    app_.profile().backup_host = "backup.example";
    app_.profile().web_host = "www.example";
    platform_.notices.Watch(app_.state());
    // The answer is nonzero, so the version check stops at the authentication server. Open expects
    // Load to return true, so this version must not exceed the client's own.
    platform_.http.Answer("auth.example", 443, "clientversion.asp", "20160101");
  }

  // The presenter is built only here, after the constructor has set the hosts and the answer that
  // Load relies on; the optional holds it until then.
  Form1Presenter& Open() {
    presenter_.emplace(app_, view_);
    EXPECT_TRUE(presenter_->Load());
    return *presenter_;
  }
  // Reads a value under the local-machine key the presenter saves its settings to; the optional is
  // empty when no such value exists.
  std::optional<RegistryValue> Setting(const AnsiBytes& name) const {
    return platform_.registry.Get(RegRoot::kLocalMachine, kLoxa, name);
  }

  FakePlatform platform_;
  AppContext app_{platform_.ports(), platform_.notices};
  FakeForm1View view_;
  std::optional<Form1Presenter> presenter_;
};

// The link looks, in the order Label1, Label7, Label8, Label4, Label6.
using Looks = std::tuple<bool, bool, bool, bool, bool>;
Looks LooksOf(const Form1State& s) {
  return {s.label1_hover, s.label7_hover, s.label8_hover, s.label4_hover, s.label6_underline};
}

// Gives the four little-endian bytes of a registry DWORD, so 1 becomes 01 00 00 00.
AnsiBytes Dword(std::uint32_t v) {
  return AnsiBytes{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                   static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

TEST_F(Form1ChromeTest, LinksOpenTheirPagesEachInItsWay) {
  struct Case {
    const char* name;
    Reaction click;
    std::string url;
    bool through_explorer;
  };
  // The register and account links go to the authentication host, the service link to the backup
  // host on port 99, and help and the logo to the web host through the browser.
  const Case cases[] = {
      {"Label1", &Form1Presenter::OnRegisterClicked, "http://auth.example/register.asp", false},
      {"Label7", &Form1Presenter::OnAccountClicked, "http://auth.example/login.asp", false},
      {"Label8", &Form1Presenter::OnServiceClicked, "http://backup.example:99/", false},
      {"Image14", &Form1Presenter::OnHelpClicked, "http://www.example/help.asp", true},
      {"Image17", &Form1Presenter::OnLogoClicked, "http://www.example/", true},
  };
  Form1Presenter& window = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing both lists lets each case see only its own click.
    platform_.shell.opened.clear();
    platform_.shell.explorer_opened.clear();
    (window.*c.click)();
    const std::vector<std::string> expected{c.url};
    // Exactly one of the two lists holds the URL, chosen by through_explorer.
    EXPECT_EQ(platform_.shell.explorer_opened,
              c.through_explorer ? expected : std::vector<std::string>{});
    EXPECT_EQ(platform_.shell.opened, c.through_explorer ? std::vector<std::string>{} : expected);
  }
}

TEST_F(Form1ChromeTest, LinksFollowTheMouse) {
  const Reaction label1 = &Form1Presenter::OnMouseOverRegisterLink;
  const Reaction label7 = &Form1Presenter::OnMouseOverAccountLink;
  const Reaction label8 = &Form1Presenter::OnMouseOverServiceLink;
  const Reaction label4 = &Form1Presenter::OnMouseOverSelfTestLink;
  const Reaction label6 = &Form1Presenter::OnMouseOverViewToggle;
  const Reaction background = &Form1Presenter::OnMouseOverBackground;
  struct Case {
    const char* name;
    std::vector<Reaction> moves;
    Looks looks;
  };
  // The hover rules are not symmetric: moving onto Label1 clears Label7 but leaves Label8 lit,
  // moving onto Label7 or Label8 clears Label1, and the other links keep each other lit.
  const Case cases[] = {
      {"Label1", {label1}, {true, false, false, false, false}},
      {"Label7", {label7}, {false, true, false, false, false}},
      {"Label8", {label8}, {false, false, true, false, false}},
      {"Label4", {label4}, {false, false, false, true, false}},
      {"Label6", {label6}, {false, false, false, false, true}},
      {"Label7 then Label1", {label7, label1}, {true, false, false, false, false}},
      {"Label1 then Label7", {label1, label7}, {false, true, false, false, false}},
      {"Label1 then Label8", {label1, label8}, {false, false, true, false, false}},
      {"Label8 then Label1", {label8, label1}, {true, false, true, false, false}},
      {"all but Label1", {label8, label7, label4, label6}, {false, true, true, true, true}},
      {"then the background", {label8, label7, label4, label6, background}, {}},
  };
  Form1Presenter& window = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting each case from the background keeps looks from earlier cases from carrying over.
    window.OnMouseOverBackground();
    for (Reaction move : c.moves) (window.*move)();
    EXPECT_EQ(LooksOf(window.state()), c.looks);
    EXPECT_EQ(LooksOf(view_.last()), c.looks) << "the change was not drawn";
  }

  // The background takes the links back even when the buttons stay as they
  // were, and a move that changes nothing draws nothing.
  window.OnMouseOverViewToggle();
  // The second identical move must add no render, so the count is taken before it.
  std::size_t renders = view_.renders.size();
  window.OnMouseOverViewToggle();
  EXPECT_EQ(view_.renders.size(), renders);
  window.OnMouseOverBackground();
  EXPECT_EQ(view_.renders.size(), renders + 1);
  EXPECT_EQ(LooksOf(view_.last()), Looks{});
  EXPECT_EQ(view_.last().login_picture, LoginPicture::kLogin);
}

// The toggle saves "advance" as 0 for the compact view and 1 for the detailed one, and going back
// restores the caption and link looks the window opened with.
TEST_F(Form1ChromeTest, ViewToggleSwitchesTheViewAndSavesIt) {
  Form1Presenter& window = Open();
  const Form1State opened = window.state();
  ASSERT_FALSE(opened.compact);

  window.OnViewToggleClicked();
  EXPECT_TRUE(view_.last().compact);
  EXPECT_EQ(view_.last().toggle_caption, "详细界面∨");
  EXPECT_EQ(Setting("advance")->data, Dword(0));

  window.OnViewToggleClicked();
  const Form1State& back = view_.last();
  EXPECT_FALSE(back.compact);
  EXPECT_EQ(back.toggle_caption, "精简界面∧");
  EXPECT_EQ(back.toggle_caption, opened.toggle_caption);
  EXPECT_EQ(LooksOf(back), LooksOf(opened));
  EXPECT_EQ(Setting("advance")->data, Dword(1));
}

}  // namespace
}  // namespace landu
