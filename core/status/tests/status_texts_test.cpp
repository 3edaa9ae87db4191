// The status window's texts and figures.
#include "status/status_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes.h"

namespace landu {
namespace {

// Each of the six fields is printed as a plain number, so 3 becomes "3" and 5 becomes "5", while
// two-digit values come out unchanged.
TEST(StatusTextsTest, StartDateHasNoLeadingZeros) {
  EXPECT_EQ(StartDateText({2012, 3, 7, 9, 5, 3}), "2012-3-7 9:5:3");
  EXPECT_EQ(StartDateText({2016, 12, 31, 23, 59, 10}), "2016-12-31 23:59:10");
}

// Seconds split into days, hours, minutes and seconds. For example, 90061 is 86400 + 3600 + 60 +
// 1, and the largest case is 4294967 = 49·86400 + 17·3600 + 2·60 + 47.
TEST(StatusTextsTest, OnlineTime) {
  const struct {
    std::uint32_t seconds;
    const char* text;
  } cases[] = {
      {0, "0天0小时0分0秒"},
      {59, "0天0小时0分59秒"},
      {3600, "0天1小时0分0秒"},
      {90061, "1天1小时1分1秒"},
      {25 * 3600, "1天1小时0分0秒"},
      // A duration past 2^31 - 1 ms read as unsigned: 4294967 s.
      {4294967295u / 1000, "49天17小时2分47秒"},
  };
  for (const auto& c : cases) EXPECT_EQ(OnlineTimeText(c.seconds), c.text) << c.seconds;
}

// The expectations fit a rate of bytes per second times 8 over 1000, truncated: 1234 gives 9.872,
// shown as 9. A full 176-pixel bar is 80000, so 40000 gives 88, and LimitedRate(100000) behaves as
// 80000, or 640kbps.
TEST(StatusTextsTest, RatesAndTotals) {
  EXPECT_EQ(RateText(1234), "9kbps");
  EXPECT_EQ(RateText(0), "0kbps");
  EXPECT_EQ(RateText(LimitedRate(100000)), "640kbps");
  EXPECT_DOUBLE_EQ(RateBarWidth(LimitedRate(100000)), 176.0);
  EXPECT_DOUBLE_EQ(RateBarWidth(40000), 88.0);
  EXPECT_DOUBLE_EQ(RateBarWidth(1), 176.0 / 80000);

  // Zero gives an empty text, not "0".
  EXPECT_EQ(GroupedNumber(0), "");
  EXPECT_EQ(GroupedNumber(7), "7");
  EXPECT_EQ(GroupedNumber(999), "999");
  EXPECT_EQ(GroupedNumber(1000), "1,000");
  EXPECT_EQ(GroupedNumber(1234567), "1,234,567");
  EXPECT_EQ(GroupedNumber(4294967295u), "4,294,967,295");
}

// Above zero, the level is the rate divided by 5000, rounded up (5001 gives 2, 60001 gives 13),
// and it stops at 14 once past 65000. A negative rate gives no level.
TEST(StatusTextsTest, ActivityLevelEdges) {
  const struct {
    std::int64_t rate;
    std::optional<int> level;
  } cases[] = {
      {-1, std::nullopt}, {0, 0},      {1, 1},       {5000, 1},    {5001, 2},
      {10000, 2},         {10001, 3},  {30000, 6},   {30001, 7},   {60001, 13},
      {65000, 13},        {65001, 14}, {1000000, 14},
  };
  for (const auto& c : cases) EXPECT_EQ(ActivityLevel(c.rate), c.level) << c.rate;
}

// A number may have an optional single sign, surrounding whitespace and at most one dot, and needs
// at least one digit.
TEST(StatusTextsTest, RemainingTimeAnswersThatReadAsNumbers) {
  const struct {
    const char* answer;
    bool number;
  } cases[] = {
      {"12.5", true}, {"-3", true},   {"+4", true},    {" 7 ", true},  {"\t10\r\n", true},
      {"0", true},    {".5", true},   {"3.", true},    {"", false},    {"error", false},
      {"-", false},   {".", false},   {"1.2.3", false}, {"1 2", false}, {"12h", false},
      {"--3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsDecimalNumber(c.answer), c.number) << c.answer;
}

TEST(StatusTextsTest, TrayTipFitsItsRecordAndNeverSplitsACharacter) {
  const testing::GbkCodec gbk;
  // "岚渡已连接-" is 11 bytes in GBK.
  EXPECT_EQ(TrayTip(gbk, "abc(VIP)"), gbk.ToAnsi("岚渡已连接-abc(VIP)"));
  // This is 11 + 24 = 35 bytes, well under the limit.
  EXPECT_EQ(TrayTip(gbk, "免费帐号(有流量及时间限制)"), gbk.ToAnsi("岚渡已连接-免费帐号(有流量及时间限制)"));

  // ASCII: cut at exactly 63 bytes, the 64th being the terminating zero.
  const AnsiBytes ascii = TrayTip(gbk, std::string(80, 'a'));
  EXPECT_EQ(ascii.size(), 63u);
  EXPECT_EQ(ascii, gbk.ToAnsi("岚渡已连接-") + std::string(52, 'a'));

  // 11 + 1 + 2 * 26 = 64 bytes would not fit: the last double-byte character
  // goes whole, leaving 62 bytes rather than a lone lead byte.
  const AnsiBytes wide = TrayTip(gbk, "a" + [] {
    std::string s;
    for (int i = 0; i < 26; ++i) s += "帐";
    return s;
  }());
  EXPECT_EQ(wide.size(), 62u);
  // A lone lead byte would decode to U+FFFD.
  EXPECT_EQ(gbk.FromAnsi(wide).find("\xEF\xBF\xBD"), std::string::npos);  // no U+FFFD
}

}  // namespace
}  // namespace landu
