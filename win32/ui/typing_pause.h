// Results of background work wait while the user types into one of the
// client's text boxes. A result may raise a modal notice (the first run's
// guess of the line type, the backup server's and the no-server hints), and
// a notice takes the keyboard: the rest of a name being typed would go to
// it, and a Space meant for the box would close it unread. So a result
// comes once the typing has paused (kQuietMs since the last key in a box)
// or the user does something else (a click outside the boxes, Enter, a key
// in another control), and the window takes the focus back to the box when
// the notice has gone (Form1Window, WM_ACTIVATE).
//
// The keys are seen where the thread takes them off its queue: a
// WH_GETMESSAGE hook of the window thread, which every message loop of the
// thread (the main one, a modal window's, a message box's) passes through.
#pragma once

#include <windows.h>

#include <functional>

namespace landu::ui {

class TypingPause {
 public:
  static constexpr DWORD kQuietMs = 1500;
  using Clock = std::function<DWORD()>;

  // `resume` runs when the user's next action ends a pause early; `now`
  // gives milliseconds (GetTickCount's, wrapping included).
  explicit TypingPause(std::function<void()> resume, Clock now = [] { return GetTickCount(); });
  ~TypingPause();
  TypingPause(const TypingPause&) = delete;
  TypingPause& operator=(const TypingPause&) = delete;

  // Watches the calling thread's messages from now on (one watcher per
  // process: the client's windows live on one thread).
  bool Install();

  // One message taken off the queue, for the target window `is_box` says
  // whether it is a text box (the hook asks the window's class).
  void Observe(UINT message, WPARAM wparam, bool is_box);
  // How long results must still wait; 0 when they may come now.
  DWORD Remaining() const;

 private:
  static LRESULT CALLBACK OnMessage(int code, WPARAM wparam, LPARAM lparam);
  void EndPause();

  std::function<void()> resume_;
  Clock now_;
  HHOOK hook_ = nullptr;
  bool typing_ = false;
  DWORD last_key_ = 0;
};

// Whether `window` is an edit control (the class Windows names "Edit").
bool IsTextBox(HWND window);

}  // namespace landu::ui
