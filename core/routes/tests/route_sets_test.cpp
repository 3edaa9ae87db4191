// The built-in route sets, their parsing and inet_addr.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "routes/routes.h"
#include "route_fakes.h"

namespace landu {
namespace {

using testing::Addr;

// ---- inet_addr ---------------------------------------------------------------

struct InetAddrCase {
  const char* text;
  // The value InetAddr must return for `text`; kInaddrNone marks text that is not an address.
  std::uint32_t expected;
};

TEST(RouteInetAddr, ParsesAsWindowsSocketsDoes) {
  // Worked shorter forms: in "1.2.772", 772 = 3*256 + 4, so it fills the last two bytes. In
  // "1.131844", 131844 = 2*65536 + 3*256 + 4, so it fills three bytes. 16909060 is 0x01020304.
  // "08" fails because 8 is not an octal digit.
  const InetAddrCase cases[] = {
      {"1.2.3.4", Addr(1, 2, 3, 4)},
      {"223.240.0.0", Addr(223, 240, 0, 0)},
      {"255.255.192.0", Addr(255, 255, 192, 0)},
      {"0.0.0.0", 0},
      {"255.255.255.255", 0xFFFFFFFFu},
      // The shorter forms: the last part fills the remaining bytes.
      {"1.2.772", Addr(1, 2, 3, 4)},
      {"1.131844", Addr(1, 2, 3, 4)},
      {"16909060", Addr(1, 2, 3, 4)},
      // Octal and hexadecimal parts.
      {"010.0.0.1", Addr(8, 0, 0, 1)},
      {"0x7f.0.0.0X1", Addr(127, 0, 0, 1)},
      // Whatever follows a space is ignored.
      {"10.1.2.3 mask", Addr(10, 1, 2, 3)},
      // Not addresses.
      {"", kInaddrNone},
      {" 1.2.3.4", kInaddrNone},
      {"1.2.3.256", kInaddrNone},
      {"256.1.1.1", kInaddrNone},
      {"1.2.65536", kInaddrNone},
      {"4294967296", kInaddrNone},
      {"1.2.3.4.5", kInaddrNone},
      {"1.2.3.", kInaddrNone},
      {"1..3.4", kInaddrNone},
      {"1.2.3.4x", kInaddrNone},
      {"08.1.1.1", kInaddrNone},
      {"a.b.c.d", kInaddrNone},
      {"-1.2.3.4", kInaddrNone},
  };
  for (const InetAddrCase& c : cases) {
    // Streaming the quoted text names the failing case, including the empty one.
    EXPECT_EQ(InetAddr(c.text), c.expected) << '"' << c.text << '"';
  }
}

// ---- tags and parsing --------------------------------------------------------

TEST(RouteSetTags, NameTheFourSetsExactly) {
  EXPECT_EQ(RouteSetForTag("\\telip.lx"), RouteSet::kTelecom);
  EXPECT_EQ(RouteSetForTag("\\cncip.lx"), RouteSet::kUnicom);
  EXPECT_EQ(RouteSetForTag("\\all.lx"), RouteSet::kAll);
  EXPECT_EQ(RouteSetForTag("\\game.lx"), RouteSet::kGame);
  // Only the four exact tags match: a missing backslash, other letter case, a trailing space or a
  // missing suffix each give nullopt.
  for (const char* other : {"0", "", "telip.lx", "\\TELIP.LX", "\\telip.lx ", "\\telip"}) {
    EXPECT_EQ(RouteSetForTag(other), std::nullopt) << '"' << other << '"';
  }
}

TEST(RouteSetParse, SplitsEntriesAtBarsAndPartsAtSpaces) {
  const std::vector<RouteEntry> entries =
      ParseRouteSet("1.24.0.0 mask 255.248.0.0|8.8.0.0 mask 255.255.0.0|9.9.9.0");
  // ASSERT stops the test here, so the indexing below never runs past a short result.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].dest, Addr(1, 24, 0, 0));
  EXPECT_EQ(entries[0].mask, Addr(255, 248, 0, 0));
  EXPECT_EQ(entries[1].dest, Addr(8, 8, 0, 0));
  EXPECT_EQ(entries[1].mask, Addr(255, 255, 0, 0));
  // An entry without its mask part reads the mask from the empty text.
  EXPECT_EQ(entries[2].dest, Addr(9, 9, 9, 0));
  // The missing mask is parsed from empty text, and the first test shows InetAddr gives
  // kInaddrNone for that.
  EXPECT_EQ(entries[2].mask, kInaddrNone);

  // Empty text gives no entries at all, whereas the Entries helper below would give one empty
  // string.
  EXPECT_TRUE(ParseRouteSet("").empty());
}

TEST(RouteSetParse, EachSetIsParsedOnceAndKept) {
  for (RouteSet set : {RouteSet::kTelecom, RouteSet::kUnicom, RouteSet::kAll, RouteSet::kGame}) {
    const std::vector<RouteEntry>& first = RouteSetEntries(set);
    // Equal addresses show that the parsed set is kept and the same vector is returned on every
    // call, not parsed again.
    EXPECT_EQ(&RouteSetEntries(set), &first);
    const std::vector<RouteEntry> fresh = ParseRouteSet(RouteSetText(set));
    ASSERT_EQ(first.size(), fresh.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), fresh.begin(),
                           [](const RouteEntry& a, const RouteEntry& b) {
                             return a.dest == b.dest && a.mask == b.mask;
                           }));
  }
}

// ---- the sets' invariants ---------------------------------------------------

// A block as host-order numbers, for ordering and containment.
struct Block {
  std::uint32_t first;
  std::uint32_t last;
  int prefix;
};

// Reads the bytes in memory order with the first byte most significant, so the result does not
// depend on the machine's byte order. Bytes 1, 2, 3, 4 give 0x01020304.
std::uint32_t HostOrder(std::uint32_t network_order) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&network_order);
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

std::string Dotted(std::uint32_t host) {
  return std::to_string(host >> 24) + "." + std::to_string((host >> 16) & 0xFF) + "." +
         std::to_string((host >> 8) & 0xFF) + "." + std::to_string(host & 0xFF);
}

std::uint32_t PrefixMask(int prefix) {
  // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined. Prefix 13 gives
  // 0xFFF80000, which is 255.248.0.0.
  return prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
}

// "a.b.c.d/n" to a block.
Block Cidr(const std::string& cidr) {
  const std::size_t slash = cidr.find('/');
  const int prefix = std::stoi(cidr.substr(slash + 1));
  const std::uint32_t first = HostOrder(InetAddr(cidr.substr(0, slash)));
  return {first, first | ~PrefixMask(prefix), prefix};
}

std::vector<Block> Blocks(RouteSet set) {
  std::vector<Block> blocks;
  for (const RouteEntry& entry : RouteSetEntries(set)) {
    const std::uint32_t mask = HostOrder(entry.mask);
    int prefix = 0;  // the leading one bits; the invariants test checks nothing follows
    while (prefix < 32 && (mask & (0x80000000u >> prefix))) ++prefix;
    // `last` comes from the entry's own mask rather than the prefix, so a non-contiguous mask
    // still shows up in the invariants test.
    blocks.push_back({HostOrder(entry.dest), HostOrder(entry.dest) | ~mask, prefix});
  }
  return blocks;
}

std::vector<std::string> Entries(RouteSet set) {
  std::vector<std::string> entries;
  const std::string& text = RouteSetText(set);
  for (std::size_t start = 0;;) {
    const std::size_t bar = text.find('|', start);
    // When no bar is left, `bar - start` is huge and substr takes the rest of the text. Empty
    // pieces are kept, so empty text yields one empty entry.
    entries.push_back(text.substr(start, bar - start));
    if (bar == std::string::npos) return entries;
    start = bar + 1;
  }
}

bool Contains(const std::vector<Block>& blocks, const Block& wanted) {
  return std::any_of(blocks.begin(), blocks.end(), [&](const Block& b) {
    // Matches the exact block, same start and same prefix, not a larger block that contains it.
    return b.first == wanted.first && b.prefix == wanted.prefix;
  });
}

// Whether [first, last] is covered by sorted, disjoint blocks.
bool Covered(const std::vector<Block>& blocks, std::uint64_t first, std::uint64_t last) {
  // Finds the first block starting after `first`. The block before it is the last one starting at
  // or before `first`; if there is none, the range is not covered.
  auto it = std::upper_bound(blocks.begin(), blocks.end(), first,
                             [](std::uint64_t value, const Block& b) { return value < b.first; });
  if (it == blocks.begin()) return false;
  for (--it; it != blocks.end() && it->first <= first; ++it) {
    if (it->last >= last) return true;
    first = std::uint64_t{it->last} + 1;
  }
  return false;
}

class RouteSetInvariants : public ::testing::TestWithParam<RouteSet> {};

TEST_P(RouteSetInvariants, EntriesAreCanonicalTextJoinedByBars) {
  const std::vector<std::string> entries = Entries(GetParam());
  const std::vector<Block> blocks = Blocks(GetParam());
  ASSERT_FALSE(entries.empty());
  // Equal counts mean each bar-separated piece became exactly one parsed entry.
  ASSERT_EQ(entries.size(), blocks.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Rendering the parsed entry again gives its text back: no stray spaces,
    // no leading zeros, nothing around the "|".
    EXPECT_EQ(entries[i], Dotted(blocks[i].first) + " mask " + Dotted(PrefixMask(blocks[i].prefix)))
        << "entry " << i;
  }
}

TEST_P(RouteSetInvariants, BlocksAreAlignedAscendingAndDisjoint) {
  const std::vector<Block> blocks = Blocks(GetParam());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::uint32_t mask = HostOrder(RouteSetEntries(GetParam())[i].mask);
    // Holds only when the mask's one bits are all leading, as Blocks counted them.
    EXPECT_EQ(mask, PrefixMask(blocks[i].prefix)) << "mask not contiguous: " << Dotted(mask);
    // The block must start on a multiple of its size; a /13, for example, needs the low 19 bits
    // zero.
    EXPECT_EQ(blocks[i].first & ~mask, 0u) << "not aligned: " << Dotted(blocks[i].first);
    // Ascending and disjoint, so no block twice and none inside another.
    if (i > 0) {
      // A strictly greater start than the previous end gives ascending, disjoint blocks. Other
      // tests, such as Covered and the lower_bound search, rely on this.
      EXPECT_GT(blocks[i].first, blocks[i - 1].last)
          << Dotted(blocks[i - 1].first) << " then " << Dotted(blocks[i].first);
    }
  }
}

std::string SetName(const ::testing::TestParamInfo<RouteSet>& info) {
  const char* const names[] = {"Telecom", "Unicom", "All", "Game"};
  // Indexes by the enumerator's integer value, so this array must follow the order of RouteSet's
  // values.
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(AllSets, RouteSetInvariants,
                         ::testing::Values(RouteSet::kTelecom, RouteSet::kUnicom, RouteSet::kAll,
                                           RouteSet::kGame),
                         SetName);

TEST(RouteSetContents, AllSetIsThePublicSpaceInItsOrder) {
  const char* const expected[] = {
      "1.0.0.0/8",      "2.0.0.0/7",       "4.0.0.0/6",       "8.0.0.0/7",
      "11.0.0.0/8",     "12.0.0.0/6",      "16.0.0.0/4",      "32.0.0.0/3",
      "64.0.0.0/2",     "128.0.0.0/3",     "160.0.0.0/5",     "168.0.0.0/6",
      "172.0.0.0/12",   "172.32.0.0/11",   "172.64.0.0/10",   "172.128.0.0/9",
      "173.0.0.0/8",    "174.0.0.0/7",     "176.0.0.0/4",     "192.0.0.0/9",
      "192.128.0.0/11", "192.160.0.0/13",  "192.169.0.0/16",  "192.170.0.0/15",
      "192.172.0.0/14", "192.176.0.0/12",  "192.192.0.0/10",  "193.0.0.0/8",
      "194.0.0.0/7",    "196.0.0.0/6",     "200.0.0.0/5",     "208.0.0.0/4"};
  const std::vector<Block> blocks = Blocks(RouteSet::kAll);
  ASSERT_EQ(blocks.size(), std::size(expected));
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].first, Cidr(expected[i]).first) << expected[i];
    EXPECT_EQ(blocks[i].prefix, Cidr(expected[i]).prefix) << expected[i];
  }
  EXPECT_EQ(Entries(RouteSet::kAll)[1], "2.0.0.0 mask 254.0.0.0");
  // Together they are 1.0.0.0 to 223.255.255.255 less the private ranges.
  EXPECT_TRUE(Covered(blocks, Cidr("1.0.0.0/8").first, Cidr("9.0.0.0/8").last));
  EXPECT_TRUE(Covered(blocks, Cidr("11.0.0.0/8").first, Cidr("172.15.0.0/16").last));
  EXPECT_TRUE(Covered(blocks, Cidr("172.32.0.0/11").first, Cidr("192.167.0.0/16").last));
  EXPECT_TRUE(Covered(blocks, Cidr("192.169.0.0/16").first, Cidr("223.0.0.0/8").last));
}

TEST(RouteSetContents, UnicomKeepsItsTwoNeighboursApart) {
  const std::vector<std::string> entries = Entries(RouteSet::kUnicom);
  // The match is on the whole entry text, so both the address and the mask must be exactly as
  // shown.
  const auto pair = std::find(entries.begin(), entries.end(), "221.12.128.0 mask 255.255.192.0");
  ASSERT_NE(pair, entries.end());
  // Guards the dereference below when the match is the last entry.
  ASSERT_NE(pair + 1, entries.end());
  EXPECT_EQ(*(pair + 1), "221.13.0.0 mask 255.255.0.0");
}

TEST(RouteSetContents, NamedCarrierBlocksArePresent) {
  EXPECT_TRUE(Contains(Blocks(RouteSet::kTelecom), Cidr("223.248.0.0/14")));
  EXPECT_TRUE(Contains(Blocks(RouteSet::kGame), Cidr("223.240.0.0/13")));
  for (const char* block : {"1.24.0.0/13", "1.56.0.0/13", "1.188.0.0/14", "223.166.0.0/15"}) {
    EXPECT_TRUE(Contains(Blocks(RouteSet::kUnicom), Cidr(block))) << block;
  }
}

// The space of several sets as sorted, disjoint ranges (the prefix of a range
// that joins blocks means nothing).
std::vector<Block> Union(std::initializer_list<RouteSet> sets) {
  std::vector<Block> all;
  for (RouteSet set : sets) {
    const std::vector<Block> blocks = Blocks(set);
    all.insert(all.end(), blocks.begin(), blocks.end());
  }
  // Sorting by start lets the loop below merge in a single pass.
  std::sort(all.begin(), all.end(), [](const Block& a, const Block& b) { return a.first < b.first; });
  std::vector<Block> ranges;
  for (const Block& b : all) {
    if (!ranges.empty() && std::uint64_t{b.first} <= std::uint64_t{ranges.back().last} + 1) {
      ranges.back().last = std::max(ranges.back().last, b.last);
    } else {
      ranges.push_back(b);
    }
  }
  return ranges;
}

// Each carrier set goes to a user of the other carrier, who reaches what that
// carrier also announces over the own line: the two sets share no address.
TEST(RouteSetContents, TheTelecomAndUnicomSetsShareNoAddress) {
  const std::vector<Block> unicom = Blocks(RouteSet::kUnicom);
  for (const Block& b : Blocks(RouteSet::kTelecom)) {
    // Finds the first Unicom block ending at or after b.first, which relies on the Unicom blocks
    // being sorted and disjoint. If that block starts after b.last, the two sets do not overlap
    // there.
    auto next = std::lower_bound(unicom.begin(), unicom.end(), b.first,
                                 [](const Block& u, std::uint32_t value) { return u.last < value; });
    EXPECT_TRUE(next == unicom.end() || next->first > b.last)
        << Dotted(b.first) << "/" << b.prefix << " is in both";
  }
  // 60.232.0.0/16, announced by both carriers, goes to neither user's tunnel
  // but to the tunnel of a user of neither (the Game set).
  const Block shared = Cidr("60.232.0.0/16");
  // A one-address range checks that the set does not cover that single address.
  EXPECT_FALSE(Covered(Union({RouteSet::kTelecom}), shared.first, shared.first));
  EXPECT_FALSE(Covered(unicom, shared.first, shared.first));
  EXPECT_TRUE(Contains(Blocks(RouteSet::kGame), shared));
}

// Game ⊇ (Telecom ∪ Unicom) less the three Unicom blocks: a user of neither
// carrier reaches every block of both through the bridge, and the blocks both
// carriers announce besides.
TEST(RouteSetContents, GameHoldsBothCarrierSetsAndNoExcludedBlock) {
  const std::vector<Block> game = Blocks(RouteSet::kGame);
  const Block holes[] = {Cidr("163.53.48.0/22"), Cidr("180.189.148.0/22"),
                         Cidr("223.27.184.0/22")};
  for (const Block& hole : holes) {
    for (const Block& b : game) {
      // Fails for any Game block that overlaps a hole, even partly.
      EXPECT_TRUE(b.last < hole.first || b.first > hole.last)
          << Dotted(b.first) << "/" << b.prefix << " routes an excluded block";
    }
  }
  for (RouteSet carrier : {RouteSet::kTelecom, RouteSet::kUnicom}) {
    for (const Block& b : Blocks(carrier)) {
      std::uint64_t first = b.first;
      for (const Block& hole : holes) {
        if (hole.first >= first && hole.last <= b.last) {
          if (hole.first > first) {
            EXPECT_TRUE(Covered(game, first, hole.first - 1));
          }
          first = std::uint64_t{hole.last} + 1;
        }
      }
      // Checks whatever is left of the block after its last hole, or the whole block if it
      // contains no hole.
      if (first <= b.last) {
        EXPECT_TRUE(Covered(game, first, b.last)) << Dotted(b.first) << "/" << b.prefix;
      }
    }
  }
}

}  // namespace
}  // namespace landu
