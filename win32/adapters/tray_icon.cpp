#include "adapters/tray_icon.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace landu::win32 {
namespace {

// The shell reads the first 88 bytes of the record: six fields and a 64-byte
// tip, at these places on the 32-bit platform the client is built for.
static_assert(NOTIFYICONDATAA_V1_SIZE == kTrayRecordSize, "the first version is 88 bytes");
static_assert(offsetof(NOTIFYICONDATAA, cbSize) == 0, "cbSize");
static_assert(offsetof(NOTIFYICONDATAA, hWnd) == 4, "hWnd");
static_assert(offsetof(NOTIFYICONDATAA, uID) == 8, "uID");
static_assert(offsetof(NOTIFYICONDATAA, uFlags) == 12, "uFlags");
static_assert(offsetof(NOTIFYICONDATAA, uCallbackMessage) == 16, "uCallbackMessage");
static_assert(offsetof(NOTIFYICONDATAA, hIcon) == 20, "hIcon");
static_assert(offsetof(NOTIFYICONDATAA, szTip) == 24, "szTip");
static_assert(offsetof(NOTIFYICONDATAA, szTip) + kTrayTipField == kTrayRecordSize,
              "the tip fills the rest of the first version");
static_assert(kTrayRecordFlags == (NIF_MESSAGE | NIF_ICON | NIF_TIP), "NIF_MESSAGE | NIF_ICON | NIF_TIP");
static_assert(kTrayCallbackMessage == 512, "WM_MOUSEMOVE");

}  // namespace

bool TrayIcon::Add(HWND owner, HICON icon, const std::string& tip) {
  record_ = NOTIFYICONDATAA{};
  record_.cbSize = kTrayRecordSize;
  record_.hWnd = owner;
  record_.uID = 0;
  record_.uFlags = kTrayRecordFlags;
  record_.uCallbackMessage = kTrayCallbackMessage;
  record_.hIcon = icon;
  // The presenter has cut the tip to fit already; a longer one is cut here
  // too, so that the zero always lies inside the field the shell reads.
  const std::size_t length = std::min(tip.size(), kTrayTipField - 1);
  std::memcpy(record_.szTip, tip.data(), length);
  record_.szTip[length] = '\0';
  wanted_ = true;
  shown_ = notify_(NIM_ADD, &record_) != FALSE;
  return shown_;
}

bool TrayIcon::ChangeIcon(HICON icon) {
  if (!wanted_) return false;
  record_.hIcon = icon;
  if (!shown_) return false;
  if (notify_(NIM_MODIFY, &record_) == FALSE) {
    // The shell has lost it (Explorer ended without the taskbar being made
    // anew yet, or the icon was removed from outside): add it again.
    shown_ = notify_(NIM_ADD, &record_) != FALSE;
  }
  return shown_;
}

bool TrayIcon::Delete() {
  if (!wanted_) return false;
  wanted_ = false;
  shown_ = false;
  return notify_(NIM_DELETE, &record_) != FALSE;
}

bool TrayIcon::AddAgain() {
  if (!wanted_) return false;
  if (notify_(NIM_ADD, &record_) != FALSE) {
    shown_ = true;
  } else if (shown_) {
    // Refused because the shell has it already (no restart after all).
    shown_ = notify_(NIM_MODIFY, &record_) != FALSE;
  }
  return shown_;
}

}  // namespace landu::win32
