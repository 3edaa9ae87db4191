// Everything a presenter needs: the ports, the client state, the profile.
// One instance lives for the whole process.
#pragma once

#include <memory>

#include "state/client_state.h"
#include "state/kept_password.h"
#include "dialer/dialer.h"
#include "service/exchanges.h"
#include "diagnostics/ping.h"
#include "platform/ports.h"
#include "platform/starting_indicator.h"
#include "platform/threads.h"
#include "dialer/ras_ports.h"
#include "routes/route_ports.h"
#include "state/profile.h"
#include "state/registry.h"

namespace landu {

struct Ports {
  RegistryPort* registry = nullptr;
  const AnsiCodec* codec = nullptr;
  HttpPort* http = nullptr;
  ServiceControlPort* services = nullptr;
  OsVersionPort* os_version = nullptr;
  ShellPort* shell = nullptr;
  ClockPort* clock = nullptr;
  SecretProtector* secrets = nullptr;
  MemoryProtector* memory = nullptr;  // null: secrets in memory are only wiped
  InstancePort* instance = nullptr;
  DisplayPort* display = nullptr;
  SleepPort* sleep = nullptr;
  BackgroundWork* background = nullptr;
  RasPort* ras = nullptr;
  MessageBoxPort* message_box = nullptr;
  // Line selection and diagnostics (landu/ping.h).
  IcmpPort* icmp = nullptr;
  NameLookupPort* names = nullptr;
  // Route manager (landu/route_ports.h); ras above serves it too.
  AdapterListPort* adapters = nullptr;
  RouteQueryPort* route_query = nullptr;
  RouteTablePort* route_table = nullptr;
  // Threads for probes that run at the same time (the ranking's).
  StartThreadFunction start_thread;  // empty: joined std::threads
  // The sign shown while a slow start-up step runs (none when null).
  StartingIndicator* starting = nullptr;
};

// Shows the notice dialog (Form3) modally; it reads NoticeTitle and NoticeText
// from the client state when it loads.
class NoticePresenterHost {
 public:
  virtual ~NoticePresenterHost() = default;
  virtual void RunNoticeModal() = 0;
  // Shows the notice and returns at once, giving it the focus; the process
  // lives on while it is open.
  virtual void ShowNoticeModeless() { RunNoticeModal(); }
};

class AppContext {
 public:
  AppContext(const Ports& ports, NoticePresenterHost& notices)
      : ports_(ports),
        registry_(*ports.registry, *ports.codec),
        exchanges_(*ports.http, *ports.codec),
        notices_(notices),
        profile_(ServiceProfile::BuildDefaults()) {}

  // The Remote Access Service may report on its own thread at any time: it
  // is told to stop before the notifier and the state it writes go away.
  ~AppContext() {
    if (dial_notify_) ports_.ras->StopNotifications();
  }
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  const Ports& ports() const { return ports_; }
  Registry& registry() { return registry_; }
  Exchanges& exchanges() { return exchanges_; }
  ClientState& state() { return state_; }
  LoginWindowValues& login_values() { return login_values_; }
  ServiceProfile& profile() { return profile_; }

  // The dial notifier lives as long as the process: the Remote Access Service
  // may still call it after the login window that started the dial is gone.
  DialNotify& dial_notify() {
    if (!dial_notify_) {
      dial_notify_ = std::make_unique<DialNotify>(state_, *ports_.ras, teardown());
    }
    return *dial_notify_;
  }

  // Every hang-up of the process, each waited out on a thread of its own;
  // the end of the process waits for them too (WaitForAll).
  RasTeardown& teardown() {
    if (!teardown_) {
      teardown_ = std::make_unique<RasTeardown>(*ports_.ras, *ports_.sleep, ports_.start_thread);
    }
    return *teardown_;
  }

  // The password typed for the last dial, for the automatic redial (wiped
  // when the process ends, with this context).
  KeptPassword& kept_password() { return kept_password_; }

  // Loads the service profile from the settings key (once, at start).
  void LoadProfile() { profile_ = ServiceProfile::Load(registry_); }

  // ShowNotice: sets NoticeTitle and NoticeText, then shows the notice dialog
  // and waits until the user has closed it.
  void ShowNotice(const std::string& title, const std::string& text) {
    state_.notice_title = title;
    state_.notice_text = text;
    notices_.RunNoticeModal();
  }
  // The same notice, not waited for.
  void ShowNoticeWithoutWaiting(const std::string& title, const std::string& text) {
    state_.notice_title = title;
    state_.notice_text = text;
    notices_.ShowNoticeModeless();
  }

 private:
  Ports ports_;
  Registry registry_;
  Exchanges exchanges_;
  NoticePresenterHost& notices_;
  ClientState state_;
  LoginWindowValues login_values_;
  ServiceProfile profile_;
  KeptPassword kept_password_{ports_.memory};
  std::unique_ptr<RasTeardown> teardown_;  // before the notifier, which uses it
  std::unique_ptr<DialNotify> dial_notify_;
};

}  // namespace landu
