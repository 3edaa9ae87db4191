// Windows Sockets start and stop, ICMP echo, and the plain message box.
#include <winsock2.h>
#include <ipexport.h>

#include "adapters/icmp.h"

#include <cstddef>
#include <cstring>

#include "adapters/system_library.h"
#include "adapters/text.h"

namespace landu::win32 {
namespace {

// The reply record the client reads its time from must sit where the
// platform writes it.
static_assert(offsetof(ICMP_ECHO_REPLY, RoundTripTime) == 8, "RoundTripTime at offset 8");
static_assert(sizeof(ICMP_ECHO_REPLY) <= kEchoReplyBufferSize, "one reply record fits the buffer");

using IcmpCreateFileFn = HANDLE(WINAPI*)();
using IcmpSendEchoFn = Win32Icmp::SendEchoRoutine;
static_assert(sizeof(IPAddr) == sizeof(ULONG) && sizeof(PIP_OPTION_INFORMATION) == sizeof(void*),
              "IcmpSendEcho's arguments as the routine type declares them");
using IcmpCloseHandleFn = BOOL(WINAPI*)(HANDLE);

struct IcmpLibrary {
  IcmpCreateFileFn create = nullptr;
  IcmpSendEchoFn send_echo = nullptr;
  IcmpCloseHandleFn close = nullptr;

  bool complete() const { return create && send_echo && close; }
};

// icmp.dll from the system directory only: a copy beside the program or in
// the working directory must never be loaded in its place.
const IcmpLibrary& Icmp() {
  static const IcmpLibrary library = [] {
    const HMODULE module = LoadSystemLibrary(L"icmp.dll");
    return IcmpLibrary{SystemRoutine<IcmpCreateFileFn>(module, "IcmpCreateFile"),
                       SystemRoutine<IcmpSendEchoFn>(module, "IcmpSendEcho"),
                       SystemRoutine<IcmpCloseHandleFn>(module, "IcmpCloseHandle")};
  }();
  return library;
}

HANDLE ToHandle(IcmpPort::Handle handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

int Win32Icmp::StartSockets() {
  WSADATA data{};
  return WSAStartup(0x0101, &data);
}

std::optional<IcmpPort::Handle> Win32Icmp::Open() {
  if (!Icmp().complete()) return std::nullopt;
  const HANDLE handle = Icmp().create();
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return std::nullopt;
  return reinterpret_cast<Handle>(handle);
}

std::uint32_t Win32Icmp::SendEcho(Handle handle, std::uint32_t address) {
  char payload[] = "12345";
  static_assert(sizeof payload - 1 == kEchoPayloadSize, "the payload is five characters");
  alignas(ICMP_ECHO_REPLY) unsigned char reply[kEchoReplyBufferSize] = {};
  const SendEchoRoutine send_echo = send_echo_ != nullptr ? send_echo_ : Icmp().send_echo;
  // IcmpSendEcho (Microsoft's documentation) answers the number of reply
  // records written, and each record's Status says what came back: IP_SUCCESS
  // for an echo reply, an IP_* error (IP_DEST_HOST_UNREACHABLE,
  // IP_TTL_EXPIRED_TRANSIT, IP_REQ_TIMED_OUT, ...) for a router's report or
  // none. Only an echo reply has a time worth ranking; anything else reads as
  // 0, which PingAddress turns into 999 as for silence.
  const DWORD replies = send_echo(ToHandle(handle), address, payload, kEchoPayloadSize, nullptr,
                                  reply, sizeof reply, kEchoTimeoutMs);
  ICMP_ECHO_REPLY first;
  std::memcpy(&first, reply, sizeof first);
  if (replies == 0 || first.Status != IP_SUCCESS) return 0;
  return first.RoundTripTime;
}

void Win32Icmp::Close(Handle handle) { Icmp().close(ToHandle(handle)); }

int Win32Icmp::StopSockets() { return WSACleanup(); }

HWND Win32MessageBox::Owner() const {
  const HWND owner = owner_ ? owner_() : nullptr;
  return owner != nullptr && IsWindow(owner) ? owner : nullptr;
}

void Win32MessageBox::Show(const std::string& text) {
  MessageBoxW(Owner(), Utf8ToWide(text).c_str(), title_.c_str(), MB_OK);
}

void Win32MessageBox::ShowWarning(const std::string& text) {
  MessageBoxW(Owner(), Utf8ToWide(text).c_str(), title_.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace landu::win32
