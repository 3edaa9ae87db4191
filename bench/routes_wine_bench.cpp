// The whole InstallRoutes call through the client's real route adapters
// (GetAdaptersInfo, the WMI routing-table query, CreateIpForwardEntry and
// DeleteIpForwardEntry), once per route set, on a worker thread as the client
// runs it; and the WMI bind and query on their own.
//
//   landu_route_wine_bench.exe [repetitions]      (default 5)
//
// Runs only under Wine, whose route calls change nothing: on Windows it would
// add hundreds of routes. scripts/bench-routes.sh --wine runs it in a network
// namespace with a tunnel stand-in (tools/tunnel-interface.sh).
#include <winsock2.h>
#include <windows.h>
#include <objbase.h>
#include <wbemidl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "adapters/routes_win32.h"
#include "routes/routes.h"

namespace landu {
namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsOf(const std::function<void()>& work) {
  const Clock::time_point start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Each piece of work on a fresh thread, as the client's background work gives it.
double MillisecondsOnWorker(const std::function<void()>& work) {
  double ms = 0;
  std::thread([&] { ms = MillisecondsOf(work); }).join();
  return ms;
}

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

class FixedProjection final : public RasTunnelPort {
 public:
  std::string ProjectedAddress(std::uint32_t) override { return "172.24.0.2"; }
  void DeleteEntry(const AnsiBytes&) override {}
};

class PrintedMessages final : public MessageBoxPort {
 public:
  void Show(const std::string& text) override { std::printf("message: %s\n", text.c_str()); }
};

// Locator and ConnectServer alone, on a thread that joins COM for it.
double ConnectOnly() {
  return MillisecondsOnWorker([] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    BSTR path = SysAllocString(L"\\\\.\\root\\cimv2");
    if (SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IWbemLocator, reinterpret_cast<void**>(&locator)))) {
      locator->ConnectServer(path, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
    }
    if (services) services->Release();
    if (locator) locator->Release();
    SysFreeString(path);
    CoUninitialize();
  });
}

struct Summary {
  double min = 0;
  double median = 0;
};

Summary Summarise(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return {times.front(), times[times.size() / 2]};
}

void TimeQueries(int repetitions) {
  win32::WmiRouteQuery query;
  const std::string subnet = "Select * from Win32_IP4RouteTable where Destination like '172.24.%'";
  RouteQueryAnswer answer;
  const double cold = MillisecondsOnWorker([&] { answer = query.FirstInterfaceIndex(subnet); });
  std::printf("wmi first query in the process (loads WMI): %.1f ms, index %u\n", cold,
              answer.interface_index);
  std::vector<double> connects, queries;
  for (int i = 0; i < repetitions; ++i) {
    connects.push_back(ConnectOnly());
    queries.push_back(MillisecondsOnWorker([&] { query.FirstInterfaceIndex(subnet); }));
  }
  const Summary connect = Summarise(connects), whole = Summarise(queries);
  std::printf("wmi connect (locator, ConnectServer): min %.1f ms, median %.1f ms\n", connect.min,
              connect.median);
  std::printf("wmi whole query (COM, connect, query, read): min %.1f ms, median %.1f ms\n",
              whole.min, whole.median);
}

void TimeInstallations(int repetitions) {
  FixedProjection ras;
  win32::Win32AdapterList adapters;
  win32::WmiRouteQuery route_query;
  win32::IpHelperRouteTable route_table;
  PrintedMessages messages;
  const RoutePorts ports{&ras, &adapters, &route_query, &route_table, &messages};

  const struct {
    const char* tag;
    RouteSet set;
  } sets[] = {{"\\telip.lx", RouteSet::kTelecom},
              {"\\cncip.lx", RouteSet::kUnicom},
              {"\\all.lx", RouteSet::kAll},
              {"\\game.lx", RouteSet::kGame}};
  for (const std::int32_t os_code : {3, -4}) {
    for (const auto& s : sets) {
      std::vector<double> times;
      std::string answer;
      for (int i = 0; i < repetitions; ++i) {
        TunnelValues tunnel;
        times.push_back(MillisecondsOnWorker([&] {
          answer = InstallRoutes(ports, {s.tag, os_code, 1}, tunnel);
        }));
      }
      const Summary summary = Summarise(times);
      std::printf("install %-10s os %2d: %3zu routes, %s, min %.1f ms, median %.1f ms\n", s.tag,
                  os_code, RouteSetEntries(s.set).size(), answer.c_str(), summary.min,
                  summary.median);
    }
  }
}

}  // namespace
}  // namespace landu

int main(int argc, char** argv) {
  if (!landu::UnderWine()) {
    std::fprintf(stderr, "this benchmark changes the routing table outside Wine; not run\n");
    return 2;
  }
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  landu::TimeQueries(repetitions);
  landu::TimeInstallations(repetitions);
  return 0;
}
