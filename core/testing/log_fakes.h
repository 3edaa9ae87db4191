// Catches the diagnostic log's events for the length of a test.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log.h"

namespace landu::testing {

// Installed as the process's log sink while it lives.
class RecordingLog final : public LogSink {
 public:
  RecordingLog() { SetLogSink(this); }
  ~RecordingLog() override { SetLogSink(nullptr); }
  RecordingLog(const RecordingLog&) = delete;
  RecordingLog& operator=(const RecordingLog&) = delete;

  void Write(std::string_view event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.emplace_back(event);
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

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  int flushes_ = 0;
};

}  // namespace landu::testing
