// The sign that the client is starting, around the load's version check: it
// covers both servers' answers, and goes before anything else is shown.
#include <gtest/gtest.h>

#include <ostream>

#include "fakes.h"
#include "login/form1.h"

namespace landu {
namespace {

using testing::FakeForm1View;
using testing::FakePlatform;

const AnsiBytes kRasMan = "SYSTEM\\CurrentControlSet\\Services\\RasMan\\Parameters";

// Notes each call with what the load had done by then.
class RecordingStart final : public StartingIndicator {
 public:
  struct Call {
    bool begin = false;
    std::size_t requests = 0;  // exchanges made before the call
    std::size_t notices = 0;   // notices shown before it

    bool operator==(const Call& other) const {
      return begin == other.begin && requests == other.requests && notices == other.notices;
    }
    friend void PrintTo(const Call& call, std::ostream* out) {
      *out << (call.begin ? "Begin" : "End") << " after " << call.requests << " exchanges, "
           << call.notices << " notices";
    }
  };

  explicit RecordingStart(const FakePlatform& platform) : platform_(platform) {}
  void Begin() override { calls.push_back(Now(true)); }
  void End() override { calls.push_back(Now(false)); }

  std::vector<Call> calls;

 private:
  Call Now(bool begin) const {
    return {begin, platform_.http.requests.size(), platform_.notices.notices.size()};
  }
  const FakePlatform& platform_;
};

TEST(Form1StartingTest, TheSignCoversTheVersionCheckAndGoesBeforeANotice) {
  using Call = RecordingStart::Call;
  const struct {
    const char* what;
    const char* auth;    // the authentication server's answer ("" = none)
    const char* backup;  // the backup server's
    bool iis_running;
    std::vector<Call> calls;
  } cases[] = {
      {"the authentication server answers", "20160101", "", false,
       {{true, 0, 0}, {false, 1, 0}}},
      {"only the backup server answers", "", "20160101", false, {{true, 0, 0}, {false, 2, 0}}},
      {"neither answers", "", "", false, {{true, 0, 0}, {false, 2, 0}}},
      {"out of date: gone before the notice", "20160102", "", false,
       {{true, 0, 0}, {false, 1, 0}}},
      {"out of date at the backup server", "", "20160102", false, {{true, 0, 0}, {false, 2, 0}}},
      {"a local web server ends the client first: no sign", "20160101", "", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform platform;
    platform.registry.AddKey(RegRoot::kLocalMachine, kRasMan);
    if (c.iis_running) platform.services.states["W3SVC"] = 4;  // SERVICE_RUNNING
    RecordingStart starting(platform);
    Ports ports = platform.ports();
    ports.starting = &starting;
    AppContext app(ports, platform.notices);
    platform.notices.Watch(app.state());
    platform.http.Answer(app.profile().auth_host, 443, "clientversion.asp", c.auth);
    platform.http.Answer(app.profile().backup_host, 99, "clientversion.asp", c.backup);

    FakeForm1View view;
    Form1Presenter(app, view).Load();
    EXPECT_EQ(starting.calls, c.calls);
  }
}

}  // namespace
}  // namespace landu
