#include "adapters/message_filter.h"

namespace landu::win32 {
namespace {

// The actions the two routines take (winuser.h); the same value, 1, in both.
constexpr DWORD kAllowForWindow = 1;   // MSGFLT_ALLOW
constexpr DWORD kAddForProcess = 1;    // MSGFLT_ADD

template <typename Routine>
Routine Lookup(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Routine>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                : nullptr;
}

}  // namespace

MessageFilterRoutines MessageFilterRoutines::FromUser32() {
  // user32 is loaded already (it is imported); GetModuleHandle takes no
  // reference and searches nothing.
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  MessageFilterRoutines routines;
  routines.per_window = Lookup<PerWindow>(user32, "ChangeWindowMessageFilterEx");
  routines.process_wide = Lookup<ProcessWide>(user32, "ChangeWindowMessageFilter");
  return routines;
}

MessageFilterWay AllowMessageFromShell(HWND window, UINT message,
                                       const MessageFilterRoutines& routines) {
  if (routines.per_window) {
    return routines.per_window(window, message, kAllowForWindow, nullptr)
               ? MessageFilterWay::kPerWindow
               : MessageFilterWay::kRefused;
  }
  if (routines.process_wide) {
    return routines.process_wide(message, kAddForProcess) ? MessageFilterWay::kProcessWide
                                                          : MessageFilterWay::kRefused;
  }
  return MessageFilterWay::kNotNeeded;
}

}  // namespace landu::win32
