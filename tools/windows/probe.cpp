// Measures how quickly the client's window thread answers, from outside the
// client, for scripts/bench-responsive.sh.
//
// Every 20 ms it lists the top-level windows of one process (by name,
// landu.exe unless told otherwise, or by id) whose class is one of the
// client's windows, and sends each that has been shown WM_NULL with
// SendMessageTimeoutW (SMTO_NORMAL, 5 s), timing the reply with
// QueryPerformanceCounter. A window counts from its first showing until it is
// destroyed, also while it is hidden (the status window waits in the tray on
// the same thread). A thread busy with anything other than its messages (a
// wait on the network, a long computation, a lock) answers late.
//
// The first 500 ms after a window first shows are its creation, whose
// painting and loading take the thread for a while by design: a sample sent
// or answered from the enumeration before that showing up to 500 ms after it
// is counted apart.
//
// Beside the client's windows it times, in the same way and the same tick, a
// reference: an idle window of a second process it starts itself
// (probe.exe --reference). A slow reply there comes from the machine (other
// programs taking the processors, the Wine server), not from the client; the
// report gives the reference's reply of the same tick beside each of the
// client's slowest.
//
// It runs until the stop file exists or the time is up, then prints the
// figures on standard output (UTF-8). With --samples it also writes every
// sample, one line each, for a look at when the slow ones came.
//
//   probe.exe [--process NAME | --pid ID] [--classes A,B,...] [--seconds N]
//             [--stop-file PATH] [--samples PATH]
// Paths starting with "/" are taken on drive Z: (the Unix file system under Wine).
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr DWORD kIntervalMs = 20;
constexpr UINT kReplyLimitMs = 5000;
constexpr double kCreationMs = 500;
constexpr wchar_t kReferenceClass[] = L"LanduProbeReference";

struct Options {
  std::wstring process = L"landu.exe";
  DWORD pid = 0;  // 0: by name
  std::vector<std::wstring> classes = {L"LanduForm1", L"LanduForm2", L"LanduForm3", L"LanduForm4"};
  double seconds = 0;  // 0: until the stop file appears
  std::wstring stop_file;
  std::wstring samples_file;
};

struct Sample {
  std::size_t tick;
  double at_ms;     // since the start, when the message was sent
  double reply_ms;  // until the reply, or the limit
  std::wstring window_class;
  HWND window;
  bool visible;
  bool timed_out;
  bool creation;  // in the first moments of a window: counted apart
};

// A window seen: when it first showed, bracketed by two enumerations.
struct Seen {
  std::wstring window_class;
  bool shown = false;
  double shown_after_ms = 0;  // the last enumeration that found it not yet shown
  double shown_by_ms = 0;     // the first that found it shown
};

class Clock {
 public:
  Clock() {
    QueryPerformanceFrequency(&frequency_);
    QueryPerformanceCounter(&start_);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks;
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    // 100 ns units since 1601 to seconds since 1970.
    unix_start_ = (static_cast<double>(ticks.QuadPart) - 116444736000000000.0) / 1e7;
  }
  double Ms() const {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - start_.QuadPart) * 1000.0 /
           static_cast<double>(frequency_.QuadPart);
  }
  double UnixStart() const { return unix_start_; }

 private:
  LARGE_INTEGER frequency_{};
  LARGE_INTEGER start_{};
  double unix_start_ = 0;
};

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring WindowsPath(std::wstring path) {
  if (!path.empty() && path[0] == L'/') {
    std::replace(path.begin(), path.end(), L'/', L'\\');
    path = L"Z:" + path;
  }
  return path;
}

std::vector<std::wstring> SplitList(const std::wstring& text) {
  std::vector<std::wstring> items;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(L',', start);
    if (comma == std::wstring::npos) comma = text.size();
    if (comma > start) items.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return items;
}

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::wstring name = argv[i];
    if (i + 1 >= argc) return false;
    std::wstring value = argv[++i];
    if (name == L"--process") {
      options.process = value;
    } else if (name == L"--pid") {
      options.pid = static_cast<DWORD>(std::wcstoul(value.c_str(), nullptr, 10));
    } else if (name == L"--classes") {
      options.classes = SplitList(value);
    } else if (name == L"--seconds") {
      options.seconds = std::wcstod(value.c_str(), nullptr);
    } else if (name == L"--stop-file") {
      options.stop_file = WindowsPath(value);
    } else if (name == L"--samples") {
      options.samples_file = WindowsPath(value);
    } else {
      return false;
    }
  }
  return options.seconds > 0 || !options.stop_file.empty();
}

// Whether a process is the one watched; asked once per process id.
class ProcessFilter {
 public:
  explicit ProcessFilter(const Options& options) : options_(options) {}

  bool Matches(DWORD pid) {
    if (options_.pid != 0) return pid == options_.pid;
    auto known = known_.find(pid);
    if (known != known_.end()) return known->second;
    bool matches = false;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
      PROCESSENTRY32W entry{};
      entry.dwSize = sizeof(entry);
      for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == pid) {
          matches = lstrcmpiW(entry.szExeFile, options_.process.c_str()) == 0;
          break;
        }
      }
      CloseHandle(snapshot);
    }
    known_[pid] = matches;
    return matches;
  }

 private:
  const Options& options_;
  std::map<DWORD, bool> known_;
};

struct Candidate {
  HWND window;
  std::wstring window_class;
};

// Which top-level windows are watched. A window's class and process never
// change, so each is asked once: the probe's own traffic through the
// wineserver, which the client shares, stays small.
class WindowFilter {
 public:
  WindowFilter(const Options& options, ProcessFilter& processes) : options_(options), processes_(processes) {}

  std::vector<Candidate> Enumerate() {
    std::vector<HWND> windows;
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&windows));
    std::map<HWND, std::wstring> known;
    std::vector<Candidate> found;
    for (HWND window : windows) {
      auto cached = known_.find(window);
      std::wstring watched = cached != known_.end() ? cached->second : Watched(window);
      if (!watched.empty()) found.push_back({window, watched});
      known[window] = std::move(watched);
    }
    known_ = std::move(known);  // destroyed windows drop out
    return found;
  }

 private:
  static BOOL CALLBACK Collect(HWND window, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
  }

  // The class of a window to watch, or an empty text.
  std::wstring Watched(HWND window) {
    wchar_t name[256] = L"";
    if (GetClassNameW(window, name, 256) == 0) return {};
    const auto& classes = options_.classes;
    if (std::find(classes.begin(), classes.end(), std::wstring(name)) == classes.end()) return {};
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return processes_.Matches(pid) ? name : std::wstring();
  }

  const Options& options_;
  ProcessFilter& processes_;
  std::map<HWND, std::wstring> known_;
};

// The reference: a window that only answers, in a process of its own.
LRESULT CALLBACK ReferenceProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

int RunReference() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = ReferenceProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kReferenceClass;
  RegisterClassW(&window_class);
  // Never shown: a hidden window answers sent messages all the same.
  if (!CreateWindowExW(0, kReferenceClass, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, window_class.hInstance,
                       nullptr)) {
    return 1;
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}

class Reference {
 public:
  Reference() {
    wchar_t self[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --reference";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (!CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_)) {
      return;
    }
    CloseHandle(process_.hThread);
    for (int i = 0; i < 500 && !window_; ++i) {
      EnumWindows(FindOwn, reinterpret_cast<LPARAM>(this));
      if (!window_) Sleep(10);
    }
  }
  ~Reference() {
    if (!process_.hProcess) return;
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process_.hProcess, 2000) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 1);
    CloseHandle(process_.hProcess);
  }
  HWND window() const { return window_; }

 private:
  static BOOL CALLBACK FindOwn(HWND window, LPARAM param) {
    auto* self = reinterpret_cast<Reference*>(param);
    wchar_t name[64] = L"";
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == self->process_.dwProcessId && GetClassNameW(window, name, 64) && lstrcmpW(name, kReferenceClass) == 0) {
      self->window_ = window;
      return FALSE;
    }
    return TRUE;
  }

  PROCESS_INFORMATION process_{};
  HWND window_ = nullptr;
};

// One WM_NULL, timed: false when the window went away meanwhile.
bool Time(const Clock& clock, HWND window, double& sent, double& reply_ms, bool& timed_out) {
  DWORD_PTR result = 0;
  sent = clock.Ms();
  SetLastError(0);
  const LRESULT ok = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kReplyLimitMs, &result);
  reply_ms = clock.Ms() - sent;
  const DWORD error = GetLastError();
  timed_out = !ok && error == ERROR_TIMEOUT;
  return ok || timed_out || IsWindow(window);
}

bool FileExists(const std::wstring& path) {
  return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Nearest rank over sorted values.
double Percentile(const std::vector<double>& sorted, double percent) {
  if (sorted.empty()) return 0;
  size_t rank = static_cast<size_t>(percent / 100.0 * static_cast<double>(sorted.size()) + 0.999999);
  rank = std::max<size_t>(1, std::min(rank, sorted.size()));
  return sorted[rank - 1];
}

double Median(const std::vector<double>& sorted) {
  if (sorted.empty()) return 0;
  size_t n = sorted.size();
  return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Print(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  int size = vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  if (size < 0) return;
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(std::min<int>(size, sizeof(line) - 1)),
            &written, nullptr);
}

void WriteSamples(const std::wstring& path, const std::vector<Sample>& samples, const std::vector<Sample>& reference,
                  double unix_start) {
  FILE* out = _wfopen(path.c_str(), L"w");
  if (!out) {
    Print("probe: cannot write %s\n", Utf8(path).c_str());
    return;
  }
  std::fprintf(out, "tick\tat_ms\tunix_time\tclass\twindow\tvisible\treply_ms\ttimed_out\tcreation\n");
  for (const auto* list : {&samples, &reference}) {
    for (const Sample& s : *list) {
      std::fprintf(out, "%u\t%.1f\t%.3f\t%s\t%p\t%d\t%.2f\t%d\t%d\n", static_cast<unsigned>(s.tick), s.at_ms,
                   unix_start + s.at_ms / 1000.0, Utf8(s.window_class).c_str(), static_cast<void*>(s.window),
                   s.visible ? 1 : 0, s.reply_ms, s.timed_out ? 1 : 0, s.creation ? 1 : 0);
    }
  }
  std::fclose(out);
}

struct Figures {
  std::vector<double> sorted;
  double worst() const { return sorted.empty() ? 0.0 : sorted.back(); }
};

Figures FiguresOf(const std::vector<const Sample*>& samples) {
  Figures figures;
  for (const Sample* s : samples) figures.sorted.push_back(s->reply_ms);
  std::sort(figures.sorted.begin(), figures.sorted.end());
  return figures;
}

void Report(const std::vector<Sample>& samples, const std::vector<Sample>& reference,
            const std::map<HWND, Seen>& seen, double unix_start) {
  std::vector<const Sample*> counted, creation, idle;
  for (const Sample& s : samples) (s.creation ? creation : counted).push_back(&s);
  for (const Sample& s : reference) idle.push_back(&s);
  const Figures client = FiguresOf(counted);
  const Figures machine = FiguresOf(idle);
  std::map<std::size_t, double> reference_at;  // tick -> the reference's reply
  for (const Sample& s : reference) reference_at[s.tick] = s.reply_ms;
  const auto hidden = std::count_if(counted.begin(), counted.end(), [](const Sample* s) { return !s->visible; });
  const auto timeouts = std::count_if(counted.begin(), counted.end(), [](const Sample* s) { return s->timed_out; });

  Print("probe: start %.3f (Unix time); times below are seconds since then\n", unix_start);
  Print("probe: windows seen:");
  for (const auto& [window, info] : seen) {
    if (info.shown) Print(" %s first shown at %.3f s;", Utf8(info.window_class).c_str(), info.shown_by_ms / 1000);
  }
  Print("\n");
  Print("probe: window creation excluded: the first %.0f ms after each window first showed (%u samples)\n",
        kCreationMs, static_cast<unsigned>(creation.size()));
  Print("samples %u (%u of them while the window was hidden, %u timed out at %u ms)\n",
        static_cast<unsigned>(client.sorted.size()), static_cast<unsigned>(hidden), static_cast<unsigned>(timeouts),
        kReplyLimitMs);
  Print("worst %.1f ms\n", client.worst());
  Print("p99 %.1f ms\n", Percentile(client.sorted, 99));
  Print("median %.2f ms\n", Median(client.sorted));
  std::vector<const Sample*> slowest = counted;
  std::sort(slowest.begin(), slowest.end(), [](const Sample* a, const Sample* b) { return a->reply_ms > b->reply_ms; });
  Print("worst 5 (beside each: the reference's reply in the same tick):\n");
  for (size_t i = 0; i < slowest.size() && i < 5; ++i) {
    const Sample& s = *slowest[i];
    const auto same_tick = reference_at.find(s.tick);
    char beside[32] = "none";
    if (same_tick != reference_at.end()) std::snprintf(beside, sizeof(beside), "%.1f ms", same_tick->second);
    Print("  %8.1f ms at %8.3f s (Unix %.3f) %s%s%s, reference %s\n", s.reply_ms, s.at_ms / 1000,
          unix_start + s.at_ms / 1000, Utf8(s.window_class).c_str(), s.visible ? "" : " (hidden)",
          s.timed_out ? " (timed out)" : "", beside);
  }
  if (!creation.empty()) {
    const Sample* worst = *std::max_element(creation.begin(), creation.end(),
                                            [](const Sample* a, const Sample* b) { return a->reply_ms < b->reply_ms; });
    Print("worst during window creation (excluded): %.1f ms at %.3f s %s\n", worst->reply_ms, worst->at_ms / 1000,
          Utf8(worst->window_class).c_str());
  }
  if (machine.sorted.empty()) {
    Print("reference: none (the second process did not start)\n");
  } else {
    Print("reference (an idle window of a second process, same ticks): samples %u, worst %.1f ms, p99 %.1f ms, "
          "median %.2f ms\n",
          static_cast<unsigned>(machine.sorted.size()), machine.worst(), Percentile(machine.sorted, 99),
          Median(machine.sorted));
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wstring(argv[1]) == L"--reference") return RunReference();
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    Print("usage: probe.exe [--process NAME | --pid ID] [--classes A,B,...] [--seconds N] "
          "[--stop-file PATH] [--samples PATH]\n(one of --seconds and --stop-file is needed)\n");
    return 2;
  }
  Reference reference;
  Clock clock;
  ProcessFilter processes(options);
  WindowFilter windows(options, processes);
  std::map<HWND, Seen> seen;
  std::vector<Sample> samples, reference_samples;
  double last_enumeration_ms = 0;
  double next_ms = 0;

  for (std::size_t tick = 0;; ++tick) {
    double now = clock.Ms();
    if (options.seconds > 0 && now >= options.seconds * 1000) break;
    if (FileExists(options.stop_file)) break;

    const std::vector<Candidate> found = windows.Enumerate();
    const double enumerated_ms = clock.Ms();
    for (const Candidate& candidate : found) {
      Seen& info = seen[candidate.window];
      info.window_class = candidate.window_class;
      const bool visible = IsWindowVisible(candidate.window) != FALSE;
      if (!info.shown) {
        if (!visible) continue;
        info.shown = true;
        info.shown_after_ms = last_enumeration_ms;
        info.shown_by_ms = enumerated_ms;
      }
      Sample sample{tick, 0, 0, candidate.window_class, candidate.window, visible, false, false};
      if (!Time(clock, candidate.window, sample.at_ms, sample.reply_ms, sample.timed_out)) continue;
      // A window that first showed between two enumerations: any sample sent
      // or answered from the earlier one up to 500 ms after the later one met
      // its creation (its own, or a sibling's on the same thread).
      const double replied = sample.at_ms + sample.reply_ms;
      for (const auto& [window, other] : seen) {
        if (other.shown && sample.at_ms <= other.shown_by_ms + kCreationMs && replied >= other.shown_after_ms) {
          sample.creation = true;
        }
      }
      samples.push_back(sample);
    }
    if (reference.window()) {
      Sample sample{tick, 0, 0, L"reference", reference.window(), false, false, false};
      if (Time(clock, reference.window(), sample.at_ms, sample.reply_ms, sample.timed_out)) {
        reference_samples.push_back(sample);
      }
    }
    last_enumeration_ms = enumerated_ms;

    next_ms += kIntervalMs;
    now = clock.Ms();
    if (next_ms < now) next_ms = now;  // behind after a slow reply: start again from here
    Sleep(static_cast<DWORD>(next_ms - now));
  }

  if (!options.samples_file.empty()) {
    WriteSamples(options.samples_file, samples, reference_samples, clock.UnixStart());
  }
  Report(samples, reference_samples, seen, clock.UnixStart());
  return 0;
}
