#include <windows.h>
#include <wininet.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "adapters/adapters.h"
#include "adapters/handles.h"
#include "adapters/system_library.h"
#include "adapters/threads.h"
#include "platform/log.h"

namespace landu::win32 {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char kAgent[] = "http generic";
constexpr char kContentType[] = "Content-Type: application/x-www-form-urlencoded\r\n";
constexpr DWORD kReadChunk = 2048;

// What the service sends and answers must be the client's and the server's
// alone, whatever lies between them (HttpOpenRequest's flags in Microsoft's
// documentation):
// - RELOAD: "forces a download ... from the origin server, not from the
//   cache"; PRAGMA_NOCACHE: "forces the request to be resolved by the origin
//   server, even if a cached copy exists on the proxy";
// - NO_CACHE_WRITE: "does not add the returned entity to the cache", so no
//   answer (remaining hours, version) is ever kept on disk;
// - NO_COOKIES: "does not automatically add cookie headers to requests, and
//   does not automatically add returned cookies to the cookie database";
// - NO_AUTO_REDIRECT: "does not automatically handle redirection in
//   HttpSendRequest": a captive portal's or a proxy's redirect is not
//   followed to another page; the exchange takes it as no answer;
// - NO_UI: "disables the cookie dialog box", so no dialog ever waits for
//   the user on a worker thread.
constexpr DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_PRAGMA_NOCACHE |
                                INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_COOKIES |
                                INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_UI;

// wininet is not a KnownDLL on every system the client serves: it comes from
// the system directory on first use, never imported. All ten routines or
// none; without them no post gets an answer (an empty one, as for a host that
// cannot be reached).
struct WinInetLibrary {
  decltype(&InternetOpenA) open = nullptr;
  decltype(&InternetConnectA) connect = nullptr;
  decltype(&HttpOpenRequestA) open_request = nullptr;
  decltype(&HttpAddRequestHeadersA) add_headers = nullptr;
  decltype(&HttpSendRequestA) send_request = nullptr;
  decltype(&HttpQueryInfoA) query_info = nullptr;
  decltype(&InternetQueryDataAvailable) query_available = nullptr;
  decltype(&InternetReadFile) read_file = nullptr;
  decltype(&InternetSetOptionA) set_option = nullptr;
  decltype(&InternetCloseHandle) close_handle = nullptr;

  bool complete() const {
    return open && connect && open_request && add_headers && send_request && query_info &&
           query_available && read_file && set_option && close_handle;
  }
};

const WinInetLibrary& WinInet() {
  static const WinInetLibrary library = [] {
    const HMODULE module = LoadSystemLibrary(L"wininet.dll");
    WinInetLibrary found{LANDU_SYSTEM_ROUTINE(module, InternetOpenA),
                         LANDU_SYSTEM_ROUTINE(module, InternetConnectA),
                         LANDU_SYSTEM_ROUTINE(module, HttpOpenRequestA),
                         LANDU_SYSTEM_ROUTINE(module, HttpAddRequestHeadersA),
                         LANDU_SYSTEM_ROUTINE(module, HttpSendRequestA),
                         LANDU_SYSTEM_ROUTINE(module, HttpQueryInfoA),
                         LANDU_SYSTEM_ROUTINE(module, InternetQueryDataAvailable),
                         LANDU_SYSTEM_ROUTINE(module, InternetReadFile),
                         LANDU_SYSTEM_ROUTINE(module, InternetSetOptionA),
                         LANDU_SYSTEM_ROUTINE(module, InternetCloseHandle)};
    return found.complete() ? found : WinInetLibrary{};
  }();
  return library;
}

// Only made from handles of a complete library.
struct InternetTraits {
  static HINTERNET Invalid() { return nullptr; }
  static bool IsValid(HINTERNET handle) { return handle != nullptr; }
  static void Close(HINTERNET handle) { WinInet().close_handle(handle); }
};
using UniqueInternet = UniqueHandle<HINTERNET, InternetTraits>;

// One post as seen by both the thread that runs it and the caller that waits
// for it. Shared, so that a request the caller gave up on can finish (or stay
// blocked) on its own without touching freed memory.
struct PostState {
  std::mutex mutex;
  std::condition_variable changed;
  AnsiBytes answer;
  bool finished = false;
  // Set when the answer grew past the cap or the time ran out first: the
  // exchange failed, whatever was read.
  bool failed = false;
  // When the whole exchange must be over, answer read or not.
  Clock::time_point deadline;
};

void SetTimeout(HINTERNET handle, DWORD option, std::uint32_t ms) {
  DWORD value = ms;
  WinInet().set_option(handle, option, &value, sizeof(value));
}

// Set on every handle: Windows passes the limits down from the first handle,
// Wine reads the send and receive limits only from the connection and the
// request.
void ApplyLimits(HINTERNET handle, const HttpLimits& limits) {
  SetTimeout(handle, INTERNET_OPTION_CONNECT_TIMEOUT, limits.connect_ms);
  SetTimeout(handle, INTERNET_OPTION_SEND_TIMEOUT, limits.send_ms);
  SetTimeout(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, limits.receive_ms);
  SetTimeout(handle, INTERNET_OPTION_DATA_SEND_TIMEOUT, limits.send_ms);
  SetTimeout(handle, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, limits.receive_ms);
}

// Reads until a read fails or reports nothing, the answer passes the cap or
// the exchange's time is up. Each read asks only for what has arrived (Wine's
// InternetReadFile otherwise waits to fill the whole chunk, so a trickle
// would hold one read for as long as the sender likes), so the worker looks at
// the clock at least once per receive limit and stops reading once the
// caller has given up. What came before a failing read stays in the answer.
void ReadAnswer(HINTERNET request, PostState& state) {
  char chunk[kReadChunk];
  for (;;) {
    DWORD available = 0;
    if (!WinInet().query_available(request, &available, 0, 0) || available == 0) return;
    DWORD read = 0;
    if (!WinInet().read_file(request, chunk, available < kReadChunk ? available : kReadChunk,
                             &read) ||
        read == 0) {
      return;
    }
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      if (Clock::now() >= state.deadline ||
          state.answer.size() + read > kMaxHttpAnswerBytes) {
        state.failed = true;
        return;
      }
      state.answer.append(chunk, read);
    }
    state.changed.notify_all();
  }
}

// A 3xx status: the page is elsewhere, which is no answer from the service
// (a captive portal's or a proxy's redirect says nothing about it). Any
// other status, an error page's included, leaves the body the answer; a
// status that cannot be read (no answer at all) leaves it to the reads.
bool IsRedirect(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!WinInet().query_info(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                            &size, nullptr)) {
    return false;
  }
  if (status < 300 || status > 399) return false;
  Log("exchange: status ", status, " (a redirect): no answer");
  return true;
}

// The post itself, in the order the service expects. The handles close in
// reverse order of declaration: request, connection, then the first handle.
void RunPost(const HttpRequest& request, const HttpLimits& limits, PostState& state) {
  if (!WinInet().complete()) return;
  UniqueInternet session(
      WinInet().open(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!session) return;
  ApplyLimits(session.get(), limits);

  UniqueInternet connection(WinInet().connect(session.get(), request.host.c_str(),
                                              request.port, nullptr, nullptr,
                                              INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection) return;
  ApplyLimits(connection.get(), limits);

  UniqueInternet http(WinInet().open_request(connection.get(), "POST", request.page.c_str(),
                                             "HTTP/1.0", nullptr, nullptr, kRequestFlags, 0));
  if (!http) return;
  ApplyLimits(http.get(), limits);

  // Neither result is examined: a failed send shows up as a failing read.
  WinInet().add_headers(http.get(), kContentType, static_cast<DWORD>(std::strlen(kContentType)),
                        HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE);
  WinInet().send_request(http.get(), nullptr, 0,
                         request.body.empty() ? nullptr : const_cast<char*>(request.body.data()),
                         static_cast<DWORD>(request.body.size()));
  if (IsRedirect(http.get())) {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.failed = true;
    return;
  }
  ReadAnswer(http.get(), state);
}

void RunPostAndFinish(const HttpRequest& request, const HttpLimits& limits, PostState& state) {
  try {
    RunPost(request, limits, state);
  } catch (...) {
    // Out of memory while appending: the answer so far stands.
  }
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.finished = true;
  }
  state.changed.notify_all();
}

}  // namespace

// WinInet does not bound every wait by the limits everywhere: Wine, for one,
// keeps connecting for the operating system's full retry time (over two
// minutes) whatever the connect limit says, and no platform bounds a sender
// that trickles a byte within every receive limit. So the post runs on a
// thread of its own and the whole exchange has one deadline, the sum of its
// three limits: past it, or past the answer's size cap, the exchange fails as
// a refused connection does (an empty answer), and the worker stops reading at
// its next look at the clock. A read that fails before then ends the answer
// with what came before it.
AnsiBytes WinInetHttp::Post(const HttpRequest& request, const HttpLimits& limits) {
  auto state = std::make_shared<PostState>();
  state->deadline = Clock::now() + milliseconds(limits.TotalMs());
  // Without a thread to be had the post runs here, bounded by WinInet's
  // limits and by the reads' own looks at the deadline.
  StartThread([state, request, limits] { RunPostAndFinish(request, limits, *state); });
  std::unique_lock<std::mutex> lock(state->mutex);
  while (!state->finished && Clock::now() < state->deadline) {
    state->changed.wait_until(lock, state->deadline);
  }
  if (!state->finished || state->failed) return AnsiBytes();
  return state->answer;
}

}  // namespace landu::win32
