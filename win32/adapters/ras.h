// The Remote Access Service over rasapi32's A routines.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "dialer/ras_ports.h"

namespace landu::win32 {

// Records arrive from the core built byte for byte (dial_records.h) and are
// passed on with exactly their own size; the records this adapter fills itself
// (RASPPPIPA, RAS_STATS) get the sizes of the oldest systems the client serves.
// rasapi32.dll comes from the system directory (LoadSystemLibrary) on the
// first call; where it or one of its nine routines is missing, the routines
// that answer a code answer ERROR_DLL_NOT_FOUND, Statistics nullopt, the
// projected address is empty, the connection list is empty and the others do
// nothing.
class Win32Ras final : public RasPort {
 public:
  std::uint32_t SetEntryProperties(const AnsiBytes& entry, const std::string& record) override;
  std::uint32_t SetCredentials(const AnsiBytes& entry, const std::string& record) override;
  // RasDialA's notification routine has no context argument, so the notifier
  // is registered process-wide for the dials that follow, and each dial gets
  // an entry point of its own that tells its notifications from the others'.
  // Dial holds the notifier's lock from before RasDialA until it has stored
  // the new handle in `conn_handle`: a notification that arrives meanwhile on
  // the service's thread waits for the lock, and so finds ConnHandle naming
  // this dial.
  std::uint32_t Dial(const std::string& params, std::uint32_t dial, DialNotifier& notifier,
                     std::atomic<std::uint32_t>& conn_handle) override;
  void StopNotifications() override;
  void HangUp(std::uint32_t handle) override;
  std::optional<RasStatistics> Statistics(std::uint32_t handle) override;
  RasConnectStatus ConnectStatus(std::uint32_t handle) override;
  std::vector<RasConnection> Connections() override;
  std::string ProjectedAddress(std::uint32_t conn_handle) override;
  void DeleteEntry(const AnsiBytes& name) override;
};

}  // namespace landu::win32
