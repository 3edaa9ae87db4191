// landu.exe: builds the platform adapters and the client state, opens the
// login window and runs the message loop while a main window is open.
#include <windows.h>
#include <commctrl.h>

#include <exception>

#include "adapters/adapters.h"
#include "adapters/crash_reports.h"
#include "adapters/dns.h"
#include "adapters/icmp.h"
#include "adapters/memory_protector.h"
#include "adapters/ras.h"
#include "adapters/routes_win32.h"
#include "adapters/system_library.h"
#include "adapters/threads.h"
#include "app/app_context.h"
#include "platform/log.h"
#include "client_windows.h"
#include "ui/address_notice.h"
#include "ui/background_work.h"
#include "ui/form1_window.h"
#include "ui/form2_window.h"
#include "ui/form3_window.h"
#include "ui/starting_window.h"
#include "ui/typing_pause.h"
#include "ui/window.h"

namespace {

// This process's login window while it is open, else null: the owner of the
// plain message boxes (the route worker's adapter-list boxes, the pings'),
// named when each box is shown, so that none opens behind the login window.
HWND OpenLoginWindow() {
  for (HWND window = FindWindowExW(nullptr, nullptr, landu::ui::Form1Window::kClassName, nullptr);
       window != nullptr;
       window = FindWindowExW(nullptr, window, landu::ui::Form1Window::kClassName, nullptr)) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) return window;
  }
  return nullptr;
}

// A little more than one tear-down's own limit (RasTeardown::kLimitMs).
constexpr std::uint32_t kEndTeardownWaitMs = landu::RasTeardown::kLimitMs + 500;

// Every adapter the ports point to, alive for the whole run.
struct Adapters {
  explicit Adapters(HINSTANCE module) : starting(module), background(module) {
    // A page handed to the shell just before the process ends still reaches it.
    instance.set_before_end([this] { shell.WaitForOpens(landu::win32::Win32Shell::kEndWaitMs); });
    // An address no desktop shell took, while this process is elevated.
    shell.set_address_notice([](HWND, const std::string& url) { landu::ui::ShowAddressNotice(url); });
  }

  landu::win32::AnsiCodePage codec;
  landu::win32::Win32Registry registry;
  landu::win32::WinInetHttp http;
  landu::win32::Win32ServiceControl services;
  landu::win32::Win32OsVersion os_version;
  landu::win32::Win32Shell shell;
  landu::win32::Win32Clock clock;
  landu::win32::DpapiProtector secrets;
  landu::win32::Win32MemoryProtector memory;
  // The running copy shows itself by its login or status window.
  landu::win32::Win32Instance instance{
      landu::win32::Win32Instance::kClientMutexName,
      {landu::ui::Form1Window::kClassName, landu::ui::Form2Window::kClassName}};
  landu::win32::Win32Display display;
  landu::win32::Win32Sleep sleep;
  landu::win32::Win32Icmp icmp;
  landu::win32::Win32NameLookup names;
  landu::win32::Win32MessageBox message_box{L"岚渡", OpenLoginWindow};
  landu::win32::Win32Ras ras;
  landu::win32::Win32AdapterList adapter_list;
  landu::win32::WmiRouteQuery route_query;
  landu::win32::IpHelperRouteTable route_table;
  landu::ui::StartingWindow starting;
  // Last, so that it goes first: it waits a moment for work still running,
  // which may be using the adapters above.
  landu::ui::Win32BackgroundWork background;

  landu::Ports ports() {
    landu::Ports p;
    p.registry = &registry;
    p.codec = &codec;
    p.http = &http;
    p.services = &services;
    p.os_version = &os_version;
    p.shell = &shell;
    p.clock = &clock;
    p.secrets = &secrets;
    p.memory = &memory;
    p.instance = &instance;
    p.display = &display;
    p.sleep = &sleep;
    p.icmp = &icmp;
    p.names = &names;
    p.message_box = &message_box;
    p.ras = &ras;
    p.adapters = &adapter_list;
    p.route_query = &route_query;
    p.route_table = &route_table;
    p.background = &background;
    p.starting = &starting;
    p.start_thread = [](std::function<void()> work) { landu::win32::StartThread(std::move(work)); };
    return p;
  }
};

int Run(HINSTANCE instance) {
  // The tooltips' class (ICC_WIN95_CLASSES) exists from comctl32 4.70; the
  // standard controls' (ICC_STANDARD_CLASSES) only from version 6, which the
  // manifest asks for and Windows 2000 (no side-by-side assemblies) lacks.
  // Asked for apart, so that version 5 never refuses the first with the second.
  for (const DWORD classes : {DWORD{ICC_WIN95_CLASSES}, DWORD{ICC_STANDARD_CLASSES}}) {
    const INITCOMMONCONTROLSEX controls{sizeof(controls), classes};
    InitCommonControlsEx(&controls);
  }

  Adapters adapters(instance);
  // Results of background work (and the notices they raise) wait while the
  // user types into a box (ui/typing_pause.h).
  landu::ui::TypingPause typing([&adapters] { adapters.background.Resume(); });
  if (typing.Install()) {
    adapters.background.SetPause([&typing] { return typing.Remaining(); });
  }
  landu::ui::NoticeHost notices(instance);
  // Goes before `adapters`, and so before the background's shutdown wait:
  // work still running then must hold copies and adapter ports only, never
  // this context (the server list's fetch copies its exchanges and profile).
  landu::AppContext app(adapters.ports(), notices);
  notices.Attach(app.state());
  app.LoadProfile();

  // The login window, then the status window once connected, then the login
  // window again after a drop: the process lives while one of them is open.
  landu::ui::ClientWindows windows(instance, app, adapters.shell);
  windows.OpenLogin();
  landu::ui::RunMessageLoop();
  adapters.background.SetPause(nullptr);  // the watcher goes first
  // No window is left. A connection hung up on the way out (断开, a dial
  // cancelled by the exit) is still being let go by the Remote Access
  // Service: a process that ends now can leave its port in a bad state. One
  // still there after the wait is hung up once more (RasTeardown::Finish).
  if (!app.teardown().Finish(kEndTeardownWaitMs)) {
    landu::Log("end: a connection is still there after its second hang-up");
  }
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Before anything can load a DLL: the client runs as administrator from
  // wherever it was saved, and a DLL found in its folder would run with it.
  landu::win32::RestrictDllSearch();
  // Outlives the adapters and the windows, so that their last events are kept.
  landu::win32::ProcessDiagnostics diagnostics;
  landu::Log("start: landu ", landu::kClientVersion, ", process ", GetCurrentProcessId());
  int code = 1;
  try {
    code = Run(instance);
  } catch (const std::exception& e) {
    landu::Log("end: exception ", e.what());
  } catch (...) {
    landu::Log("end: unknown exception");
  }
  landu::Log("end: exit code ", code);
  return code;
}
