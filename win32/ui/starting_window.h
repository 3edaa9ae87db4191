// The sign that the client is starting: a small window with the product's
// header and "正在连接服务器，请稍候…", while the login window's load waits on
// the version check (over a slow line, many seconds before any window shows).
#pragma once

#include <windows.h>

#include <memory>

#include "platform/starting_indicator.h"

namespace landu::ui {

// The window lives on a thread of its own: the window thread is waiting on
// the exchange meanwhile and paints nothing. It appears only when the step
// is still running `delay_ms` after Begin, centred where the login window
// will be, and it takes no activation, so that the login window comes to
// the front afterwards as it always did.
class StartingWindow final : public StartingIndicator {
 public:
  static constexpr wchar_t kClassName[] = L"LanduStarting";
  static constexpr wchar_t kTitle[] = L"岚渡正在启动";
  // "More than a moment": a start over a normal line never shows the window.
  static constexpr DWORD kDelayMs = 1000;

  explicit StartingWindow(HINSTANCE instance, DWORD delay_ms = kDelayMs);
  StartingWindow(const StartingWindow&) = delete;
  StartingWindow& operator=(const StartingWindow&) = delete;
  ~StartingWindow() override;

  void Begin() override;
  // Returns once the window is gone (or after at most kEndWaitMs, should its
  // thread not answer: the load never waits longer than that for it).
  void End() override;

  static constexpr DWORD kEndWaitMs = 2000;

 private:
  struct Shared;
  static DWORD WINAPI Run(void* parameter);

  HINSTANCE instance_;
  DWORD delay_ms_;
  std::shared_ptr<Shared> shown_;  // the running sign's, between Begin and End
  HANDLE thread_ = nullptr;
};

}  // namespace landu::ui
