// Catches the diagnostic log's events for the length of a test.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log.h"

namespace landu::testing {

// Installed as the process's log sink while it lives; another thread may
// wait for an event.
class RecordingLog final : public LogSink {
 public:
  RecordingLog() { SetLogSink(this); }
  ~RecordingLog() override { SetLogSink(nullptr); }
  RecordingLog(const RecordingLog&) = delete;
  RecordingLog& operator=(const RecordingLog&) = delete;

  void Write(std::string_view event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.emplace_back(event);
    written_.notify_all();
  }
  void Flush() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++flushes_;
  }

  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  int Flushes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return flushes_;
  }
  // The events that contain `part`, in order.
  std::vector<std::string> With(std::string_view part) const {
    std::vector<std::string> found;
    for (const std::string& event : Events()) {
      if (event.find(part) != std::string::npos) found.push_back(event);
    }
    return found;
  }
  // Waits, at most `limit`, for an event that contains `part`.
  bool WaitFor(std::string_view part, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return written_.wait_for(lock, limit, [&] {
      return std::any_of(events_.begin(), events_.end(), [&](const std::string& event) {
        return event.find(part) != std::string::npos;
      });
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable written_;
  std::vector<std::string> events_;
  int flushes_ = 0;
};

}  // namespace landu::testing
