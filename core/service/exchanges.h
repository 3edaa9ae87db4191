// Exchanges with the service: one form post per call, and the six exchanges
// built on it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/ports.h"

namespace landu {

inline constexpr std::int32_t kClientVersion = 20160101;

// Builds "name=value&name=value" bodies. Values go out as they are, except
// that '&', '=', '+', '%' and control characters are percent-encoded so that a
// value can never add or change a field.
class FormBody {
 public:
  FormBody& Add(const std::string& name, const std::string& value);
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};
std::string EncodeFormValue(const std::string& value);

class Exchanges {
 public:
  Exchanges(HttpPort& http, const AnsiCodec& codec, HttpLimits limits = {})
      : http_(http), codec_(codec), limits_(limits) {}

  // PostForm: host, port as decimal text, page, body (UTF-8). The whole answer
  // decoded once from the ANSI code page, not trimmed; empty on any failure.
  std::string PostForm(const std::string& host, const std::string& port,
                       const std::string& page, const std::string& body);

  // Version check on one server: the answer as a number, 0 when empty or not a
  // number.
  std::int32_t VersionCheck(const std::string& host, const std::string& port);
  std::string ServerList(const std::string& host, const std::string& port);
  void OnlineReport(const std::string& auth_host, const std::string& user,
                    const std::string& server_ip);
  void OfflineReport(const std::string& auth_host, const std::string& user,
                     const std::string& session_id);
  struct Accounting {
    std::string user;
    std::string start_date;  // "yyyy-m-d h:m:s"; spaces go out as "n"
    std::int64_t keep_time = 0;
    std::int64_t bytes_send = 0;
    std::int64_t bytes_received = 0;
    std::int64_t max_speed = 0;
    std::string server_ip;
    std::int32_t int_will = 0;
  };
  void AccountingReport(const std::string& auth_host, const Accounting& report);
  std::string RemainingTime(const std::string& auth_host, const std::string& user);

 private:
  HttpPort& http_;
  const AnsiCodec& codec_;
  HttpLimits limits_;
};

// The answer of the version check as a 32-bit number: decimal digits with
// surrounding spaces allowed; anything else, or nothing, is 0.
std::int32_t ParseVersionNumber(const std::string& answer);

}  // namespace landu
