/*
 * Runs a scripted HTTP answerer on 127.0.0.1. The constructor binds a free port, listens and
 * starts a thread that accepts one connection at a time, reads one request with its announced
 * body, records it and plays the script's timed writes. Every wait goes through Pause on one
 * condition variable, so setting stopping_ in the destructor ends any read, write or delay within
 * one poll before the thread is joined. A send that fails for any reason other than would-block
 * counts the client as gone for WaitForClientsGone.
 */
#include "loopback_http_server.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace landu::wintest {
namespace {

constexpr long kPollMs = 50;

void StartWinsock() {
  // The lambda runs only once per process and its result is kept, so a failed start throws on this
  // and every later call.
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("WSAStartup failed");
}

// A listening (or merely bound) TCP socket on 127.0.0.1 with a free port.
SOCKET BindLoopback(std::uint16_t& port) {
  StartWinsock();
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname then reads back the number it chose.
  address.sin_port = 0;
  int length = sizeof(address);
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    closesocket(s);
    throw std::runtime_error("bind on 127.0.0.1 failed");
  }
  port = ntohs(address.sin_port);
  return s;
}

bool Writable(SOCKET s) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  // 50 ms is 50000 microseconds, so each poll returns within 50 ms and the loops recheck stopping_
  // at that rate.
  timeval wait{0, kPollMs * 1000};
  return select(0, nullptr, &set, nullptr, &wait) > 0;
}

bool Readable(SOCKET s) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval wait{0, kPollMs * 1000};
  return select(0, &set, nullptr, nullptr, &wait) > 0;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The body length a request announces; 0 without the header.
size_t ContentLength(const std::string& headers) {
  const std::string lower = Lower(headers);
  // The leading "\r\n" means only a header line can match, never the request line; 17 is the
  // length of this pattern, so strtoul starts right after the colon.
  const size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

}  // namespace

ServerScript AnswerInPieces(const std::vector<std::string>& pieces, std::uint32_t delay_ms,
                            const std::string& status) {
  ServerScript script;
  // No Content-Length is sent, so the body ends only when Answer shuts down the sending side.
  script.steps.push_back({0, "HTTP/1.0 " + status + "\r\nContent-Type: text/html\r\n\r\n"});
  for (const std::string& piece : pieces) script.steps.push_back({delay_ms, piece});
  return script;
}

LoopbackHttpServer::LoopbackHttpServer(ServerScript script) : script_(std::move(script)) {
  listener_ = BindLoopback(port_);
  if (listen(listener_, 4) != 0) {
    closesocket(listener_);
    throw std::runtime_error("listen failed");
  }
  // The thread starts last because Serve uses listener_ and script_, which must already be set.
  thread_ = std::thread([this] { Serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Setting the flag under the mutex means a waiter cannot check the predicate and then miss the
    // notification.
    stopping_ = true;
  }
  stopping_changed_.notify_all();
  // Joining before closing the listener means Serve never polls a closed socket.
  thread_.join();
  closesocket(listener_);
}

std::vector<std::string> LoopbackHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool LoopbackHttpServer::Pause(std::uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate returns true once stopping_ is set, so the negation is false when stopping;
  // Pause(0) only checks the flag.
  return !stopping_changed_.wait_for(lock, std::chrono::milliseconds(ms),
                                     [this] { return stopping_; });
}

bool LoopbackHttpServer::WaitForClientsGone(std::size_t count, std::uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // SendAll's notify after counting a gone client wakes this wait.
  return stopping_changed_.wait_for(lock, std::chrono::milliseconds(ms),
                                    [&] { return clients_gone_ >= count; });
}

bool LoopbackHttpServer::SendAll(SOCKET client, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    if (!Pause(0)) return false;
    if (!Writable(client)) continue;
    const int n = send(client, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (n == SOCKET_ERROR) {
      if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++clients_gone_;
      }
      stopping_changed_.notify_all();
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void LoopbackHttpServer::Serve() {
  while (Pause(0)) {
    if (!Readable(listener_)) continue;
    SOCKET client = accept(listener_, nullptr, nullptr);
    if (client == INVALID_SOCKET) continue;
    Answer(client);
    closesocket(client);
  }
}

void LoopbackHttpServer::Answer(SOCKET client) {
  // Read the headers, then as many body bytes as they announce.
  std::string request;
  // The size stays npos until the blank line is seen. For example, a blank line at index 98 with
  // Content-Length: 10 gives 98 + 4 + 10 = 112 bytes to read.
  size_t expected = std::string::npos;
  while (request.size() < expected) {
    if (!Pause(0)) return;
    if (!Readable(client)) continue;
    char buffer[4096];
    const int got = recv(client, buffer, sizeof(buffer), 0);
    // On close or error the loop stops, and whatever arrived is still recorded.
    if (got <= 0) break;
    request.append(buffer, static_cast<size_t>(got));
    const size_t end = request.find("\r\n\r\n");
    if (expected == std::string::npos && end != std::string::npos) {
      expected = end + 4 + ContentLength(request.substr(0, end + 2));
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
  }
  // Non-blocking from here: a client that stops reading must not hold the
  // server's thread in a write.
  u_long non_blocking = 1;
  ioctlsocket(client, FIONBIO, &non_blocking);
  for (const ServerStep& step : script_.steps) {
    if (!Pause(step.delay_ms)) return;
    if (!SendAll(client, step.bytes)) return;
  }
  // The loop ends only when Pause or SendAll fails, meaning the server is stopping or the client
  // is gone.
  while (script_.repeat_last && !script_.steps.empty()) {
    const ServerStep& step = script_.steps.back();
    if (!Pause(step.delay_ms)) return;
    if (!SendAll(client, step.bytes)) return;
  }
  if (script_.stall) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A stalled connection stays open until the destructor sets stopping_.
    stopping_changed_.wait(lock, [this] { return stopping_; });
  }
  // Shutting down the sending side sends the end of the stream, which ends an HTTP/1.0 body; Serve
  // then closes the socket.
  shutdown(client, SD_SEND);
}

UnansweredLoopbackPort::UnansweredLoopbackPort() {
  listener_ = BindLoopback(port_);
  listen(listener_, 0);
  // Non-blocking connects fill the accept queue (backlog 0 still admits one
  // or two); the extra ones simply stay pending.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port_);
  // These four connects are meant to overflow the backlog of 0.
  for (int i = 0; i < 4; ++i) {
    SOCKET filler = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    u_long non_blocking = 1;
    ioctlsocket(filler, FIONBIO, &non_blocking);
    connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    fillers_.push_back(filler);
  }
  Sleep(100);  // let the handshakes that can complete do so
}

UnansweredLoopbackPort::~UnansweredLoopbackPort() {
  for (SOCKET filler : fillers_) closesocket(filler);
  closesocket(listener_);
}

std::uint16_t ClosedLoopbackPort() {
  std::uint16_t port = 0;
  // The socket is bound but never listens, so once it is closed nobody answers on that number.
  closesocket(BindLoopback(port));
  return port;
}

}  // namespace landu::wintest
