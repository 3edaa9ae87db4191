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

// MessageBoxW with an OK button and the given title, no owner window (so it
// can be shown from any thread).
class Win32MessageBox final : public MessageBoxPort {
 public:
  explicit Win32MessageBox(std::wstring title = L"岚渡") : title_(std::move(title)) {}
  void Show(const std::string& text) override;
  void ShowWarning(const std::string& text) override;

 private:
  std::wstring title_;
};

}  // namespace landu::win32
