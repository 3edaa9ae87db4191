// Windows Sockets and ICMP echo for PingAddress, and the plain message box.
#pragma once

#include <windows.h>

#include <string>

#include "diagnostics/ping.h"
#include "routes/route_ports.h"

namespace landu::win32 {

// WSAStartup(0x0101) / WSACleanup, and IcmpCreateFile / IcmpSendEcho /
// IcmpCloseHandle from icmp.dll: Windows 2000 has the ICMP routines only
// there, and later systems keep icmp.dll for them. The library is loaded on
// first use and kept for the life of the process; without it no handle opens
// and every ping gives no answer. Safe to use from several threads at once.
class Win32Icmp final : public IcmpPort {
 public:
  int StartSockets() override;
  std::optional<Handle> Open() override;
  std::uint32_t SendEcho(Handle handle, std::uint32_t address) override;
  void Close(Handle handle) override;
  int StopSockets() override;
};

// MessageBoxW with an OK button and the given title. Without an owner the box
// stands alone. With one, the box is that window's: the window is disabled
// while the box is up and the box stays above it. Either way it may be shown
// from any thread; an owner on another thread must keep its message loop
// turning meanwhile (the box disables it by a sent message). An owner that has
// gone by the time a box is shown leaves that box without one.
class Win32MessageBox final : public MessageBoxPort {
 public:
  explicit Win32MessageBox(std::wstring title = L"岚渡", HWND owner = nullptr)
      : title_(std::move(title)), owner_(owner) {}
  void Show(const std::string& text) override;
  void ShowWarning(const std::string& text) override;

 private:
  HWND Owner() const;

  std::wstring title_;
  HWND owner_;
};

}  // namespace landu::win32
