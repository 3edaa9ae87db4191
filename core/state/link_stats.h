// What the client reads of the tunnel's statistics record (RAS_STATS): kept in
// the client state from one status window to the next, filled by the dialer's
// port.
#pragma once

#include <cstdint>

namespace landu {

struct RasStatistics {
  std::uint32_t bytes_sent = 0;      // dwBytesXmited
  std::uint32_t bytes_received = 0;  // dwBytesRcved
  std::uint32_t duration_ms = 0;     // dwConnectDuration
};

}  // namespace landu
