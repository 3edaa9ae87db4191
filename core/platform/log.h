// The diagnostic log: one line per event, kept so that a user's or an
// operator's question ("why did it not connect?") can be answered afterwards.
//
// The core writes events with Log(...) where they happen; the platform's sink
// (a buffered file on Windows) adds the time and the thread and stores them.
// Without a sink every call costs one atomic load and nothing is formatted.
//
// What a line may hold: addresses, pages, ports, sizes, times, codes, user
// names. Never a password, a dial password (with or without its prefix), a
// protected blob, or a form body that holds one of them.
#pragma once

#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace landu {

// Where the log's events go. Write is called from any thread, the window
// thread among them, and must return at once (no disk waits).
class LogSink {
 public:
  virtual ~LogSink() = default;
  // One event, already made printable, without time or thread.
  virtual void Write(std::string_view event) = 0;
  // Stores what was written so far; called before the process ends on its
  // own (ExitProcess skips the sink's destructor). May wait a short while.
  virtual void Flush() {}
};

// Installs the process's sink (nullptr removes it). Returns once no thread is
// still inside the previous sink's Write, so the caller may then destroy it.
void SetLogSink(LogSink* sink);

// True while a sink is installed.
bool LogEnabled();

// Hands one event to the sink: control characters (a user name with a line
// break, say) become '?', so that every event stays one line.
void WriteLogEvent(std::string_view event);

// The sink's Flush, when there is one.
void FlushLog();

// How each part of an event becomes text: texts as they are, whole numbers
// in decimal. No iostreams: in a statically linked client they would double
// its size for the sake of the log.
namespace log_text {

inline void Append(std::string& out, std::string_view text) { out.append(text); }
inline void Append(std::string& out, const char* text) { out.append(text ? text : "(null)"); }
inline void Append(std::string& out, char c) { out.push_back(c); }
inline void Append(std::string& out, bool yes) { out.append(yes ? "yes" : "no"); }

template <typename Number,
          std::enable_if_t<std::is_integral_v<Number> && !std::is_same_v<Number, bool> &&
                               !std::is_same_v<Number, char>,
                           int> = 0>
void Append(std::string& out, Number number) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, end);
}

template <typename Enum, std::enable_if_t<std::is_enum_v<Enum>, int> = 0>
void Append(std::string& out, Enum value) {
  Append(out, static_cast<std::underlying_type_t<Enum>>(value));
}

}  // namespace log_text

// Log("exchange ", page, " port ", port, ": ", bytes, " bytes"): the parts
// written one after the other into one event.
template <typename... Parts>
void Log(const Parts&... parts) {
  if (!LogEnabled()) return;
  std::string event;
  (log_text::Append(event, parts), ...);
  WriteLogEvent(event);
}

// Elapsed time for the log's "in N ms".
class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  std::int64_t Ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start_)
        .count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// A line as the file holds it:
// "2026-12-13 09:41:07.123 [2588] event" followed by CR LF (local time,
// the writing thread's id in decimal, as Windows' own tools show it).
struct LogStamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  std::uint32_t thread = 0;
};
std::string FormatLogLine(const LogStamp& stamp, std::string_view event);

}  // namespace landu
