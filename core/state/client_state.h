// The client state: process-wide values through which the windows and modules
// hand work to each other, and the login window's public values. Both live for
// the whole process and survive the closing and reopening of the login window.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "state/link_stats.h"

namespace landu {

// The four values the dial notifier writes from the Remote Access Service's
// thread while the login window's one-second timer reads them. Each read and
// each write takes the lock, so no reader ever sees a torn text or a half
// update; Snapshot() reads all four as one.
class DialProgress {
 public:
  struct Values {
    std::string status_text;       // DialStatusText
    std::int16_t progress_seconds = 0;  // ProgressSeconds
    std::int16_t dialing = 0;      // Dialing, 0 or 1
    std::int16_t connected = 0;    // ConnectedSignal, 0 or 1
  };

  Values Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }
  std::string StatusText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.status_text;
  }
  std::int16_t ProgressSeconds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.progress_seconds;
  }
  std::int16_t Dialing() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.dialing;
  }
  std::int16_t Connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.connected;
  }

  void SetStatusText(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.status_text = std::move(text);
  }
  void SetProgressSeconds(std::int16_t seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.progress_seconds = seconds;
  }
  void SetDialing(std::int16_t dialing) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.dialing = dialing;
  }
  void SetConnected(std::int16_t connected) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.connected = connected;
  }
  // Applies several changes under one lock: readers see all or none of them.
  template <typename F>
  void Update(F&& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change(values_);
  }

 private:
  mutable std::mutex mutex_;
  Values values_;
};

// The guest account's user name, which also fills an empty user box.
inline constexpr char kGuestUser[] = "test";
// BestServer from the login window's first load until the server list is loaded.
inline constexpr char kNoServerList[] = "none";

struct ClientState {
  std::string server_reach;     // ServerReach: "115", "218" or "101"
  std::string session_id;       // SessionId
  std::int32_t os_version_code = 0;  // OsVersionCode: -4, -3, 3 or 0
  // The code of the running system itself, whose rules the routes follow (the
  // metric and how the tunnel is found). The same as os_version_code unless
  // compatibility mode makes GetVersionExA report an older system.
  std::int32_t route_os_version_code = 0;
  std::string best_server;      // BestServer: "" before the first load, then "none" or an address
  std::string selected_server;  // SelectedServer
  // The line-type option of the login window that SelectedServer was last
  // chosen with (its LineOption's value); -1 while no dial chose one. A
  // reloaded window's empty drop-down keeps the server for that line type.
  std::int32_t selected_line_type = -1;
  std::string server_address;   // ServerAddress
  std::string route_set_tag;    // RouteSetTag
  std::int32_t tunnel_mode = 0; // TunnelMode: 0 mode one, 1 mode two
  std::string login_user;       // LoginUser
  std::string dial_user;        // DialUser
  std::string dial_password;    // DialPassword
  // ConnHandle. Written on the window thread, read by the dial notifier on the
  // Remote Access Service's thread when a dial fails.
  std::atomic<std::uint32_t> conn_handle{0};
  DialProgress dial;            // Dialing, DialStatusText, ProgressSeconds, ConnectedSignal
  std::string tunnel_address;   // TunnelAddress
  std::uint32_t tunnel_if_index = 0;  // TunnelIfIndex
  std::string notice_title;     // NoticeTitle
  std::string notice_text;      // NoticeText
  // LinkStats: what the last statistics query left, kept from one status
  // window to the next (all zero until the first query).
  RasStatistics link_stats;
  std::int16_t link_up = 0;     // LinkUp: 1 when the last query succeeded
  // How long the connection that dropped last had been up (unknown before the
  // first drop), and the wait before the last automatic redial: a link that
  // drops again soon after each redial is redialed less and less often.
  std::optional<std::uint32_t> last_connection_seconds;
  std::uint32_t redial_wait_seconds = 0;
};

// Public values of the login window (Form1); they outlive the window object.
struct LoginWindowValues {
  std::string uname;            // strUname
  std::string upwd;             // strUpwd
  std::int32_t userline = 0;    // strUserline
  std::int32_t remember = 0;    // strRemember
  std::int32_t redial = 0;      // strRedial
  std::int32_t create_result = 0;  // CreateResult
  std::string cncip;            // cncip
  std::string telip;            // telip
};

}  // namespace landu
