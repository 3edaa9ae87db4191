// Platform ports: the small interfaces through which the portable core talks
// to Windows. Real adapters live in win32/; tests use fakes.
//
// Conventions:
//  - `std::string` in the core holds UTF-8 text.
//  - `AnsiBytes` holds bytes in the system's ANSI code page (GBK on the systems
//    the client is made for): what the "A" routines, the registry and the
//    service see. The core converts at the port boundary through AnsiCodec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace landu {

using AnsiBytes = std::string;

// Starts `work` on a thread of its own and returns; when no thread can be had,
// runs it on the calling thread before returning. No exception leaves `work`'s
// thread. Left empty, the core runs such work on std::threads it joins
// (core/platform/threads.h); the Windows build starts its threads with
// CreateThread.
using StartThreadFunction = std::function<void(std::function<void()> work)>;

// Conversion between UTF-8 and the system's ANSI code page.
class AnsiCodec {
 public:
  virtual ~AnsiCodec() = default;
  // Characters the code page cannot represent become a look-alike of the code
  // page where the platform knows one (Windows' "best fit": '¦' becomes '|'),
  // else '?'.
  virtual AnsiBytes ToAnsi(std::string_view utf8) const = 0;
  // The same without look-alikes: every character the code page cannot
  // represent becomes '?', so the bytes never hold a character the text did
  // not (on Western systems '＆' would become '&'). For texts whose bytes are
  // checked or encoded afterwards, such as form values.
  virtual AnsiBytes ToAnsiExact(std::string_view utf8) const = 0;
  // Invalid sequences become U+FFFD (or the platform's default character).
  virtual std::string FromAnsi(std::string_view ansi) const = 0;
};

// The seven predefined registry keys, named by their "HKEY_..." texts.
enum class RegRoot {
  kClassesRoot,
  kCurrentUser,
  kLocalMachine,
  kUsers,
  kPerformanceData,
  kCurrentConfig,
  kDynData,
};

struct RegistryValue {
  std::uint32_t type = 0;  // REG_SZ = 1, REG_BINARY = 3, REG_DWORD = 4, ...
  AnsiBytes data;          // exactly the bytes the query reported
};

class RegistryPort {
 public:
  virtual ~RegistryPort() = default;
  // RegOpenKeyExA(KEY_READ), then RegQueryValueExA into a buffer of
  // `buffer_size` bytes. nullopt when the key cannot be opened, the value is
  // missing, or its data does not fit the buffer.
  virtual std::optional<RegistryValue> Query(RegRoot root, const AnsiBytes& subkey,
                                             const AnsiBytes& name,
                                             std::uint32_t buffer_size) = 0;
  // RegOpenKeyExA(KEY_WRITE) on an existing key, then RegSetValueExA with the
  // data as given (the caller includes any terminating NUL). false when the key
  // does not exist or the write is refused; nothing is created.
  virtual bool Set(RegRoot root, const AnsiBytes& subkey, const AnsiBytes& name,
                   std::uint32_t type, const AnsiBytes& data) = 0;
  // RegCreateKeyA: creates the key and any missing parent, or opens it.
  virtual bool Create(RegRoot root, const AnsiBytes& subkey) = 0;
};

// One HTTP/1.0 form post. Every wait is bounded by the limits.
struct HttpRequest {
  AnsiBytes host;
  std::uint16_t port = 0;
  AnsiBytes page;  // object name at the server's root, e.g. "clientversion.asp"
  AnsiBytes body;  // exact bytes to send (may be empty)
};

struct HttpLimits {
  std::uint32_t connect_ms = 5000;
  std::uint32_t send_ms = 5000;
  std::uint32_t receive_ms = 5000;

  // The whole exchange, however its time is spent: a sender that trickles a
  // byte within every receive limit is cut here.
  std::uint32_t TotalMs() const { return connect_ms + send_ms + receive_ms; }
};

// Far above any answer the service sends; an answer that grows past it fails
// the exchange, so a sender that never stops cannot exhaust the memory of a
// 32-bit process.
inline constexpr std::size_t kMaxHttpAnswerBytes = 64 * 1024;

class HttpPort {
 public:
  virtual ~HttpPort() = default;
  // The answer body's bytes as received (the status is not examined); empty
  // when no connection was made, nothing was received, the answer grew past
  // kMaxHttpAnswerBytes or the exchange was not over within limits.TotalMs().
  // Returns within limits.TotalMs() in every case.
  virtual AnsiBytes Post(const HttpRequest& request, const HttpLimits& limits) = 0;
};

// Service Control Manager, asking only for the rights a status query needs.
class ServiceControlPort {
 public:
  virtual ~ServiceControlPort() = default;
  // dwCurrentState of the service, or nullopt when the manager or the service
  // cannot be opened or queried.
  virtual std::optional<std::uint32_t> QueryState(const AnsiBytes& machine,
                                                  const AnsiBytes& service) = 0;
};

struct OsVersionInfo {
  std::uint32_t platform_id = 0;
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
};

class OsVersionPort {
 public:
  virtual ~OsVersionPort() = default;
  // GetVersionExA with OSVERSIONINFOEXA (size 156); nullopt when it fails.
  // Compatibility mode ("run this program for Windows XP") changes its answer.
  virtual std::optional<OsVersionInfo> Query() = 0;
  // The running system's own version, which compatibility mode leaves alone
  // (RtlGetVersion); nullopt where it cannot be had.
  virtual std::optional<OsVersionInfo> QuerySystem() { return std::nullopt; }
};

class ShellPort {
 public:
  virtual ~ShellPort() = default;
  // ShellExecuteA(owner window, "open", url, "", "", SW_SHOW).
  virtual void Open(const std::string& url) = 0;
  // Starts the system program "explorer" with the url as its only argument,
  // minimized with the focus.
  virtual void OpenWithExplorer(const std::string& url) = 0;
};

struct LocalTime {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
};

class ClockPort {
 public:
  virtual ~ClockPort() = default;
  virtual LocalTime Now() = 0;
};

// Protects secrets at rest (DPAPI, current user, on Windows).
class SecretProtector {
 public:
  virtual ~SecretProtector() = default;
  virtual std::optional<AnsiBytes> Protect(const AnsiBytes& secret) = 0;
  virtual std::optional<AnsiBytes> Unprotect(const AnsiBytes& blob) = 0;
};

// Keeps a secret unreadable in the process's own memory while it is not in
// use (CryptProtectMemory with CRYPTPROTECTMEMORY_SAME_PROCESS, or
// RtlEncryptMemory where that is missing). Both work in place on a block
// whose size is a multiple of kBlockSize.
class MemoryProtector {
 public:
  static constexpr std::size_t kBlockSize = 16;  // CRYPTPROTECTMEMORY_BLOCK_SIZE
  virtual ~MemoryProtector() = default;
  // False when the system offers no protection: the block is left as it was.
  virtual bool Protect(std::string& block) = 0;
  virtual bool Unprotect(std::string& block) = 0;
};

// The platform's test for a previous running copy of the client.
class InstancePort {
 public:
  virtual ~InstancePort() = default;
  virtual bool OtherCopyRunning() = 0;
  // Brings forward the top-level window whose title equals `title` (or, failing
  // an exact match, begins with it).
  virtual void BringForward(const std::string& title) = 0;
  // Ends the process at once. Fakes record the call and return.
  virtual void EndProcessNow() = 0;
};

class DisplayPort {
 public:
  virtual ~DisplayPort() = default;
  // Twips per screen pixel horizontally: 15 at 96 dots per inch.
  virtual int TwipsPerPixelX() = 0;
};

class SleepPort {
 public:
  virtual ~SleepPort() = default;
  virtual void Sleep(std::uint32_t ms) = 0;
};

// Runs work off the window thread and hands the result back on it. `work`
// runs on a worker thread and must not touch windows; `done` runs afterwards
// on the window thread (from its message loop, so also while a modal notice
// is open). Exceptions thrown by either are caught and dropped.
//
// `owner` (usually the posting presenter) orders the results: the `done`s of
// one owner run in the order of its posts, while one owner's results never
// wait for another's (the self-test window's pings do not queue behind the
// login window's list fetch).
class BackgroundWork {
 public:
  using Owner = const void*;
  virtual ~BackgroundWork() = default;
  virtual void Post(Owner owner, std::function<void()> work, std::function<void()> done) = 0;
};

}  // namespace landu
