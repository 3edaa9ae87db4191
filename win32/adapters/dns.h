// gethostbyname for ResolveHost.
#pragma once

#include "diagnostics/ping.h"

namespace landu::win32 {

// Starts Windows Sockets 1.1 around each lookup (the self-test window does
// not), and copies the first address before the socket library is stopped.
class Win32NameLookup final : public NameLookupPort {
 public:
  std::vector<std::uint8_t> FirstAddress(const AnsiBytes& name) override;
};

}  // namespace landu::win32
