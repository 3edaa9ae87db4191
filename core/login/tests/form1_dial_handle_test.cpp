// The login action's dial when the Remote Access Service reports a failure
// before RasDialA has returned: the error path must hang up that dial.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dialer/dialer.h"
#include "fakes.h"
#include "login/form1.h"

namespace landu {
namespace {

TEST(Form1DialHandle, AFailureReportedWhileTheDialStartsHangsUpThatDial) {
  testing::FakePlatform platform;
  AppContext app(platform.ports(), platform.notices);
  platform.http.Answer(app.profile().auth_host, 443, "clientversion.asp", "20160101");
  testing::FakeForm1View view;
  Form1Presenter window(app, view);
  ASSERT_TRUE(window.Load());
  app.state().best_server = "10.0.0.1";  // the server list is loaded
  window.OnUserTextChanged("alice");
  window.OnPasswordTextChanged("pw");

  // A first dial, cancelled: ConnHandle still names it.
  constexpr std::uint32_t kFirst = 0x00A50001;
  constexpr std::uint32_t kSecond = 0x00A50002;
  platform.ras.dial_handle = kFirst;
  window.OnLoginClicked();
  window.OnLoginClicked();
  ASSERT_EQ(app.state().dial.Dialing(), 0);

  // The next dial finds the port taken, and RAS says so at once.
  platform.ras.dial_handle = kSecond;
  platform.ras.notify_during_dial = {{0, 633}};  // RASCS_OpenPort, ERROR_PORT_NOT_AVAILABLE
  window.OnLoginClicked();

  EXPECT_EQ(app.state().dial.Dialing(), 0);
  EXPECT_EQ(app.state().dial.StatusText(), DialErrorText(633));
  EXPECT_EQ(app.state().conn_handle, kSecond);
  std::vector<std::uint32_t> hang_ups;
  for (const auto& call : platform.ras.calls()) {
    if (call.routine == "HangUp") hang_ups.push_back(call.handle);
  }
  // The cancel's, then the failed dial's own: nothing may keep its port.
  EXPECT_EQ(hang_ups, (std::vector<std::uint32_t>{kFirst, kSecond}));
}

}  // namespace
}  // namespace landu
