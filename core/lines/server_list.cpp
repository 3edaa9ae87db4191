// Reading the service's server list and forming the drop-down items.
#include "lines/server_list.h"

#include "state/text_util.h"

namespace landu {
namespace {

constexpr std::string_view kListPrefix = "list:";

constexpr std::array<const char*, 4> kClosingItems = {
    "已自动选择 为电信加速",  // XPCombo1
    "已自动选择 为联通加速",  // XPCombo2
    "已自动选择 手工选择→",   // XPCombo3
    "已自动选择 为全局代理",  // XPCombo4
};

constexpr std::array<const char*, 2> kBuiltinUnicomNames = {"联通1号线路", "联通2号线路"};
constexpr std::array<const char*, 2> kBuiltinTelecomNames = {"电信1号线路", "电信2号线路"};

// Reads the pieces of a text between separators one at a time, left to
// right, viewing into the text: the reading stops where its caller stops, so
// an answer padded with separators costs no more than the pieces used.
class Pieces {
 public:
  Pieces(std::string_view text, char separator) : rest_(text), separator_(separator) {}

  // The next piece (an empty one included); false once none is left.
  bool Next(std::string_view& piece) {
    if (done_) return false;
    const std::size_t end = rest_.find(separator_);
    piece = rest_.substr(0, end);
    if (end == std::string_view::npos) {
      done_ = true;
    } else {
      rest_.remove_prefix(end + 1);
    }
    return true;
  }

 private:
  std::string_view rest_;
  char separator_;
  bool done_ = false;
};

// The first `count` pieces; fewer when the text has fewer.
std::vector<std::string_view> FirstPieces(std::string_view text, char separator,
                                          std::size_t count) {
  std::vector<std::string_view> pieces;
  Pieces reader(text, separator);
  std::string_view piece;
  while (pieces.size() < count && reader.Next(piece)) pieces.push_back(piece);
  return pieces;
}

// Piece `index`, or nothing when the text has fewer pieces.
std::string_view PieceOrEmpty(const std::vector<std::string_view>& pieces, std::size_t index) {
  return index < pieces.size() ? pieces[index] : std::string_view();
}

// The name as offered: the spaces around it removed, then at most
// kMaxServerNameCharacters characters (a character is a byte that does not
// continue a UTF-8 sequence, with the bytes that continue it, so no cut
// falls inside a well-formed character), then any space the cut left at the
// end removed.
std::string OfferedName(std::string_view name) {
  const std::string trimmed = TrimSpaces(name);
  std::size_t end = 0;
  std::size_t characters = 0;
  for (; end < trimmed.size(); ++end) {
    const bool starts_character = (static_cast<unsigned char>(trimmed[end]) & 0xC0) != 0x80;
    if (starts_character && characters++ == kMaxServerNameCharacters) break;
  }
  if (end == trimmed.size()) return trimmed;
  return TrimSpaces(std::string_view(trimmed).substr(0, end));
}

// One pass, left to right: a "list:" formed by a removal stays.
std::string RemoveListPrefixes(std::string_view answer) {
  std::string rest;
  rest.reserve(answer.size());
  for (;;) {
    const std::size_t at = answer.find(kListPrefix);
    rest.append(answer.substr(0, at));
    if (at == std::string_view::npos) return rest;
    answer.remove_prefix(at + kListPrefix.size());
  }
}

bool IsOfferable(const BridgeServer& server) {
  return IsDottedIpv4(server.address) && !server.name.empty() &&
         server.name.compare(0, kAutomaticChoiceMark.size(), kAutomaticChoiceMark) != 0;
}

// "addresses|names" into its servers, by position, reading no further than
// the group's last server.
std::vector<BridgeServer> ParseGroup(std::string_view group) {
  const std::vector<std::string_view> lists = FirstPieces(group, '|', 2);
  std::vector<BridgeServer> servers;
  if (lists.size() < 2) return servers;  // no names at all
  Pieces addresses(lists[0], ',');
  Pieces names(lists[1], ',');
  std::string_view address;
  std::string_view name;
  while (servers.size() < kMaxServersPerGroup && addresses.Next(address) && names.Next(name)) {
    BridgeServer server{std::string(address), OfferedName(name)};
    if (!IsOfferable(server)) continue;
    servers.push_back(std::move(server));
  }
  return servers;
}

std::vector<std::string> AddressesOf(const std::vector<BridgeServer>& servers) {
  std::vector<std::string> addresses;
  addresses.reserve(servers.size());
  for (const BridgeServer& server : servers) addresses.push_back(server.address);
  return addresses;
}

std::string TimeAt(const std::vector<std::string>& times, std::size_t k) {
  return k < times.size() ? times[k] : std::string();
}

// Appends one item per server to each of `combos` (indices into items.combos).
void AddServerItems(const std::vector<BridgeServer>& servers, const std::vector<std::string>& times,
                    std::initializer_list<std::size_t> combos, LineItems& items) {
  for (std::size_t k = 0; k < servers.size(); ++k) {
    const std::string text = servers[k].name + TimeAt(times, k);
    for (std::size_t combo : combos) items.combos[combo].push_back(text);
  }
}

}  // namespace

std::vector<std::string> ServerList::UnicomAddresses() const { return AddressesOf(unicom); }
std::vector<std::string> ServerList::TelecomAddresses() const { return AddressesOf(telecom); }

ServerList ParseServerList(std::string_view answer) {
  const std::string rest = RemoveListPrefixes(answer);
  const std::vector<std::string_view> groups = FirstPieces(rest, '#', 2);
  ServerList list;
  list.unicom = ParseGroup(PieceOrEmpty(groups, 0));
  list.telecom = ParseGroup(PieceOrEmpty(groups, 1));
  return list;
}

ServerList BuiltinServerList(const ServiceProfile& profile) {
  ServerList list;
  list.source = ServerList::Source::kBuiltin;
  for (std::size_t k = 0; k < kBuiltinUnicomNames.size(); ++k) {
    list.unicom.push_back({profile.builtin_unicom_servers[k], kBuiltinUnicomNames[k]});
    list.telecom.push_back({profile.builtin_telecom_servers[k], kBuiltinTelecomNames[k]});
  }
  return list;
}

ServerList ServerListFromAnswer(std::string_view answer, const ServiceProfile& profile) {
  if (answer.empty()) return BuiltinServerList(profile);
  ServerList list = ParseServerList(answer);
  if (list.HasServers()) return list;
  list = BuiltinServerList(profile);
  list.replaces_answer = true;
  return list;
}

LineItems BuildLineItems(const ServerList& list, const std::vector<std::string>& unicom_times,
                         const std::vector<std::string>& telecom_times) {
  LineItems items;
  items.cnc_addrs = list.UnicomAddresses();
  items.tel_addrs = list.TelecomAddresses();
  if (list.source == ServerList::Source::kBuiltin) {
    // The built-in servers are offered on their own side only.
    AddServerItems(list.unicom, unicom_times, {0}, items);
    AddServerItems(list.telecom, telecom_times, {1}, items);
    items.combos[0].push_back(kBuiltinClosingItem);
    items.combos[1].push_back(kBuiltinClosingItem);
    return items;
  }
  items.all_addrs = items.cnc_addrs;
  items.all_addrs.insert(items.all_addrs.end(), items.tel_addrs.begin(), items.tel_addrs.end());
  AddServerItems(list.unicom, unicom_times, {0, 2, 3}, items);
  AddServerItems(list.telecom, telecom_times, {1, 2, 3}, items);
  for (std::size_t combo = 0; combo < kClosingItems.size(); ++combo) {
    items.combos[combo].push_back(kClosingItems[combo]);
  }
  return items;
}

}  // namespace landu
