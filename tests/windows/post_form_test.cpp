// PostForm over WinInet against a scripted server on 127.0.0.1. Needs a
// network namespace with loopback up (the Windows test run provides one).
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "adapters/adapters.h"
#include "service/exchanges.h"
#include "loopback_http_server.h"

namespace landu {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using wintest::AnswerInPieces;
using wintest::LoopbackHttpServer;
using wintest::ServerScript;

constexpr char kLoopback[] = "127.0.0.1";
// Small limits, so that a silent server is cut quickly.
constexpr HttpLimits kShortLimits{1000, 1000, 1000};

class PostFormOverWinInet : public ::testing::Test {
 protected:
  std::string Post(std::uint16_t port, const std::string& page, const std::string& body = "") {
    return exchanges_.PostForm(kLoopback, std::to_string(port), page, body);
  }

  win32::AnsiCodePage codec_;
  win32::WinInetHttp http_;
  Exchanges exchanges_{http_, codec_, kShortLimits};
};

TEST_F(PostFormOverWinInet, EmptyBodyIsAPostWithTheFormHeaderAndZeroLength) {
  LoopbackHttpServer server(AnswerInPieces({"20160101"}));

  EXPECT_EQ(Post(server.port(), "clientversion.asp"), "20160101");

  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string request = server.Requests()[0];
  EXPECT_THAT(request, StartsWith("POST /clientversion.asp HTTP/1.0\r\n"));
  EXPECT_THAT(request, HasSubstr("\r\nUser-Agent: http generic\r\n"));
  EXPECT_THAT(request, HasSubstr("\r\nContent-Type: application/x-www-form-urlencoded\r\n"));
  EXPECT_THAT(request, HasSubstr("\r\nContent-Length: 0\r\n"));
  EXPECT_THAT(request, ::testing::EndsWith("\r\n\r\n"));
}

TEST_F(PostFormOverWinInet, BodyGoesOutInTheAnsiCodePageWithItsExactLength) {
  LoopbackHttpServer server(AnswerInPieces({"ok"}));

  EXPECT_EQ(Post(server.port(), "clientleftday.asp", "username=张三"), "ok");

  const std::string sent = codec_.ToAnsi("username=张三");
  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string request = server.Requests()[0];
  EXPECT_THAT(request, HasSubstr("\r\nContent-Length: " + std::to_string(sent.size()) + "\r\n"));
  EXPECT_THAT(request, ::testing::EndsWith("\r\n\r\n" + sent));
}

// What a proxy, a captive portal or a cookie could change is out of the
// request: it asks for the origin server's answer, and a cookie the server
// sets is neither kept nor sent back.
TEST_F(PostFormOverWinInet, NoCookieGoesBackAndTheOriginServerIsAsked) {
  LoopbackHttpServer server(AnswerInPieces({"ok"}, 0, "200 OK\r\nSet-Cookie: session=42; path=/"));

  EXPECT_EQ(Post(server.port(), "clientrequest.asp", "type=online&username=a"), "ok");
  EXPECT_EQ(Post(server.port(), "clientrequest.asp", "type=online&username=a"), "ok");

  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const std::string& request : requests) {
    EXPECT_THAT(request, ::testing::Not(HasSubstr("Cookie")));
    EXPECT_THAT(request, HasSubstr("\r\nPragma: no-cache\r\n"));
  }
}

// A redirect is no answer: the client neither follows it (the server sees
// one request) nor takes the redirecting page's body for the service's.
// Every other status leaves the body the answer.
TEST_F(PostFormOverWinInet, ARedirectIsNoAnswer) {
  const struct {
    const char* status;
    const char* answer;
  } cases[] = {
      {"301 Moved Permanently", ""}, {"302 Found", ""},
      {"303 See Other", ""},         {"307 Temporary Redirect", ""},
      {"300 Multiple Choices", ""},  {"200 OK", "20160101"},
      {"404 Not Found", "20160101"}, {"500 Internal Server Error", "20160101"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    LoopbackHttpServer target(AnswerInPieces({"20990101"}));
    const std::string location =
        "http://127.0.0.1:" + std::to_string(target.port()) + "/clientversion.asp";
    LoopbackHttpServer server(
        AnswerInPieces({"20160101"}, 0, std::string(c.status) + "\r\nLocation: " + location));

    EXPECT_EQ(Post(server.port(), "clientversion.asp"), c.answer);
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(target.Requests().empty()) << "the redirect was followed";
  }
}

// The version check waits for a slow line's first byte, the other exchanges
// do not: with limits scaled down (1 s for the reports, 4 s for the version
// check), a server that answers after 2.5 s is heard by the version check
// and not by a report. The client's own limits are 5 s and 15 s.
TEST(PostFormLimits, TheVersionCheckWaitsLongerForTheFirstByte) {
  ServerScript slow;
  slow.steps.push_back(
      {2500, "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n20160101"});
  win32::AnsiCodePage codec;
  win32::WinInetHttp http;
  Exchanges exchanges(http, codec, kShortLimits, HttpLimits{1000, 1000, 4000});

  LoopbackHttpServer version_server(slow);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(exchanges.VersionCheck(kLoopback, std::to_string(version_server.port())), 20160101);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2400));

  LoopbackHttpServer report_server(slow);
  EXPECT_EQ(exchanges.PostForm(kLoopback, std::to_string(report_server.port()),
                               "clientleftday.asp", "username=u"),
            "");
}

// A value whose characters the code page lacks goes without look-alikes: on a
// Western system (code page 1252) '＆' and '＝' would otherwise become '&' and
// '=' and split the field; on a Chinese one (936) '¦' would become '|'. Each
// such character goes as '?', and the form keeps its three fields.
TEST(PostFormEncoding, ACharacterOutsideTheCodePageNeverBecomesALookAlike) {
  const struct {
    UINT code_page;
    const char* user;
    const char* lookalikes;  // what the conversion with look-alikes makes of it
    const char* body;        // what goes on the wire
  } cases[] = {
      {1252, "a＆SessionID＝1", "a&SessionID=1",
       "type=offline&username=a?SessionID?1&SessionID=s"},
      {1252, "＋％¦é", "+%\xA6\xE9", "type=offline&username=??\xA6\xE9&SessionID=s"},
      {936, "a¦b²张", "a|b2\xD5\xC5", "type=offline&username=a?b?\xD5\xC5&SessionID=s"},
  };
  win32::WinInetHttp http;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    const win32::AnsiCodePage codec(c.code_page);
    ASSERT_EQ(codec.ToAnsi(c.user), c.lookalikes);
    LoopbackHttpServer server(AnswerInPieces({"ok"}));
    Exchanges exchanges(http, codec, kShortLimits);
    // The offline report's form, sent to the test server.
    exchanges.PostForm(
        kLoopback, std::to_string(server.port()), "clientrequest.asp",
        FormBody().Add("type", "offline").Add("username", c.user).Add("SessionID", "s"));
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_THAT(server.Requests()[0], ::testing::EndsWith(std::string("\r\n\r\n") + c.body));
  }
}

TEST_F(PostFormOverWinInet, LongAnswersAreJoinedWithoutLoss) {
  std::string long_answer;
  for (int i = 0; long_answer.size() < 3 * 2048 + 100; ++i) {
    long_answer += std::to_string(i) + ",";
  }
  LoopbackHttpServer server(AnswerInPieces({long_answer.substr(0, 3000), long_answer.substr(3000)}));

  EXPECT_EQ(Post(server.port(), "serverlistnew.asp"), long_answer);
}

// A double-byte character cut between two writes, and another across the
// 2048-byte read boundary, are decoded whole.
TEST_F(PostFormOverWinInet, SplitDoubleByteCharactersComeOutWhole) {
  const std::string zhang = codec_.ToAnsi("张");
  ASSERT_EQ(zhang.size(), 2u) << "needs a double-byte ANSI code page";
  const std::string across_reads = std::string(2047, 'a') + zhang;
  LoopbackHttpServer server(AnswerInPieces(
      {"list:" + zhang.substr(0, 1), zhang.substr(1) + "|" + across_reads}, 200));

  EXPECT_EQ(Post(server.port(), "serverlistnew.asp"),
            "list:张|" + std::string(2047, 'a') + "张");
}

TEST_F(PostFormOverWinInet, AnErrorPageIsTheAnswer) {
  LoopbackHttpServer server(
      AnswerInPieces({"<html>Internal Server Error</html>"}, 0, "500 Internal Server Error"));

  EXPECT_EQ(Post(server.port(), "clientrequest.asp", "type=online&username=a"),
            "<html>Internal Server Error</html>");
}

TEST_F(PostFormOverWinInet, AClosedPortAnswersEmptyAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Post(wintest::ClosedLoopbackPort(), "clientversion.asp"), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A server that never completes the connection is cut by the connect limit;
// the platform's own would wait well over a minute.
TEST_F(PostFormOverWinInet, AServerThatNeverAcceptsIsCutByTheLimit) {
  wintest::UnansweredLoopbackPort unanswered;

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Post(unanswered.port(), "clientversion.asp"), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

// A server that takes the request and never answers is cut by the receive
// limit; without it the call would wait for as long as the server does.
TEST_F(PostFormOverWinInet, ASilentServerIsCutByTheLimit) {
  ServerScript silent;
  silent.stall = true;
  LoopbackHttpServer server(silent);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Post(server.port(), "clientversion.asp"), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

// A server that stops part-way: the reads that completed before the stall
// stay in the answer (the read cut by the limit may lose its own bytes).
TEST_F(PostFormOverWinInet, AnAnswerThatStallsKeepsTheCompletedReads) {
  const std::string sent = std::string(2048, 'a') + std::string(1000, 'b');
  ServerScript stalls_midway = AnswerInPieces({sent});
  stalls_midway.stall = true;
  LoopbackHttpServer server(stalls_midway);

  const auto start = std::chrono::steady_clock::now();
  const std::string answer = Post(server.port(), "serverlistnew.asp");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_GE(answer.size(), 2048u);
  EXPECT_EQ(sent.compare(0, answer.size(), answer), 0) << "the answer is a prefix of what was sent";
}

// A sender that never stops, or that trickles a byte within every receive
// limit, holds no exchange past the sum of its three limits and grows no
// answer past the cap: the exchange fails as a refused connection does, and
// the worker stops reading (the server sees its client go).
TEST(PostFormLimits, AnAnswerWithoutEndFailsWithinTheTotalLimit) {
  struct Case {
    const char* what;
    ServerScript script;
    HttpLimits limits;
  };
  ServerScript endless = AnswerInPieces({std::string(4096, '7')});
  endless.repeat_last = true;
  ServerScript trickle = AnswerInPieces({"2"}, 1000);
  trickle.repeat_last = true;
  const Case cases[] = {
      {"an endless stream", endless, {1000, 1000, 1000}},
      {"a byte every second", trickle, {2000, 2000, 2000}},
  };
  win32::AnsiCodePage codec;
  win32::WinInetHttp http;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackHttpServer server(c.script);
    Exchanges exchanges(http, codec, c.limits);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(exchanges.PostForm(kLoopback, std::to_string(server.port()), "clientversion.asp", ""),
              "");
    const auto took = std::chrono::steady_clock::now() - start;
    // The margin is for a loaded machine's scheduling only.
    EXPECT_LT(took, std::chrono::milliseconds(c.limits.TotalMs() + 1000));
    // The worker looks at the clock after each byte and the server notices
    // the closed connection at a later write: a few seconds at most.
    EXPECT_TRUE(server.WaitForClientsGone(1, 10000)) << "the worker went on reading";
  }
}

// The cap is on the answer's bytes: an answer of exactly the cap is whole.
TEST_F(PostFormOverWinInet, AnAnswerOfTheCapIsWholeAndOneBytePastItFails) {
  const std::string at_cap(kMaxHttpAnswerBytes, 'a');
  struct Case {
    const char* what;
    std::string answer;
    std::string expected;
  };
  const Case cases[] = {
      {"exactly the cap", at_cap, at_cap},
      {"one byte past the cap", at_cap + "b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackHttpServer server(AnswerInPieces({c.answer}));
    EXPECT_EQ(Post(server.port(), "serverlistnew.asp"), c.expected);
  }
}

}  // namespace
}  // namespace landu
