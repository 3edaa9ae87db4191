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

// Builds "name=value&name=value" bodies. Each value is converted to the ANSI
// code page without look-alikes, and then, byte by byte, '&', '=', '+', '%'
// and control bytes are percent-encoded, so that a value can never add or
// change a field; everything else goes as it is. Encoding the converted bytes
// (not the text before its conversion) is what makes this hold: a character
// that became one of the four on its way into the code page is caught too,
// and no trail byte of a double-byte character is ever one of them.
class FormBody {
 public:
  FormBody& Add(const std::string& name, const std::string& value);
  // The body's bytes, as they go on the wire.
  AnsiBytes Bytes(const AnsiCodec& codec) const;

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};
// Percent-encodes what FormBody encodes, in bytes of any code page.
AnsiBytes EncodeFormValue(const AnsiBytes& value);

// How long the version check and the server list wait. The service's servers
// are often reached across carriers, over lines that take many seconds to
// answer; a version check that gives up early makes the client take the
// backup server ("218") or none ("101"), and with "101" a whole session goes
// unreported. So these two wait up to 15 s for the answer's first byte; the
// reports keep the ordinary limits.
inline constexpr HttpLimits kSlowLineLimits{5000, 5000, 15000};

class Exchanges {
 public:
  // `limits` bound the reports and the remaining-time query, `slow_line_limits`
  // the version check and the server list.
  Exchanges(HttpPort& http, const AnsiCodec& codec, HttpLimits limits = {},
            HttpLimits slow_line_limits = kSlowLineLimits)
      : http_(http), codec_(codec), limits_(limits), slow_line_limits_(slow_line_limits) {}

  // PostForm: host, port as decimal text, page, body (UTF-8, converted to the
  // ANSI code page without look-alikes and sent as it is). The whole answer
  // decoded once from the ANSI code page, not trimmed; empty on any failure.
  // Bounded by `limits`.
  std::string PostForm(const std::string& host, const std::string& port,
                       const std::string& page, const std::string& body);
  std::string PostForm(const std::string& host, const std::string& port,
                       const std::string& page, const FormBody& body);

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
  std::string Post(const std::string& host, const std::string& port, const std::string& page,
                   AnsiBytes body, const HttpLimits& limits);

  HttpPort& http_;
  const AnsiCodec& codec_;
  HttpLimits limits_;
  HttpLimits slow_line_limits_;
};

// The answer of the version check as a 32-bit number: decimal digits with
// surrounding spaces allowed, no sign; anything else, or nothing, is 0.
std::int32_t ParseVersionNumber(const std::string& answer);

}  // namespace landu
