// The Ping and DNS modules: one ICMP echo to an IPv4 address with its time in
// milliseconds, the quality grade of a time, and the name lookup of the
// self-test window. Real adapters live in win32/adapters (icmp.h, dns.h).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ports.h"
#include "routes/route_ports.h"

namespace landu {

// The time that stands for "no usable answer"; also the ceiling of any time.
inline constexpr std::int32_t kNoAnswerMs = 999;

// What every echo request carries and waits for.
inline constexpr char kEchoPayload[] = "12345";
inline constexpr std::uint32_t kEchoPayloadSize = 5;
inline constexpr std::uint32_t kEchoReplyBufferSize = 280;
inline constexpr std::uint32_t kEchoTimeoutMs = 500;

inline constexpr char kSocketsStartFailedText[] =
    "Windows Sockets for 32 bit Windows environments is not successfully responding.";
inline constexpr char kSocketsCleanupFailedText[] = "Windows Sockets error occurred in Cleanup.";

// Windows Sockets 1.1 and the ICMP routines, one call each. Every method may
// be called from several threads at once.
class IcmpPort {
 public:
  using Handle = std::uintptr_t;

  virtual ~IcmpPort() = default;
  // WSAStartup(0x0101); 0 on success.
  virtual int StartSockets() = 0;
  // IcmpCreateFile; nullopt when no handle could be opened.
  virtual std::optional<Handle> Open() = 0;
  // IcmpSendEcho(handle, address, kEchoPayload, kEchoPayloadSize, no options,
  // a zeroed kEchoReplyBufferSize-byte buffer, kEchoTimeoutMs). Returns the
  // RoundTripTime field of the first reply record when that record is an echo
  // reply (status IP_SUCCESS); 0 when nothing came back or the record is an
  // error report (destination unreachable, time exceeded, time-out), which is
  // no answer. `address` is in network order, as inet_addr gives it.
  virtual std::uint32_t SendEcho(Handle handle, std::uint32_t address) = 0;
  // IcmpCloseHandle.
  virtual void Close(Handle handle) = 0;
  // WSACleanup; 0 on success.
  virtual int StopSockets() = 0;
};

struct PingPorts {
  IcmpPort* icmp = nullptr;
  MessageBoxPort* message_box = nullptr;  // the two Windows Sockets messages
};

// Shows the message boxes of concurrent pings one after another, as the boxes
// of pings made in turn would be. Safe to use from several threads at once.
class OneAtATimeMessageBox final : public MessageBoxPort {
 public:
  explicit OneAtATimeMessageBox(MessageBoxPort& inner) : inner_(inner) {}
  // Keeps `inner` as long as this wrapper lives: for pings that may still run
  // after the window that started them has gone.
  explicit OneAtATimeMessageBox(std::shared_ptr<MessageBoxPort> inner)
      : kept_(std::move(inner)), inner_(*kept_) {}
  void Show(const std::string& text) override;
  void ShowWarning(const std::string& text) override;

 private:
  std::shared_ptr<MessageBoxPort> kept_;
  MessageBoxPort& inner_;
  std::mutex mutex_;
};

// PingAddress: one echo to a dotted IPv4 address; 1 to 999 milliseconds, 999
// for no answer, an invalid address or a platform failure. Blocks for at
// most the echo's time limit plus the platform's overhead. Safe to call from
// several threads at once when the ports are.
std::int32_t PingAddress(const PingPorts& ports, const std::string& address);

// SpeedGrade: "优" up to 60 ms, "良" 61 to 180, "中" 181 to 300, "差" above.
std::string SpeedGrade(std::int32_t ms);

// A server's time text in its drop-down item: "35ms优", "999ms差".
std::string TimeText(std::int32_t ms);

// gethostbyname, with the socket library started around it where the
// platform needs that.
class NameLookupPort {
 public:
  virtual ~NameLookupPort() = default;
  // The bytes of the first address of the host entry (h_length of them, 4 for
  // IPv4); empty when there is no entry or it lists no address.
  virtual std::vector<std::uint8_t> FirstAddress(const AnsiBytes& name) = 0;
};

// ResolveHost: the first IPv4 address of `host` as dotted decimal text
// ("10.0.0.1"), or the empty text when the name cannot be resolved.
std::string ResolveHost(NameLookupPort& lookup, const AnsiCodec& codec, const std::string& host);

}  // namespace landu
