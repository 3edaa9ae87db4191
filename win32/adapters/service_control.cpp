#include <windows.h>

#include "adapters/adapters.h"
#include "adapters/handles.h"

namespace landu::win32 {

std::optional<std::uint32_t> Win32ServiceControl::QueryState(const AnsiBytes& machine,
                                                             const AnsiBytes& service) {
  // "." is the client's name for this computer; the manager is asked for the
  // local one directly, with no name, rather than looked up as a remote one.
  const char* machine_name = (machine.empty() || machine == ".") ? nullptr : machine.c_str();
  // Only the rights a status query needs, so that a user without
  // administrative rights still gets a real answer.
  UniqueServiceHandle manager(OpenSCManagerA(machine_name, "ServicesActive", SC_MANAGER_CONNECT));
  if (!manager) return std::nullopt;
  UniqueServiceHandle handle(OpenServiceA(manager.get(), service.c_str(), SERVICE_QUERY_STATUS));
  if (!handle) return std::nullopt;
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(handle.get(), &status)) return std::nullopt;
  return status.dwCurrentState;
  // The service handle is closed before the manager: reverse declaration order.
}

}  // namespace landu::win32
