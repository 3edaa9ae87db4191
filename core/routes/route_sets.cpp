// The built-in route sets: their tags, their texts and their parsed entries.
#include <algorithm>
#include <array>

#include "routes/routes.h"
#include "routes/route_sets_data.h"

namespace landu {
namespace {

struct TaggedSet {
  std::string_view tag;
  RouteSet set;
};

// In the order the tag is compared with them.
constexpr std::array<TaggedSet, 4> kTaggedSets{{
    {kTelecomRouteTag, RouteSet::kTelecom},
    {kUnicomRouteTag, RouteSet::kUnicom},
    {kAllRouteTag, RouteSet::kAll},
    {kGameRouteTag, RouteSet::kGame},
}};

const route_data::RouteSetChunks& ChunksOf(RouteSet set) {
  switch (set) {
    case RouteSet::kTelecom: return route_data::kTelecomText;
    case RouteSet::kUnicom: return route_data::kUnicomText;
    case RouteSet::kAll: return route_data::kAllText;
    case RouteSet::kGame: break;
  }
  return route_data::kGameText;
}

std::string JoinChunks(const route_data::RouteSetChunks& source) {
  std::string text;
  for (std::size_t i = 0; i < source.count; ++i) text += source.chunks[i];
  return text;
}

// Each set's entries are parsed on first use and kept, from its text joined
// for the parse alone: the client keeps 8 bytes an entry rather than the
// text's 30. The text itself is joined and kept only when asked for (the
// tests and the benchmarks compare it). Function-local statics, so the first
// use may come from any thread.
template <RouteSet kSet>
const std::string& CachedText() {
  static const std::string text = JoinChunks(ChunksOf(kSet));
  return text;
}

template <RouteSet kSet>
const std::vector<RouteEntry>& CachedEntries() {
  static const std::vector<RouteEntry> entries = ParseRouteSet(JoinChunks(ChunksOf(kSet)));
  return entries;
}

// The n-th of the space-separated parts of an entry, or "" when it has fewer.
std::string_view EntryPart(std::string_view entry, int n) {
  for (int i = 0; i < n; ++i) {
    const std::size_t space = entry.find(' ');
    if (space == std::string_view::npos) return {};
    entry.remove_prefix(space + 1);
  }
  return entry.substr(0, entry.find(' '));
}

}  // namespace

std::optional<RouteSet> RouteSetForTag(std::string_view tag) {
  for (const TaggedSet& tagged : kTaggedSets) {
    if (tag == tagged.tag) return tagged.set;
  }
  return std::nullopt;
}

const std::string& RouteSetText(RouteSet set) {
  switch (set) {
    case RouteSet::kTelecom: return CachedText<RouteSet::kTelecom>();
    case RouteSet::kUnicom: return CachedText<RouteSet::kUnicom>();
    case RouteSet::kAll: return CachedText<RouteSet::kAll>();
    case RouteSet::kGame: break;
  }
  return CachedText<RouteSet::kGame>();
}

std::vector<RouteEntry> ParseRouteSet(std::string_view text) {
  std::vector<RouteEntry> entries;
  if (text.empty()) return entries;
  entries.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '|')) + 1);
  for (;;) {
    const std::size_t bar = text.find('|');
    const std::string_view entry = text.substr(0, bar);
    entries.push_back({InetAddr(EntryPart(entry, 0)), InetAddr(EntryPart(entry, 2))});
    if (bar == std::string_view::npos) break;
    text.remove_prefix(bar + 1);
  }
  return entries;
}

const std::vector<RouteEntry>& RouteSetEntries(RouteSet set) {
  switch (set) {
    case RouteSet::kTelecom: return CachedEntries<RouteSet::kTelecom>();
    case RouteSet::kUnicom: return CachedEntries<RouteSet::kUnicom>();
    case RouteSet::kAll: return CachedEntries<RouteSet::kAll>();
    case RouteSet::kGame: break;
  }
  return CachedEntries<RouteSet::kGame>();
}

}  // namespace landu
