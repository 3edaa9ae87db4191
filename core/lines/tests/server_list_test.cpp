// Reading the service's server list and forming the drop-down items.
#include "lines/server_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace landu {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Servers = std::vector<BridgeServer>;

std::string Numbered(const char* prefix, int n) { return prefix + std::to_string(n); }

std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// "192.0.2.<first>,...|<name><first>,..." for `count` servers.
std::string Group(int first, int count, const char* name = "线路") {
  std::string addresses, names;
  for (int i = first; i < first + count; ++i) {
    addresses += (i > first ? "," : "") + Numbered("192.0.2.", i);
    names += (i > first ? "," : "") + Numbered(name, i);
  }
  return addresses + "|" + names;
}

Servers Numbered(int first, int count, const char* name = "线路") {
  Servers servers;
  for (int i = first; i < first + count; ++i) servers.push_back({Numbered("192.0.2.", i), Numbered(name, i)});
  return servers;
}

// Item k of every drop-down names the server its address list holds at k.
void ExpectAligned(const ServerList& list, const LineItems& items) {
  // The two shared drop-downs (combos 2 and 3) list the Unicom servers before the Telecom ones, so
  // their expected order is built by appending.
  Servers all = list.unicom;
  all.insert(all.end(), list.telecom.begin(), list.telecom.end());
  // Combos 2 and 3 both dial from all_addrs, so that entry appears twice; index `combo` picks
  // matching rows from this table and from `servers`.
  const std::vector<std::string>* addresses[] = {&items.cnc_addrs, &items.tel_addrs, &items.all_addrs,
                                                 &items.all_addrs};
  const Servers* servers[] = {&list.unicom, &list.telecom, &all, &all};
  for (int combo = 0; combo < 4; ++combo) {
    const std::vector<std::string>& texts = items.combos[combo];
    // Every drop-down holds one item per server plus one closing item. ASSERT leaves this helper
    // on a size mismatch, so the indexing below stays in range.
    ASSERT_EQ(texts.size(), servers[combo]->size() + 1) << "XPCombo" << combo + 1;
    for (std::size_t k = 0; k < servers[combo]->size(); ++k) {
      const BridgeServer& server = (*servers[combo])[k];
      // rfind(x, 0) == 0 is a prefix test: the item must start with the server's name, whatever
      // time text follows it.
      EXPECT_EQ(texts[k].rfind(server.name, 0), 0u) << "XPCombo" << combo + 1 << " item " << k;
      EXPECT_EQ((*addresses[combo])[k], server.address) << "XPCombo" << combo + 1 << " item " << k;
      // No server item may begin with the automatic-choice text; only the last item, checked after
      // the loop, does.
      EXPECT_NE(texts[k].rfind("已自动选择", 0), 0u) << "XPCombo" << combo + 1 << " item " << k;
    }
    EXPECT_EQ(texts.back().rfind("已自动选择", 0), 0u) << "XPCombo" << combo + 1;
  }
}

// One table row: a label for SCOPED_TRACE, the raw answer, and the servers each side must parse
// to, in order.
struct ParseCase {
  const char* what;
  std::string answer;
  Servers unicom;
  Servers telecom;
};

TEST(ParseServerListTest, AnswersWellFormedOrNot) {
  // Among the rules these rows fix: spaces and tabs around a name go but a trailing "\r\n" stays.
  // Each "list:" is removed in a single pass, so "lilist:st:" leaves "list:". A side keeps at most
  // 21 servers. A name is cut to 32 characters between characters and then trimmed, so 31 'a's, a
  // space and "b…" end as the 31 'a's alone.
  const ParseCase cases[] = {
      {"the service's own example",
       "list:192.0.2.10,192.0.2.20|联通1号线路,联通2号线路#198.51.100.30|电信1号线路",
       {{"192.0.2.10", "联通1号线路"}, {"192.0.2.20", "联通2号线路"}},
       {{"198.51.100.30", "电信1号线路"}}},
      {"names lose the spaces around them, nothing else",
       "list:192.0.2.1|  联通 1号 ,\t联通2 #198.51.100.1|电信1号线路\r\n",
       {{"192.0.2.1", "联通 1号"}},
       {{"198.51.100.1", "电信1号线路\r\n"}}},
      {"every list: goes, wherever it stands",
       "list:192.0.2.1|alist:b#list:198.51.100.1|clist:",
       {{"192.0.2.1", "ab"}},
       {{"198.51.100.1", "c"}}},
      {"removal is one pass", "list:192.0.2.1|lilist:st:#198.51.100.1|x",
       {{"192.0.2.1", "list:"}}, {{"198.51.100.1", "x"}}},
      {"further groups and lists are ignored", "list:192.0.2.1|a|192.0.2.9#198.51.100.1|b#192.0.2.7|c",
       {{"192.0.2.1", "a"}}, {{"198.51.100.1", "b"}}},
      {"21 servers per side are all kept", "list:" + Group(1, 21) + "#" + Group(101, 21),
       Numbered(1, 21), Numbered(101, 21)},
      {"none (no server could be asked)", "none", {}, {}},
      {"no #: no Telecom-side servers", "list:192.0.2.1|a", {{"192.0.2.1", "a"}}, {}},
      {"no | in a group: no servers there", "list:192.0.2.1,192.0.2.2#198.51.100.1|b",
       {}, {{"198.51.100.1", "b"}}},
      {"more names than addresses", "list:192.0.2.1|a,b,c#198.51.100.1,198.51.100.2|d,e,f",
       {{"192.0.2.1", "a"}}, {{"198.51.100.1", "d"}, {"198.51.100.2", "e"}}},
      {"more addresses than names", "list:192.0.2.1,192.0.2.2,192.0.2.3|a#198.51.100.1|",
       {{"192.0.2.1", "a"}}, {}},
      {"empty items drop their pair only", "list:192.0.2.1,,192.0.2.3,192.0.2.4|a,b,c,#",
       {{"192.0.2.1", "a"}, {"192.0.2.3", "c"}}, {}},
      {"addresses that are not dotted IPv4 drop their pair",
       "list:256.0.0.1,192.0.2,192.0.2.1.5,01.2.3.4, 192.0.2.5,192.0.2.6 ,0x1.2.3.4,-1.2.3.4,192.0.2.9"
       "|a,b,c,d,e,f,g,h,i#",
       {{"192.0.2.9", "i"}}, {}},
      {"names that are blank or claim the automatic choice drop their pair",
       "list:192.0.2.1,192.0.2.2,192.0.2.3|   ,已自动选择 为电信加速, 已自动选择x#",
       {}, {}},
      {"at most 21 servers per side", "list:" + Group(1, 30) + "#" + Group(101, 22),
       Numbered(1, 21), Numbered(101, 21)},
      {"text that is not UTF-8 is carried, not judged", "list:192.0.2.1|\xFF\xFE\x80#198.51.100.1|\xE7\x94",
       {{"192.0.2.1", "\xFF\xFE\x80"}}, {{"198.51.100.1", "\xE7\x94"}}},
      {"no text of the grammar at all", "<html><body>Service Unavailable</body></html>", {}, {}},
      {"a name keeps its first 32 characters, cut between characters",
       "list:192.0.2.1,192.0.2.2|" + Repeated("线", 40) + "," + Repeated("线", 32) + "#198.51.100.1|" +
           std::string(31, 'a') + " b" + std::string(100000, 'c'),
       {{"192.0.2.1", Repeated("线", 32)}, {"192.0.2.2", Repeated("线", 32)}},
       {{"198.51.100.1", std::string(31, 'a')}}},
  };
  // Each answer is parsed and compared side by side. It is then turned into drop-downs with no
  // time texts, to check that item k still matches address k.
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ServerList list = ParseServerList(c.answer);
    EXPECT_EQ(list.source, ServerList::Source::kAnswer);
    EXPECT_EQ(list.unicom, c.unicom);
    EXPECT_EQ(list.telecom, c.telecom);
    ExpectAligned(list, BuildLineItems(list, {}, {}));
  }
}

// The cap of 21 counts only pairs that survive the address check, not positions in the answer.
TEST(ParseServerListTest, CapCountsOnlyOfferableServers) {
  // Two entries that are no addresses come first: the 21 offered are the
  // next 21 pairs, not the first 21 positions.
  std::string answer = "list:bad,bad";
  std::string names = "x,y";
  for (int i = 1; i <= 25; ++i) {
    answer += "," + Numbered("192.0.2.", i);
    names += "," + Numbered("n", i);
  }
  const ServerList list = ParseServerList(answer + "|" + names + "#");
  ASSERT_EQ(list.unicom.size(), 21u);
  EXPECT_EQ(list.unicom.front(), (BridgeServer{"192.0.2.1", "n1"}));
  EXPECT_EQ(list.unicom.back(), (BridgeServer{"192.0.2.21", "n21"}));
}

TEST(ParseServerListTest, HugeAnswerIsReadInOnePassAndCapped) {
  std::string answer = "list:";
  std::string names;
  // 200000 pairs on the Unicom side, far beyond the cap of 21, so the parse must stop counting
  // rather than keep every pair.
  for (int i = 0; i < 200000; ++i) {
    answer += "192.0.2.1,";
    names += "n,";
  }
  // The Telecom group holds 2^20 commas and 2^20 bars: only empty items, so no Telecom pair
  // survives.
  answer += "|" + names + "#" + std::string(1 << 20, ',') + "|" + std::string(1 << 20, '|');
  const ServerList list = ParseServerList(answer);
  EXPECT_EQ(list.unicom.size(), 21u);
  EXPECT_THAT(list.telecom, IsEmpty());
}

// Only four plain decimal numbers from 0 to 255 pass. Leading zeros, hex, a sign, surrounding
// whitespace, a trailing "\r" and a full-width digit all fail.
TEST(IsDottedIpv4Test, OnlyFourDecimalBytes) {
  for (const char* good : {"0.0.0.0", "192.0.2.10", "255.255.255.255", "10.0.0.1", "1.22.133.244"}) {
    EXPECT_TRUE(IsDottedIpv4(good)) << good;
  }
  for (const char* bad : {"", "none", "1.2.3", "1.2.3.4.", ".1.2.3", "1..2.3", "1.2.3.4.5", "256.1.1.1",
                          "1.2.3.1000", "01.2.3.4", "1.2.3.04", "0x7f.0.0.1", "+1.2.3.4", " 1.2.3.4",
                          "1.2.3.4 ", "1.2.3.4\r", "１.2.3.4"}) {
    EXPECT_FALSE(IsDottedIpv4(bad)) << bad;
  }
}

ServiceProfile ProfileWithBuiltinServers() {
  ServiceProfile profile;
  profile.builtin_unicom_servers = {"192.0.2.1", "203.0.113.9"};
  profile.builtin_telecom_servers = {"198.51.100.1", "203.0.113.9"};
  return profile;
}

TEST(LineItemsTest, OneServerPerSide) {
  const ServerList list = ParseServerList("list:192.0.2.1| 联通1号 #198.51.100.1|电信1号");
  // The time text is appended straight after each name with no separator: " 联通1号 " is trimmed,
  // then "35ms优" is added.
  const LineItems items = BuildLineItems(list, {"35ms优"}, {"999ms差"});
  EXPECT_THAT(items.combos[0], ElementsAre("联通1号35ms优", "已自动选择 为电信加速"));
  EXPECT_THAT(items.combos[1], ElementsAre("电信1号999ms差", "已自动选择 为联通加速"));
  EXPECT_THAT(items.combos[2], ElementsAre("联通1号35ms优", "电信1号999ms差", "已自动选择 手工选择→"));
  EXPECT_THAT(items.combos[3], ElementsAre("联通1号35ms优", "电信1号999ms差", "已自动选择 为全局代理"));
  EXPECT_THAT(items.cnc_addrs, ElementsAre("192.0.2.1"));
  EXPECT_THAT(items.tel_addrs, ElementsAre("198.51.100.1"));
  EXPECT_THAT(items.all_addrs, ElementsAre("192.0.2.1", "198.51.100.1"));
}

TEST(LineItemsTest, UnicomSideComesFirstInTheSharedDropDowns) {
  const ServerList list = ParseServerList("list:" + Group(1, 2, "u") + "#" + Group(101, 3, "t"));
  const LineItems items =
      BuildLineItems(list, {"10ms优", "20ms优"}, {"100ms良", "200ms中", "300ms中"});
  // In the shared drop-down the two Unicom items come first, then the three Telecom ones, each
  // with its own side's time text by position.
  EXPECT_THAT(items.combos[2], ElementsAre("u110ms优", "u220ms优", "t101100ms良", "t102200ms中",
                                           "t103300ms中", "已自动选择 手工选择→"));
  EXPECT_THAT(items.all_addrs, ElementsAre("192.0.2.1", "192.0.2.2", "192.0.2.101", "192.0.2.102",
                                           "192.0.2.103"));
  ExpectAligned(list, items);
}

// The answer when no server could be asked.
TEST(LineItemsTest, NoneOffersOnlyTheClosingItems) {
  // The no-server answer parses to empty sides, yet each drop-down still gets its own closing
  // item.
  const ServerList list = ParseServerList(kNoServerListAnswer);
  EXPECT_FALSE(list.HasServers());
  const LineItems items = BuildLineItems(list, {}, {});
  EXPECT_THAT(items.combos[0], ElementsAre("已自动选择 为电信加速"));
  EXPECT_THAT(items.combos[1], ElementsAre("已自动选择 为联通加速"));
  EXPECT_THAT(items.combos[2], ElementsAre("已自动选择 手工选择→"));
  EXPECT_THAT(items.combos[3], ElementsAre("已自动选择 为全局代理"));
  EXPECT_THAT(items.cnc_addrs, IsEmpty());
  EXPECT_THAT(items.tel_addrs, IsEmpty());
  EXPECT_THAT(items.all_addrs, IsEmpty());
}

// An empty answer takes the profile's built-in addresses and marks the list as kBuiltin.
TEST(LineItemsTest, EmptyAnswerUsesTheBuiltinList) {
  const ServerList list = ServerListFromAnswer("", ProfileWithBuiltinServers());
  EXPECT_EQ(list.source, ServerList::Source::kBuiltin);
  EXPECT_THAT(list.UnicomAddresses(), ElementsAre("192.0.2.1", "203.0.113.9"));
  EXPECT_THAT(list.TelecomAddresses(), ElementsAre("198.51.100.1", "203.0.113.9"));

  const LineItems items = BuildLineItems(list, {"35ms优", "999ms差"}, {"70ms良", "181ms中"});
  // Built-in items are named by side and position rather than taken from an answer. They close
  // with a different automatic item, and the shared drop-downs and all_addrs stay empty.
  EXPECT_THAT(items.combos[0], ElementsAre("联通1号线路35ms优", "联通2号线路999ms差", "由系统自动选择线路"));
  EXPECT_THAT(items.combos[1], ElementsAre("电信1号线路70ms良", "电信2号线路181ms中", "由系统自动选择线路"));
  EXPECT_THAT(items.combos[2], IsEmpty());
  EXPECT_THAT(items.combos[3], IsEmpty());
  EXPECT_THAT(items.cnc_addrs, ElementsAre("192.0.2.1", "203.0.113.9"));
  EXPECT_THAT(items.tel_addrs, ElementsAre("198.51.100.1", "203.0.113.9"));
  EXPECT_THAT(items.all_addrs, IsEmpty());
}

// A fetched answer that holds no server (an error page, junk) gets the
// built-in list, marked as standing in for it; one usable server is enough
// for the answer to stand.
TEST(LineItemsTest, AnAnswerWithoutAnyServerGetsTheBuiltinList) {
  const ServiceProfile profile = ProfileWithBuiltinServers();
  // An error page, two empty groups, "none" and groups whose addresses fail the check all yield no
  // server, so each falls back to the built-in list.
  for (const char* answer : {"<html>404 Not Found</html>", "list:#", "none", "list:x|y#z|w"}) {
    SCOPED_TRACE(answer);
    const ServerList list = ServerListFromAnswer(answer, profile);
    EXPECT_EQ(list.source, ServerList::Source::kBuiltin);
    EXPECT_TRUE(list.replaces_answer);
    EXPECT_THAT(list.UnicomAddresses(), ElementsAre("192.0.2.1", "203.0.113.9"));
  }
  // An empty answer also gets the built-in list, but replaces_answer stays false because nothing
  // was fetched.
  EXPECT_FALSE(ServerListFromAnswer("", profile).replaces_answer) << "an empty answer is no fault";
  // One usable Telecom server is enough for the answer to stand, even with the Unicom group empty.
  const ServerList one = ServerListFromAnswer("list:#198.51.100.1|电信1号", profile);
  EXPECT_EQ(one.source, ServerList::Source::kAnswer);
  EXPECT_FALSE(one.replaces_answer);
  EXPECT_THAT(one.TelecomAddresses(), ElementsAre("198.51.100.1"));
}

TEST(LineItemsTest, MissingTimeTextLeavesTheName) {
  const ServerList list = ParseServerList("list:192.0.2.1,192.0.2.2|a,b#");
  // One time text for two servers: item 1 has none, so it shows the bare name "b".
  const LineItems items = BuildLineItems(list, {"35ms优"}, {});
  EXPECT_THAT(items.combos[0], ElementsAre("a35ms优", "b", "已自动选择 为电信加速"));
}

}  // namespace
}  // namespace landu
