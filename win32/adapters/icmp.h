// Windows Sockets and ICMP echo for PingAddress, and the plain message box.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <utility>

#include "diagnostics/ping.h"
#include "routes/route_ports.h"

namespace landu::win32 {

// WSAStartup(0x0101) / WSACleanup, and IcmpCreateFile / IcmpSendEcho /
// IcmpCloseHandle from icmp.dll: Windows 2000 has the ICMP routines only
// there, and later systems keep icmp.dll for them. The library is loaded on
// first use and kept for the life of the process; without it no handle opens
// and every ping gives no answer. Safe to use from several threads at once.
//
// Only a reply whose status is IP_SUCCESS is an answer: IcmpSendEcho also
// hands back the error reports routers send (destination unreachable, time
// exceeded, ...) as reply records with their own round-trip time, and a server
// that cannot be reached must never grade better than a silent one.
class Win32Icmp final : public IcmpPort {
 public:
  // IcmpSendEcho's signature (IPAddr is a ULONG, the options a pointer).
  using SendEchoRoutine = DWORD(WINAPI*)(HANDLE, ULONG, LPVOID, WORD, void*, LPVOID, DWORD,
                                         DWORD);

  Win32Icmp() = default;
  // Tests pass their own IcmpSendEcho, which writes the reply records a
  // router's error report would give.
  explicit Win32Icmp(SendEchoRoutine send_echo) : send_echo_(send_echo) {}

  int StartSockets() override;
  std::optional<Handle> Open() override;
  std::uint32_t SendEcho(Handle handle, std::uint32_t address) override;
  void Close(Handle handle) override;
  int StopSockets() override;

 private:
  SendEchoRoutine send_echo_ = nullptr;  // null: icmp.dll's
};

// MessageBoxW with an OK button and the given title. Without an owner the box
// stands alone. With one, the box is that window's: the window is disabled
// while the box is up and the box stays above it. Either way it may be shown
// from any thread; an owner on another thread must keep its message loop
// turning meanwhile (the box disables it by a sent message). An owner that has
// gone by the time a box is shown leaves that box without one.
//
// The owner may be named when each box is shown (`OwnerProvider`), for boxes
// shown by work that outlives the window open when the adapter was built: the
// route manager's adapter-list boxes, shown from the worker that installs the
// routes, belong to the login window then open, so that none opens behind it
// while it waits for the routes.
class Win32MessageBox final : public MessageBoxPort {
 public:
  using OwnerProvider = std::function<HWND()>;

  explicit Win32MessageBox(std::wstring title = L"岚渡", HWND owner = nullptr)
      : title_(std::move(title)), owner_([owner] { return owner; }) {}
  Win32MessageBox(std::wstring title, OwnerProvider owner)
      : title_(std::move(title)), owner_(std::move(owner)) {}
  void Show(const std::string& text) override;
  void ShowWarning(const std::string& text) override;

 private:
  HWND Owner() const;

  std::wstring title_;
  OwnerProvider owner_;
};

}  // namespace landu::win32
