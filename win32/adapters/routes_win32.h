// The route manager's platform ports: the adapter list (GetAdaptersInfo), the
// routing-table query (WMI's Win32_IP4RouteTable over COM) and the IP Helper
// routing table (CreateIpForwardEntry / DeleteIpForwardEntry).
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstdint>
#include <functional>
#include <string>

#include "routes/route_ports.h"

struct IEnumWbemClassObject;  // <wbemidl.h>

namespace landu::win32 {

// The four IP Helper routines the route manager calls (all of them in
// iphlpapi.dll from Windows 2000 on), looked up together: all or none, as the
// client's other system libraries are.
struct IpHelperRoutines {
  decltype(&GetAdaptersInfo) adapters_info = nullptr;
  decltype(&GetIpAddrTable) address_table = nullptr;
  decltype(&CreateIpForwardEntry) create_route = nullptr;
  decltype(&DeleteIpForwardEntry) delete_route = nullptr;

  bool complete() const { return adapters_info && address_table && create_route && delete_route; }
};

// A routine of a library by name; null when it has none (GetProcAddress).
using RoutineLookup = std::function<void*(const char* name)>;

// Looks the four up with `find`. When one is missing every one is null, and
// the log names each routine that was missing.
IpHelperRoutines FindIpHelperRoutines(const RoutineLookup& find);

// GetAdaptersInfo, in the two calls the caller asks for: the size, then the
// records into a buffer of that size; and GetIpAddrTable, sized and read
// whole. Without iphlpapi.dll and all four of its routines every call answers
// ERROR_DLL_NOT_FOUND.
class Win32AdapterList final : public AdapterListPort {
 public:
  using AddressTableRoutine = DWORD(WINAPI*)(PMIB_IPADDRTABLE, PULONG, BOOL);

  Win32AdapterList();
  // Tests pass their own GetIpAddrTable.
  explicit Win32AdapterList(AddressTableRoutine address_table) : address_table_(address_table) {}

  Sizing QuerySize() override;
  Listing Read(std::uint32_t size) override;
  AddressTable ReadAddressTable() override;

 private:
  AddressTableRoutine address_table_;
};

// Binds to root\cimv2 of the local computer (what the moniker
// "winmgmts:\\.\root\cimv2" names, impersonating the caller), runs the WQL
// query with flags 48 (return immediately, forward only) and reads
// InterfaceIndex of the first row only. Any failing step answers its HRESULT.
//
// The whole query is over within its time limit: it runs on a thread of its
// own (which joins the multithreaded apartment for the query only), and the
// caller waits for it no longer than the limit. A query not over by then
// answers WBEM_E_TIMED_OUT, as a WMI service that hangs would otherwise hold
// the completion of a connection, and with it the login window, for ever.
// The row itself is waited for with IEnumWbemClassObject::Next's own time-out.
// When no thread can be had the query runs on the caller's.
class WmiRouteQuery final : public RouteQueryPort {
 public:
  // WMI answers a local query in well under a second (about 70 ms under
  // Wine); a service that is still starting may need a few. Past ten, the
  // connection fails, which costs the user a dial; never finishing would
  // cost the client.
  static constexpr std::uint32_t kLimitMs = 10000;

  // The query's steps, given the query and the time left; tests pass their
  // own to stand for a WMI service that hangs.
  using Steps = std::function<RouteQueryAnswer(const std::string& query, std::uint32_t limit_ms)>;

  explicit WmiRouteQuery(std::uint32_t limit_ms = kLimitMs);
  WmiRouteQuery(std::uint32_t limit_ms, Steps steps);

  RouteQueryAnswer FirstInterfaceIndex(const std::string& query) override;

 private:
  std::uint32_t limit_ms_;
  Steps steps_;
};

// The first row's InterfaceIndex, waiting for it at most `timeout_ms`
// (IEnumWbemClassObject::Next): no row is NoRow, a row not there in time is
// WBEM_E_TIMED_OUT.
RouteQueryAnswer FirstRowIndex(IEnumWbemClassObject& rows, std::uint32_t timeout_ms);

// The row the platform gets for a ForwardRow, field for field.
MIB_IPFORWARDROW ToMibForwardRow(const ForwardRow& row);

// The two IP Helper routines the route table calls. Tests pass their own, so
// that they see every row as the platform would get it and change no routes;
// the table can be used only with both.
struct ForwardEntryRoutines {
  using Routine = DWORD(WINAPI*)(PMIB_IPFORWARDROW);
  Routine create = nullptr;
  Routine remove = nullptr;
};

// CreateIpForwardEntry and DeleteIpForwardEntry of iphlpapi.dll from the
// system directory (loaded once, with GetAdaptersInfo; never imported).
// Both null unless the library and all three routines are there.
ForwardEntryRoutines SystemForwardEntryRoutines();

// CreateIpForwardEntry / DeleteIpForwardEntry; their codes are returned as
// they come. Without both routines the table is not available and every call
// answers ERROR_DLL_NOT_FOUND.
class IpHelperRouteTable final : public RouteTablePort {
 public:
  IpHelperRouteTable() : routines_(SystemForwardEntryRoutines()) {}
  explicit IpHelperRouteTable(ForwardEntryRoutines routines) : routines_(routines) {}

  bool Available() const override;
  std::uint32_t Create(const ForwardRow& row) override;
  std::uint32_t Delete(const ForwardRow& row) override;

 private:
  ForwardEntryRoutines routines_;
};

}  // namespace landu::win32
