#include <windows.h>
// shellapi.h before shldisp.h: both then name IShellDispatch2's method
// through the same ShellExecute macro.
#include <shellapi.h>
#include <exdisp.h>
#include <oleauto.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlobj.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "adapters/adapters.h"
#include "adapters/com.h"
#include "adapters/text.h"
#include "adapters/threads.h"
#include "platform/log.h"

namespace landu::win32 {
namespace {

// ASCII only: the scheme names are ASCII and the rest of the address must be.
bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[i]) return false;
  }
  return true;
}

// The text in the system's ANSI code page, for an A routine.
std::string ToAnsi(const std::string& utf8) {
  const std::wstring wide = Utf8ToWide(utf8);
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string ansi(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, ansi.data(), size, nullptr, nullptr);
  ansi.resize(static_cast<std::size_t>(size) - 1);
  return ansi;
}

// An HRESULT as the documentation writes it.
std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// The Windows directory's explorer, never one found on the search path.
std::wstring ExplorerPath() {
  wchar_t directory[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryW(directory, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::wstring(directory, length) + L"\\explorer.exe";
}

HRESULT SetText(Variant& v, const std::wstring& text) {
  V_VT(v.get()) = VT_BSTR;
  V_BSTR(v.get()) = SysAllocString(text.c_str());
  return V_BSTR(v.get()) ? S_OK : E_OUTOFMEMORY;
}

void SetNumber(Variant& v, long number) {
  V_VT(v.get()) = VT_I4;
  V_I4(v.get()) = number;
}

template <typename Interface>
HRESULT Query(IUnknown* object, REFIID id, ComRef<Interface>& out) {
  return object->QueryInterface(id, reinterpret_cast<void**>(out.put()));
}

// The shell's dispatch object of the desktop: the desktop window from the
// shell's window list, its browser, the active view of the desktop folder,
// that view's automation object, and the application behind it.
HRESULT DesktopShellDispatch(ComRef<IShellDispatch2>& shell) {
  ComRef<IShellWindows> windows;
  HRESULT hr = CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_ALL, IID_IShellWindows,
                                reinterpret_cast<void**>(windows.put()));
  if (FAILED(hr)) return hr;

  Variant location;
  SetNumber(location, CSIDL_DESKTOP);
  Variant root;  // VT_EMPTY
  long window = 0;
  ComRef<IDispatch> desktop;
  hr = windows.get()->FindWindowSW(location.get(), root.get(), SWC_DESKTOP, &window,
                                   SWFO_NEEDDISPATCH, desktop.put());
  if (hr != S_OK || !desktop) return FAILED(hr) ? hr : S_FALSE;

  ComRef<IServiceProvider> services;
  if (FAILED(hr = Query(desktop.get(), IID_IServiceProvider, services))) return hr;
  ComRef<IShellBrowser> browser;
  hr = services.get()->QueryService(SID_STopLevelBrowser, IID_IShellBrowser,
                                    reinterpret_cast<void**>(browser.put()));
  if (FAILED(hr)) return hr;
  if (!browser) return E_NOINTERFACE;
  ComRef<IShellView> view;
  if (FAILED(hr = browser.get()->QueryActiveShellView(view.put()))) return hr;
  if (!view) return E_NOINTERFACE;
  ComRef<IDispatch> background;
  hr = view.get()->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch,
                                 reinterpret_cast<void**>(background.put()));
  if (FAILED(hr)) return hr;
  if (!background) return E_NOINTERFACE;
  ComRef<IShellFolderViewDual> folder_view;
  if (FAILED(hr = Query(background.get(), IID_IShellFolderViewDual, folder_view))) return hr;
  ComRef<IDispatch> application;
  if (FAILED(hr = folder_view.get()->get_Application(application.put()))) return hr;
  if (!application) return E_NOINTERFACE;
  return Query(application.get(), IID_IShellDispatch2, shell);
}

}  // namespace

HRESULT OpenAsDesktopUser(const std::wstring& file, const std::wstring& parameters,
                          const std::wstring& verb, int show) {
  // The shell's objects want a single-threaded apartment.
  const ThreadCom com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(com.status())) return com.status();
  ComRef<IShellDispatch2> shell;
  HRESULT hr = DesktopShellDispatch(shell);
  if (hr != S_OK) return hr;

  UniqueBstr name(SysAllocString(file.c_str()));
  Variant arguments, directory, operation, window;
  if (!name) return E_OUTOFMEMORY;
  if (FAILED(hr = SetText(arguments, parameters))) return hr;
  if (FAILED(hr = SetText(directory, L""))) return hr;
  if (FAILED(hr = SetText(operation, verb))) return hr;
  SetNumber(window, show);
  return shell.get()->ShellExecute(name.get(), *arguments.get(), *directory.get(),
                                   *operation.get(), *window.get());
}

ShellRights CurrentShellRights() {
  ShellRights rights;
  // UAC came with Vista (6.0). The running system's version: compatibility
  // mode may make GetVersionExA say XP on a system that has UAC.
  const std::optional<OsVersionInfo> running = Win32OsVersion().QuerySystem();
  rights.uac = !running || running->major >= 6;
  if (!rights.uac) return rights;
  // TokenElevation (Vista on, "TOKEN_INFORMATION_CLASS" on learn.microsoft.com):
  // TokenIsElevated is non-zero for an elevated token, whether elevated by
  // consent, by an administrator's credentials or with UAC's approval mode off
  // for the built-in Administrator. A query that fails leaves "elevated", the
  // careful answer.
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
        size == sizeof elevation) {
      rights.elevated = elevation.TokenIsElevated != 0;
    }
    CloseHandle(token);
  }
  return rights;
}

ShellOpeners SystemShellOpeners() {
  ShellOpeners openers;
  openers.rights = &CurrentShellRights;
  openers.as_desktop_user = [](const ShellRequest& request) {
    const HRESULT hr = OpenAsDesktopUser(Utf8ToWide(request.file), Utf8ToWide(request.parameters),
                                         L"open", request.show);
    if (hr != S_OK) Log("shell: the desktop shell did not take it, HRESULT ", Hex(hr));
    return hr == S_OK;
  };
  openers.in_process = [](HWND owner, const ShellRequest& request) {
    ShellExecuteA(owner, "open", ToAnsi(request.file).c_str(), ToAnsi(request.parameters).c_str(),
                  "", request.show);
  };
  return openers;
}

bool IsWebAddress(const std::string& url) {
  if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) return false;
  // The address goes on a command line as one quoted argument: a quote, a
  // space or a control character could end it and add arguments of its own.
  // Printable ASCII only, so the text is the same in every code page.
  for (unsigned char c : url) {
    if (c <= ' ' || c >= 0x7f || c == '"') return false;
  }
  return true;
}

void Win32Shell::Open(const std::string& url) {
  if (!IsWebAddress(url)) return;
  Hand({url, "", SW_SHOW}, url);
}

// The help button and the logo: the system program explorer with the page's
// address as its only argument, its window shown minimized with the focus.
void Win32Shell::OpenWithExplorer(const std::string& url) {
  if (!IsWebAddress(url)) return;
  const std::wstring program = ExplorerPath();
  if (program.empty()) return;
  // One quoted argument (IsWebAddress allows no quote or space in it).
  Hand({WideToUtf8(program), "\"" + url + "\"", SW_SHOWMINIMIZED}, url);
}

void Win32Shell::Hand(ShellRequest request, std::string url) {
  {
    std::lock_guard<std::mutex> lock(in_flight_->mutex);
    ++in_flight_->count;
  }
  StartThread([openers = openers_, owner = owner_, request = std::move(request),
               url = std::move(url), in_flight = in_flight_] {
    // The notice is shown once the request counts as handed over: the end of
    // the process does not wait for the user to close it.
    if (HandOnThisThread(openers, owner, request, *in_flight) && openers.show_address) {
      openers.show_address(owner, url);
    }
  });
}

// True when the address is to be shown rather than opened.
bool Win32Shell::HandOnThisThread(const ShellOpeners& openers, HWND owner,
                                  const ShellRequest& request, InFlight& in_flight) {
  struct Done {
    InFlight& in_flight;
    ~Done() {
      std::lock_guard<std::mutex> lock(in_flight.mutex);
      if (--in_flight.count == 0) in_flight.none_left.notify_all();
    }
  } done{in_flight};
  // Both ways want COM on the calling thread: the desktop shell's objects
  // and ShellExecuteA's handlers alike.
  const ThreadCom com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const ShellRights rights = openers.rights ? openers.rights() : ShellRights{};
  const std::string what =
      request.file + (request.parameters.empty() ? "" : " ") + request.parameters;
  if (!rights.uac) {
    // XP and 2000: no desktop-shell route to try, and no elevation that the
    // browser could inherit beyond the signed-in user's own.
    Log("shell: ", what, " opened directly (ShellExecuteA): no UAC on this system");
    if (openers.in_process) openers.in_process(owner, request);
    return false;
  }
  if (openers.as_desktop_user && openers.as_desktop_user(request)) return false;
  if (!rights.elevated) {
    Log("shell: ", what,
        " opened by this process (ShellExecuteA), which is not elevated: no desktop shell took "
        "it");
    if (openers.in_process) openers.in_process(owner, request);
    return false;
  }
  // Each time, since the user must open the page by hand.
  Log("shell: no desktop shell took ", what,
      ": its address is shown, not opened by this elevated process");
  return true;
}

bool Win32Shell::WaitForOpens(DWORD ms) {
  std::unique_lock<std::mutex> lock(in_flight_->mutex);
  return in_flight_->none_left.wait_for(lock, std::chrono::milliseconds(ms),
                                        [this] { return in_flight_->count == 0; });
}

}  // namespace landu::win32
