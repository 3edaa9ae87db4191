// The client's two main windows over the life of the process: the login
// window, the status window that replaces it once a connection is up, and the
// login window again after a drop. Each window and its presenter live until
// the next of its kind replaces them, never freed inside their own messages.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "app/app_context.h"
#include "login/form1.h"
#include "status/form2.h"
#include "ui/form1_window.h"
#include "ui/form2_window.h"

namespace landu::win32 {
class Win32Shell;
}

namespace landu::ui {

class ClientWindows {
 public:
  ClientWindows(HINSTANCE instance, AppContext& app, win32::Win32Shell& shell);
  ~ClientWindows();
  ClientWindows(const ClientWindows&) = delete;
  ClientWindows& operator=(const ClientWindows&) = delete;

  // Creates and loads the login window; shows it unless its load refused to
  // go on (a conflicting service, an out-of-date client, a second copy).
  void OpenLogin();
  // Creates the status window and starts its load; `released` runs once the
  // login window may close (see Form1View::OpenStatusWindow). False when the
  // window could not be made.
  bool OpenStatus(std::function<void()> released);

 private:
  struct Login {
    explicit Login(HINSTANCE instance) : window(instance) {}
    Form1Window window;
    std::unique_ptr<Form1Presenter> presenter;
  };
  struct Status {
    explicit Status(HINSTANCE instance) : window(instance) {}
    Form2Window window;
    std::unique_ptr<Form2Presenter> presenter;
  };

  HINSTANCE instance_;
  AppContext& app_;
  win32::Win32Shell& shell_;
  std::unique_ptr<Login> login_;
  std::unique_ptr<Status> status_;
  // Replaced windows wait here until the next one of their kind arrives, so
  // that a window is never freed while one of its own messages runs.
  std::unique_ptr<Login> old_login_;
  std::unique_ptr<Status> old_status_;
};

}  // namespace landu::ui
