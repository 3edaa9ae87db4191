// Test doubles of the platform ports, shared by the core tests and the
// Windows-side tests. They build natively and with MinGW.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/app_context.h"
#include "login/form1.h"
#include "platform/ports.h"
#include "ras_fakes.h"
#include "route_fakes.h"

namespace landu::testing {

inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;

// UTF-8 <-> GBK (code page 936), whatever the machine's own code page is.
// Natively (iconv) there are no look-alikes: ToAnsi and ToAnsiExact agree.
class GbkCodec final : public AnsiCodec {
 public:
  AnsiBytes ToAnsi(std::string_view utf8) const override { return Convert(utf8, true, false); }
  AnsiBytes ToAnsiExact(std::string_view utf8) const override {
    return Convert(utf8, true, true);
  }
  std::string FromAnsi(std::string_view ansi) const override { return Convert(ansi, false, false); }

 private:
#ifdef _WIN32
  static std::string Convert(std::string_view in, bool to_gbk, bool exact) {
    if (in.empty()) return {};
    const UINT from = to_gbk ? CP_UTF8 : 936;
    const UINT to = to_gbk ? 936 : CP_UTF8;
    const DWORD flags = exact ? WC_NO_BEST_FIT_CHARS : 0;
    const int wide_len = MultiByteToWideChar(from, 0, in.data(), static_cast<int>(in.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wide_len), L'\0');
    MultiByteToWideChar(from, 0, in.data(), static_cast<int>(in.size()), wide.data(), wide_len);
    const int out_len = WideCharToMultiByte(to, flags, wide.data(), wide_len, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(out_len), '\0');
    WideCharToMultiByte(to, flags, wide.data(), wide_len, out.data(), out_len, nullptr, nullptr);
    return out;
  }
#else
  // iconv, with one replacement per sequence it cannot convert: '?' towards
  // GBK, U+FFFD towards UTF-8.
  static std::string Convert(std::string_view in, bool to_gbk, bool /*exact*/) {
    iconv_t cd = to_gbk ? iconv_open("GBK", "UTF-8") : iconv_open("UTF-8", "GBK");
    std::string out;
    char buffer[256];
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    while (src_left > 0) {
      char* dst = buffer;
      std::size_t dst_left = sizeof buffer;
      const std::size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
      out.append(buffer, static_cast<std::size_t>(dst - buffer));
      if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
      out += to_gbk ? "?" : "\xEF\xBF\xBD";
      const std::size_t skip = to_gbk ? Utf8Length(static_cast<unsigned char>(*src)) : 1;
      src += std::min(skip, src_left);
      src_left -= std::min(skip, src_left);
    }
    iconv_close(cd);
    return out;
  }
  static std::size_t Utf8Length(unsigned char lead) {
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }
#endif
};

// An in-memory registry with the query's buffer rule: data larger than the
// buffer does not fit and the query fails.
class FakeRegistry final : public RegistryPort {
 public:
  using Key = std::pair<RegRoot, AnsiBytes>;

  void AddKey(RegRoot root, const AnsiBytes& subkey) { keys_[{root, subkey}]; }
  bool HasKey(RegRoot root, const AnsiBytes& subkey) const { return keys_.count({root, subkey}) > 0; }
  // Stores a value (creating its key): the test's way to prepare the machine.
  void Put(RegRoot root, const AnsiBytes& subkey, const AnsiBytes& name, std::uint32_t type,
           const AnsiBytes& data) {
    keys_[{root, subkey}][name] = RegistryValue{type, data};
  }
  std::optional<RegistryValue> Get(RegRoot root, const AnsiBytes& subkey, const AnsiBytes& name) const {
    const auto key = keys_.find({root, subkey});
    if (key == keys_.end()) return std::nullopt;
    const auto value = key->second.find(name);
    if (value == key->second.end()) return std::nullopt;
    return value->second;
  }
  void Remove(RegRoot root, const AnsiBytes& subkey, const AnsiBytes& name) {
    const auto key = keys_.find({root, subkey});
    if (key != keys_.end()) key->second.erase(name);
  }

  // Writes and key creation are refused (no rights), as for a limited user.
  bool refuse_writes = false;
  // Every query's buffer size, in order.
  std::vector<std::uint32_t> query_buffer_sizes;
  int set_calls = 0;

  std::optional<RegistryValue> Query(RegRoot root, const AnsiBytes& subkey, const AnsiBytes& name,
                                     std::uint32_t buffer_size) override {
    query_buffer_sizes.push_back(buffer_size);
    std::optional<RegistryValue> value = Get(root, subkey, name);
    if (value && value->data.size() > buffer_size) return std::nullopt;
    return value;
  }
  bool Set(RegRoot root, const AnsiBytes& subkey, const AnsiBytes& name, std::uint32_t type,
           const AnsiBytes& data) override {
    ++set_calls;
    if (refuse_writes || !HasKey(root, subkey)) return false;
    Put(root, subkey, name, type, data);
    return true;
  }
  bool Create(RegRoot root, const AnsiBytes& subkey) override {
    if (refuse_writes) return false;
    AddKey(root, subkey);
    return true;
  }

 private:
  std::map<Key, std::map<AnsiBytes, RegistryValue>> keys_;
};

// Scripted answers per "host:port/page"; every request is kept with its exact
// body bytes. A target with no answer behaves as an unreachable host.
class FakeHttp final : public HttpPort {
 public:
  static std::string Target(const AnsiBytes& host, std::uint16_t port, const AnsiBytes& page) {
    return host + ":" + std::to_string(port) + "/" + page;
  }
  void Answer(const AnsiBytes& host, std::uint16_t port, const AnsiBytes& page, AnsiBytes answer) {
    answers_[Target(host, port, page)] = std::move(answer);
  }

  struct Sent {
    HttpRequest request;
    HttpLimits limits;
    std::string Target() const { return FakeHttp::Target(request.host, request.port, request.page); }
  };
  std::vector<Sent> requests;

  AnsiBytes Post(const HttpRequest& request, const HttpLimits& limits) override {
    requests.push_back({request, limits});
    const auto answer = answers_.find(Target(request.host, request.port, request.page));
    return answer == answers_.end() ? AnsiBytes() : answer->second;
  }

 private:
  std::map<std::string, AnsiBytes> answers_;
};

// Service states by name; a service not listed cannot be opened.
class FakeServices final : public ServiceControlPort {
 public:
  std::map<AnsiBytes, std::uint32_t> states;
  std::vector<std::pair<AnsiBytes, AnsiBytes>> queries;  // machine, service

  std::optional<std::uint32_t> QueryState(const AnsiBytes& machine, const AnsiBytes& service) override {
    queries.emplace_back(machine, service);
    const auto state = states.find(service);
    if (state == states.end()) return std::nullopt;
    return state->second;
  }
};

class FakeOsVersion final : public OsVersionPort {
 public:
  std::optional<OsVersionInfo> info = OsVersionInfo{2, 6, 1};  // Windows 7
  // RtlGetVersion's answer; unknown unless a test sets it.
  std::optional<OsVersionInfo> system;
  std::optional<OsVersionInfo> Query() override { return info; }
  std::optional<OsVersionInfo> QuerySystem() override { return system; }
};

class FakeShell final : public ShellPort {
 public:
  std::vector<std::string> opened;
  std::vector<std::string> explorer_opened;
  void Open(const std::string& url) override { opened.push_back(url); }
  void OpenWithExplorer(const std::string& url) override { explorer_opened.push_back(url); }
};

// Returns `now`; with a script, the script's readings in turn (the last one
// repeats), so that a test can see which reading each field came from.
class FakeClock final : public ClockPort {
 public:
  LocalTime now{2016, 3, 7, 9, 5, 4};
  std::vector<LocalTime> script;
  std::size_t readings = 0;

  LocalTime Now() override {
    const std::size_t index = readings++;
    if (script.empty()) return now;
    return script[std::min(index, script.size() - 1)];
  }
};

// Reversible and never equal to the clear text.
class FakeSecrets final : public SecretProtector {
 public:
  bool refuse = false;
  static constexpr char kTag[] = "fake-dpapi:";

  std::optional<AnsiBytes> Protect(const AnsiBytes& secret) override {
    if (refuse) return std::nullopt;
    return kTag + Flip(secret);
  }
  std::optional<AnsiBytes> Unprotect(const AnsiBytes& blob) override {
    const std::string_view tag(kTag);
    if (refuse || blob.compare(0, tag.size(), tag) != 0) return std::nullopt;
    return Flip(blob.substr(tag.size()));
  }

 private:
  static AnsiBytes Flip(AnsiBytes bytes) {
    for (char& c : bytes) c = static_cast<char>(c ^ 0x5A);
    return bytes;
  }
};

class FakeInstance final : public InstancePort {
 public:
  bool other_copy_running = false;
  std::vector<std::string> brought_forward;
  int end_calls = 0;

  bool OtherCopyRunning() override { return other_copy_running; }
  void BringForward(const std::string& title) override { brought_forward.push_back(title); }
  void EndProcessNow() override { ++end_calls; }
};

// "Protects" a block by turning every byte over (XOR), so that a test can
// see that what is kept is not the password's bytes; counts the calls.
class FakeMemoryProtector final : public MemoryProtector {
 public:
  bool available = true;
  int protects = 0;
  int unprotects = 0;
  bool Protect(std::string& block) override {
    if (!available || block.size() % kBlockSize != 0) return false;
    ++protects;
    for (char& c : block) c = static_cast<char>(c ^ 0x5A);
    return true;
  }
  bool Unprotect(std::string& block) override {
    if (!available || block.size() % kBlockSize != 0) return false;
    ++unprotects;
    for (char& c : block) c = static_cast<char>(c ^ 0x5A);
    return true;
  }
};

class FakeDisplay final : public DisplayPort {
 public:
  int twips_per_pixel = 15;
  int TwipsPerPixelX() override { return twips_per_pixel; }
};

class FakeSleep final : public SleepPort {
 public:
  std::vector<std::uint32_t> sleeps;
  // Runs at each sleep, so that a test can see what was done before it.
  std::function<void(std::uint32_t ms)> during_sleep;
  void Sleep(std::uint32_t ms) override {
    sleeps.push_back(ms);
    if (during_sleep) during_sleep(ms);
  }
};

// Records everything the login window is asked to do.
class FakeForm1View final : public Form1View {
 public:
  std::vector<Form1State> renders;
  std::vector<std::string> message_boxes;
  std::vector<bool> timer1_calls;
  std::vector<bool> timer2_calls;
  int clear_caption_calls = 0;
  int close_calls = 0;
  int hide_calls = 0;

  const Form1State& last() const { return renders.back(); }
  void Render(const Form1State& state) override { renders.push_back(state); }
  void ShowMessageBox(const std::string& text) override { message_boxes.push_back(text); }
  void SetTimer1(bool running) override { timer1_calls.push_back(running); }
  void SetTimer2(bool running) override { timer2_calls.push_back(running); }
  void ClearCaption() override { ++clear_caption_calls; }
  void Close() override { ++close_calls; }
  void Hide() override { ++hide_calls; }
  int self_test_calls = 0;
  void ShowSelfTest() override { ++self_test_calls; }
  // The status window's `released`, kept for the test to run; with
  // `status_window_fails` the window cannot be made.
  std::vector<std::function<void()>> status_windows;
  bool status_window_fails = false;
  bool OpenStatusWindow(std::function<void()> released) override {
    if (status_window_fails) return false;
    status_windows.push_back(std::move(released));
    return true;
  }
};

// Records the title and text each notice shows, read from the client state
// when the notice "loads", as the notice dialog does.
class FakeNoticeHost final : public NoticePresenterHost {
 public:
  struct Notice {
    std::string title;
    std::string text;
    bool operator==(const Notice& other) const {
      return title == other.title && text == other.text;
    }
  };
  void Watch(const ClientState& state) { state_ = &state; }
  std::vector<Notice> notices;
  // Runs `event` while the next notice is open, as a message that arrives
  // during the dialog's modal loop (a background result, a timer) would run.
  void DuringNextNotice(std::function<void()> event) { during_next_ = std::move(event); }
  void RunNoticeModal() override {
    notices.push_back({state_ ? state_->notice_title : "", state_ ? state_->notice_text : ""});
    // Taken first: a notice that `event` opens in turn runs nothing.
    std::function<void()> event = std::move(during_next_);
    during_next_ = nullptr;
    if (event) event();
  }

 private:
  const ClientState* state_ = nullptr;
  std::function<void()> during_next_;
};

// Keeps every post; the test runs each work and then its done when it likes,
// on its own thread, standing in for both the worker and the window thread.
// A result may be delivered from inside a modal loop (see
// FakeNoticeHost::DuringNextNotice), and a `done` may post again or open a
// notice that delivers: each job is marked before it runs, and runs once.
class FakeBackgroundWork final : public BackgroundWork {
 public:
  struct Job {
    BackgroundWork::Owner owner = nullptr;
    std::function<void()> work;
    std::function<void()> done;
    bool worked = false;
    bool delivered = false;
  };
  std::vector<Job> jobs;

  void Post(Owner owner, std::function<void()> work, std::function<void()> done) override {
    jobs.push_back({owner, std::move(work), std::move(done)});
  }
  std::size_t size() const { return jobs.size(); }
  void Work(std::size_t i) {
    jobs.at(i).worked = true;
    std::function<void()> work = jobs[i].work;  // a copy: a post may move the jobs
    work();
  }
  // Delivers a result; its work runs first if it has not yet.
  void Deliver(std::size_t i) {
    if (!jobs.at(i).worked) Work(i);
    if (jobs[i].delivered) return;
    jobs[i].delivered = true;
    std::function<void()> done = jobs[i].done;
    done();
  }
  void DeliverAll() {
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      if (!jobs[i].delivered) Deliver(i);
    }
  }
  // Delivers every result not yet delivered, newest first.
  void DeliverAllBackwards() {
    for (std::size_t i = jobs.size(); i-- > 0;) {
      if (!jobs[i].delivered) Deliver(i);
    }
  }
};

// Echo times by dotted address; an address not in `times` never answers.
// Probes may come from several threads at once: set `times` before they run.
class FakeIcmp final : public IcmpPort {
 public:
  std::map<std::string, std::uint32_t> times;

  std::vector<std::string> Echoed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return echoed_;
  }
  int StartSockets() override { return 0; }
  std::optional<Handle> Open() override { return Handle{7}; }
  std::uint32_t SendEcho(Handle, std::uint32_t address) override {
    unsigned char b[4];
    std::memcpy(b, &address, 4);
    const std::string dotted = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." +
                               std::to_string(b[2]) + "." + std::to_string(b[3]);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      echoed_.push_back(dotted);
    }
    const auto it = times.find(dotted);
    return it == times.end() ? 0 : it->second;
  }
  void Close(Handle) override {}
  int StopSockets() override { return 0; }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> echoed_;
};

// The threads the core starts for itself (StartThreadFunction): by default
// each work runs at once on the caller's thread; with `hold`, works wait in
// `held` until the test runs them, standing in for threads still running.
class FakeThreads {
 public:
  bool hold = false;
  std::vector<std::function<void()>> held;

  void Start(std::function<void()> work) {
    if (hold) {
      held.push_back(std::move(work));
    } else {
      work();
    }
  }
  // Runs the held works in the order they were started (and any they start).
  void RunHeld() {
    while (!held.empty()) {
      std::function<void()> work = std::move(held.front());
      held.erase(held.begin());
      work();
    }
  }
};

// Every fake, wired into an AppContext.
struct FakePlatform {
  FakeRegistry registry;
  GbkCodec codec;
  FakeHttp http;
  FakeServices services;
  FakeOsVersion os_version;
  FakeShell shell;
  FakeClock clock;
  FakeSecrets secrets;
  FakeMemoryProtector memory;
  FakeInstance instance;
  FakeDisplay display;
  FakeSleep sleep;
  FakeNoticeHost notices;
  FakeRasPort ras;
  FakeBackgroundWork background;
  FakeIcmp icmp;
  FakeMessageBox message_box;
  FakeThreads threads;

  Ports ports() {
    Ports p;
    p.registry = &registry;
    p.codec = &codec;
    p.http = &http;
    p.services = &services;
    p.os_version = &os_version;
    p.shell = &shell;
    p.clock = &clock;
    p.secrets = &secrets;
    p.memory = &memory;
    p.instance = &instance;
    p.display = &display;
    p.sleep = &sleep;
    p.ras = &ras;
    p.background = &background;
    p.icmp = &icmp;
    p.message_box = &message_box;
    p.start_thread = [this](std::function<void()> work) { threads.Start(std::move(work)); };
    return p;
  }
};

}  // namespace landu::testing
