// The status window's notification-area icon: one record in the first version
// of NOTIFYICONDATA (88 bytes, the tip in the ANSI code page), handed whole to
// Shell_NotifyIconA to add, change and delete the icon.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace landu::win32 {

// Shell_NotifyIconA's shape. Tests pass a routine of their own that records
// what the shell would be given.
using NotifyIconRoutine = BOOL(WINAPI*)(DWORD message, PNOTIFYICONDATAA record);

// The bytes of the record the shell reads (NOTIFYICONDATA_V1_SIZE, ANSI).
inline constexpr DWORD kTrayRecordSize = 88;
// The icon's mouse events come to its window as this message, the event's
// own number in lParam (WM_MOUSEMOVE: the system's old contract).
inline constexpr UINT kTrayCallbackMessage = WM_MOUSEMOVE;
// NIF_MESSAGE | NIF_ICON | NIF_TIP.
inline constexpr UINT kTrayRecordFlags = 7;
// The tip's field, its terminating zero included.
inline constexpr std::size_t kTrayTipField = 64;

// What the shell is asked and what it answered are kept apart: the icon is
// wanted from Add to Delete, and shown only while the shell has taken it. A
// shell that is not ready yet (at logon) or that lost the icon (an Explorer
// restart) answers FALSE; the icon is then added again, never taken as there.
class TrayIcon {
 public:
  explicit TrayIcon(NotifyIconRoutine notify = Shell_NotifyIconA) : notify_(notify) {}
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Fills the record afresh for `owner` (uID 0) with `icon` and the tip's
  // ANSI bytes (cut to 63 and zero-terminated), then NIM_ADD. True when the
  // shell shows the icon.
  bool Add(HWND owner, HICON icon, const std::string& tip);
  // A new picture. Shown: the whole record goes with NIM_MODIFY, and when the
  // shell no longer knows the icon, with NIM_ADD. Not shown: only the record
  // changes, for the next AddAgain. True when the shell shows the icon.
  bool ChangeIcon(HICON icon);
  // NIM_DELETE with the record; later changes are not sent.
  bool Delete();
  // NIM_ADD again with the record as it stands: after the taskbar was made
  // anew (which drops every icon), or to retry a refused add. Nothing when no
  // icon is wanted. True when the shell shows the icon.
  bool AddAgain();

  // Between Add and Delete.
  bool wanted() const { return wanted_; }
  // The shell took the last add or change.
  bool shown() const { return shown_; }
  const NOTIFYICONDATAA& record() const { return record_; }

 private:
  NotifyIconRoutine notify_;
  NOTIFYICONDATAA record_{};
  bool wanted_ = false;
  bool shown_ = false;
};

}  // namespace landu::win32
