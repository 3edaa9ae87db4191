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
//
// QuerySystem: RtlGetVersion, looked up in ntdll at run time (documented from
// Windows 2000; https://learn.microsoft.com/en-us/windows/win32/devnotes/rtlgetversion),
// which answers with the running system's version whatever compatibility mode
// makes GetVersionExA report. A routine can be handed in for tests.
class Win32OsVersion final : public OsVersionPort {
 public:
  using RtlGetVersionRoutine = LONG(WINAPI*)(OSVERSIONINFOW*);
  Win32OsVersion();
  explicit Win32OsVersion(RtlGetVersionRoutine rtl_get_version)
      : rtl_get_version_(rtl_get_version) {}
  std::optional<OsVersionInfo> Query() override;
  std::optional<OsVersionInfo> QuerySystem() override;

 private:
  RtlGetVersionRoutine rtl_get_version_ = nullptr;
};

// True for an address the shell may open: "http://" or "https://" (any case)
// followed by printable ASCII without spaces or quotes. Addresses come from
// settings, and a setting must never be able to start a program.
bool IsWebAddress(const std::string& url);

// What Win32Shell hands to the shell: a page, or a program with its
// parameters, and how its window is shown.
struct ShellRequest {
  std::string file;        // UTF-8: a web address, or a program's full path
  std::string parameters;  // UTF-8; empty for a page
  int show = SW_SHOW;
  bool operator==(const ShellRequest& o) const {
    return file == o.file && parameters == o.parameters && show == o.show;
  }
};

// What this process's rights allow when no desktop shell takes a page.
struct ShellRights {
  // The running system has UAC (Vista and later): an administrator's process
  // may have more rights than the desktop's user.
  bool uac = true;
  // This process runs elevated (TokenElevation); where that cannot be read,
  // it is taken to be.
  bool elevated = true;
};

// The rights of this process: UAC from the running system's version
// (RtlGetVersion, which compatibility mode leaves alone), elevation from
// GetTokenInformation(TokenElevation), a class Vista introduced.
ShellRights CurrentShellRights();

// The ways Win32Shell can hand a request to the shell. Tests pass their own
// to see which one is taken and with what.
struct ShellOpeners {
  // Through the desktop shell's own process: true when the shell took the
  // request (which is all it reports).
  std::function<bool(const ShellRequest& request)> as_desktop_user;
  // ShellExecuteA(owner, "open", file, parameters, "", show) in this
  // process, with its administrator rights.
  std::function<void(HWND owner, const ShellRequest& request)> in_process;
  // The rights of this process, asked for each request.
  std::function<ShellRights()> rights;
  // Shows the address in the client's own notice, where it can be selected
  // and copied, instead of opening it.
  std::function<void(HWND owner, const std::string& url)> show_address;
};

// The real ones: OpenAsDesktopUser, ShellExecuteA and CurrentShellRights
// (the address notice is the window layer's: Win32Shell::set_address_notice).
ShellOpeners SystemShellOpeners();

// Hands `file` and its `parameters` to the desktop shell's dispatch object
// (IShellDispatch2::ShellExecute), reached from the desktop window through
// the shell's window list: the desktop shell (Explorer) then starts the
// program for the address (or the program itself) in its own process, as
// the signed-in user, even when this process runs as administrator. The
// verb, an empty directory and `show` are passed as they are. Answers the
// first failing step's HRESULT; S_FALSE when there is no desktop window (no
// shell running). COM is set up for the calling thread around the call (a
// single-threaded apartment where the thread has none yet; an apartment it
// already has is used as it is).
// https://learn.microsoft.com/windows/win32/shell/ishelldispatch2-shellexecute
HRESULT OpenAsDesktopUser(const std::wstring& file, const std::wstring& parameters,
                          const std::wstring& verb, int show);

// Open gives a web address to the desktop shell, so that the browser starts
// as the signed-in user, not with this process's administrator rights;
// OpenWithExplorer hands the shell the system's explorer.exe with the
// address as its argument, its window minimized, the same way. Where that is
// not to be had, the log says each time what was done instead:
//   - XP and 2000 have no UAC, and no desktop-shell route (SWC_DESKTOP is
//     Vista's): ShellExecuteA in this process at once, as before;
//   - no shell answers (Explorer ended) and this process is not elevated:
//     ShellExecuteA, which then gives the browser no more than the user's
//     own rights;
//   - no shell answers and this process is elevated: nothing is started (an
//     administrator's browser, whose file dialogs start any program, would be
//     at the desk of whoever is there); the client's notice shows the
//     address, selectable, for the user to open. Either call can take
// a while (the desktop shell's is a call into another process, which answers
// when it is free), so the request goes to a thread of its own and the call
// returns at once: a click on a link never holds the window. Before the
// process ends, WaitForOpens lets what was handed over reach the shell; the
// destructor waits the same way. Both ignore an address that is not a web
// address.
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
  // The notice that shows an address no desktop shell took (ui/address_notice.h).
  void set_address_notice(std::function<void(HWND owner, const std::string& url)> show) {
    openers_.show_address = std::move(show);
  }
  void Open(const std::string& url) override;
  void OpenWithExplorer(const std::string& url) override;
  // Waits at most `ms` for every request to be handed to the shell; true
  // when none is left on its way.
  bool WaitForOpens(DWORD ms);

 private:
  struct InFlight {
    std::mutex mutex;
    std::condition_variable none_left;
    int count = 0;
  };

  // `url` is the page's address, which `request` opens directly or through
  // explorer.
  void Hand(ShellRequest request, std::string url);
  static bool HandOnThisThread(const ShellOpeners& openers, HWND owner,
                               const ShellRequest& request, InFlight& in_flight);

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

// The routines of private object namespaces (kernel32, Vista and later),
// looked up at run time; all null where the system lacks them, and under
// Wine, whose AddSIDToBoundaryDescriptor ends the process ("unimplemented
// function"). Tests pass their own.
struct PrivateNamespaceRoutines {
  HANDLE(WINAPI* create_boundary)(LPCWSTR name, ULONG flags) = nullptr;
  BOOL(WINAPI* add_sid)(HANDLE* boundary, PSID sid) = nullptr;
  void(WINAPI* delete_boundary)(HANDLE boundary) = nullptr;
  HANDLE(WINAPI* create_namespace)(LPSECURITY_ATTRIBUTES, LPVOID boundary, LPCWSTR prefix) = nullptr;
  HANDLE(WINAPI* open_namespace)(LPVOID boundary, LPCWSTR prefix) = nullptr;
  BOOLEAN(WINAPI* close_namespace)(HANDLE ns, ULONG flags) = nullptr;
  // The mutex, made in the namespace ("prefix\\name").
  HANDLE(WINAPI* create_mutex)(LPSECURITY_ATTRIBUTES, BOOL owned, LPCWSTR name) = CreateMutexW;

  bool available() const {
    return create_boundary && add_sid && delete_boundary && create_namespace && open_namespace &&
           close_namespace;
  }
  // The system's, or none (older systems, Wine: ntdll exports
  // wine_get_version).
  static PrivateNamespaceRoutines System();
};

// A named mutex held for the life of the process marks the running copy.
// The answer of OtherCopyRunning is fixed when the object is made.
//
// Where the system has private namespaces (Vista and later), the mutex is
// made in one whose boundary holds the Administrators group: only an
// elevated process can make that namespace, so no unelevated program can
// take the name first and keep the client from starting. Elsewhere (XP,
// 2000, Wine) the name is the session's "Local\" one, which anyone can
// take: a mutex found there counts as another copy only when its owner is
// Administrators, SYSTEM or this process's own user (what an elevated copy
// leaves), or, when the owner is someone else or shuts this process out,
// when a window of the client's classes belongs to an elevated process; a
// stranger's mutex alone no longer keeps the client from running, which the
// log says.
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
  // or bring forward. Its last part is the mutex's name in the private
  // namespace kClientNamespace, whose boundary (kClientBoundary and the
  // session's number, and the Administrators SID) keeps sessions apart too.
  static constexpr wchar_t kClientMutexName[] = L"Local\\LanduClient.Instance";
  static constexpr wchar_t kClientNamespace[] = L"LanduClient";
  static constexpr wchar_t kClientBoundary[] = L"LanduClient.Session";
  // The namespace's own security: only elevated processes open it.
  static constexpr wchar_t kNamespaceSecurity[] = L"D:(A;;GA;;;BA)(A;;GA;;;SY)";

  // `window_classes`: the class names of the windows that stand for the
  // running copy.
  Win32Instance(std::wstring mutex_name, std::vector<std::wstring> window_classes,
                PrivateNamespaceRoutines routines = PrivateNamespaceRoutines::System());
  ~Win32Instance() override;
  Win32Instance(const Win32Instance&) = delete;
  Win32Instance& operator=(const Win32Instance&) = delete;
  bool OtherCopyRunning() override;
  void BringForward(const std::string& title) override;
  // Ends the process at once, after `before_end` (set_before_end) has run.
  void EndProcessNow() override;
  void set_before_end(std::function<void()> before_end) { before_end_ = std::move(before_end); }
  // Whether the mutex lives in the private namespace (for the tests).
  bool in_private_namespace() const { return namespace_ != nullptr; }

 private:
  // Makes the mutex in the private namespace; false when there is none.
  bool CreateInPrivateNamespace();
  void CreateLocal();

  std::wstring mutex_name_;
  std::function<void()> before_end_;
  std::vector<std::wstring> window_classes_;
  PrivateNamespaceRoutines routines_;
  HANDLE boundary_ = nullptr;
  HANDLE namespace_ = nullptr;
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
