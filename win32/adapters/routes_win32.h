// The route manager's platform ports: the adapter list (GetAdaptersInfo), the
// routing-table query (WMI's Win32_IP4RouteTable over COM) and the IP Helper
// routing table (CreateIpForwardEntry / DeleteIpForwardEntry).
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstdint>
#include <string>

#include "routes/route_ports.h"

namespace landu::win32 {

// GetAdaptersInfo, in the two calls the caller asks for: the size, then the
// records into a buffer of that size. Without iphlpapi.dll both calls answer
// ERROR_DLL_NOT_FOUND.
class Win32AdapterList final : public AdapterListPort {
 public:
  Sizing QuerySize() override;
  Listing Read(std::uint32_t size) override;
};

// Binds to root\cimv2 of the local computer (what the moniker
// "winmgmts:\\.\root\cimv2" names, impersonating the caller), runs the WQL
// query with flags 48 (return immediately, forward only) and reads
// InterfaceIndex of the first row only. Any failing step answers its HRESULT.
//
// COM is set up for the calling thread around each query, so the query may run
// on any thread: a thread without COM joins the multithreaded apartment for the
// query only; a thread that already has an apartment keeps it as it was.
class WmiRouteQuery final : public RouteQueryPort {
 public:
  RouteQueryAnswer FirstInterfaceIndex(const std::string& query) override;
};

// The row the platform gets for a ForwardRow, field for field.
MIB_IPFORWARDROW ToMibForwardRow(const ForwardRow& row);

// The two IP Helper routines the route table calls. Tests pass their own, so
// that they see every row as the platform would get it and change no routes.
struct ForwardEntryRoutines {
  using Routine = DWORD(WINAPI*)(PMIB_IPFORWARDROW);
  Routine create = nullptr;
  Routine remove = nullptr;
};

// CreateIpForwardEntry and DeleteIpForwardEntry of iphlpapi.dll from the
// system directory (loaded once, with GetAdaptersInfo; never imported).
// Null where the library or the routine is missing.
ForwardEntryRoutines SystemForwardEntryRoutines();

// CreateIpForwardEntry / DeleteIpForwardEntry; their codes are returned as
// they come. A routine that is missing answers ERROR_DLL_NOT_FOUND.
class IpHelperRouteTable final : public RouteTablePort {
 public:
  IpHelperRouteTable() : routines_(SystemForwardEntryRoutines()) {}
  explicit IpHelperRouteTable(ForwardEntryRoutines routines) : routines_(routines) {}

  std::uint32_t Create(const ForwardRow& row) override;
  std::uint32_t Delete(const ForwardRow& row) override;

 private:
  ForwardEntryRoutines routines_;
};

}  // namespace landu::win32
