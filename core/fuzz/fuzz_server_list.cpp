// The server-list answer is whatever the network delivers. Whatever it is,
// reading it and forming the drop-down items must not crash, and:
//  - every offered server has a dotted IPv4 address, a trimmed non-empty
//    name of at most 32 characters that does not claim the automatic choice,
//    at most 21 per side;
//  - item k of every drop-down is server k of the address list it dials from,
//    and the closing item comes last;
//  - a well-formed answer gives exactly the servers its plain split gives.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "diagnostics/ping.h"
#include "routes/routes.h"
#include "lines/server_list.h"

namespace {

using landu::BridgeServer;

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t end; (end = text.find(separator)) != std::string_view::npos;) {
    pieces.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  pieces.push_back(text);
  return pieces;
}

std::string Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

void CheckServer(const BridgeServer& server) {
  FUZZ_CHECK(landu::IsDottedIpv4(server.address));
  // inet_addr reads an offered address as its four decimal bytes.
  if (server.address != "255.255.255.255") {
    const std::vector<std::string_view> parts = Split(server.address, '.');
    unsigned char expected[4];
    for (int i = 0; i < 4; ++i) expected[i] = static_cast<unsigned char>(std::stoi(std::string(parts[i])));
    const std::uint32_t converted = landu::InetAddr(server.address);
    FUZZ_CHECK(std::memcmp(&converted, expected, 4) == 0);
  }
  FUZZ_CHECK(!server.name.empty());
  FUZZ_CHECK(server.name.front() != ' ' && server.name.back() != ' ');
  FUZZ_CHECK(!StartsWith(server.name, landu::kAutomaticChoiceMark));
  std::size_t characters = 0;
  for (unsigned char c : server.name) characters += (c & 0xC0) != 0x80;
  FUZZ_CHECK(characters <= landu::kMaxServerNameCharacters);
}

std::vector<std::string> Times(std::size_t count, std::size_t seed) {
  std::vector<std::string> times;
  for (std::size_t k = 0; k < count; ++k) times.push_back(landu::TimeText(1 + static_cast<int>((seed + 37 * k) % 999)));
  return times;
}

void CheckCombo(const std::vector<std::string>& items, const std::vector<std::string>& addresses,
                const std::vector<BridgeServer>& servers, const std::vector<std::string>& times,
                const char* closing) {
  FUZZ_CHECK(items.size() == servers.size() + 1);
  FUZZ_CHECK(addresses.size() == servers.size());
  for (std::size_t k = 0; k < servers.size(); ++k) {
    FUZZ_CHECK(items[k] == servers[k].name + times[k]);
    FUZZ_CHECK(addresses[k] == servers[k].address);
  }
  FUZZ_CHECK(items.back() == closing);
}

void CheckItems(const landu::ServerList& list, std::size_t seed) {
  const std::vector<std::string> unicom_times = Times(list.unicom.size(), seed);
  const std::vector<std::string> telecom_times = Times(list.telecom.size(), seed + 1);
  const landu::LineItems items = landu::BuildLineItems(list, unicom_times, telecom_times);

  std::vector<BridgeServer> all = list.unicom;
  all.insert(all.end(), list.telecom.begin(), list.telecom.end());
  std::vector<std::string> all_times = unicom_times;
  all_times.insert(all_times.end(), telecom_times.begin(), telecom_times.end());

  CheckCombo(items.combos[0], items.cnc_addrs, list.unicom, unicom_times, "已自动选择 为电信加速");
  CheckCombo(items.combos[1], items.tel_addrs, list.telecom, telecom_times, "已自动选择 为联通加速");
  CheckCombo(items.combos[2], items.all_addrs, all, all_times, "已自动选择 手工选择→");
  CheckCombo(items.combos[3], items.all_addrs, all, all_times, "已自动选择 为全局代理");
}

// The answer as the plain split reads it, when it is well-formed: both
// groups, each with both lists, names and addresses in equal numbers, at most
// 21, every address dotted IPv4 and every name a real name of at most 32
// characters.
bool ReadWellFormed(std::string_view answer, std::array<std::vector<BridgeServer>, 2>& groups) {
  std::string rest;
  for (std::size_t at; (at = answer.find("list:")) != std::string_view::npos;) {
    rest.append(answer.substr(0, at));
    answer.remove_prefix(at + 5);
  }
  rest.append(answer);
  const std::vector<std::string_view> parts = Split(rest, '#');
  if (parts.size() < 2) return false;
  for (int g = 0; g < 2; ++g) {
    const std::vector<std::string_view> lists = Split(parts[g], '|');
    if (lists.size() < 2) return false;
    const std::vector<std::string_view> addresses = Split(lists[0], ',');
    const std::vector<std::string_view> names = Split(lists[1], ',');
    if (addresses.size() != names.size() || addresses.size() > landu::kMaxServersPerGroup) return false;
    for (std::size_t k = 0; k < addresses.size(); ++k) {
      const std::string name = Trim(names[k]);
      std::size_t characters = 0;
      for (unsigned char c : name) characters += (c & 0xC0) != 0x80;
      if (!landu::IsDottedIpv4(addresses[k]) || name.empty() ||
          characters > landu::kMaxServerNameCharacters ||
          StartsWith(name, landu::kAutomaticChoiceMark)) {
        return false;
      }
      groups[g].push_back({std::string(addresses[k]), name});
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  const landu::ServerList list = landu::ParseServerList(answer);

  FUZZ_CHECK(list.unicom.size() <= landu::kMaxServersPerGroup);
  FUZZ_CHECK(list.telecom.size() <= landu::kMaxServersPerGroup);
  for (const BridgeServer& server : list.unicom) CheckServer(server);
  for (const BridgeServer& server : list.telecom) CheckServer(server);
  CheckItems(list, size);

  std::array<std::vector<BridgeServer>, 2> expected;
  if (ReadWellFormed(answer, expected)) {
    FUZZ_CHECK(list.unicom == expected[0]);
    FUZZ_CHECK(list.telecom == expected[1]);
  }
  return 0;
}
