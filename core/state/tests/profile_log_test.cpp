// The service profile's account words are not for the log: whichever account
// a login dials (a member, the guest, or the fallback account when only the
// backup server answered), no event names one of them. The dial's event says
// which account it was, as the user knows it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "fakes.h"
#include "log_fakes.h"
#include "login/form1.h"

namespace landu {
namespace {

TEST(ProfileLogTest, NoAccountWordOfTheProfileReachesTheLog) {
  // Words that appear nowhere else, so that any event holding one is found.
  const std::vector<std::pair<std::string, std::string>> words = {
      {"PasswordPrefix", "pq%"},     {"GuestUserPrefix", "gq"},   {"GuestPasswordPrefix", "gq%w"},
      {"EntryPlaceholder", "eplh"},  {"ScrubPlaceholder", "spl"}, {"FallbackUser", "fbuser88"},
      {"FallbackPassword", "fb%pw"},
  };
  const struct {
    const char* name;
    bool auth_answers;
    const char* user;
    std::string dialed;  // the user name handed to the dial
    std::string event;   // the dial's event, up to the server
  } cases[] = {
      {"member", true, "member01", "member01", "dial: \"member01\" to "},
      {"guest", true, "test", "gqtest", "dial: \"test\" to "},
      {"fallback account (backup server only)", false, "member01", "fbuser88",
       "dial: the fallback account to "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RecordingLog log;
    testing::FakePlatform platform;
    platform.registry.AddKey(RegRoot::kLocalMachine, "SOFTWARE\\LOXA");
    AppContext app(platform.ports(), platform.notices);
    platform.notices.Watch(app.state());
    for (const auto& [name, value] : words) app.registry().WriteString(kSettingsKey, name, value);
    app.LoadProfile();
    const ServiceProfile& profile = app.profile();
    ASSERT_EQ(profile.fallback_user, "fbuser88");
    const std::string host = c.auth_answers ? profile.auth_host : profile.backup_host;
    const int port = c.auth_answers ? 443 : 99;
    platform.http.Answer(host, port, "clientversion.asp", "20160101");
    platform.http.Answer(host, port, "serverlistnew.asp",
                         platform.codec.ToAnsi("list:10.0.0.2|联通1号线路#10.0.0.3|电信1号线路"));

    testing::FakeForm1View view;
    Form1Presenter login(app, view);
    ASSERT_TRUE(login.Load());
    login.OnTimer2();
    platform.background.DeliverAll();
    login.OnUserTextChanged(c.user);
    login.OnPasswordTextChanged("Zq7pw!Lg9");
    login.OnLoginClicked();

    // The words were used: the dial carries the account's name.
    const auto calls = platform.ras.calls();
    const auto dial = std::find_if(calls.begin(), calls.end(),
                                   [](const auto& call) { return call.routine == "Dial"; });
    ASSERT_NE(dial, calls.end());
    EXPECT_NE(dial->record.find(c.dialed), std::string::npos);

    EXPECT_EQ(log.With(c.event).size(), 1u) << ::testing::PrintToString(log.Events());
    for (const std::string& event : log.Events()) {
      for (const auto& [name, value] : words) {
        const std::string shown = name == "GuestUserPrefix" ? value + "test" : value;
        EXPECT_EQ(event.find(shown), std::string::npos) << name << " in: " << event;
      }
    }
  }
}

}  // namespace
}  // namespace landu
