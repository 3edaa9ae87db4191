// RouteManager and the GetAdaptersInfo module: the four built-in route sets,
// finding the tunnel's address and interface once the connection is up, and
// adding one route through the tunnel per block of the chosen set.
//
// InstallRoutes takes everything it reads and writes as arguments, so it can
// run on a worker thread: the caller copies the client state's values in and
// the tunnel values back out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "routes/route_ports.h"

namespace landu {

// ---- Route sets -------------------------------------------------------------

enum class RouteSet { kTelecom, kUnicom, kAll, kGame };

// The RouteSetTag texts.
inline constexpr std::string_view kTelecomRouteTag = "\\telip.lx";  // a Unicom user's line
inline constexpr std::string_view kUnicomRouteTag = "\\cncip.lx";   // a Telecom user's line
inline constexpr std::string_view kAllRouteTag = "\\all.lx";        // global proxy
inline constexpr std::string_view kGameRouteTag = "\\game.lx";      // other lines

// The set a tag names; nullopt for any other text (such as "0").
std::optional<RouteSet> RouteSetForTag(std::string_view tag);

// The set's constant text: "a.b.c.d mask m.m.m.m" entries joined by "|".
const std::string& RouteSetText(RouteSet set);

// One entry of a set, as inet_addr gives its two texts.
struct RouteEntry {
  std::uint32_t dest = 0;
  std::uint32_t mask = 0;
};

// Splits a set's text at "|" and each entry at its spaces (part 0 is the
// destination, part 2 the mask). A missing part reads as the empty text.
std::vector<RouteEntry> ParseRouteSet(std::string_view text);

// The set's entries, parsed on first use and kept for the life of the process.
const std::vector<RouteEntry>& RouteSetEntries(RouteSet set);

// ---- Addresses and rows -----------------------------------------------------

inline constexpr std::uint32_t kInaddrNone = 0xFFFFFFFFu;

// inet_addr: "a.b.c.d", "a.b.c", "a.b" or "a", each part decimal, octal
// (leading 0) or hexadecimal (leading 0x), to the address with its bytes in
// network order in memory. Any other text gives kInaddrNone.
std::uint32_t InetAddr(std::string_view text);

inline constexpr std::uint32_t kRouteTypeDirect = 3;    // MIB_IPROUTE_TYPE_DIRECT
inline constexpr std::uint32_t kRouteTypeIndirect = 4;  // MIB_IPROUTE_TYPE_INDIRECT
inline constexpr std::uint32_t kRouteProtoNetMgmt = 3;  // MIB_IPPROTO_NETMGMT
inline constexpr std::uint32_t kMetricUnused = 0xFFFFFFFFu;

// 1 on Windows 2000, XP, Server 2003 and older (codes below -2), else 306.
std::uint32_t RouteMetric(std::int32_t os_version_code);

// ---- Tunnel discovery and installation --------------------------------------

// TunnelAddress and TunnelIfIndex.
struct TunnelValues {
  std::string address;
  std::uint32_t if_index = 0;
};

// Sets `tunnel.address` from the connection's PPP projection ("" on failure).
void ReadTunnelAddress(RasTunnelPort& ras, std::uint32_t conn_handle, TunnelValues& tunnel);

enum class DiscoveryResult {
  kDone,         // including an adapter-list failure, which only shows a message box
  kNotFound,     // no tunnel address, or no interface carries it: the caller answers "Failed"
  kQueryFailed,  // the routing-table query failed: the caller answers "Failed"
};

// Reads the tunnel address and sets `tunnel.if_index` to the interface that
// carries it in IP Helper's address table; 0 when none does (an earlier
// connection's index is never kept). Then checks that interface against the
// adapter list (code -4) or the routing-table query (every other code), whose
// rows on another interface are never taken.
DiscoveryResult FindTunnelInterface(const RoutePorts& ports, std::int32_t os_version_code,
                                    std::uint32_t conn_handle, TunnelValues& tunnel);

inline constexpr char kRoutesOk[] = "OK";
inline constexpr char kRoutesFailed[] = "Failed";

struct RouteInstallRequest {
  std::string route_set_tag;          // RouteSetTag
  // OsVersionCode of the running system (ClientState::route_os_version_code,
  // which compatibility mode does not change): the metric and the search.
  std::int32_t os_version_code = 0;
  std::uint32_t conn_handle = 0;      // ConnHandle
};

// Finds the tunnel, adds one route per entry of the tagged set (a refused route
// does not stop the rest), removes the tunnel's default route, and answers
// "OK". It deletes the phonebook entry and answers "Failed" when discovery
// finds no tunnel address, no interface that carries it or fails its query
// (nothing added then), and when every route of a non-empty set was refused. `tunnel` holds the values from an earlier connection on
// entry and the discovered ones on return.
std::string InstallRoutes(const RoutePorts& ports, const RouteInstallRequest& request,
                          TunnelValues& tunnel);

}  // namespace landu
