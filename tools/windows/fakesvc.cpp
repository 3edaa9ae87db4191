// A do-nothing Windows service for end-to-end runs under Wine. Registered
// under a name the client watches for (W3SVC, Serv-U) with `sc create`, it
// reports SERVICE_RUNNING until it is told to stop, so the client sees a
// running web or FTP server without one being installed.
#include <windows.h>

namespace {

SERVICE_STATUS_HANDLE g_status_handle = nullptr;
HANDLE g_stop_event = nullptr;

void ReportState(DWORD state) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  SetServiceStatus(g_status_handle, &status);
}

DWORD WINAPI ControlHandler(DWORD control, DWORD, void*, void*) {
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
    ReportState(SERVICE_STOP_PENDING);
    SetEvent(g_stop_event);
  }
  return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, wchar_t** argv) {
  g_status_handle = RegisterServiceCtrlHandlerExW(argv[0], ControlHandler, nullptr);
  if (!g_status_handle) return;
  g_stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ReportState(SERVICE_RUNNING);
  WaitForSingleObject(g_stop_event, INFINITE);
  CloseHandle(g_stop_event);
  ReportState(SERVICE_STOPPED);
}

}  // namespace

int main() {
  // With SERVICE_WIN32_OWN_PROCESS the name in the table is not checked.
  wchar_t name[] = L"fakesvc";
  SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
