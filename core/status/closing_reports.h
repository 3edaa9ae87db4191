// The two reports that end a connection: the offline report, then the
// accounting report. One set per connection, whichever way out starts it
// (断开, a drop, the end of the session); a later way out waits for the set
// already on its way instead of sending another.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ports.h"
#include "service/exchanges.h"

namespace landu {

// How the end of the user's session is spent. Windows ends a process that
// has no visible window about five seconds after WM_ENDSESSION, so all of it
// stays well inside four: the offline report starts at once, the accounting
// report when the offline one is through or `accounting_after_ms` later,
// whichever comes first, and each exchange ends within its limits' sum.
struct SessionEndBudget {
  std::uint32_t total_ms = 3500;
  std::uint32_t accounting_after_ms = 1000;
  HttpLimits offline{1000, 500, 1500};
  HttpLimits accounting{800, 400, 1000};
  // How long the offline report waits for an online report still on its way.
  std::uint32_t online_wait_ms = 500;
};

// An exchange on its way that the closing reports must follow: the online
// report of the monitor's minute. Otherwise the service may hear "online"
// after "offline" and keep the user online. Begun on the window thread before
// the work is posted, ended by the work once the exchange is through.
class ReportInFlight {
 public:
  using Clock = std::chrono::steady_clock;

  void Begin();
  void End();
  bool Busy() const;
  // Waits until no report is on its way, at most until `deadline`; true when
  // none is.
  bool WaitUntilDone(Clock::time_point deadline) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int on_the_way_ = 0;
};

// Made with std::make_shared: the threads of SendWithin keep it alive.
class ClosingReports : public std::enable_shared_from_this<ClosingReports> {
 public:
  using Clock = std::chrono::steady_clock;

  ClosingReports(HttpPort& http, const AnsiCodec& codec, std::string auth_host,
                 std::string session_id, Exchanges::Accounting figures);

  // Both reports in their order, on the calling thread (a worker), with the
  // exchanges' usual limits.
  void SendInOrder();
  // Both reports within `budget`, each on a thread that `start` gives it;
  // returns at once. The offline report first waits (within the budget's
  // online_wait_ms) for an online report still on its way, when `after` is
  // given; the log says when it waits, and when it goes without the online
  // report.
  void SendWithin(const SessionEndBudget& budget, const StartThreadFunction& start,
                  std::shared_ptr<const ReportInFlight> after = nullptr);
  // Waits until both reports are through (answered or failed), at most until
  // `deadline`; true when they are.
  bool WaitUntilSent(Clock::time_point deadline);

 private:
  void Offline(const HttpLimits& limits);
  void Accounting(const HttpLimits& limits);

  HttpPort& http_;
  const AnsiCodec& codec_;
  const std::string host_;
  const std::string session_id_;
  const Exchanges::Accounting figures_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool offline_through_ = false;
  bool accounting_through_ = false;
};

}  // namespace landu
