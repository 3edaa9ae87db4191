// The platform ports of the route manager: the Remote Access Service's view of
// the tunnel, the adapter list (GetAdaptersInfo), the routing-table query
// (WMI's Win32_IP4RouteTable), the IP Helper routing table and a plain message
// box. Real adapters live in win32/; tests use fakes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ports.h"

namespace landu {

// The client's single entry in the default phonebook.
inline constexpr char kPhonebookEntryName[] = "loxa";

// The two Remote Access operations the route manager needs. The dialer's fuller
// port (entry properties, credentials, dial, hang-up, statistics) derives from
// this one, so a single adapter serves both.
class RasTunnelPort {
 public:
  virtual ~RasTunnelPort() = default;
  // RasGetProjectionInfoA(conn, RASP_PppIp) with a 40-byte RASPPPIPA: the text
  // of szIpAddress, the tunnel's local IPv4 address in dotted decimal. Empty
  // when the call fails.
  virtual std::string ProjectedAddress(std::uint32_t conn_handle) = 0;
  // RasDeleteEntryA(default phonebook, name); the result is ignored.
  virtual void DeleteEntry(const AnsiBytes& name) = 0;
};

// One IP_ADAPTER_INFO record, as far as the route manager reads it.
struct AdapterRecord {
  std::string first_address;  // IpAddressList.IpAddress.String
  std::uint32_t index = 0;    // Index
};

// One row of IP Helper's address table (MIB_IPADDRROW): an IPv4 address
// and the interface that carries it.
struct InterfaceAddress {
  std::uint32_t address = 0;  // dwAddr, as inet_addr gives it
  std::uint32_t index = 0;    // dwIndex
};

// IP Helper's view of the interfaces: GetAdaptersInfo, in its two calls, so
// that the caller decides on the codes; and GetIpAddrTable, which tells which
// interface carries an address (Windows 2000 and later).
class AdapterListPort {
 public:
  struct Sizing {
    std::uint32_t code = 0;  // 0, ERROR_BUFFER_OVERFLOW (111), or an error
    std::uint32_t size = 0;  // the buffer size the call asked for
  };
  struct Listing {
    std::uint32_t code = 0;               // 0 on success
    std::vector<AdapterRecord> records;   // in list order (along Next); empty on failure
  };

  virtual ~AdapterListPort() = default;
  // GetAdaptersInfo(no buffer, size 0).
  virtual Sizing QuerySize() = 0;
  // GetAdaptersInfo into a buffer of `size` bytes.
  virtual Listing Read(std::uint32_t size) = 0;

  struct AddressTable {
    std::uint32_t code = 0;              // 0 on success
    std::vector<InterfaceAddress> rows;  // every address of every interface; empty on failure
  };
  // GetIpAddrTable, sized and read.
  virtual AddressTable ReadAddressTable() = 0;
};

// The answer to a routing-table query: the first row's InterfaceIndex, no row,
// or a failure of the bind, the query or the read.
struct RouteQueryAnswer {
  enum class Kind { kRow, kNoRow, kError };
  Kind kind = Kind::kNoRow;
  std::uint32_t interface_index = 0;  // with kRow
  std::uint32_t error_code = 0;       // with kError: the platform's code (an HRESULT)

  static RouteQueryAnswer Row(std::uint32_t index) { return {Kind::kRow, index, 0}; }
  static RouteQueryAnswer NoRow() { return {Kind::kNoRow, 0, 0}; }
  static RouteQueryAnswer Error(std::uint32_t code) { return {Kind::kError, 0, code}; }
};

class RouteQueryPort {
 public:
  virtual ~RouteQueryPort() = default;
  // Binds to "winmgmts:\\.\root\cimv2", runs `query` (WQL) with flags 48
  // (return immediately, forward only) and reads InterfaceIndex of the first
  // row only. Bounded in time: a query not over within its limit (a WMI
  // service that hangs) answers an error, as a failing one does.
  virtual RouteQueryAnswer FirstInterfaceIndex(const std::string& query) = 0;
};

// MIB_IPFORWARDROW, field for field. Addresses and masks are as inet_addr
// gives them: the four bytes in network order in memory.
struct ForwardRow {
  std::uint32_t dest = 0;
  std::uint32_t mask = 0;
  std::uint32_t policy = 0;
  std::uint32_t next_hop = 0;
  std::uint32_t if_index = 0;
  std::uint32_t type = 0;
  std::uint32_t proto = 0;
  std::uint32_t age = 0;
  std::uint32_t next_hop_as = 0;
  std::uint32_t metric1 = 0;
  std::uint32_t metric2 = 0;
  std::uint32_t metric3 = 0;
  std::uint32_t metric4 = 0;
  std::uint32_t metric5 = 0;

  friend bool operator==(const ForwardRow& a, const ForwardRow& b) {
    return a.dest == b.dest && a.mask == b.mask && a.policy == b.policy &&
           a.next_hop == b.next_hop && a.if_index == b.if_index && a.type == b.type &&
           a.proto == b.proto && a.age == b.age && a.next_hop_as == b.next_hop_as &&
           a.metric1 == b.metric1 && a.metric2 == b.metric2 && a.metric3 == b.metric3 &&
           a.metric4 == b.metric4 && a.metric5 == b.metric5;
  }
  friend bool operator!=(const ForwardRow& a, const ForwardRow& b) { return !(a == b); }
};

class RouteTablePort {
 public:
  virtual ~RouteTablePort() = default;
  // False when the platform's routing routines could not all be had (a
  // library or a routine missing): no route can then be added or removed, and
  // the installation fails instead of answering "OK" with nothing added.
  virtual bool Available() const = 0;
  // CreateIpForwardEntry / DeleteIpForwardEntry; NO_ERROR (0) or the error code.
  virtual std::uint32_t Create(const ForwardRow& row) = 0;
  virtual std::uint32_t Delete(const ForwardRow& row) = 0;
};

class MessageBoxPort {
 public:
  virtual ~MessageBoxPort() = default;
  // A message box with the application's title and one OK button; returns
  // when the user has dismissed it.
  virtual void Show(const std::string& text) = 0;
  // The same box with an exclamation icon. A port without icons shows it as
  // Show does.
  virtual void ShowWarning(const std::string& text) { Show(text); }
};

// Everything the route manager touches; none may be null.
struct RoutePorts {
  RasTunnelPort* ras = nullptr;
  AdapterListPort* adapters = nullptr;
  RouteQueryPort* route_query = nullptr;
  RouteTablePort* route_table = nullptr;
  MessageBoxPort* message_box = nullptr;
};

}  // namespace landu
