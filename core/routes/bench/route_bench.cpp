// What the route manager costs the thread that installs a set: parsing a set's
// text into rows (done once per process) and building one MIB_IPFORWARDROW per
// entry for InstallRoutes, here against a route table that does nothing.
#include <benchmark/benchmark.h>

#include <string>

#include "routes/routes.h"

namespace landu {
namespace {

class NullRas final : public RasTunnelPort {
 public:
  std::string ProjectedAddress(std::uint32_t) override { return "172.24.9.14"; }
  void DeleteEntry(const AnsiBytes&) override {}
};

class NullAdapters final : public AdapterListPort {
 public:
  Sizing QuerySize() override { return {111, 0}; }
  Listing Read(std::uint32_t) override { return {0, {}}; }
  // 172.24.9.14 on interface 23.
  AddressTable ReadAddressTable() override { return {0, {{InetAddr("172.24.9.14"), 23}}}; }
};

class OneRowQuery final : public RouteQueryPort {
 public:
  RouteQueryAnswer FirstInterfaceIndex(const std::string&) override {
    return RouteQueryAnswer::Row(23);
  }
};

// Accepts every row; only keeps the compiler from dropping the work.
class NullRouteTable final : public RouteTablePort {
 public:
  bool Available() const override { return true; }
  std::uint32_t Create(const ForwardRow& row) override {
    benchmark::DoNotOptimize(row);
    return 0;
  }
  std::uint32_t Delete(const ForwardRow& row) override {
    benchmark::DoNotOptimize(row);
    return 0;
  }
};

class NullMessageBox final : public MessageBoxPort {
 public:
  void Show(const std::string&) override {}
};

const char* const kTags[] = {"\\telip.lx", "\\cncip.lx", "\\all.lx", "\\game.lx"};

RouteSet SetOf(const benchmark::State& state) { return static_cast<RouteSet>(state.range(0)); }

void ParseSet(benchmark::State& state) {
  const std::string& text = RouteSetText(SetOf(state));
  std::size_t entries = 0;
  for (auto _ : state) {
    std::vector<RouteEntry> rows = ParseRouteSet(text);
    entries = rows.size();
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetLabel(std::string(kTags[state.range(0)]) + ", " + std::to_string(entries) + " entries");
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entries));
}

void InstallSet(benchmark::State& state) {
  NullRas ras;
  NullAdapters adapters;
  OneRowQuery query;
  NullRouteTable table;
  NullMessageBox box;
  const RoutePorts ports{&ras, &adapters, &query, &table, &box};
  const RouteInstallRequest request{kTags[state.range(0)], 3, 1};
  const std::size_t entries = RouteSetEntries(SetOf(state)).size();  // parsed before timing
  for (auto _ : state) {
    TunnelValues tunnel;
    benchmark::DoNotOptimize(InstallRoutes(ports, request, tunnel));
  }
  state.SetLabel(std::string(kTags[state.range(0)]) + ", " + std::to_string(entries) + " rows");
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entries));
}

BENCHMARK(ParseSet)->DenseRange(0, 3);
BENCHMARK(InstallSet)->DenseRange(0, 3);

}  // namespace
}  // namespace landu

BENCHMARK_MAIN();
