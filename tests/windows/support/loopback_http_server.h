// A scripted HTTP server on 127.0.0.1 for the form-post tests. It runs on a
// thread of the test process, records every request's raw bytes and answers
// each connection with the same script of timed writes.
#pragma once

#include <winsock2.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace landu::wintest {

struct ServerStep {
  std::uint32_t delay_ms = 0;  // pause before this write
  std::string bytes;           // written as one send
};

// What the server does once it has read a request.
struct ServerScript {
  std::vector<ServerStep> steps;
  // After the steps, keep the connection open and silent until the server is
  // stopped, instead of closing it.
  bool stall = false;
  // After the steps, write the last step again and again, each time after
  // its delay, until the client goes away or the server is stopped: an
  // answer without end, or a trickle.
  bool repeat_last = false;
};

// "HTTP/1.0 <status>" headers without a length, then the body in the given
// pieces, each written after `delay_ms`; the server closes the connection to
// end the body, as an HTTP/1.0 server does.
ServerScript AnswerInPieces(const std::vector<std::string>& pieces, std::uint32_t delay_ms = 0,
                            const std::string& status = "200 OK");

class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(ServerScript script);
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;
  ~LoopbackHttpServer();

  std::uint16_t port() const { return port_; }
  // The raw bytes (request line, headers and body) of every request so far.
  std::vector<std::string> Requests() const;
  // Waits up to `ms` until `count` clients have gone away while the server
  // was still writing to them (a write failed); true when they have.
  bool WaitForClientsGone(std::size_t count, std::uint32_t ms);

 private:
  void Serve();
  void Answer(SOCKET client);
  // Waits up to `ms`; false when the server is stopping.
  bool Pause(std::uint32_t ms);
  // Writes all of `bytes` without ever blocking the server for good; false
  // when the client has gone away or the server is stopping.
  bool SendAll(SOCKET client, const std::string& bytes);

  ServerScript script_;
  SOCKET listener_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopping_changed_;
  bool stopping_ = false;
  std::vector<std::string> requests_;
  std::size_t clients_gone_ = 0;
  std::thread thread_;
};

// A loopback port whose listener never accepts and whose queue is full, so a
// new connection attempt gets no answer at all (its SYN is dropped).
class UnansweredLoopbackPort {
 public:
  UnansweredLoopbackPort();
  UnansweredLoopbackPort(const UnansweredLoopbackPort&) = delete;
  UnansweredLoopbackPort& operator=(const UnansweredLoopbackPort&) = delete;
  ~UnansweredLoopbackPort();
  std::uint16_t port() const { return port_; }

 private:
  SOCKET listener_ = INVALID_SOCKET;
  std::vector<SOCKET> fillers_;
  std::uint16_t port_ = 0;
};

// A loopback port nobody listens on: bound once to learn a free number, then
// closed.
std::uint16_t ClosedLoopbackPort();

}  // namespace landu::wintest
