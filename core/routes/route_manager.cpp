// RouteManager (InstallRoutes) and the GetAdaptersInfo module
// (ReadTunnelAddress, FindTunnelInterface).
#include <algorithm>
#include <optional>
#include <string>

#include "platform/log.h"
#include "routes/routes.h"

namespace landu {
namespace {

constexpr std::int32_t kWindows2000 = -4;
constexpr std::int32_t kWindowsXpAndOlder = -3;
constexpr std::uint32_t kErrorBufferOverflow = 111;  // ERROR_BUFFER_OVERFLOW

// On XP and older the phonebook entry makes the tunnel the default gateway;
// later systems give the tunnel's own subnet a route of its own. Each query is
// asked of the interface that carries the tunnel's address only (see
// CheckRouteTable): the first row of the whole table may be a LAN's.
constexpr char kDefaultRouteQuery[] =
    "Select * from Win32_IP4RouteTable where Destination='0.0.0.0'";
constexpr char kTunnelSubnetQuery[] =
    "Select * from Win32_IP4RouteTable where Destination like '172.24.%'";

// A platform code (an HRESULT) as Windows' documentation writes it.
std::string Hex(std::uint32_t code) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(code >> shift) & 0xF];
  return text;
}

// The interface that carries the tunnel's address, from IP Helper's address
// table (GetIpAddrTable, Windows 2000 and later): the one interface this
// connection's routes can go through. None when the table cannot be read, no
// interface carries the address, or two different ones do (a LAN that holds
// the same address: neither can be told to be the tunnel).
std::optional<std::uint32_t> InterfaceCarrying(AdapterListPort& adapters,
                                               const std::string& address,
                                               std::uint32_t converted) {
  const AdapterListPort::AddressTable table = adapters.ReadAddressTable();
  if (table.code != 0) {
    Log("routes: the address table failed, error ", table.code);
    return std::nullopt;
  }
  std::optional<std::uint32_t> found;
  for (const InterfaceAddress& row : table.rows) {
    if (row.address != converted) continue;
    if (found && *found != row.index) {
      Log("routes: interfaces ", *found, " and ", row.index, " both carry ", address);
      return std::nullopt;
    }
    found = row.index;
  }
  if (!found) Log("routes: no interface carries the tunnel address ", address);
  return found;
}

// Windows 2000: the adapter whose first address is the tunnel's; the last match
// wins. A failing call shows its code and ends the search, which is not an
// error: the address table has already named the tunnel's interface, and a
// record that names another is not taken.
void CheckAdapterList(const RoutePorts& ports, const TunnelValues& tunnel,
                      std::uint32_t carrier) {
  const AdapterListPort::Sizing sizing = ports.adapters->QuerySize();
  if (sizing.code != 0 && sizing.code != kErrorBufferOverflow) {
    Log("routes: the adapter list's size failed, error ", sizing.code);
    ports.message_box->Show("GetAdaptersInfo sizing failed with error " +
                            std::to_string(sizing.code));
    return;
  }
  const AdapterListPort::Listing listing = ports.adapters->Read(sizing.size);
  if (listing.code != 0) {
    Log("routes: the adapter list failed, error ", listing.code);
    ports.message_box->Show("GetAdaptersInfo failed with error " + std::to_string(listing.code));
    return;
  }
  std::optional<std::uint32_t> matched;
  for (const AdapterRecord& record : listing.records) {
    if (record.first_address == tunnel.address) matched = record.index;
  }
  if (!matched) {
    Log("routes: no adapter lists ", tunnel.address, " first; interface ", carrier, " carries it");
  } else if (*matched != carrier) {
    Log("routes: the adapter list names interface ", *matched, " for ", tunnel.address,
        ", which interface ", carrier, " carries: not taken");
  }
}

// Later systems: the Part's routing-table query, asked only of the interface
// that carries the tunnel's address, so that a LAN's default route (XP lists
// it beside the tunnel's, with a raised metric) or a LAN's own 172.24 subnet
// is never taken for the tunnel's. A row found confirms the tunnel's route
// (on XP the default route the installation then removes); none is logged
// and is no error. A failing query fails the installation.
DiscoveryResult CheckRouteTable(RouteQueryPort& route_query, std::int32_t os_version_code,
                                std::uint32_t carrier) {
  const std::string query =
      std::string(os_version_code == kWindowsXpAndOlder ? kDefaultRouteQuery : kTunnelSubnetQuery) +
      " and InterfaceIndex=" + std::to_string(carrier);
  const RouteQueryAnswer answer = route_query.FirstInterfaceIndex(query);
  switch (answer.kind) {
    case RouteQueryAnswer::Kind::kRow:
      if (answer.interface_index != carrier) {
        Log("routes: the routing-table query gave interface ", answer.interface_index,
            ", not the tunnel's ", carrier, ": not taken");
      }
      return DiscoveryResult::kDone;
    case RouteQueryAnswer::Kind::kNoRow:
      Log("routes: the routing-table query found no route on interface ", carrier);
      return DiscoveryResult::kDone;
    case RouteQueryAnswer::Kind::kError:
      break;
  }
  Log("routes: the routing-table query failed, code ", Hex(answer.error_code));
  return DiscoveryResult::kQueryFailed;
}

// A route through the tunnel; metrics 2 to 5 are not used.
ForwardRow TunnelRow(const RouteEntry& entry, std::uint32_t type, std::uint32_t next_hop,
                     std::uint32_t if_index, std::uint32_t metric) {
  ForwardRow row;
  row.dest = entry.dest;
  row.mask = entry.mask;
  row.policy = 0;
  row.next_hop = next_hop;
  row.if_index = if_index;
  row.type = type;
  row.proto = kRouteProtoNetMgmt;
  row.age = 0;
  row.next_hop_as = 0;
  row.metric1 = metric;
  row.metric2 = row.metric3 = row.metric4 = row.metric5 = kMetricUnused;
  return row;
}

// Steps that can fail only through discovery: one route per entry of the set
// (each result ignored: an existing or refused route does not stop the rest),
// then the removal of the tunnel's default route, for every tag.
bool AddRoutes(const RoutePorts& ports, const RouteInstallRequest& request, TunnelValues& tunnel) {
  // Without the routing routines not one route could go in: that is no
  // success to report, whatever the set.
  if (!ports.route_table->Available()) {
    Log("routes: the IP Helper routines are missing: no route can be added");
    return false;
  }
  if (FindTunnelInterface(ports, request.os_version_code, request.conn_handle, tunnel) !=
      DiscoveryResult::kDone) {
    return false;
  }
  Log("routes: tunnel ", tunnel.address, " on interface ", tunnel.if_index);
  const std::uint32_t metric = RouteMetric(request.os_version_code);
  const std::uint32_t next_hop = InetAddr(tunnel.address);
  std::size_t count = 0, refused = 0;
  if (const std::optional<RouteSet> set = RouteSetForTag(request.route_set_tag)) {
    for (const RouteEntry& entry : RouteSetEntries(*set)) {
      ++count;
      if (ports.route_table->Create(
              TunnelRow(entry, kRouteTypeDirect, next_hop, tunnel.if_index, metric)) != 0) {
        ++refused;
      }
    }
  }
  const RouteEntry default_route{InetAddr("0.0.0.0"), InetAddr("0.0.0.0")};
  const std::uint32_t removed = ports.route_table->Delete(
      TunnelRow(default_route, kRouteTypeIndirect, next_hop, tunnel.if_index, metric));
  Log("routes: set ", request.route_set_tag, ": ", count, " routes, ", refused,
      " refused; default route removal ", removed, "; metric ", metric);
  // Not one route of the set went in (Microsoft documents ERROR_INVALID_PARAMETER
  // and ERROR_NOT_FOUND for a row whose interface or next hop is wrong): nothing
  // would go through the bridge, which is no success to report.
  if (count > 0 && refused == count) {
    Log("routes: every route was refused");
    return false;
  }
  return true;
}

}  // namespace

std::uint32_t RouteMetric(std::int32_t os_version_code) {
  return os_version_code < -2 ? 1 : 306;
}

void ReadTunnelAddress(RasTunnelPort& ras, std::uint32_t conn_handle, TunnelValues& tunnel) {
  tunnel.address = ras.ProjectedAddress(conn_handle);
}

DiscoveryResult FindTunnelInterface(const RoutePorts& ports, std::int32_t os_version_code,
                                    std::uint32_t conn_handle, TunnelValues& tunnel) {
  // An index found for an earlier connection belongs to an interface that has
  // gone (or to another connection): it is never used again.
  tunnel.if_index = 0;
  ReadTunnelAddress(*ports.ras, conn_handle, tunnel);
  // RAS writes the four parts in full; a shorter form that inet_addr would
  // also read ("172.24.9") is no address RAS gave.
  const std::uint32_t converted = InetAddr(tunnel.address);
  if (std::count(tunnel.address.begin(), tunnel.address.end(), '.') != 3 ||
      converted == kInaddrNone || converted == 0) {
    Log("routes: the Remote Access Service gave no tunnel address (\"", tunnel.address, "\")");
    return DiscoveryResult::kNotFound;
  }
  const std::optional<std::uint32_t> carrier =
      InterfaceCarrying(*ports.adapters, tunnel.address, converted);
  if (!carrier) return DiscoveryResult::kNotFound;
  if (os_version_code == kWindows2000) {
    CheckAdapterList(ports, tunnel, *carrier);
  } else if (CheckRouteTable(*ports.route_query, os_version_code, *carrier) ==
             DiscoveryResult::kQueryFailed) {
    return DiscoveryResult::kQueryFailed;
  }
  tunnel.if_index = *carrier;
  return DiscoveryResult::kDone;
}

std::string InstallRoutes(const RoutePorts& ports, const RouteInstallRequest& request,
                          TunnelValues& tunnel) {
  const Stopwatch stopwatch;
  bool added = false;
  try {
    added = AddRoutes(ports, request, tunnel);
  } catch (...) {
    // Any run-time failure on the way (a port that throws, memory) ends the
    // installation as a failed discovery does; nothing may leave a worker thread.
    Log("routes: stopped by an exception");
  }
  Log("routes: ", added ? kRoutesOk : kRoutesFailed, " in ", stopwatch.Ms(), " ms");
  if (added) return kRoutesOk;
  ports.ras->DeleteEntry(kPhonebookEntryName);
  return kRoutesFailed;
}

}  // namespace landu
