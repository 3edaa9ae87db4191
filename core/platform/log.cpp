/*
 * Keeps one process-wide sink behind a mutex, so that installing, writing and flushing all take
 * the same lock and SetLogSink returns only after any Write in progress ends. An atomic flag
 * mirrors whether a sink is set, so callers can skip formatting without locking. Events are made
 * printable before the lock is taken.
 */
#include "platform/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace landu {
namespace {

// The sink and the lock that keeps it alive while an event is handed over.
std::mutex& SinkLock() {
  static std::mutex lock;
  return lock;
}
LogSink* g_sink = nullptr;  // guarded by SinkLock()
// Relaxed reads suffice: a stale true only leads to the locked null check of g_sink.
std::atomic<bool> g_enabled{false};

}  // namespace

void SetLogSink(LogSink* sink) {
  std::lock_guard<std::mutex> lock(SinkLock());
  g_sink = sink;
  g_enabled.store(sink != nullptr);
}

bool LogEnabled() { return g_enabled.load(std::memory_order_relaxed); }

void WriteLogEvent(std::string_view event) {
  std::string line(event);
  for (char& c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  std::lock_guard<std::mutex> lock(SinkLock());
  if (g_sink != nullptr) g_sink->Write(line);
}

void FlushLog() {
  std::lock_guard<std::mutex> lock(SinkLock());
  if (g_sink != nullptr) g_sink->Flush();
}

std::string FormatLogLine(const LogStamp& stamp, std::string_view event) {
  char head[64];
  std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d.%03d [%u] ", stamp.year,
                stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second, stamp.millisecond,
                static_cast<unsigned>(stamp.thread));
  std::string line(head);
  line.append(event);
  line += "\r\n";
  return line;
}

}  // namespace landu
