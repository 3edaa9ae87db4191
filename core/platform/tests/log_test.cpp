// The diagnostic log's core: one printable line per event, its file form,
// and a sink that can be removed while other threads write.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "log_fakes.h"
#include "platform/log.h"

namespace landu {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(LogTest, EventsAreStreamedIntoOneLineEach) {
  testing::RecordingLog log;
  Log("exchange ", "clientversion.asp", " port ", 443, ": ", std::size_t{8}, " bytes");
  // A user name may hold anything the edit box took: it never starts a line.
  Log("dial: \"", "al\r\nice\tx\x7f", "\"");
  EXPECT_THAT(log.Events(),
              ElementsAre("exchange clientversion.asp port 443: 8 bytes", "dial: \"al??ice?x?\""));
}

TEST(LogTest, UnicodeTextPassesUnchanged) {
  testing::RecordingLog log;
  Log("dial: failed \"", "连接已断开。", "\"");
  EXPECT_THAT(log.Events(), ElementsAre("dial: failed \"连接已断开。\""));
}

TEST(LogTest, WithoutASinkNothingIsFormattedOrKept) {
  { testing::RecordingLog earlier; }
  EXPECT_FALSE(LogEnabled());
  Log("nobody hears this");
  FlushLog();
  testing::RecordingLog later;
  EXPECT_THAT(later.Events(), IsEmpty());
}

TEST(LogTest, FlushReachesTheSink) {
  testing::RecordingLog log;
  FlushLog();
  EXPECT_EQ(log.Flushes(), 1);
}

TEST(LogTest, LineForm) {
  const struct {
    LogStamp stamp;
    const char* event;
    const char* line;
  } cases[] = {
      {{2026, 12, 13, 9, 41, 7, 123, 2588},
       "start-up",
       "2026-12-13 09:41:07.123 [2588] start-up\r\n"},
      {{2027, 1, 2, 0, 0, 0, 5, 4294967295u}, "", "2027-01-02 00:00:00.005 [4294967295] \r\n"},
      {{2026, 3, 4, 23, 59, 59, 999, 1}, "路由", "2026-03-04 23:59:59.999 [1] 路由\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatLogLine(c.stamp, c.event), c.line);
}

// Once SetLogSink(nullptr) has returned, no thread is inside the old sink:
// the owner may destroy it while workers still log.
class CheckedSink final : public LogSink {
 public:
  std::atomic<bool> gone{false};
  std::atomic<int> late{0};
  std::atomic<int> written{0};
  void Write(std::string_view) override {
    if (gone.load()) ++late;
    ++written;
  }
};

TEST(LogTest, ASinkRemovedWhileThreadsWriteIsNeverCalledAfterwards) {
  CheckedSink sink;
  SetLogSink(&sink);
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int i = 0; i < 3; ++i) {
    writers.emplace_back([&stop, i] {
      while (!stop.load()) {
        Log("worker ", i);
        std::this_thread::yield();
      }
    });
  }
  while (sink.written.load() < 300) std::this_thread::yield();
  SetLogSink(nullptr);
  sink.gone = true;
  for (int i = 0; i < 300; ++i) std::this_thread::yield();
  stop = true;
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(sink.late.load(), 0);
}

}  // namespace
}  // namespace landu
