// GetAdaptersInfo, the WMI routing-table query and the IP Helper route calls.
#include "adapters/routes_win32.h"

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "adapters/com.h"
#include "adapters/handles.h"
#include "adapters/system_library.h"
#include "adapters/text.h"

namespace landu::win32 {
namespace {

// ---- The route row ------------------------------------------------------------

// The platform reads the row as fourteen DWORDs in this order.
#define LANDU_ROW_FIELD_AT(field, position) \
  static_assert(offsetof(MIB_IPFORWARDROW, field) == (position) * sizeof(DWORD), #field)
LANDU_ROW_FIELD_AT(dwForwardDest, 0);
LANDU_ROW_FIELD_AT(dwForwardMask, 1);
LANDU_ROW_FIELD_AT(dwForwardPolicy, 2);
LANDU_ROW_FIELD_AT(dwForwardNextHop, 3);
LANDU_ROW_FIELD_AT(dwForwardIfIndex, 4);
LANDU_ROW_FIELD_AT(dwForwardType, 5);
LANDU_ROW_FIELD_AT(dwForwardProto, 6);
LANDU_ROW_FIELD_AT(dwForwardAge, 7);
LANDU_ROW_FIELD_AT(dwForwardNextHopAS, 8);
LANDU_ROW_FIELD_AT(dwForwardMetric1, 9);
LANDU_ROW_FIELD_AT(dwForwardMetric2, 10);
LANDU_ROW_FIELD_AT(dwForwardMetric3, 11);
LANDU_ROW_FIELD_AT(dwForwardMetric4, 12);
LANDU_ROW_FIELD_AT(dwForwardMetric5, 13);
#undef LANDU_ROW_FIELD_AT
static_assert(sizeof(MIB_IPFORWARDROW) == 14 * sizeof(DWORD), "MIB_IPFORWARDROW is 56 bytes");
static_assert(sizeof(DWORD) == sizeof(std::uint32_t), "a DWORD holds a ForwardRow field");

// ---- IP Helper ------------------------------------------------------------------

// iphlpapi is not a KnownDLL: it comes from the system directory on first use.
struct IpHelperLibrary {
  decltype(&GetAdaptersInfo) adapters_info = nullptr;
  decltype(&CreateIpForwardEntry) create_route = nullptr;
  decltype(&DeleteIpForwardEntry) delete_route = nullptr;
};

const IpHelperLibrary& IpHelper() {
  static const IpHelperLibrary library = [] {
    const HMODULE module = LoadSystemLibrary(L"iphlpapi.dll");
    return IpHelperLibrary{LANDU_SYSTEM_ROUTINE(module, GetAdaptersInfo),
                           LANDU_SYSTEM_ROUTINE(module, CreateIpForwardEntry),
                           LANDU_SYSTEM_ROUTINE(module, DeleteIpForwardEntry)};
  }();
  return library;
}

constexpr DWORD kIpHelperMissing = ERROR_DLL_NOT_FOUND;

DWORD AdaptersInfo(PIP_ADAPTER_INFO first, PULONG size) {
  return IpHelper().adapters_info ? IpHelper().adapters_info(first, size) : kIpHelperMissing;
}

// ---- WMI helpers --------------------------------------------------------------

UniqueBstr MakeBstr(const std::wstring& text) { return UniqueBstr(SysAllocString(text.c_str())); }

// What the moniker "winmgmts:\\.\root\cimv2" gives: the namespace on the local
// computer, called with the caller's identity (impersonation level
// "impersonate", the moniker's default).
HRESULT ConnectToCimv2(ComRef<IWbemServices>& services) {
  ComRef<IWbemLocator> locator;
  HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(locator.put()));
  if (FAILED(hr)) return hr;
  const UniqueBstr path = MakeBstr(L"\\\\.\\root\\cimv2");
  if (!path) return E_OUTOFMEMORY;
  hr = locator.get()->ConnectServer(path.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                    services.put());
  if (FAILED(hr)) return hr;
  hr = CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                         RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  // A service object served in this process, not through a proxy, has no
  // blanket to set: it already runs with the caller's identity.
  return hr == E_NOINTERFACE ? S_OK : hr;
}

HRESULT RunQuery(IWbemServices& services, const std::string& query,
                 ComRef<IEnumWbemClassObject>& rows) {
  const UniqueBstr language = MakeBstr(L"WQL");
  const UniqueBstr text = MakeBstr(Utf8ToWide(query));
  if (!language || !text) return E_OUTOFMEMORY;
  return services.ExecQuery(language.get(), text.get(),
                            WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY, nullptr,
                            rows.put());
}

RouteQueryAnswer ReadInterfaceIndex(IWbemClassObject& row) {
  Variant value;
  HRESULT hr = row.Get(L"InterfaceIndex", 0, value.get(), nullptr, nullptr);
  // A missing (null) index cannot become a number and fails like the read.
  if (SUCCEEDED(hr)) hr = VariantChangeType(value.get(), value.get(), 0, VT_I4);
  if (FAILED(hr)) return RouteQueryAnswer::Error(static_cast<std::uint32_t>(hr));
  return RouteQueryAnswer::Row(static_cast<std::uint32_t>(V_I4(value.get())));
}

RouteQueryAnswer FirstRowIndex(IEnumWbemClassObject& rows) {
  ComRef<IWbemClassObject> row;
  ULONG returned = 0;
  const HRESULT hr = rows.Next(WBEM_INFINITE, 1, row.put(), &returned);
  if (FAILED(hr)) return RouteQueryAnswer::Error(static_cast<std::uint32_t>(hr));
  if (returned == 0 || !row) return RouteQueryAnswer::NoRow();
  return ReadInterfaceIndex(*row.get());
}

std::string FieldText(const char* field, std::size_t capacity) {
  return std::string(field, strnlen(field, capacity));
}

}  // namespace

// ---- GetAdaptersInfo --------------------------------------------------------------

AdapterListPort::Sizing Win32AdapterList::QuerySize() {
  ULONG size = 0;
  const DWORD code = AdaptersInfo(nullptr, &size);
  return {code, size};
}

AdapterListPort::Listing Win32AdapterList::Read(std::uint32_t size) {
  // Whole, zero-filled records, so that the buffer is aligned for them.
  std::vector<IP_ADAPTER_INFO> buffer((size + sizeof(IP_ADAPTER_INFO) - 1) /
                                      sizeof(IP_ADAPTER_INFO));
  IP_ADAPTER_INFO* const first = buffer.empty() ? nullptr : buffer.data();
  ULONG length = size;
  const DWORD code = AdaptersInfo(first, &length);
  if (code != ERROR_SUCCESS) return {code, {}};

  Listing listing;
  for (const IP_ADAPTER_INFO* adapter = first; adapter != nullptr; adapter = adapter->Next) {
    const IP_ADDRESS_STRING& address = adapter->IpAddressList.IpAddress;
    listing.records.push_back({FieldText(address.String, sizeof address.String),
                               static_cast<std::uint32_t>(adapter->Index)});
  }
  return listing;
}

// ---- WMI --------------------------------------------------------------------------

RouteQueryAnswer WmiRouteQuery::FirstInterfaceIndex(const std::string& query) {
  // A worker joins the multithreaded apartment for the query; a window thread
  // already in its single-threaded one keeps it: WMI serves either kind.
  const ThreadCom com(COINIT_MULTITHREADED);
  HRESULT hr = com.status();
  ComRef<IWbemServices> services;
  if (SUCCEEDED(hr)) hr = ConnectToCimv2(services);
  ComRef<IEnumWbemClassObject> rows;
  if (SUCCEEDED(hr)) hr = RunQuery(*services.get(), query, rows);
  if (FAILED(hr)) return RouteQueryAnswer::Error(static_cast<std::uint32_t>(hr));
  return FirstRowIndex(*rows.get());
}

// ---- IP Helper route calls --------------------------------------------------------

MIB_IPFORWARDROW ToMibForwardRow(const ForwardRow& row) {
  MIB_IPFORWARDROW mib{};
  mib.dwForwardDest = row.dest;
  mib.dwForwardMask = row.mask;
  mib.dwForwardPolicy = row.policy;
  mib.dwForwardNextHop = row.next_hop;
  mib.dwForwardIfIndex = row.if_index;
  mib.dwForwardType = row.type;
  mib.dwForwardProto = row.proto;
  mib.dwForwardAge = row.age;
  mib.dwForwardNextHopAS = row.next_hop_as;
  mib.dwForwardMetric1 = row.metric1;
  mib.dwForwardMetric2 = row.metric2;
  mib.dwForwardMetric3 = row.metric3;
  mib.dwForwardMetric4 = row.metric4;
  mib.dwForwardMetric5 = row.metric5;
  return mib;
}

ForwardEntryRoutines SystemForwardEntryRoutines() {
  return {IpHelper().create_route, IpHelper().delete_route};
}

std::uint32_t IpHelperRouteTable::Create(const ForwardRow& row) {
  if (routines_.create == nullptr) return kIpHelperMissing;
  MIB_IPFORWARDROW mib = ToMibForwardRow(row);
  return routines_.create(&mib);
}

std::uint32_t IpHelperRouteTable::Delete(const ForwardRow& row) {
  if (routines_.remove == nullptr) return kIpHelperMissing;
  MIB_IPFORWARDROW mib = ToMibForwardRow(row);
  return routines_.remove(&mib);
}

}  // namespace landu::win32
