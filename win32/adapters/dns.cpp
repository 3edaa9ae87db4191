// gethostbyname for the self-test window's lookups.
#include <winsock2.h>

#include "adapters/dns.h"

namespace landu::win32 {

std::vector<std::uint8_t> Win32NameLookup::FirstAddress(const AnsiBytes& name) {
  WSADATA data{};
  if (WSAStartup(0x0101, &data) != 0) return {};
  std::vector<std::uint8_t> address;
  // The entry belongs to the socket library: copy it before the library stops.
  const hostent* entry = gethostbyname(name.c_str());
  if (entry && entry->h_addr_list && entry->h_addr_list[0] && entry->h_length > 0) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(entry->h_addr_list[0]);
    address.assign(first, first + entry->h_length);
  }
  WSACleanup();
  return address;
}

}  // namespace landu::win32
