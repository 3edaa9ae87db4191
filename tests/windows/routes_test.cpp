// The route manager's adapters over the real GetAdaptersInfo and WMI, and
// InstallRoutes through them.
//
// The tunnel is a stand-in that scripts/in-namespace.sh makes inside the test
// run's own network namespace (tools/tunnel-interface.sh): a tun device with
// 172.24.0.2 and a route to 172.24.0.0/16 through it. LANDU_TUNNEL_ADDRESS and
// LANDU_TUNNEL_IFINDEX name it; without them the tests that read the tunnel
// are skipped. No route call reaches the platform: the route table is given
// recording routines in place of CreateIpForwardEntry / DeleteIpForwardEntry.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adapters/routes_win32.h"  // brings <windows.h>, which <objbase.h> needs
#include <objbase.h>
#include <wbemidl.h>

#include "adapters/system_library.h"
#include "routes/routes.h"
#include "log_fakes.h"
#include "route_fakes.h"

namespace landu::win32 {
namespace {

constexpr char kTunnelSubnetQuery[] =
    "Select * from Win32_IP4RouteTable where Destination like '172.24.%'";
constexpr char kDefaultRouteQuery[] =
    "Select * from Win32_IP4RouteTable where Destination='0.0.0.0'";

struct TunnelStandIn {
  std::string address;
  std::uint32_t if_index = 0;
};

std::optional<TunnelStandIn> TunnelFromEnvironment() {
  const char* address = std::getenv("LANDU_TUNNEL_ADDRESS");
  const char* index = std::getenv("LANDU_TUNNEL_IFINDEX");
  if (!address || !index || !*address || !*index) return std::nullopt;
  return TunnelStandIn{address, static_cast<std::uint32_t>(std::strtoul(index, nullptr, 10))};
}

constexpr char kNoTunnel[] =
    "no tunnel stand-in: run under scripts/in-namespace.sh, which sets LANDU_TUNNEL_ADDRESS "
    "and LANDU_TUNNEL_IFINDEX (and has no default route)";

#define REQUIRE_TUNNEL(tunnel)                                         \
  const std::optional<TunnelStandIn> tunnel = TunnelFromEnvironment(); \
  if (!tunnel) GTEST_SKIP() << kNoTunnel

// ---- WMI ------------------------------------------------------------------------

TEST(RouteQueryWmiTest, TheTunnelSubnetQueryFindsTheTunnelsInterface) {
  REQUIRE_TUNNEL(tunnel);
  const RouteQueryAnswer answer = WmiRouteQuery().FirstInterfaceIndex(kTunnelSubnetQuery);
  ASSERT_EQ(answer.kind, RouteQueryAnswer::Kind::kRow) << std::hex << answer.error_code;
  EXPECT_EQ(answer.interface_index, tunnel->if_index);
}

// The query as the route manager asks it: of the interface that carries the
// tunnel's address only. Another interface's rows are not answered.
TEST(RouteQueryWmiTest, AQueryOfOneInterfaceAnswersThatInterfacesRowsOnly) {
  REQUIRE_TUNNEL(tunnel);
  const std::string of_tunnel =
      std::string(kTunnelSubnetQuery) + " and InterfaceIndex=" + std::to_string(tunnel->if_index);
  RouteQueryAnswer answer = WmiRouteQuery().FirstInterfaceIndex(of_tunnel);
  ASSERT_EQ(answer.kind, RouteQueryAnswer::Kind::kRow) << std::hex << answer.error_code;
  EXPECT_EQ(answer.interface_index, tunnel->if_index);

  const std::string of_another = std::string(kTunnelSubnetQuery) + " and InterfaceIndex=" +
                                 std::to_string(tunnel->if_index + 1000);
  answer = WmiRouteQuery().FirstInterfaceIndex(of_another);
  EXPECT_EQ(answer.kind, RouteQueryAnswer::Kind::kNoRow) << std::hex << answer.error_code;
}

TEST(RouteQueryWmiTest, NoDefaultRouteIsNoRowAndNoError) {
  REQUIRE_TUNNEL(tunnel);
  const RouteQueryAnswer answer = WmiRouteQuery().FirstInterfaceIndex(kDefaultRouteQuery);
  EXPECT_EQ(answer.kind, RouteQueryAnswer::Kind::kNoRow) << std::hex << answer.error_code;
}

TEST(RouteQueryWmiTest, AFailingQueryOrReadAnswersItsCode) {
  constexpr std::uint32_t kInvalidQuery = 0x80041017;  // WBEM_E_INVALID_QUERY
  constexpr std::uint32_t kNotFound = 0x80041002;      // WBEM_E_NOT_FOUND
  const struct {
    const char* query;
    std::uint32_t code;
  } cases[] = {
      {"Select * from Win32_IP4RouteTable where", kInvalidQuery},
      // One row, and no InterfaceIndex to read in it.
      {"Select * from Win32_OperatingSystem", kNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const RouteQueryAnswer answer = WmiRouteQuery().FirstInterfaceIndex(c.query);
    EXPECT_EQ(answer.kind, RouteQueryAnswer::Kind::kError);
    EXPECT_EQ(answer.error_code, c.code) << std::hex << answer.error_code;
  }
}

// A WMI service that hangs holds no query past its limit: the query answers
// WBEM_E_TIMED_OUT, and the installation fails as for any failing query (the
// phonebook entry deleted, no route added). A query over in time answers
// what it found.
TEST(RouteQueryWmiTest, AQueryNotOverWithinItsLimitAnswersATimeOut) {
  constexpr std::uint32_t kLimitMs = 1000;
  // Stands in for a WMI service that never answers (until the test ends).
  const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(release, nullptr);
  WmiRouteQuery hanging(kLimitMs, [release](const std::string&, std::uint32_t) {
    WaitForSingleObject(release, INFINITE);
    return RouteQueryAnswer::Row(5);
  });

  landu::testing::RecordingLog log;
  auto start = std::chrono::steady_clock::now();
  const RouteQueryAnswer answer = hanging.FirstInterfaceIndex(kTunnelSubnetQuery);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(answer.kind, RouteQueryAnswer::Kind::kError);
  EXPECT_EQ(answer.error_code, static_cast<std::uint32_t>(WBEM_E_TIMED_OUT));
  EXPECT_GE(took, std::chrono::milliseconds(kLimitMs - 50));
  EXPECT_LT(took, std::chrono::milliseconds(kLimitMs + 1000));  // scheduling margin only
  EXPECT_EQ(log.With("routes: WMI did not answer within 1000 ms").size(), 1u);

  landu::testing::RouteFakes fakes;
  fakes.ras.address = "172.24.0.2";
  const RoutePorts ports{&fakes.ras, &fakes.adapters, &hanging, &fakes.route_table,
                         &fakes.message_box};
  TunnelValues values;
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(InstallRoutes(ports, {"\\telip.lx", 3, 1}, values), "Failed");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLimitMs + 1000));
  EXPECT_EQ(fakes.ras.deleted_entries, std::vector<AnsiBytes>{"loxa"});
  EXPECT_TRUE(fakes.route_table.created.empty());
  EXPECT_TRUE(fakes.route_table.deleted.empty());
  SetEvent(release);  // the abandoned queries end now; their answers go nowhere

  // In time: its answer, and the time it was given.
  std::uint32_t given_ms = 0;
  WmiRouteQuery quick(kLimitMs, [&given_ms](const std::string&, std::uint32_t limit_ms) {
    given_ms = limit_ms;
    return RouteQueryAnswer::Row(5);
  });
  const RouteQueryAnswer found = quick.FirstInterfaceIndex(kTunnelSubnetQuery);
  EXPECT_EQ(found.kind, RouteQueryAnswer::Kind::kRow);
  EXPECT_EQ(found.interface_index, 5u);
  EXPECT_EQ(given_ms, kLimitMs);
  Sleep(100);  // the released threads finish before the event goes
  CloseHandle(release);
}

// An enumerator whose Next answers what the test sets, after noting the time
// it was given (IEnumWbemClassObject, as WMI hands the query's rows over).
class ScriptedRows final : public IEnumWbemClassObject {
 public:
  explicit ScriptedRows(HRESULT answer) : answer_(answer) {}
  long timeout = -2;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Next(long lTimeout, ULONG, IWbemClassObject** objects,
                                 ULONG* returned) override {
    timeout = lTimeout;
    *objects = nullptr;
    *returned = 0;
    return answer_;
  }
  HRESULT STDMETHODCALLTYPE NextAsync(ULONG, IWbemObjectSink*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Skip(long, ULONG) override { return E_NOTIMPL; }

 private:
  HRESULT answer_;
};

// The row is waited for with Next's own time-out, never WBEM_INFINITE. Next
// answers a time-out with a success code and no row: that is a failure, not
// "no row" (which would let the installation answer "OK" on a stuck service).
TEST(RouteQueryWmiTest, TheFirstRowIsWaitedForWithATimeOut) {
  const struct {
    const char* what;
    HRESULT next;
    RouteQueryAnswer::Kind kind;
    std::uint32_t code;
  } cases[] = {
      {"timed out", WBEM_S_TIMEDOUT, RouteQueryAnswer::Kind::kError,
       static_cast<std::uint32_t>(WBEM_E_TIMED_OUT)},
      {"no row", WBEM_S_FALSE, RouteQueryAnswer::Kind::kNoRow, 0},
      {"failed", static_cast<HRESULT>(WBEM_E_FAILED), RouteQueryAnswer::Kind::kError,
       static_cast<std::uint32_t>(WBEM_E_FAILED)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedRows rows(c.next);
    const RouteQueryAnswer answer = FirstRowIndex(rows, 4321);
    EXPECT_EQ(rows.timeout, 4321);
    EXPECT_EQ(answer.kind, c.kind);
    EXPECT_EQ(answer.error_code, c.code);
  }
}

// What CoInitializeEx answers on a thread that already has an apartment of
// the same kind (S_FALSE), of the other kind (RPC_E_CHANGED_MODE), or none
// (S_OK). The probe's own initialisation is undone when it succeeded.
HRESULT ProbeApartment(DWORD kind) {
  const HRESULT hr = CoInitializeEx(nullptr, kind);
  if (SUCCEEDED(hr)) CoUninitialize();
  return hr;
}

// The query may run on any thread: the window thread (single-threaded
// apartment), a worker that has COM already, or one that has none. Each must
// end with the apartment it had.
TEST(RouteQueryWmiTest, EachThreadKeepsTheApartmentItHad) {
  const struct {
    const char* name;
    std::optional<DWORD> apartment;  // the thread's own, before the query
    DWORD probe;
    HRESULT after;
  } cases[] = {
      {"no COM", std::nullopt, COINIT_APARTMENTTHREADED, S_OK},
      {"window thread", COINIT_APARTMENTTHREADED, COINIT_APARTMENTTHREADED, S_FALSE},
      {"worker with COM", COINIT_MULTITHREADED, COINIT_MULTITHREADED, S_FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RouteQueryAnswer answer;
    HRESULT after = E_FAIL;
    std::thread([&] {
      if (c.apartment) CoInitializeEx(nullptr, *c.apartment);
      answer = WmiRouteQuery().FirstInterfaceIndex(kDefaultRouteQuery);
      after = ProbeApartment(c.probe);
      if (c.apartment) CoUninitialize();
    }).join();
    EXPECT_NE(answer.kind, RouteQueryAnswer::Kind::kError) << std::hex << answer.error_code;
    EXPECT_EQ(after, c.after) << std::hex << after;
  }
}

// ---- GetAdaptersInfo ------------------------------------------------------------

TEST(RouteAdapterListTest, ListsTheTunnelWithItsFirstAddress) {
  REQUIRE_TUNNEL(tunnel);
  Win32AdapterList adapters;
  const AdapterListPort::Sizing sizing = adapters.QuerySize();
  ASSERT_EQ(sizing.code, 111u);  // ERROR_BUFFER_OVERFLOW: the size to allocate
  ASSERT_GT(sizing.size, 0u);

  const AdapterListPort::Listing listing = adapters.Read(sizing.size);
  ASSERT_EQ(listing.code, 0u);
  std::vector<std::uint32_t> tunnel_indexes;
  for (const AdapterRecord& record : listing.records) {
    if (record.first_address == tunnel->address) tunnel_indexes.push_back(record.index);
  }
  EXPECT_EQ(tunnel_indexes, std::vector<std::uint32_t>{tunnel->if_index});
}

TEST(RouteAdapterListTest, TheAddressTableNamesTheInterfaceThatCarriesTheTunnel) {
  REQUIRE_TUNNEL(tunnel);
  const AdapterListPort::AddressTable table = Win32AdapterList().ReadAddressTable();
  ASSERT_EQ(table.code, 0u);
  std::vector<std::uint32_t> carriers;
  bool loopback = false;
  for (const InterfaceAddress& row : table.rows) {
    if (row.address == InetAddr(tunnel->address)) carriers.push_back(row.index);
    loopback = loopback || row.address == InetAddr("127.0.0.1");
  }
  EXPECT_EQ(carriers, std::vector<std::uint32_t>{tunnel->if_index});
  EXPECT_TRUE(loopback);
}

// GetIpAddrTable as the test scripts it: each call answers the next code,
// asking for `needed` bytes when it answers ERROR_INSUFFICIENT_BUFFER, and
// fills `rows` rows when it succeeds.
struct ScriptedAddressTable {
  std::vector<DWORD> codes;
  ULONG needed = 0;
  DWORD rows = 0;
  std::vector<ULONG> offered;  // the size of each call's buffer
};
ScriptedAddressTable g_address_table;

DWORD WINAPI ScriptedGetIpAddrTable(PMIB_IPADDRTABLE table, PULONG size, BOOL) {
  ScriptedAddressTable& script = g_address_table;
  const std::size_t call = script.offered.size();
  script.offered.push_back(*size);
  const DWORD code = call < script.codes.size() ? script.codes[call] : ERROR_GEN_FAILURE;
  if (code == ERROR_INSUFFICIENT_BUFFER) {
    *size = script.needed;
  } else if (code == NO_ERROR) {
    table->dwNumEntries = script.rows;
    for (DWORD i = 0; i < script.rows; ++i) {
      table->table[i] = MIB_IPADDRROW{};
      table->table[i].dwAddr = InetAddr("10.0.0." + std::to_string(i + 1));
      table->table[i].dwIndex = 100 + i;
    }
  }
  return code;
}

// Microsoft's two calls (the size, then the table), a table that grows
// between them, and failures, each answered with its code and no row.
TEST(RouteAdapterListTest, TheAddressTableIsSizedThenRead) {
  constexpr ULONG kRowsSize = sizeof(MIB_IPADDRTABLE) + 7 * sizeof(MIB_IPADDRROW);
  const struct {
    const char* what;
    std::vector<DWORD> codes;
    DWORD rows;
    std::uint32_t code;
    std::size_t calls;
  } cases[] = {
      {"one row fits at once", {NO_ERROR}, 1, 0, 1},
      {"sized, then read", {ERROR_INSUFFICIENT_BUFFER, NO_ERROR}, 8, 0, 2},
      {"grown between the calls",
       {ERROR_INSUFFICIENT_BUFFER, ERROR_INSUFFICIENT_BUFFER, NO_ERROR}, 8, 0, 3},
      {"growing for ever", std::vector<DWORD>(10, ERROR_INSUFFICIENT_BUFFER), 0,
       ERROR_INSUFFICIENT_BUFFER, 4},
      {"not supported", {ERROR_NOT_SUPPORTED}, 0, ERROR_NOT_SUPPORTED, 1},
      {"the read fails", {ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER}, 0,
       ERROR_INVALID_PARAMETER, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_address_table = {c.codes, kRowsSize, c.rows, {}};
    const AdapterListPort::AddressTable table =
        Win32AdapterList(ScriptedGetIpAddrTable).ReadAddressTable();
    EXPECT_EQ(table.code, c.code);
    ASSERT_EQ(table.rows.size(), c.code == 0 ? c.rows : 0u);
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
      EXPECT_EQ(table.rows[i].address, InetAddr("10.0.0." + std::to_string(i + 1)));
      EXPECT_EQ(table.rows[i].index, 100 + i);
    }
    ASSERT_EQ(g_address_table.offered.size(), c.calls);
    for (std::size_t i = 1; i < c.calls; ++i) EXPECT_GE(g_address_table.offered[i], kRowsSize);
  }
  EXPECT_EQ(Win32AdapterList(nullptr).ReadAddressTable().code,
            static_cast<std::uint32_t>(ERROR_DLL_NOT_FOUND));
}

TEST(RouteAdapterListTest, ABufferTooSmallAnswersTheCodeAndNoRecords) {
  Win32AdapterList adapters;
  for (const std::uint32_t size : {0u, 1u}) {
    SCOPED_TRACE(size);
    const AdapterListPort::Listing listing = adapters.Read(size);
    EXPECT_NE(listing.code, 0u);
    EXPECT_TRUE(listing.records.empty());
  }
}

// ---- IP Helper route calls ------------------------------------------------------

// Stands in for CreateIpForwardEntry / DeleteIpForwardEntry: keeps every row
// as the platform would get it and answers the code the test sets.
struct RouteCall {
  bool create = false;
  MIB_IPFORWARDROW row{};
};
std::vector<RouteCall> g_route_calls;
DWORD g_route_answer = NO_ERROR;

DWORD WINAPI RecordCreate(PMIB_IPFORWARDROW row) {
  g_route_calls.push_back({true, *row});
  return g_route_answer;
}
DWORD WINAPI RecordDelete(PMIB_IPFORWARDROW row) {
  g_route_calls.push_back({false, *row});
  return g_route_answer;
}

class RecordedRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_route_calls.clear();
    g_route_answer = NO_ERROR;
  }

  IpHelperRouteTable table_{ForwardEntryRoutines{RecordCreate, RecordDelete}};
};

using RouteTableTest = RecordedRouteTest;

TEST_F(RouteTableTest, EachCallPassesTheRowFieldForFieldAndAnswersItsCode) {
  ForwardRow row;
  std::uint32_t value = 0x01020300;
  for (std::uint32_t* field : {&row.dest, &row.mask, &row.policy, &row.next_hop, &row.if_index,
                               &row.type, &row.proto, &row.age, &row.next_hop_as, &row.metric1,
                               &row.metric2, &row.metric3, &row.metric4, &row.metric5}) {
    *field = ++value;  // a value of its own for every field, so that none can stand in for another
  }
  constexpr DWORD kObjectAlreadyExists = 5010;
  g_route_answer = kObjectAlreadyExists;

  EXPECT_EQ(table_.Create(row), kObjectAlreadyExists);
  EXPECT_EQ(table_.Delete(row), kObjectAlreadyExists);

  ASSERT_EQ(g_route_calls.size(), 2u);
  EXPECT_TRUE(g_route_calls[0].create);
  EXPECT_FALSE(g_route_calls[1].create);
  for (const RouteCall& call : g_route_calls) {
    const MIB_IPFORWARDROW& mib = call.row;
    const DWORD fields[] = {mib.dwForwardDest,    mib.dwForwardMask,    mib.dwForwardPolicy,
                            mib.dwForwardNextHop, mib.dwForwardIfIndex, mib.dwForwardType,
                            mib.dwForwardProto,   mib.dwForwardAge,     mib.dwForwardNextHopAS,
                            mib.dwForwardMetric1, mib.dwForwardMetric2, mib.dwForwardMetric3,
                            mib.dwForwardMetric4, mib.dwForwardMetric5};
    for (std::size_t i = 0; i < std::size(fields); ++i) EXPECT_EQ(fields[i], 0x01020301u + i) << i;
  }
}

// ---- The IP Helper routines, all or none ----------------------------------------

// The real library has all four; without any one of them none is used, and
// the log names the routine that was missing.
TEST(IpHelperRoutinesTest, AllThreeOrNone) {
  const HMODULE iphlpapi = LoadSystemLibrary(L"iphlpapi.dll");
  ASSERT_NE(iphlpapi, nullptr);
  const RoutineLookup system = [iphlpapi](const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(iphlpapi, name));
  };
  const struct {
    const char* missing;  // the routine the lookup does not find ("" none)
  } cases[] = {{""}, {"GetAdaptersInfo"}, {"GetIpAddrTable"}, {"CreateIpForwardEntry"},
               {"DeleteIpForwardEntry"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missing);
    landu::testing::RecordingLog log;
    const IpHelperRoutines routines = FindIpHelperRoutines([&](const char* name) {
      return std::string(name) == c.missing ? nullptr : system(name);
    });
    const bool all = *c.missing == '\0';
    EXPECT_EQ(routines.complete(), all);
    EXPECT_EQ(routines.adapters_info != nullptr, all);
    EXPECT_EQ(routines.address_table != nullptr, all);
    EXPECT_EQ(routines.create_route != nullptr, all);
    EXPECT_EQ(routines.delete_route != nullptr, all);
    const std::vector<std::string> expected =
        all ? std::vector<std::string>{}
            : std::vector<std::string>{std::string("routes: iphlpapi.dll has no ") + c.missing};
    EXPECT_EQ(log.Events(), expected);
  }
}

// A route table without both routines is not available: its calls answer
// ERROR_DLL_NOT_FOUND, and the installation answers "Failed" without adding
// a route or looking for the tunnel.
TEST(IpHelperRoutinesTest, ARouteTableWithoutItsRoutinesFailsTheInstallation) {
  const ForwardEntryRoutines missing[] = {{nullptr, nullptr}, {RecordCreate, nullptr},
                                          {nullptr, RecordDelete}};
  for (const ForwardEntryRoutines& routines : missing) {
    g_route_calls.clear();
    IpHelperRouteTable table(routines);
    EXPECT_FALSE(table.Available());
    EXPECT_EQ(table.Create(ForwardRow{}), static_cast<std::uint32_t>(ERROR_DLL_NOT_FOUND));

    landu::testing::RouteFakes fakes;
    fakes.ras.address = "172.24.0.2";
    const RoutePorts ports{&fakes.ras, &fakes.adapters, &fakes.route_query, &table,
                           &fakes.message_box};
    TunnelValues values;
    EXPECT_EQ(InstallRoutes(ports, {"\\all.lx", 3, 1}, values), "Failed");
    EXPECT_TRUE(g_route_calls.empty());
    EXPECT_TRUE(fakes.route_query.queries.empty());
    EXPECT_EQ(fakes.ras.deleted_entries, std::vector<AnsiBytes>{"loxa"});
  }
  EXPECT_TRUE(IpHelperRouteTable(ForwardEntryRoutines{RecordCreate, RecordDelete}).Available());
  EXPECT_TRUE(IpHelperRouteTable().Available()) << "the system's iphlpapi.dll has all four";
}

// ---- InstallRoutes through the real adapters ------------------------------------

using RouteInstallTest = RecordedRouteTest;

// Every case runs on a worker thread of its own, as the client runs it; the
// phonebook and the projection are fakes (Wine has no working RAS).
TEST_F(RouteInstallTest, InstallsEachSetThroughTheTunnelFoundOnTheSystem) {
  REQUIRE_TUNNEL(tunnel);
  constexpr std::uint32_t kEarlierIndex = 77;
  const struct {
    const char* tag;
    RouteSet set;
    std::int32_t os_code;
    std::uint32_t if_index;  // what discovery finds
    std::uint32_t metric;
  } cases[] = {
      {"\\telip.lx", RouteSet::kTelecom, 3, tunnel->if_index, 306},  // WMI, 172.24 query
      {"\\cncip.lx", RouteSet::kUnicom, 0, tunnel->if_index, 306},
      {"\\all.lx", RouteSet::kAll, -4, tunnel->if_index, 1},  // the adapter list
      // No default route through the tunnel: the interface that carries its
      // address still decides, never the earlier connection's.
      {"\\game.lx", RouteSet::kGame, -3, tunnel->if_index, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    SetUp();
    landu::testing::RouteFakes fakes;
    fakes.ras.address = tunnel->address;
    Win32AdapterList adapters;
    WmiRouteQuery route_query;
    const RoutePorts ports{&fakes.ras, &adapters, &route_query, &table_, &fakes.message_box};
    TunnelValues values;
    values.if_index = kEarlierIndex;
    std::string answer;
    std::thread([&] { answer = InstallRoutes(ports, {c.tag, c.os_code, 1}, values); }).join();

    EXPECT_EQ(answer, "OK");
    EXPECT_EQ(values.address, tunnel->address);
    EXPECT_EQ(values.if_index, c.if_index);
    EXPECT_TRUE(fakes.message_box.shown.empty());
    EXPECT_TRUE(fakes.ras.deleted_entries.empty());

    const std::vector<RouteEntry>& entries = RouteSetEntries(c.set);
    ASSERT_EQ(g_route_calls.size(), entries.size() + 1);
    for (std::size_t i = 0; i < g_route_calls.size(); ++i) {
      const bool last = i == entries.size();
      const RouteCall& call = g_route_calls[i];
      SCOPED_TRACE(i);
      ASSERT_EQ(call.create, !last);
      EXPECT_EQ(call.row.dwForwardDest, last ? 0u : entries[i].dest);
      EXPECT_EQ(call.row.dwForwardMask, last ? 0u : entries[i].mask);
      EXPECT_EQ(call.row.dwForwardPolicy, 0u);
      EXPECT_EQ(call.row.dwForwardNextHop, InetAddr(tunnel->address));
      EXPECT_EQ(call.row.dwForwardIfIndex, c.if_index);
      EXPECT_EQ(call.row.dwForwardType, last ? 4u : 3u);
      EXPECT_EQ(call.row.dwForwardProto, 3u);
      EXPECT_EQ(call.row.dwForwardAge, 0u);
      EXPECT_EQ(call.row.dwForwardNextHopAS, 0u);
      EXPECT_EQ(call.row.dwForwardMetric1, c.metric);
      EXPECT_EQ(call.row.dwForwardMetric2, 0xFFFFFFFFu);
      EXPECT_EQ(call.row.dwForwardMetric5, 0xFFFFFFFFu);
    }
  }
}

// A tunnel address that no interface carries (a projection of another
// connection, or one read before the interface came up) adds no route on any
// system and answers "Failed", also after an earlier connection found an index.
TEST_F(RouteInstallTest, AnAddressNoInterfaceCarriesFailsOnEverySystem) {
  REQUIRE_TUNNEL(tunnel);
  for (const std::int32_t os_code : {-4, -3, 3, 0}) {
    SCOPED_TRACE(os_code);
    SetUp();
    landu::testing::RouteFakes fakes;
    fakes.ras.address = "10.8.0.6";
    Win32AdapterList adapters;
    WmiRouteQuery route_query;
    const RoutePorts ports{&fakes.ras, &adapters, &route_query, &table_, &fakes.message_box};
    TunnelValues values;
    values.if_index = tunnel->if_index;  // the earlier connection's
    std::string answer;
    std::thread([&] { answer = InstallRoutes(ports, {"\\telip.lx", os_code, 1}, values); }).join();

    EXPECT_EQ(answer, "Failed");
    EXPECT_EQ(values.if_index, 0u);
    EXPECT_TRUE(g_route_calls.empty());
    EXPECT_TRUE(fakes.message_box.shown.empty());
    EXPECT_EQ(fakes.ras.deleted_entries, std::vector<AnsiBytes>{"loxa"});
  }
}

}  // namespace
}  // namespace landu::win32
