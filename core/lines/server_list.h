// The bridge-server list of the login window: the service's answer of
// "serverlistnew.asp" read into the two carrier groups, the built-in list used
// when there is no answer, and the items of the four server drop-downs.
//
// The answer's form:
//   list:<unicom addresses>|<unicom names>#<telecom addresses>|<telecom names>
// with the addresses and the names of a group each separated by ",", name k
// belonging to address k. Every "list:" is removed first; what follows a
// second "#" or "|" is ignored.
//
// The service's answer is outside input, so the reading keeps one promise
// whatever it gets: item k of a drop-down names the server whose address is
// at index k of the address list that drop-down dials from. To that end:
//  - address k is paired with name k; an address or a name without a partner
//    at the same position is dropped (a group without "|" has no names and so
//    no servers; an answer without "#" has no Telecom-side servers);
//  - a pair is dropped when its address is not dotted IPv4 (four decimal
//    numbers 0 to 255 joined by ".", without leading zeros, signs or spaces:
//    a text every IPv4 parser reads alike), when its name is empty after the
//    spaces around it are removed, or when its name begins with "已自动选择",
//    the mark of the automatic choice;
//  - a group keeps its first 21 servers, and the reading of a group stops
//    there;
//  - a name keeps its first 32 characters (a longer one is cut, never split
//    inside a character).
// Addresses are kept exactly as split; names lose the spaces around them.
// A well-formed answer keeps every server, in order.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "state/profile.h"
#include "state/text_util.h"  // IsDottedIpv4

namespace landu {

inline constexpr std::size_t kMaxServersPerGroup = 21;
// A few dozen characters is far more than any name the service gives (they
// read like "联通1号线路"), and the drop-downs have room for far less.
inline constexpr std::size_t kMaxServerNameCharacters = 32;

// What the answer counts as when no server could be asked: it holds no
// server, so only the closing items are offered and nothing is ranked.
inline constexpr char kNoServerListAnswer[] = "none";

// The mark of the automatic choice: every closing item of a parsed list
// begins with it, no server name may.
inline constexpr std::string_view kAutomaticChoiceMark = "已自动选择";
inline constexpr char kBuiltinClosingItem[] = "由系统自动选择线路";

struct BridgeServer {
  std::string address;  // dotted IPv4, as received
  std::string name;     // display name, spaces around it removed

  friend bool operator==(const BridgeServer& a, const BridgeServer& b) {
    return a.address == b.address && a.name == b.name;
  }
};

struct ServerList {
  enum class Source { kAnswer, kBuiltin };
  Source source = Source::kAnswer;
  // The built-in list stands in for an answer that was not empty but held no
  // server (an error page, junk): the user is told so.
  bool replaces_answer = false;
  std::vector<BridgeServer> unicom;   // cncAddrs / cncNames
  std::vector<BridgeServer> telecom;  // telAddrs / telNames

  bool HasServers() const { return !unicom.empty() || !telecom.empty(); }
  std::vector<std::string> UnicomAddresses() const;
  std::vector<std::string> TelecomAddresses() const;
};

// Reads a non-empty answer by the rules above.
ServerList ParseServerList(std::string_view answer);

// The list used for an empty answer: two addresses per group from the
// profile, named "联通1号线路", "联通2号线路", "电信1号线路", "电信2号线路".
ServerList BuiltinServerList(const ServiceProfile& profile);

// The list a fetched answer gives: the parsed answer, or the built-in list
// for an empty answer and for one that holds no server at all (without it
// nothing would be ranked and every login of the run would be refused).
// When no server could be asked, the answer counts as kNoServerListAnswer,
// which is parsed as it is: ParseServerList, not this.
ServerList ServerListFromAnswer(std::string_view answer, const ServiceProfile& profile);

// What the four drop-downs offer and the addresses their items dial.
struct LineItems {
  // XPCombo1 (Unicom side), XPCombo2 (Telecom side), XPCombo3 (other lines),
  // XPCombo4 (global proxy): item texts in order, the closing item last (a
  // drop-down without servers of the built-in list has no items at all).
  std::array<std::vector<std::string>, 4> combos;
  std::vector<std::string> cnc_addrs;  // item k of XPCombo1
  std::vector<std::string> tel_addrs;  // item k of XPCombo2
  std::vector<std::string> all_addrs;  // item k of XPCombo3 and XPCombo4
};

// The items: each server's name followed by its time text ("35ms优"), taken
// from `unicom_times` and `telecom_times` by index (a missing text reads as
// empty), then the closing items. A parsed list offers every server in
// XPCombo3 and XPCombo4 too; the built-in list offers nothing there and
// closes XPCombo1 and XPCombo2 with "由系统自动选择线路".
LineItems BuildLineItems(const ServerList& list, const std::vector<std::string>& unicom_times,
                         const std::vector<std::string>& telecom_times);

}  // namespace landu
