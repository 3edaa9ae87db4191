// How long a thread that logs waits: the client's Log() over the buffered
// FileLog, against a log that writes each line to the file at once (what a
// window thread would wait for without the writer thread). Run by
// scripts/bench-log.sh under Wine.
//
//   landu_log_bench.exe folder [events] [pause_every] [pause_ms]
// writes `events` events of the client's usual length, pausing `pause_ms`
// after every `pause_every` (the client writes a few dozen a second, far
// below either). Prints the per-call times (median, 99th and 99.9th
// percentile, worst) of both ways, and how many lines the buffered log
// stored and dropped.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "adapters/file_log.h"
#include "platform/log.h"

namespace {

double TicksToUs(LONGLONG ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(ticks) * 1e6 / static_cast<double>(frequency.QuadPart);
}

void Report(const char* name, std::vector<LONGLONG> ticks) {
  std::sort(ticks.begin(), ticks.end());
  const auto at = [&](double q) { return TicksToUs(ticks[static_cast<std::size_t>(q * (ticks.size() - 1))]); };
  std::printf("%-10s median_us=%.1f p99_us=%.1f p999_us=%.1f worst_us=%.1f\n", name, at(0.5),
              at(0.99), at(0.999), TicksToUs(ticks.back()));
}

// The unbuffered way: open once, one WriteFile per line.
class DirectSink final : public landu::LogSink {
 public:
  explicit DirectSink(const std::wstring& path)
      : file_(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~DirectSink() override { CloseHandle(file_); }
  void Write(std::string_view event) override {
    const std::string line = landu::FormatLogLine({2026, 1, 1, 0, 0, 0, 0, 1}, event);
    DWORD written = 0;
    WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }

 private:
  HANDLE file_;
};

std::vector<LONGLONG> Run(int events, int pause_every, int pause_ms) {
  std::vector<LONGLONG> ticks;
  ticks.reserve(events);
  for (int i = 0; i < events; ++i) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    landu::Log("exchange clientleftday.asp at 127.0.0.1:80: answered, ", i % 97, " bytes in ",
               i % 53, " ms");
    QueryPerformanceCounter(&end);
    ticks.push_back(end.QuadPart - start.QuadPart);
    if (pause_every > 0 && (i + 1) % pause_every == 0) Sleep(pause_ms);
  }
  return ticks;
}

std::size_t CountLines(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  std::size_t lines = 0;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    lines += static_cast<std::size_t>(std::count(buffer, buffer + read, '\n'));
  }
  CloseHandle(file);
  return lines;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: landu_log_bench folder [events] [pause_every] [pause_ms]\n");
    return 2;
  }
  const std::wstring folder = argv[1];
  const int events = argc > 2 ? _wtoi(argv[2]) : 20000;
  const int pause_every = argc > 3 ? _wtoi(argv[3]) : 100;
  const int pause_ms = argc > 4 ? _wtoi(argv[4]) : 1;
  CreateDirectoryW(folder.c_str(), nullptr);
  std::printf("events=%d pause_every=%d pause_ms=%d\n", events, pause_every, pause_ms);

  std::vector<LONGLONG> buffered;
  {
    landu::win32::FileLog log({folder});
    landu::SetLogSink(&log);
    buffered = Run(events, pause_every, pause_ms);
    landu::SetLogSink(nullptr);
  }
  const std::size_t stored =
      CountLines(folder + L"\\landu.log") + CountLines(folder + L"\\landu.old.log");
  Report("buffered", buffered);

  {
    DirectSink direct(folder + L"\\direct.log");
    landu::SetLogSink(&direct);
    Report("direct", Run(events, pause_every, pause_ms));
    landu::SetLogSink(nullptr);
  }
  std::printf("buffered_lines_stored=%u (the last two files, at most 1 MB each)\n",
              static_cast<unsigned>(stored));
  return 0;
}
