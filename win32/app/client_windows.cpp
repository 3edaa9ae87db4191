#include "client_windows.h"

#include <utility>

#include "adapters/adapters.h"
#include "platform/log.h"
#include "ui/form4_window.h"

namespace landu::ui {

ClientWindows::ClientWindows(HINSTANCE instance, AppContext& app, win32::Win32Shell& shell)
    : instance_(instance), app_(app), shell_(shell) {}

ClientWindows::~ClientWindows() = default;

void ClientWindows::OpenLogin() {
  // The window being replaced closed long ago; the one before it can go.
  old_login_ = std::move(login_);
  login_ = std::make_unique<Login>(instance_);
  Login& login = *login_;
  if (!login.window.Create()) {
    Log("start-up: the login window could not be made (error ", GetLastError(), ")");
    return;
  }
  shell_.set_owner(login.window.hwnd());
  login.window.SetSelfTestHost([this] { RunSelfTest(instance_, app_); });
  login.window.SetStatusWindowOpener(
      [this](std::function<void()> released) { return OpenStatus(std::move(released)); });
  login.presenter = std::make_unique<Form1Presenter>(app_, login.window);
  login.window.Attach(*login.presenter);
  // The window shows only once its load has run; a load that refused to go
  // on has already closed it (or ended the process).
  if (login.presenter->Load()) {
    login.window.Show();
  } else {
    login.window.Destroy();
  }
}

bool ClientWindows::OpenStatus(std::function<void()> released) {
  old_status_ = std::move(status_);
  status_ = std::make_unique<Status>(instance_);
  Status& status = *status_;
  if (!status.window.Create()) {
    Log("connected: the status window could not be made (error ", GetLastError(), ")");
    return false;
  }
  status.window.SetLoginWindowOpener([this] { OpenLogin(); });
  status.presenter = std::make_unique<Form2Presenter>(app_, status.window);
  status.window.Attach(*status.presenter);
  HWND hwnd = status.window.hwnd();
  status.presenter->Load([this, hwnd, released = std::move(released)] {
    // Links opened from now on belong to the status window.
    shell_.set_owner(hwnd);
    if (released) released();
  });
  return true;
}

}  // namespace landu::ui
