// BackgroundWork over Win32: each piece of work runs on a thread of its own,
// and its `done` comes back to the window thread through a hidden
// message-only window, so that it runs from whichever message loop is turning
// (the main loop, a modal window's, a message box's).
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>

#include "platform/ports.h"
#include "ui/window.h"

namespace landu::ui {

class Win32BackgroundWork final : public BackgroundWork, private Window {
 public:
  static constexpr wchar_t kClassName[] = L"LanduBackgroundWork";
  // How long the destructor waits for work still running before it leaves it.
  static constexpr std::chrono::milliseconds kShutdownWait{3000};

  // Creates the hidden window on the calling thread, which becomes the
  // thread every `done` runs on.
  explicit Win32BackgroundWork(HINSTANCE instance);
  // Results still to come are dropped: their `done` never runs. Waits a
  // bounded time for running work, so that work which uses the process's
  // adapters finishes before they go.
  ~Win32BackgroundWork() override;

  // The `done`s of one owner run in the order of its posts: a result that
  // comes back early waits for those its owner posted before it, never for
  // another owner's. A `done` that opens a modal window does not hold up the
  // others: they run from its loop.
  void Post(Owner owner, std::function<void()> work, std::function<void()> done) override;

  bool ok() const { return IsOpen(); }

  // Holds the `done`s back while `remaining` answers more than 0 ms (the
  // user is typing: ui/typing_pause.h); they run when it has passed, or at
  // Resume.
  void SetPause(std::function<DWORD()> remaining) { pause_ = std::move(remaining); }
  // The pause ended early: what waits runs from the message loop.
  void Resume();

 private:
  struct Shared;

  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  void RunFinished();

  std::shared_ptr<Shared> shared_;
  std::function<DWORD()> pause_;
};

}  // namespace landu::ui
