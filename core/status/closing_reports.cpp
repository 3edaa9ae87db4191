/*
 * Sends the two closing reports, offline then accounting, and lets other threads wait for them.
 * Each report runs one Exchanges call and then, under mutex_, sets its flag and wakes changed_.
 * SendWithin's accounting thread and WaitUntilSent wait on those flags. ReportInFlight is a
 * separate counter that the offline thread can wait on.
 */
#include "status/closing_reports.h"

#include <memory>
#include <utility>

#include "platform/log.h"
#include "platform/threads.h"

namespace landu {

ClosingReports::ClosingReports(HttpPort& http, const AnsiCodec& codec, std::string auth_host,
                               std::string session_id, Exchanges::Accounting figures)
    : http_(http),
      codec_(codec),
      host_(std::move(auth_host)),
      session_id_(std::move(session_id)),
      figures_(std::move(figures)) {}

void ClosingReports::Offline(const HttpLimits& limits) {
  Exchanges(http_, codec_, limits).OfflineReport(host_, figures_.user, session_id_);
  std::lock_guard<std::mutex> lock(mutex_);
  // Set once the exchange call returns, so the flag means the report is through, not that it was
  // answered.
  offline_through_ = true;
  changed_.notify_all();
}

void ClosingReports::Accounting(const HttpLimits& limits) {
  Exchanges(http_, codec_, limits).AccountingReport(host_, figures_);
  std::lock_guard<std::mutex> lock(mutex_);
  accounting_through_ = true;
  changed_.notify_all();
}

void ClosingReports::SendInOrder() {
  Offline(HttpLimits{});
  Accounting(HttpLimits{});
}

// The threads hold the object by a shared pointer of their own: the window
// may stop waiting for them at its deadline.
void ClosingReports::SendWithin(const SessionEndBudget& budget, const StartThreadFunction& start,
                                std::shared_ptr<const ReportInFlight> after) {
  // Both deadlines count from this call, not from when each thread starts.
  const Clock::time_point now = Clock::now();
  const Clock::time_point accounting_at = now + std::chrono::milliseconds(budget.accounting_after_ms);
  const Clock::time_point online_done_by = now + std::chrono::milliseconds(budget.online_wait_ms);
  StartDetached(start, [self = shared_from_this(), limits = budget.offline, after = std::move(after),
                        online_done_by, wait_ms = budget.online_wait_ms] {
    // Waits only while a report is counted as on its way; false means online_done_by passed with
    // one still pending, and the offline report goes anyway.
    if (after && after->Busy()) {
      Log("session end: the offline report waits up to ", wait_ms,
          " ms for the online report on its way");
      if (!after->WaitUntilDone(online_done_by)) {
        Log("session end: the online report is still on its way; the offline report goes beside "
            "it without waiting longer");
      }
    }
    self->Offline(limits);
  });
  StartDetached(start, [self = shared_from_this(), limits = budget.accounting, accounting_at] {
    {
      std::unique_lock<std::mutex> lock(self->mutex_);
      // Returns false only when accounting_at passes with offline_through_ still false; either way
      // the accounting report is sent next.
      if (!self->changed_.wait_until(lock, accounting_at,
                                     [&self] { return self->offline_through_; })) {
        Log("session end: the offline report is slow; the accounting report goes beside it");
      }
    }
    self->Accounting(limits);
  });
}

void ReportInFlight::Begin() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++on_the_way_;
}

void ReportInFlight::End() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Clamped so that an extra End cannot push the count below zero, where WaitUntilDone's == 0 test
  // would never hold.
  if (on_the_way_ > 0) --on_the_way_;
  changed_.notify_all();
}

bool ReportInFlight::Busy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return on_the_way_ > 0;
}

bool ReportInFlight::WaitUntilDone(Clock::time_point deadline) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_until(lock, deadline, [this] { return on_the_way_ == 0; });
}

bool ClosingReports::WaitUntilSent(Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_until(lock, deadline,
                             [this] { return offline_through_ && accounting_through_; });
}

}  // namespace landu
