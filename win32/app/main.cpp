// landu.exe: builds the platform adapters and the client state, opens the
// login window and runs the message loop while a main window is open.
#include <windows.h>
#include <commctrl.h>

#include "adapters/adapters.h"
#include "landu/app_context.h"
#include "landu/form1.h"
#include "ui/form1_window.h"
#include "ui/form3_window.h"
#include "ui/window.h"

namespace {

// Every adapter the ports point to, alive for the whole run.
struct Adapters {
  landu::win32::AnsiCodePage codec;
  landu::win32::Win32Registry registry;
  landu::win32::WinInetHttp http;
  landu::win32::Win32ServiceControl services;
  landu::win32::Win32OsVersion os_version;
  landu::win32::Win32Shell shell;
  landu::win32::Win32Clock clock;
  landu::win32::DpapiProtector secrets;
  landu::win32::Win32Instance instance;
  landu::win32::Win32Display display;
  landu::win32::Win32Sleep sleep;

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
    p.instance = &instance;
    p.display = &display;
    p.sleep = &sleep;
    return p;
  }
};

int Run(HINSTANCE instance) {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);

  Adapters adapters;
  landu::ui::NoticeHost notices(instance);
  landu::AppContext app(adapters.ports(), notices);
  notices.Attach(app.state());
  app.LoadProfile();

  landu::ui::Form1Window login(instance);
  if (!login.Create()) return 1;
  adapters.shell.set_owner(login.hwnd());
  landu::Form1Presenter presenter(app, login);
  login.Attach(presenter);

  // The window shows only once its load has run; a load that refused to go
  // on has already closed it (or ended the process).
  if (presenter.Load()) {
    login.Show();
  } else {
    login.Destroy();
  }
  landu::ui::RunMessageLoop();
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  try {
    return Run(instance);
  } catch (...) {
    return 1;
  }
}
