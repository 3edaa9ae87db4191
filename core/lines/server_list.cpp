// Reading the service's server list and forming the drop-down items.
#include "lines/server_list.h"

#include "app/text_util.h"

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

// Every piece between separators, empty ones included ("" gives one empty
// piece), viewing into `text`.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t end = text.find(separator);
    pieces.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return pieces;
    text.remove_prefix(end + 1);
  }
}

// Piece `index`, or nothing when the text has fewer pieces.
std::string_view PieceOrEmpty(const std::vector<std::string_view>& pieces, std::size_t index) {
  return index < pieces.size() ? pieces[index] : std::string_view();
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

// "addresses|names" into its servers, by position.
std::vector<BridgeServer> ParseGroup(std::string_view group) {
  const std::vector<std::string_view> lists = Split(group, '|');
  std::vector<BridgeServer> servers;
  if (lists.size() < 2) return servers;  // no names at all
  const std::vector<std::string_view> addresses = Split(lists[0], ',');
  const std::vector<std::string_view> names = Split(lists[1], ',');
  for (std::size_t k = 0; k < addresses.size() && k < names.size(); ++k) {
    BridgeServer server{std::string(addresses[k]), TrimSpaces(names[k])};
    if (!IsOfferable(server)) continue;
    servers.push_back(std::move(server));
    if (servers.size() == kMaxServersPerGroup) break;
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

bool IsDottedIpv4(std::string_view text) {
  const std::vector<std::string_view> parts = Split(text, '.');
  if (parts.size() != 4) return false;
  for (std::string_view part : parts) {
    if (part.empty() || part.size() > 3) return false;
    if (part.size() > 1 && part[0] == '0') return false;
    int value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
  }
  return true;
}

ServerList ParseServerList(std::string_view answer) {
  const std::string rest = RemoveListPrefixes(answer);
  const std::vector<std::string_view> groups = Split(rest, '#');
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
