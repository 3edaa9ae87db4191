/*
 * Turns platform answers met at start-up into the client's words and codes: a service's state
 * word, an operating-system version code, a minute stamp and a session identifier. Both
 * DetectOsVersion overloads share QueryReported, which turns a failed version query into the
 * zero-filled record, and ClassifyOsVersion, which maps a version to a code or keeps the code
 * passed in. The ClientState overload then asks for the running system's own version and keeps a
 * second code for the routes. MakeSessionId uses SingleText for its random tail, and MinuteStamp
 * uses DaysFromCivil.
 */
#include "state/system_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "state/client_state.h"
#include "platform/log.h"

namespace landu {

std::string ServiceStateWord(std::optional<std::uint32_t> current_state) {
  // Indexed by the state minus one: state 4 gives kWords[3], "Running"; 0, 8 or any larger state
  // falls outside 1..7 and gives "Failed".
  static const char* const kWords[] = {
      "Stopped", "Start Pending", "Stop Pending", "Running",
      "Continue Pending", "Pause Pending", "Paused",
  };
  if (!current_state || *current_state < 1 || *current_state > std::size(kWords)) return "Failed";
  return kWords[*current_state - 1];
}

std::string QueryServiceState(ServiceControlPort& services, const AnsiCodec& codec,
                              const std::string& machine, const std::string& service) {
  // Both names go to the port as ANSI bytes; a query the port cannot answer comes back as nullopt
  // and reads "Failed".
  return ServiceStateWord(services.QueryState(codec.ToAnsi(machine), codec.ToAnsi(service)));
}

std::int32_t ClassifyOsVersion(const OsVersionInfo& info, std::int32_t current) {
  constexpr std::int32_t kWindows2000 = -4;
  constexpr std::int32_t kClassic = -3;  // 95/98/Me, NT 3.51/4.0, XP, Server 2003
  constexpr std::int32_t kVistaOrSeven = 3;
  // Rows are tried in order. Platform 1 is -3 whatever its version, and any platform but 2 (the 0
  // of a failed query too) is 3. On platform 2: 5.0 gives -4, 5.1 and 5.2 give -3, 6.0 and 6.1
  // give 3, and 5.3 or later, 6.2 or later, or a major below 3 or above 6 returns `current`
  // unchanged.
  if (info.platform_id == 1) return kClassic;
  if (info.platform_id != 2) return kVistaOrSeven;  // unrecognised platforms
  switch (info.major) {
    case 3:
    case 4:
      return kClassic;
    case 5:
      if (info.minor == 0) return kWindows2000;
      return info.minor <= 2 ? kClassic : current;
    case 6:
      return info.minor <= 1 ? kVistaOrSeven : current;
    default:
      return current;  // Windows 8 and later keep the code they had (0 at first)
  }
}

namespace {

// The record is zero-filled before the call, and a call that fails leaves it
// so: it is classified as it stands, platform 0 among the others.
OsVersionInfo QueryReported(OsVersionPort& port) {
  const std::optional<OsVersionInfo> queried = port.Query();
  if (!queried) Log("start-up: GetVersionExA failed: classified as the zero-filled record");
  return queried.value_or(OsVersionInfo{});
}

}  // namespace

std::int32_t DetectOsVersion(OsVersionPort& port, std::int32_t& os_version_code) {
  // The variable is both the fallback and the destination, so a version with no row of its own
  // leaves it as it was.
  os_version_code = ClassifyOsVersion(QueryReported(port), os_version_code);
  return os_version_code;
}

bool InCompatibilityMode(const OsVersionInfo& reported, const OsVersionInfo& system) {
  // A different platform counts as compatibility mode; otherwise major, then minor. Reported 5.1
  // against running 10.0 is true; equal versions, or a reported version newer than the running
  // one, are false.
  if (reported.platform_id != system.platform_id) return true;
  return reported.major < system.major ||
         (reported.major == system.major && reported.minor < system.minor);
}

std::int32_t DetectOsVersion(OsVersionPort& port, ClientState& client) {
  const OsVersionInfo reported = QueryReported(port);
  client.os_version_code = ClassifyOsVersion(reported, client.os_version_code);
  // Asked only after the reported version has been classified. When it is unknown, the routes take
  // the dial's code, so both follow the reported system.
  const std::optional<OsVersionInfo> system = port.QuerySystem();
  if (!system) {
    client.route_os_version_code = client.os_version_code;
    Log("start-up: Windows ", reported.major, ".", reported.minor, " (platform ",
        reported.platform_id, ") reported; the running system's own version is unknown");
    return client.os_version_code;
  }
  // Classified against the route code held so far, so a running 10.0, which has no row, keeps
  // whatever route code the state already had.
  client.route_os_version_code = ClassifyOsVersion(*system, client.route_os_version_code);
  Log("start-up: Windows ", reported.major, ".", reported.minor, " (platform ",
      reported.platform_id, ") reported, ", system->major, ".", system->minor, " (platform ",
      system->platform_id, ") running");
  if (InCompatibilityMode(reported, *system)) {
    Log("start-up: compatibility mode: version code ", client.os_version_code,
        " for the dial, the running system's ", client.route_os_version_code, " for the routes");
  }
  return client.os_version_code;
}

namespace {

// Days from 1970-01-01 to the given proleptic Gregorian date (H. Hinnant's
// days_from_civil), so that no time-zone rule of the C library plays a part.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the end of its year.
  year -= month <= 2;
  // Eras of 400 years hold 146097 days each; subtracting 399 first makes the division round down
  // for negative years.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

}  // namespace

std::int32_t MinuteStamp(const LocalTime& now) {
  // A difference of two day counts, so the stamp does not depend on where DaysFromCivil starts
  // counting. Seconds are dropped: 13:05 adds 785 minutes to days * 1440.
  const std::int64_t days = DaysFromCivil(now.year, static_cast<unsigned>(now.month),
                                          static_cast<unsigned>(now.day)) -
                            DaysFromCivil(1899, 12, 30);
  return static_cast<std::int32_t>(days * 1440 + now.hour * 60 + now.minute);
}

std::string SingleText(float value) {
  if (value == 0.0f) return "0";
  // The decimal exponent after rounding to seven significant digits decides
  // how many decimals those seven digits need.
  char scientific[32];
  // Example: 0.7055475f prints as "7.055475e-01", so the exponent is -1, decimals is 7, "%.7f"
  // gives "0.7055475". For 0.5f the same steps give "0.5000000", which the trim below turns into
  // "0.5".
  std::snprintf(scientific, sizeof scientific, "%.6e", static_cast<double>(value));
  const int exponent = std::atoi(std::strchr(scientific, 'e') + 1);
  // An exponent of 6 or more already has all seven digits before the point, so no decimals are
  // printed and no '.' is left to trim.
  const int decimals = exponent >= 6 ? 0 : 6 - exponent;
  char fixed[64];
  std::snprintf(fixed, sizeof fixed, "%.*f", decimals, static_cast<double>(value));
  std::string text = fixed;
  if (text.find('.') != std::string::npos) {
    // Only trailing zeros after a '.' are cut, and a bare '.' left behind is dropped, so
    // "2.000000" becomes "2".
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

// The fields are added by std::to_string without padding, so month 3 adds "3" and not "03"; each
// field calls clock.Now() again.
std::string MakeSessionId(ClockPort& clock, float random01) {
  // Each field from a reading of its own, as the session identifier always was.
  std::string id = std::to_string(clock.Now().year);
  id += std::to_string(clock.Now().month);
  id += std::to_string(clock.Now().day);
  id += std::to_string(clock.Now().hour);
  id += std::to_string(clock.Now().minute);
  id += std::to_string(clock.Now().second);
  return id + SingleText(random01);
}

}  // namespace landu
