// The small system ports: version, clock, display and sleep.
#include <windows.h>

#include "adapters/adapters.h"
#include "adapters/system_library.h"

namespace landu::win32 {

// The client asks with the extended record and the size the record has always
// had; MinGW's layout must agree with it.
static_assert(sizeof(OSVERSIONINFOEXA) == 156, "OSVERSIONINFOEXA must be 156 bytes");

std::optional<OsVersionInfo> Win32OsVersion::Query() {
  OSVERSIONINFOEXA info{};
  info.dwOSVersionInfoSize = 156;
  if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) return std::nullopt;
  return OsVersionInfo{info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion};
}

Win32OsVersion::Win32OsVersion()
    // ntdll is mapped into every process before its first instruction.
    : rtl_get_version_(SystemRoutine<RtlGetVersionRoutine>(GetModuleHandleW(L"ntdll.dll"),
                                                           "RtlGetVersion")) {}

std::optional<OsVersionInfo> Win32OsVersion::QuerySystem() {
  if (rtl_get_version_ == nullptr) return std::nullopt;
  OSVERSIONINFOW info{};  // RTL_OSVERSIONINFOW
  info.dwOSVersionInfoSize = sizeof(info);
  if (rtl_get_version_(&info) != 0) return std::nullopt;  // not STATUS_SUCCESS
  return OsVersionInfo{info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion};
}

LocalTime Win32Clock::Now() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

// The twips to a pixel of the client's own drawing. The windows are designed
// at 96 dots per inch and scale that design to the screen's dots per inch
// themselves (ui/gdi.h, ScaleToDpi; the manifest declares them DPI-aware), so
// to the start-up's screen check every screen is a 96-dpi one and it has no
// reason to ask the user to change the font size.
int Win32Display::TwipsPerPixelX() {
  constexpr int kTwipsPerDesignPixel = 15;  // 1440 twips to the inch, 96 pixels
  return kTwipsPerDesignPixel;
}

void Win32Sleep::Sleep(std::uint32_t ms) { ::Sleep(ms); }

}  // namespace landu::win32
