#include "service/exchanges.h"

#include <gtest/gtest.h>

#include "fakes.h"
#include "log_fakes.h"

namespace landu {
namespace {

using testing::FakeHttp;
using testing::GbkCodec;

TEST(FormValueTest, EncodesOnlyWhatCouldChangeTheForm) {
  const std::pair<AnsiBytes, AnsiBytes> cases[] = {
      {"plain-user_1.2", "plain-user_1.2"},
      {"a&b=c+d%e", "a%26b%3Dc%2Bd%25e"},
      {"\r\n\t\x01\x1F\x7F", "%0D%0A%09%01%1F%7F"},
      {"\xD5\xC5\xC8\xFD x/y?#;", "\xD5\xC5\xC8\xFD x/y?#;"},  // GBK and other marks go as they are
      // Double-byte characters whose trail bytes are ASCII ('@', '|', '~'): whole.
      {"\x81\x40\x81\x7C\xFE\x7E", "\x81\x40\x81\x7C\xFE\x7E"},
      {"", ""},
  };
  for (const auto& [value, encoded] : cases) EXPECT_EQ(EncodeFormValue(value), encoded) << value;
  EXPECT_EQ(FormBody().Add("a", "1").Add("b", "x&y=z").Bytes(GbkCodec()), "a=1&b=x%26y%3Dz");
}

// Stands in for a Windows code page with look-alikes ("best fit"): '＆', '＝',
// '＋', '％' become '&', '=', '+', '%' and '¦' becomes '|', as code page 1252
// does them; the exact conversion makes them '?' unless told to keep them too.
class LookalikeCodec final : public AnsiCodec {
 public:
  explicit LookalikeCodec(bool exact_keeps_lookalikes = false)
      : exact_keeps_lookalikes_(exact_keeps_lookalikes) {}
  AnsiBytes ToAnsi(std::string_view utf8) const override { return Convert(utf8, true); }
  AnsiBytes ToAnsiExact(std::string_view utf8) const override {
    return Convert(utf8, exact_keeps_lookalikes_);
  }
  std::string FromAnsi(std::string_view ansi) const override { return gbk_.FromAnsi(ansi); }

 private:
  AnsiBytes Convert(std::string_view utf8, bool lookalikes) const {
    static const std::pair<std::string_view, char> kLookalikes[] = {
        {"＆", '&'}, {"＝", '='}, {"＋", '+'}, {"％", '%'}, {"¦", '|'}};
    AnsiBytes out;
    std::size_t done = 0;
    for (std::size_t i = 0; i < utf8.size();) {
      bool replaced = false;
      for (const auto& [wide, narrow] : kLookalikes) {
        if (utf8.compare(i, wide.size(), wide) != 0) continue;
        out += gbk_.ToAnsi(utf8.substr(done, i - done));
        out += lookalikes ? narrow : '?';
        i += wide.size();
        done = i;
        replaced = true;
        break;
      }
      if (!replaced) ++i;
    }
    return out + gbk_.ToAnsi(utf8.substr(done));
  }

  GbkCodec gbk_;
  bool exact_keeps_lookalikes_;
};

// A value can never add or change a field, whatever its characters become in
// the code page: a look-alike of a delimiter goes as '?' (the exact
// conversion), and a delimiter the conversion did make is encoded (the
// encoding comes after it).
TEST(FormValueTest, ACharacterThatLooksLikeADelimiterNeverSplitsAField) {
  struct Case {
    const char* what;
    bool exact_keeps_lookalikes;
    std::string user;
    AnsiBytes body;
  };
  const Case cases[] = {
      {"look-alikes become '?'", false, "a＆SessionID＝1",
       "type=offline&username=a?SessionID?1&SessionID=s"},
      {"every look-alike", false, "＆＝＋％¦张", "type=offline&username=?????\xD5\xC5&SessionID=s"},
      {"a delimiter made by the conversion is encoded", true, "a＆SessionID＝1",
       "type=offline&username=a%26SessionID%3D1&SessionID=s"},
      {"every one of them", true, "＆＝＋％¦", "type=offline&username=%26%3D%2B%25|&SessionID=s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHttp http;
    LookalikeCodec codec(c.exact_keeps_lookalikes);
    Exchanges(http, codec).OfflineReport("auth.test", c.user, "s");
    ASSERT_EQ(http.requests.size(), 1u);
    EXPECT_EQ(http.requests[0].request.body, c.body);
  }
  // A body given whole goes without look-alikes too.
  FakeHttp http;
  LookalikeCodec codec;
  Exchanges(http, codec).PostForm("auth.test", "80", "clientrequest.asp", "a=＆");
  ASSERT_EQ(http.requests.size(), 1u);
  EXPECT_EQ(http.requests[0].request.body, "a=?");
}

class ExchangesTest : public ::testing::Test {
 protected:
  const FakeHttp::Sent& OnlyRequest() const {
    EXPECT_EQ(http_.requests.size(), 1u);
    return http_.requests.back();
  }

  FakeHttp http_;
  GbkCodec codec_;
  Exchanges exchanges_{http_, codec_};
};

struct BodyCase {
  const char* what;
  void (*send)(Exchanges&);
  std::string target;
  AnsiBytes body;  // exact bytes on the wire (GBK)
};

TEST_F(ExchangesTest, EachExchangeSendsItsExactBody) {
  const BodyCase cases[] = {
      {"version check", [](Exchanges& e) { e.VersionCheck("auth.test", "443"); },
       "auth.test:443/clientversion.asp", ""},
      {"server list from the backup server", [](Exchanges& e) { e.ServerList("backup.test", "99"); },
       "backup.test:99/serverlistnew.asp", ""},
      {"online report", [](Exchanges& e) { e.OnlineReport("auth.test", "张三", "10.0.0.1"); },
       "auth.test:80/clientrequest.asp", "type=online&username=\xD5\xC5\xC8\xFD&ServerIP=10.0.0.1"},
      {"offline report", [](Exchanges& e) { e.OfflineReport("auth.test", "bob", "2016371040.5"); },
       "auth.test:80/clientrequest.asp", "type=offline&username=bob&SessionID=2016371040.5"},
      {"a user name cannot add a field",
       [](Exchanges& e) { e.OfflineReport("auth.test", "a&SessionID=1", "s+1"); },
       "auth.test:80/clientrequest.asp", "type=offline&username=a%26SessionID%3D1&SessionID=s%2B1"},
      {"remaining time", [](Exchanges& e) { e.RemainingTime("auth.test", "张三 50%"); },
       "auth.test:80/clientleftday.asp", "username=\xD5\xC5\xC8\xFD 50%25"},
      {"accounting report",
       [](Exchanges& e) {
         Exchanges::Accounting report;
         report.user = "张三";
         report.start_date = "2016-3-7 9:5:4";
         report.keep_time = 3600;
         report.bytes_send = 123456789012;
         report.bytes_received = 42;
         report.max_speed = 65536;
         report.server_ip = "10.0.0.2";
         report.int_will = 1;
         e.AccountingReport("auth.test", report);
       },
       "auth.test:80/clientaccounting.asp",
       "username=\xD5\xC5\xC8\xFD&StartDate=2016-3-7n9:5:4&KeepTime=3600&BytesSend=123456789012"
       "&BytesReceived=42&MaxSpeed=65536&ServerIP=10.0.0.2&intWill=1"},
  };
  for (const BodyCase& c : cases) {
    http_.requests.clear();
    c.send(exchanges_);
    const FakeHttp::Sent& sent = OnlyRequest();
    EXPECT_EQ(sent.Target(), c.target) << c.what;
    EXPECT_EQ(sent.request.body, c.body) << c.what;
  }
}

TEST_F(ExchangesTest, AStartDateSpaceBecomesNBeforeEncoding) {
  Exchanges::Accounting report;
  report.start_date = "2016-3-7 9:5:4&x";
  exchanges_.AccountingReport("auth.test", report);
  EXPECT_NE(OnlyRequest().request.body.find("&StartDate=2016-3-7n9:5:4%26x&"), std::string::npos);
}

TEST_F(ExchangesTest, PortTextMustBeADecimalPortNumber) {
  const std::pair<std::string, std::optional<std::uint16_t>> cases[] = {
      {"443", 443},   {"99", 99},          {"80", 80},           {"1", 1},
      {"65535", 65535}, {"00080", 80},     {"0", std::nullopt},  {"65536", std::nullopt},
      {"", std::nullopt}, {" 80", std::nullopt}, {"80 ", std::nullopt}, {"+80", std::nullopt},
      {"-1", std::nullopt}, {"8a", std::nullopt}, {"99999999999", std::nullopt},
  };
  for (const auto& [text, port] : cases) {
    http_.requests.clear();
    http_.Answer("h", port.value_or(0), "p", "answer");
    const std::string answer = exchanges_.PostForm("h", text, "p", "");
    if (port) {
      ASSERT_EQ(http_.requests.size(), 1u) << text;
      EXPECT_EQ(http_.requests[0].request.port, *port) << text;
      EXPECT_EQ(answer, "answer") << text;
    } else {
      EXPECT_TRUE(http_.requests.empty()) << text;
      EXPECT_EQ(answer, "") << text;
    }
  }
}

TEST_F(ExchangesTest, AnswerIsDecodedOnceAndNotTrimmed) {
  // A long GBK answer: the port joins the reads, the exchange decodes the
  // whole so no character is cut at a read boundary.
  AnsiBytes long_answer = " list:";
  std::string expected = " list:";
  for (int i = 0; i < 1500; ++i) {
    long_answer += "\xC1\xAA";  // 联
    expected += "联";
  }
  long_answer += "\r\n";
  expected += "\r\n";
  http_.Answer("auth.test", 443, "serverlistnew.asp", long_answer);
  EXPECT_EQ(exchanges_.ServerList("auth.test", "443"), expected);

  // "%41" in an answer is text, not an escape: it is never decoded twice.
  http_.Answer("auth.test", 80, "clientleftday.asp", "%41 12 ");
  EXPECT_EQ(exchanges_.RemainingTime("auth.test", "u"), "%41 12 ");
  EXPECT_EQ(exchanges_.ServerList("unreachable.test", "443"), "");
}

// The version check and the server list wait for a slow line; the reports
// and the remaining-time query keep the ordinary limits.
TEST_F(ExchangesTest, EveryRequestIsBoundedByItsLimits) {
  const HttpLimits ordinary{1234, 2345, 3456};
  const HttpLimits slow_line{4567, 5678, 6789};
  Exchanges bounded(http_, codec_, ordinary, slow_line);
  const struct {
    const char* what;
    void (*send)(Exchanges&);
    HttpLimits limits;
  } cases[] = {
      {"version check", [](Exchanges& e) { e.VersionCheck("auth.test", "443"); }, slow_line},
      {"server list", [](Exchanges& e) { e.ServerList("backup.test", "99"); }, slow_line},
      {"online report", [](Exchanges& e) { e.OnlineReport("auth.test", "u", "s"); }, ordinary},
      {"offline report", [](Exchanges& e) { e.OfflineReport("auth.test", "u", "s"); }, ordinary},
      {"accounting report", [](Exchanges& e) { e.AccountingReport("auth.test", {}); }, ordinary},
      {"remaining time", [](Exchanges& e) { e.RemainingTime("auth.test", "u"); }, ordinary},
      {"a post", [](Exchanges& e) { e.PostForm("auth.test", "80", "p", "a=1"); }, ordinary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    http_.requests.clear();
    c.send(bounded);
    const HttpLimits& sent = OnlyRequest().limits;
    EXPECT_EQ(sent.connect_ms, c.limits.connect_ms);
    EXPECT_EQ(sent.send_ms, c.limits.send_ms);
    EXPECT_EQ(sent.receive_ms, c.limits.receive_ms);
  }

  // By default: 15 s to the first byte of the version check, 5 s for a report,
  // and every exchange over within the sum of its limits.
  http_.requests.clear();
  exchanges_.VersionCheck("auth.test", "443");
  exchanges_.OfflineReport("auth.test", "u", "s");
  ASSERT_EQ(http_.requests.size(), 2u);
  EXPECT_EQ(http_.requests[0].limits.receive_ms, 15000u);
  EXPECT_EQ(http_.requests[0].limits.TotalMs(), 25000u);
  EXPECT_EQ(http_.requests[1].limits.receive_ms, 5000u);
  EXPECT_EQ(http_.requests[1].limits.TotalMs(), 15000u);
}

TEST(VersionNumberTest, ParsesDecimalNumbersOnly) {
  const std::pair<std::string, std::int32_t> cases[] = {
      {"20160101", 20160101},  {"  20160101  ", 20160101}, {"20160102\r\n", 20160102},
      // A sign makes no number: an error body of "-1" is no answer.
      {"+5", 0},               {"-7", 0},                  {"-1", 0},
      {" -1 ", 0},             {"+20160101", 0},           {"0", 0},
      {"", 0},                 {"   ", 0},                  {"abc", 0},
      {"2016a", 0},            {"2016 0101", 0},           {"12.5", 0},
      {"+", 0},                {"-", 0},                   {"2147483647", 2147483647},
      {"2147483648", 0},       {"-2147483648", 0},         {"0020160101", 20160101},
      {"99999999999999999999", 0}, {"<html>error</html>", 0},
  };
  for (const auto& [answer, number] : cases) EXPECT_EQ(ParseVersionNumber(answer), number) << answer;
}

TEST_F(ExchangesTest, VersionCheckReadsTheAnswerAsANumber) {
  http_.Answer("auth.test", 443, "clientversion.asp", " 20160101 ");
  EXPECT_EQ(exchanges_.VersionCheck("auth.test", "443"), 20160101);
  EXPECT_EQ(exchanges_.VersionCheck("backup.test", "99"), 0);
  // An error page whose body is "-1" is no answer: the caller then asks the
  // backup server, as for silence.
  http_.Answer("auth.test", 443, "clientversion.asp", "-1");
  EXPECT_EQ(exchanges_.VersionCheck("auth.test", "443"), 0);
}

// Each exchange is one event: page, server, outcome, answer length and time.
// The body is never in it, whatever the form holds.
TEST_F(ExchangesTest, EachExchangeIsOneEventWithoutItsBody) {
  http_.Answer("auth.test", 443, "clientversion.asp", "20160101");
  http_.Answer("auth.test", 80, "clientleftday.asp", "12.5");
  const struct {
    const char* what;
    void (*send)(Exchanges&);
    const char* event;  // the event up to its time
  } cases[] = {
      {"answered", [](Exchanges& e) { e.VersionCheck("auth.test", "443"); },
       "exchange clientversion.asp at auth.test:443: answered, 8 bytes in "},
      {"a form, answered", [](Exchanges& e) { e.RemainingTime("auth.test", "user-secret"); },
       "exchange clientleftday.asp at auth.test:80: answered, 4 bytes in "},
      {"no answer", [](Exchanges& e) { e.OfflineReport("auth.test", "u", "session-secret"); },
       "exchange clientrequest.asp at auth.test:80: no answer, 0 bytes in "},
      {"no port", [](Exchanges& e) { e.ServerList("auth.test", "44x"); },
       "exchange serverlistnew.asp at auth.test: port \"44x\" is no port, nothing sent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::RecordingLog log;
    c.send(exchanges_);
    const std::vector<std::string> events = log.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind(c.event, 0), 0u) << events[0];
    EXPECT_EQ(events[0].find("secret"), std::string::npos) << events[0];
  }
}

}  // namespace
}  // namespace landu
