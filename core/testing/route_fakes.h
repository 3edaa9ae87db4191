// Test doubles of the route manager's ports. They record every call and answer
// what the test sets up.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "routes/route_ports.h"

namespace landu::testing {

// The address a.b.c.d as inet_addr gives it: the four bytes in that order in memory.
inline std::uint32_t Addr(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const std::uint8_t bytes[4] = {a, b, c, d};
  std::uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

class FakeRas final : public RasTunnelPort {
 public:
  std::string address;  // what the projection reports
  std::vector<std::uint32_t> projected_handles;
  std::vector<AnsiBytes> deleted_entries;

  std::string ProjectedAddress(std::uint32_t conn_handle) override {
    projected_handles.push_back(conn_handle);
    return address;
  }
  void DeleteEntry(const AnsiBytes& name) override { deleted_entries.push_back(name); }
};

class FakeAdapterList final : public AdapterListPort {
 public:
  Sizing sizing{111, 640};
  Listing listing;
  // By default a LAN address and the tunnel address the client tests' RAS
  // fake projects (172.24.0.9), on the interface their route query finds (12).
  AddressTable address_table{0, {{Addr(192, 168, 1, 20), 2}, {Addr(172, 24, 0, 9), 12}}};
  int size_queries = 0;
  int address_table_reads = 0;
  std::vector<std::uint32_t> read_sizes;

  Sizing QuerySize() override {
    ++size_queries;
    return sizing;
  }
  Listing Read(std::uint32_t size) override {
    read_sizes.push_back(size);
    return listing;
  }
  AddressTable ReadAddressTable() override {
    ++address_table_reads;
    return address_table;
  }
};

class FakeRouteQuery final : public RouteQueryPort {
 public:
  RouteQueryAnswer answer = RouteQueryAnswer::NoRow();
  std::vector<std::string> queries;

  RouteQueryAnswer FirstInterfaceIndex(const std::string& query) override {
    queries.push_back(query);
    return answer;
  }
};

class FakeRouteTable final : public RouteTablePort {
 public:
  std::vector<ForwardRow> created;  // every row offered, refused ones included
  std::vector<ForwardRow> deleted;
  std::map<std::size_t, std::uint32_t> create_codes;  // by call number (0 first): a refusal
  std::uint32_t delete_code = 0;
  int throw_on_create = -1;  // call number whose Create throws, as a failing platform call might
  bool available = true;     // false: the platform's routines are missing

  bool Available() const override { return available; }
  std::uint32_t Create(const ForwardRow& row) override {
    const std::size_t call = created.size();
    created.push_back(row);
    if (static_cast<int>(call) == throw_on_create) throw std::runtime_error("route table failed");
    const auto code = create_codes.find(call);
    return code == create_codes.end() ? 0 : code->second;
  }
  std::uint32_t Delete(const ForwardRow& row) override {
    deleted.push_back(row);
    return delete_code;
  }
};

class FakeMessageBox final : public MessageBoxPort {
 public:
  std::vector<std::string> shown;
  void Show(const std::string& text) override { shown.push_back(text); }
};

struct RouteFakes {
  FakeRas ras;
  FakeAdapterList adapters;
  FakeRouteQuery route_query;
  FakeRouteTable route_table;
  FakeMessageBox message_box;

  RoutePorts ports() {
    return RoutePorts{&ras, &adapters, &route_query, &route_table, &message_box};
  }
};

}  // namespace landu::testing
