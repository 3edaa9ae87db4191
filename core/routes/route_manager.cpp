// RouteManager (InstallRoutes) and the GetAdaptersInfo module
// (ReadTunnelAddress, FindTunnelInterface).
#include <string>

#include "platform/log.h"
#include "routes/routes.h"

namespace landu {
namespace {

constexpr std::int32_t kWindows2000 = -4;
constexpr std::int32_t kWindowsXpAndOlder = -3;
constexpr std::uint32_t kErrorBufferOverflow = 111;  // ERROR_BUFFER_OVERFLOW

// On XP and older the phonebook entry makes the tunnel the default gateway, so
// the first default route is the tunnel's; later systems give the tunnel's own
// subnet a route of its own.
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

// Windows 2000: the adapter whose first address is the tunnel's; the last match
// wins. A failing call shows its code and ends the search, which is not an error.
void FindInAdapterList(const RoutePorts& ports, TunnelValues& tunnel) {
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
  for (const AdapterRecord& record : listing.records) {
    if (record.first_address == tunnel.address) tunnel.if_index = record.index;
  }
}

DiscoveryResult FindInRouteTable(RouteQueryPort& route_query, std::int32_t os_version_code,
                                 TunnelValues& tunnel) {
  const RouteQueryAnswer answer = route_query.FirstInterfaceIndex(
      os_version_code == kWindowsXpAndOlder ? kDefaultRouteQuery : kTunnelSubnetQuery);
  switch (answer.kind) {
    case RouteQueryAnswer::Kind::kRow:
      tunnel.if_index = answer.interface_index;
      return DiscoveryResult::kDone;
    case RouteQueryAnswer::Kind::kNoRow:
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
  if (FindTunnelInterface(ports, request.os_version_code, request.conn_handle, tunnel) ==
      DiscoveryResult::kQueryFailed) {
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
  ReadTunnelAddress(*ports.ras, conn_handle, tunnel);
  if (os_version_code == kWindows2000) {
    FindInAdapterList(ports, tunnel);
    return DiscoveryResult::kDone;
  }
  return FindInRouteTable(*ports.route_query, os_version_code, tunnel);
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
