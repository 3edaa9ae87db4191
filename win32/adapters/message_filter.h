// Messages that the shell, running at medium integrity, must be able to send
// to the client's elevated windows. User Interface Privilege Isolation (Vista
// and later) drops a message above WM_USER from a lower-integrity process
// unless the receiving window lets it through: "TaskbarCreated" is such a
// message (a registered one, 0xC000-0xFFFF), so without this an elevated
// client never learns that Explorer restarted and its tray icon is lost.
#pragma once

#include <windows.h>

namespace landu::win32 {

// The two routines, looked up at run time in user32 (the client also runs
// where they do not exist).
struct MessageFilterRoutines {
  // ChangeWindowMessageFilterEx: for one window (Windows 7 and later).
  using PerWindow = BOOL(WINAPI*)(HWND window, UINT message, DWORD action, void* status);
  // ChangeWindowMessageFilter: for the whole process (Windows Vista).
  using ProcessWide = BOOL(WINAPI*)(UINT message, DWORD flag);
  PerWindow per_window = nullptr;
  ProcessWide process_wide = nullptr;

  static MessageFilterRoutines FromUser32();
};

// Which way the message was let through.
enum class MessageFilterWay {
  kPerWindow,    // ChangeWindowMessageFilterEx(window, message, MSGFLT_ALLOW)
  kProcessWide,  // ChangeWindowMessageFilter(message, MSGFLT_ADD)
  kNotNeeded,    // neither routine exists: a system without the isolation (XP)
  kRefused,      // the routine failed
};

// Lets `message` reach `window` from lower-integrity processes: per window
// where the system can, else for the process, else nothing is needed.
MessageFilterWay AllowMessageFromShell(HWND window, UINT message,
                                       const MessageFilterRoutines& routines =
                                           MessageFilterRoutines::FromUser32());

}  // namespace landu::win32
