// GetAdaptersInfo, the WMI routing-table query and the IP Helper route calls.
#include "adapters/routes_win32.h"

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "adapters/com.h"
#include "adapters/handles.h"
#include "adapters/system_library.h"
#include "adapters/text.h"
#include "adapters/threads.h"
#include "platform/log.h"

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
// Without it, or without one of the four routines, none is used: the
// installation then fails (RouteTablePort::Available) instead of answering
// "OK" with no route added.
const IpHelperRoutines& IpHelper() {
  static const IpHelperRoutines routines = [] {
    const HMODULE module = LoadSystemLibrary(L"iphlpapi.dll");
    if (module == nullptr) {
      Log("routes: iphlpapi.dll could not be loaded from the system directory (error ",
          GetLastError(), ")");
      return IpHelperRoutines{};
    }
    return FindIpHelperRoutines([module](const char* name) {
      return reinterpret_cast<void*>(GetProcAddress(module, name));
    });
  }();
  return routines;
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

RouteQueryAnswer TimedOut() {
  return RouteQueryAnswer::Error(static_cast<std::uint32_t>(WBEM_E_TIMED_OUT));
}

using Clock = std::chrono::steady_clock;

// The time left until `deadline`, in whole milliseconds (0 once it has passed).
std::uint32_t MsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<std::uint32_t>(left.count()) : 0;
}

// The query's own steps, on the calling thread, with COM set up for it.
RouteQueryAnswer RunWmiQuery(const std::string& query, std::uint32_t limit_ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
  // A thread without COM joins the multithreaded apartment for the query;
  // one already in an apartment keeps it: WMI serves either kind.
  const ThreadCom com(COINIT_MULTITHREADED);
  HRESULT hr = com.status();
  ComRef<IWbemServices> services;
  if (SUCCEEDED(hr)) hr = ConnectToCimv2(services);
  ComRef<IEnumWbemClassObject> rows;
  if (SUCCEEDED(hr)) hr = RunQuery(*services.get(), query, rows);
  if (FAILED(hr)) return RouteQueryAnswer::Error(static_cast<std::uint32_t>(hr));
  return FirstRowIndex(*rows.get(), MsUntil(deadline));
}

// One query as both its thread and the caller see it. Shared, so that a query
// the caller gave up on can finish (or stay blocked) on its own.
struct QueryState {
  std::mutex mutex;
  std::condition_variable changed;
  bool finished = false;
  RouteQueryAnswer answer;
};

std::string FieldText(const char* field, std::size_t capacity) {
  return std::string(field, strnlen(field, capacity));
}

}  // namespace

// ---- IP Helper routines -------------------------------------------------------------

IpHelperRoutines FindIpHelperRoutines(const RoutineLookup& find) {
  IpHelperRoutines found;
  bool complete = true;
  // Each routine typed as the platform header declares it.
  auto look_up = [&](auto& routine, const char* name) {
    routine = reinterpret_cast<std::remove_reference_t<decltype(routine)>>(find(name));
    if (routine == nullptr) {
      Log("routes: iphlpapi.dll has no ", name);
      complete = false;
    }
  };
  look_up(found.adapters_info, "GetAdaptersInfo");
  look_up(found.address_table, "GetIpAddrTable");
  look_up(found.create_route, "CreateIpForwardEntry");
  look_up(found.delete_route, "DeleteIpForwardEntry");
  return complete ? found : IpHelperRoutines{};
}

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

// ---- GetIpAddrTable -------------------------------------------------------------

Win32AdapterList::Win32AdapterList() : address_table_(IpHelper().address_table) {}

// Microsoft's "Managing IP Addresses Using GetIpAddrTable": a first call with
// too small a buffer answers ERROR_INSUFFICIENT_BUFFER and the size needed;
// the second fills the table. An address added between the two makes the
// second ask for more again, so the pair is tried a few times. The rows are
// read through the structure's own `table` member, which carries whatever
// padding the platform puts after dwNumEntries.
AdapterListPort::AddressTable Win32AdapterList::ReadAddressTable() {
  if (address_table_ == nullptr) return {kIpHelperMissing, {}};
  // As Microsoft's example does: a first call with room for one row.
  std::vector<MIB_IPADDRTABLE> buffer(1);
  ULONG size = sizeof(MIB_IPADDRTABLE);
  DWORD code = address_table_(buffer.data(), &size, FALSE);
  for (int attempt = 0; attempt < 3 && code == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    // Whole, zero-filled records, so that the buffer is aligned for them.
    buffer.assign((size + sizeof(MIB_IPADDRTABLE) - 1) / sizeof(MIB_IPADDRTABLE),
                  MIB_IPADDRTABLE{});
    size = static_cast<ULONG>(buffer.size() * sizeof(MIB_IPADDRTABLE));
    code = address_table_(buffer.data(), &size, FALSE);
  }
  if (code != NO_ERROR) return {code, {}};
  const MIB_IPADDRTABLE& table = buffer.front();
  // Never past the buffer, whatever the count says.
  const std::size_t room =
      (buffer.size() * sizeof(MIB_IPADDRTABLE) - offsetof(MIB_IPADDRTABLE, table)) /
      sizeof(MIB_IPADDRROW);
  const std::size_t count = std::min<std::size_t>(table.dwNumEntries, room);
  const MIB_IPADDRROW* const rows = table.table;
  AddressTable answer;
  for (std::size_t i = 0; i < count; ++i) {
    answer.rows.push_back({static_cast<std::uint32_t>(rows[i].dwAddr),
                           static_cast<std::uint32_t>(rows[i].dwIndex)});
  }
  return answer;
}

// ---- WMI --------------------------------------------------------------------------

// IEnumWbemClassObject::Next (Microsoft's documentation): lTimeout is "the
// maximum amount of time in milliseconds that the call blocks before
// returning", and "if the enumeration times out before objects are available,
// the function returns WBEM_S_TIMEDOUT", a success code with no object.
RouteQueryAnswer FirstRowIndex(IEnumWbemClassObject& rows, std::uint32_t timeout_ms) {
  ComRef<IWbemClassObject> row;
  ULONG returned = 0;
  const HRESULT hr = rows.Next(static_cast<long>(timeout_ms), 1, row.put(), &returned);
  if (hr == WBEM_S_TIMEDOUT) return TimedOut();
  if (FAILED(hr)) return RouteQueryAnswer::Error(static_cast<std::uint32_t>(hr));
  if (returned == 0 || !row) return RouteQueryAnswer::NoRow();
  return ReadInterfaceIndex(*row.get());
}

WmiRouteQuery::WmiRouteQuery(std::uint32_t limit_ms) : WmiRouteQuery(limit_ms, RunWmiQuery) {}

WmiRouteQuery::WmiRouteQuery(std::uint32_t limit_ms, Steps steps)
    : limit_ms_(limit_ms), steps_(std::move(steps)) {}

RouteQueryAnswer WmiRouteQuery::FirstInterfaceIndex(const std::string& query) {
  auto state = std::make_shared<QueryState>();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limit_ms_);
  StartThread([state, steps = steps_, query, limit_ms = limit_ms_] {
    RouteQueryAnswer answer = RouteQueryAnswer::Error(static_cast<std::uint32_t>(E_UNEXPECTED));
    try {
      answer = steps(query, limit_ms);
    } catch (...) {
      // Out of memory on the way: the query failed.
    }
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->answer = answer;
      state->finished = true;
    }
    state->changed.notify_all();
  });
  std::unique_lock<std::mutex> lock(state->mutex);
  if (!state->changed.wait_until(lock, deadline, [&] { return state->finished; })) {
    Log("routes: WMI did not answer within ", limit_ms_, " ms");
    return TimedOut();
  }
  return state->answer;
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

bool IpHelperRouteTable::Available() const {
  return routines_.create != nullptr && routines_.remove != nullptr;
}

std::uint32_t IpHelperRouteTable::Create(const ForwardRow& row) {
  if (!Available()) return kIpHelperMissing;
  MIB_IPFORWARDROW mib = ToMibForwardRow(row);
  return routines_.create(&mib);
}

std::uint32_t IpHelperRouteTable::Delete(const ForwardRow& row) {
  if (!Available()) return kIpHelperMissing;
  MIB_IPFORWARDROW mib = ToMibForwardRow(row);
  return routines_.remove(&mib);
}

}  // namespace landu::win32
