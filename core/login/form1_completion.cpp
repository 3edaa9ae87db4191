// The completion of a connection: the phonebook entry scrubbed, the route set
// installed in the background, then the hand-over to the status window or,
// when the routes cannot go in, the end of the client with an explanation.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "state/kept_password.h"
#include "state/saved_password.h"
#include "state/secret_text.h"
#include "dialer/dialer.h"
#include "login/form1.h"
#include "platform/log.h"
#include "routes/routes.h"

namespace landu {
namespace {

constexpr char kDeviceType[] = "VPN";
// The scrubbed entry points nowhere: its real server and account are gone.
constexpr char kScrubbedServer[] = "127.0.0.1";
// The failure path's pause before the notice.
constexpr std::uint32_t kFailurePauseMs = 2000;

}  // namespace

void Form1Presenter::CompleteConnection() {
  completing_ = true;
  Render();  // the pointer says the window waits
  ClientState& client = app_.state();
  Log("connected: connection ", client.conn_handle.load(),
      ", the entry scrubbed, routes on a worker");
  const std::string& placeholder = app_.profile().scrub_placeholder;
  // The result is not examined: the status window deletes the entry anyway.
  WriteDialEntry(*app_.ports().ras, *app_.ports().codec, client.os_version_code, kDeviceType,
                 kPhonebookEntryName, placeholder, placeholder, kScrubbedServer, kVpnPptpOnly);

  // Up to 1397 routes (the largest set, Telecom), and a WMI query: on a worker, so the
  // window keeps painting while they go in.
  const Ports& ports = app_.ports();
  const RoutePorts routes{ports.ras, ports.adapters, ports.route_query, ports.route_table,
                          ports.message_box};
  const RouteInstallRequest request{client.route_set_tag, client.route_os_version_code,
                                    client.conn_handle};
  struct Outcome {
    std::string result;
    TunnelValues tunnel;
  };
  auto outcome = std::make_shared<Outcome>();
  outcome->tunnel = {client.tunnel_address, client.tunnel_if_index};
  ports.background->Post(
      this, [routes, request, outcome] { outcome->result = InstallRoutes(routes, request, outcome->tunnel); },
      [this, alive = alive_, outcome] {
        // The window closed meanwhile (the session ended): it hung up.
        if (!*alive || !completing_) return;
        app_.state().tunnel_address = outcome->tunnel.address;
        app_.state().tunnel_if_index = outcome->tunnel.if_index;
        OnRoutesInstalled(outcome->result);
      });
}

void Form1Presenter::OnRoutesInstalled(const std::string& result) {
  Log("connected: routes ", result, ", tunnel ", app_.state().tunnel_address, " on interface ",
      app_.state().tunnel_if_index);
  if (result == kRoutesOk) {
    HandOver();
  } else {
    FailConnection();
  }
}

// The status window loads and shows itself; then the account is remembered
// and the login window closes behind it. The account is the one dialed (the
// name taken when the dial started, and the password kept for it then), not
// what the boxes hold now: they take typing while the routes go in, and the
// connection and its reports belong to the account that dialed. The status window lets the login
// window go also when it closes before it could show (the user disconnected
// from the tray during its load): the login window never waits for ever. A
// status window that cannot be made leaves no way to carry the connection:
// it ends as a failed completion does.
void Form1Presenter::HandOver() {
  const bool opened = view_.OpenStatusWindow([this, alive = alive_] {
    if (!*alive) return;
    Log("connected: the status window took over, the login window closes");
    Registry& registry = app_.registry();
    const std::string& dialed = app_.state().login_user;
    registry.WriteString(kSettingsKey, "ulogname", dialed);
    std::string password;
    const KeptPassword& kept = app_.kept_password();
    if (app_.login_values().remember == 1 && kept.IsFor(dialed)) {
      if (std::optional<std::string> typed = kept.Get()) password = std::move(*typed);
    }
    SaveRememberedPassword(registry, *app_.ports().secrets, password);
    WipeSecret(password);
    view_.SetTimer1(false);
    completing_ = false;
    view_.Close();
  });
  if (!opened) {
    Log("connected: no status window could be made: the connection ends");
    FailConnection();
  }
}

// The routes could not go in: the tunnel is useless. It is hung up, the
// service hears the user went offline (every account, whatever answered the
// version check), and the client ends after explaining how to repair the
// system. The report and the pause run on a worker so the window still paints;
// the notice comes only after both, as the process must not end before the
// report has gone out.
void Form1Presenter::FailConnection() {
  ClientState& client = app_.state();
  Log("connected: hang-up, offline report, notice, the client ends");
  app_.teardown().HangUp(client.conn_handle);
  Exchanges exchanges = app_.exchanges();
  SleepPort* sleep = app_.ports().sleep;
  app_.ports().background->Post(
      this,
      [exchanges, sleep, host = app_.profile().auth_host, user = client.login_user,
       session = client.session_id]() mutable {
        exchanges.OfflineReport(host, user, session);
        sleep->Sleep(kFailurePauseMs);
      },
      [this, alive = alive_] {
        if (!*alive) return;
        app_.state().dial.SetDialing(0);
        // The stamp 1 lies far in the past: no guest wait after this.
        app_.registry().WriteDword(kSettingsKey, "interval", 1);
        app_.ShowNotice("您自身的操作系统存在问题,尝试：",
                        "①使用360卫士等工具修复系统 ②鼠标右点网桥文件属性-兼容性-勾上用兼容模式运行并选择XP系统 "
                        "③开始或CMD下运行netsh int ip reset c:1后重启电脑");
        view_.SetTimer1(false);
        completing_ = false;
        view_.Close();
      });
}

}  // namespace landu
