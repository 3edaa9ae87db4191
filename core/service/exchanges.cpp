/*
 * Sends form posts to the service and reads their answers. FormBody collects fields in order and,
 * in Bytes, converts each name and value with ToAnsiExact, percent-encoding only the values
 * through EncodeFormValue. Every exchange ends in Post, which checks the port text, builds an
 * HttpRequest, calls http_.Post once under the given limits, logs one line and decodes the answer.
 * The version check and server list pass slow_line_limits_, while the reports and the
 * remaining-time query pass limits_ through PostForm. ParseVersionNumber turns the version answer
 * into a number.
 */
#include "service/exchanges.h"

#include <limits>
#include <optional>

#include "platform/log.h"

namespace landu {
namespace {

constexpr char kVersionPage[] = "clientversion.asp";
constexpr char kServerListPage[] = "serverlistnew.asp";
constexpr char kRequestPage[] = "clientrequest.asp";
constexpr char kAccountingPage[] = "clientaccounting.asp";
constexpr char kLeftDayPage[] = "clientleftday.asp";
// Kept as text so that the reports go through the same ParsePort check as ports given by callers.
constexpr char kReportPort[] = "80";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits only, 1..65535; anything else is no port at all.
std::optional<std::uint16_t> ParsePort(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::uint32_t number = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    number = number * 10 + static_cast<std::uint32_t>(c - '0');
    // Checking inside the loop stops long input such as "99999999999" before the 32-bit
    // accumulator can overflow; leading zeros pass, so "00080" is 80.
    if (number > 65535) return std::nullopt;
  }
  // Only zero can fail here, since the loop already rejected anything above 65535.
  if (number < 1 || number > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(number);
}

bool NeedsEncoding(unsigned char c) {
  // Bytes 0x80 and above pass unchanged, so both bytes of a double-byte character such as 0x81
  // 0x40 stay whole.
  return c == '&' || c == '=' || c == '+' || c == '%' || c < 0x20 || c == 0x7F;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

AnsiBytes EncodeFormValue(const AnsiBytes& value) {
  static const char kHex[] = "0123456789ABCDEF";
  AnsiBytes encoded;
  encoded.reserve(value.size());
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (NeedsEncoding(byte)) {
      encoded += '%';
      // High nibble, then low nibble: '&' (0x26) becomes "%26" and DEL (0x7F) becomes "%7F".
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    } else {
      encoded += c;
    }
  }
  return encoded;
}

FormBody& FormBody::Add(const std::string& name, const std::string& value) {
  fields_.emplace_back(name, value);
  return *this;
}

AnsiBytes FormBody::Bytes(const AnsiCodec& codec) const {
  AnsiBytes bytes;
  for (const auto& [name, value] : fields_) {
    // The separator goes before every field but the first, so there is no trailing '&', and a body
    // with no fields gives empty bytes; names are converted but never percent-encoded.
    if (!bytes.empty()) bytes += '&';
    bytes += codec.ToAnsiExact(name);
    bytes += '=';
    bytes += EncodeFormValue(codec.ToAnsiExact(value));
  }
  return bytes;
}

std::string Exchanges::PostForm(const std::string& host, const std::string& port,
                                const std::string& page, const std::string& body) {
  // A whole body is converted exactly but not encoded, so its own '&' and '=' still separate its
  // fields.
  return Post(host, port, page, codec_.ToAnsiExact(body), limits_);
}

std::string Exchanges::PostForm(const std::string& host, const std::string& port,
                                const std::string& page, const FormBody& body) {
  return Post(host, port, page, body.Bytes(codec_), limits_);
}

std::string Exchanges::Post(const std::string& host, const std::string& port,
                            const std::string& page, AnsiBytes body, const HttpLimits& limits) {
  const std::optional<std::uint16_t> port_number = ParsePort(port);
  if (!port_number) {
    Log("exchange ", page, " at ", host, ": port \"", port, "\" is no port, nothing sent");
    // A bad port gives the same empty answer as a failed exchange, and http_ is never called.
    return {};
  }
  HttpRequest request;
  // Host and page use ToAnsi, not the exact conversion that the body goes through.
  request.host = codec_.ToAnsi(host);
  request.port = *port_number;
  request.page = codec_.ToAnsi(page);
  request.body = std::move(body);
  // Decoded in one piece, so that a double-byte character split between two
  // reads comes out whole.
  // The body is never logged: a form may hold what must stay secret.
  const Stopwatch stopwatch;
  const AnsiBytes answer = http_.Post(request, limits);
  Log("exchange ", page, " at ", host, ":", port, ": ", answer.empty() ? "no answer" : "answered",
      ", ", answer.size(), " bytes in ", stopwatch.Ms(), " ms");
  // An empty answer skips decoding; anything else is decoded once, untrimmed.
  return answer.empty() ? std::string() : codec_.FromAnsi(answer);
}

std::int32_t Exchanges::VersionCheck(const std::string& host, const std::string& port) {
  return ParseVersionNumber(Post(host, port, kVersionPage, AnsiBytes(), slow_line_limits_));
}

std::string Exchanges::ServerList(const std::string& host, const std::string& port) {
  return Post(host, port, kServerListPage, AnsiBytes(), slow_line_limits_);
}

void Exchanges::OnlineReport(const std::string& auth_host, const std::string& user,
                             const std::string& server_ip) {
  const FormBody body =
      FormBody().Add("type", "online").Add("username", user).Add("ServerIP", server_ip);
  PostForm(auth_host, kReportPort, kRequestPage, body);
}

void Exchanges::OfflineReport(const std::string& auth_host, const std::string& user,
                              const std::string& session_id) {
  const FormBody body =
      FormBody().Add("type", "offline").Add("username", user).Add("SessionID", session_id);
  PostForm(auth_host, kReportPort, kRequestPage, body);
}

void Exchanges::AccountingReport(const std::string& auth_host, const Accounting& report) {
  // The service reads the start time with its date and time joined by "n".
  std::string start_date = report.start_date;
  for (char& c : start_date) {
    // Done before FormBody encodes, so "2016-3-7 9:5:4&x" goes out as "2016-3-7n9:5:4%26x".
    if (c == ' ') c = 'n';
  }
  const FormBody body = FormBody()
                            .Add("username", report.user)
                            .Add("StartDate", start_date)
                            .Add("KeepTime", std::to_string(report.keep_time))
                            .Add("BytesSend", std::to_string(report.bytes_send))
                            .Add("BytesReceived", std::to_string(report.bytes_received))
                            .Add("MaxSpeed", std::to_string(report.max_speed))
                            .Add("ServerIP", report.server_ip)
                            .Add("intWill", std::to_string(report.int_will));
  PostForm(auth_host, kReportPort, kAccountingPage, body);
}

std::string Exchanges::RemainingTime(const std::string& auth_host, const std::string& user) {
  return PostForm(auth_host, kReportPort, kLeftDayPage, FormBody().Add("username", user));
}

std::int32_t ParseVersionNumber(const std::string& answer) {
  std::size_t first = 0;
  std::size_t last = answer.size();
  while (first < last && IsBlank(answer[first])) ++first;
  while (last > first && IsBlank(answer[last - 1])) --last;
  // Trimming spaces, tabs, CR and LF from both ends leaves nothing for an empty or all-blank
  // answer, which gives 0.
  if (first == last) return 0;

  // Decimal digits only: a sign is no part of the service's number, so an
  // error body such as "-1" is no answer (and makes no server reachable).
  std::int64_t number = 0;
  for (std::size_t i = first; i < last; ++i) {
    if (!IsDigit(answer[i])) return 0;
    number = number * 10 + (answer[i] - '0');
    // The 64-bit accumulator holds at most one digit past the 32-bit maximum before this rejects
    // it: "2147483648" gives 0, while "0020160101" gives 20160101.
    if (number > std::numeric_limits<std::int32_t>::max()) return 0;
  }
  return static_cast<std::int32_t>(number);
}

}  // namespace landu
