// Real adapters of the platform ports over Win32.
#pragma once

#include <windows.h>

#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "adapters/handles.h"
#include "platform/ports.h"

namespace landu::win32 {

// UTF-8 <-> the system's ANSI code page (CP_ACP). Tests may name another.
class AnsiCodePage final : public AnsiCodec {
 public:
  explicit AnsiCodePage(UINT code_page = CP_ACP) : code_page_(code_page) {}
  AnsiBytes ToAnsi(std::string_view utf8) const override;
  AnsiBytes ToAnsiExact(std::string_view utf8) const override;
  std::string FromAnsi(std::string_view ansi) const override;

 private:
  UINT code_page_;
};

// RegOpenKeyExA / RegQueryValueExA / RegSetValueExA / RegCreateKeyA.
class Win32Registry final : public RegistryPort {
 public:
  std::optional<RegistryValue> Query(RegRoot root, const AnsiBytes& subkey, const AnsiBytes& name,
                                     std::uint32_t buffer_size) override;
  bool Set(RegRoot root, const AnsiBytes& subkey, const AnsiBytes& name, std::uint32_t type,
           const AnsiBytes& data) override;
  bool Create(RegRoot root, const AnsiBytes& subkey) override;
};

// WinInet form post: HTTP/1.0, agent "http generic", always from the origin
// server, without cookies, redirects or dialogs; 2048-byte reads; connect,
// send and receive bounded by the limits. A redirect is no answer.
class WinInetHttp final : public HttpPort {
 public:
  AnsiBytes Post(const HttpRequest& request, const HttpLimits& limits) override;
};

// OpenSCManagerA(SC_MANAGER_CONNECT) / OpenServiceA(SERVICE_QUERY_STATUS).
class Win32ServiceControl final : public ServiceControlPort {
 public:
  std::optional<std::uint32_t> QueryState(const AnsiBytes& machine,
                                          const AnsiBytes& service) override;
};

// GetVersionExA with OSVERSIONINFOEXA, size 156. A failed call gives nullopt,
// never the record's fields: the client classifies a failure as the
// zero-filled record (DetectOsVersion).
class Win32OsVersion final : public OsVersionPort {
 public:
  std::optional<OsVersionInfo> Query() override;
};

// True for an address the shell may open: "http://" or "https://" (any case)
// followed by printable ASCII without spaces or quotes. Addresses come from
// settings, and a setting must never be able to start a program.
bool IsWebAddress(const std::string& url);

// The two ways Win32Shell::Open can hand an address to the shell. Tests pass
// their own to see which one is taken and with what.
struct ShellOpeners {
  // Through the desktop shell's own process: true when the shell took the
  // address (which is all it reports).
  std::function<bool(const std::string& url)> as_desktop_user;
  // ShellExecuteA(owner, "open", url, "", "", SW_SHOW) in this process.
  std::function<void(HWND owner, const std::string& url)> in_process;
};

// The real ones: OpenAsDesktopUser and ShellExecuteA.
ShellOpeners SystemShellOpeners();

// Hands `file` to the desktop shell's dispatch object (IShellDispatch2::
// ShellExecute), reached from the desktop window through the shell's window
// list: the desktop shell (Explorer) then starts the program for the address
// in its own process, as the signed-in user, even when this process runs as
// administrator. The verb, the empty parameters and directory and `show` are
// passed as they are. Answers the first failing step's HRESULT; S_FALSE when
// there is no desktop window (no shell running). COM is set up for the
// calling thread around the call (a single-threaded apartment where the
// thread has none yet; an apartment it already has is used as it is).
HRESULT OpenAsDesktopUser(const std::wstring& file, const std::wstring& verb, int show);

// Open gives a web address to the desktop shell, so that the browser starts
// as the signed-in user, not with this process's administrator rights; where
// that is not to be had (Windows XP, no shell running, Wine) it falls back to
// ShellExecuteA in this process, exactly as before. Either call can take a
// while (the desktop shell's is a call into another process, which answers
// when it is free), so Open hands the address to a thread of its own and
// returns at once: a click on a link never holds the window. Before the
// process ends, WaitForOpens lets what was handed over reach the shell; the
// destructor waits the same way. The "explorer" start of OpenWithExplorer is
// a program start of its own and stays as it is. Both routines ignore an
// address that is not a web address.
class Win32Shell final : public ShellPort {
 public:
  // How long the end of the process waits for addresses still on their way.
  static constexpr DWORD kEndWaitMs = 5000;

  Win32Shell() : Win32Shell(SystemShellOpeners()) {}
  explicit Win32Shell(ShellOpeners openers) : openers_(std::move(openers)) {}
  Win32Shell(const Win32Shell&) = delete;
  Win32Shell& operator=(const Win32Shell&) = delete;
  ~Win32Shell() override { WaitForOpens(kEndWaitMs); }

  void set_owner(HWND owner) { owner_ = owner; }
  void Open(const std::string& url) override;
  void OpenWithExplorer(const std::string& url) override;
  // Waits at most `ms` for every address given to Open to be handed to the
  // shell; true when none is left on its way.
  bool WaitForOpens(DWORD ms);

 private:
  struct InFlight {
    std::mutex mutex;
    std::condition_variable none_left;
    int count = 0;
  };

  ShellOpeners openers_;
  HWND owner_ = nullptr;
  // Shared with the threads, which may outlive a wait that gave up.
  std::shared_ptr<InFlight> in_flight_ = std::make_shared<InFlight>();
};

class Win32Clock final : public ClockPort {
 public:
  LocalTime Now() override;
};

// CryptProtectData / CryptUnprotectData for the current user.
class DpapiProtector final : public SecretProtector {
 public:
  std::optional<AnsiBytes> Protect(const AnsiBytes& secret) override;
  std::optional<AnsiBytes> Unprotect(const AnsiBytes& blob) override;
};

// A named mutex held for the life of the process marks the running copy.
// The answer of OtherCopyRunning is fixed when the object is made.
//
// BringForward looks only at top-level windows of the client's own window
// classes whose process runs as the same user: a folder, a browser tab or
// another program's window that merely carries the client's title is never
// restored or focused by the (elevated) client.
class Win32Instance final : public InstancePort {
 public:
  // The name the client uses. "Local\": one copy per logon session, like the
  // platform's previous-instance test; another user's copy on the same
  // machine (fast user switching, terminal server) is not this user's to find
  // or bring forward.
  static constexpr wchar_t kClientMutexName[] = L"Local\\LanduClient.Instance";

  // `window_classes`: the class names of the windows that stand for the
  // running copy.
  Win32Instance(std::wstring mutex_name, std::vector<std::wstring> window_classes);
  bool OtherCopyRunning() override;
  void BringForward(const std::string& title) override;
  // Ends the process at once, after `before_end` (set_before_end) has run.
  void EndProcessNow() override;
  void set_before_end(std::function<void()> before_end) { before_end_ = std::move(before_end); }

 private:
  std::wstring mutex_name_;
  std::function<void()> before_end_;
  std::vector<std::wstring> window_classes_;
  UniqueKernelHandle mutex_;
  bool other_copy_running_ = false;
};

class Win32Display final : public DisplayPort {
 public:
  int TwipsPerPixelX() override;
};

class Win32Sleep final : public SleepPort {
 public:
  void Sleep(std::uint32_t ms) override;
};

}  // namespace landu::win32
