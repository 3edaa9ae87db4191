// RankServers: concurrent probes, then the choice in list order.
#include "lines/ranking.h"

#include "routes/routes.h"

namespace landu {
namespace {

// Greater than any time a probe gives, so that every side with a server has
// a fastest one even when none answered.
constexpr std::int32_t kNoTimeYet = 10000;

// No exception may leave a probe's thread, and a time outside 1 to 999
// counts as no answer, as PingAddress would give it.
std::int32_t ProbeOnce(const PingFunction& ping, const std::string& address) noexcept {
  try {
    const std::int32_t ms = ping(address);
    return ms >= 1 && ms <= kNoAnswerMs ? ms : kNoAnswerMs;
  } catch (...) {
    return kNoAnswerMs;
  }
}

struct Fastest {
  std::int32_t ms = kNoTimeYet;
  std::optional<std::string> address;
};

// Strictly less than the best so far: on equal times the earlier server wins.
Fastest FindFastest(const std::vector<std::string>& addresses, const std::vector<std::int32_t>& ms) {
  Fastest fastest;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (ms[i] < fastest.ms) {
      fastest.ms = ms[i];
      fastest.address = addresses[i];
    }
  }
  return fastest;
}

std::vector<std::string> TimeTexts(const std::vector<std::int32_t>& ms) {
  std::vector<std::string> texts;
  texts.reserve(ms.size());
  for (std::int32_t t : ms) texts.push_back(TimeText(t));
  return texts;
}

}  // namespace

std::vector<std::int32_t> ProbeAll(const std::vector<std::string>& addresses,
                                   const PingFunction& ping, const StartThreadFunction& start) {
  std::vector<std::int32_t> ms(addresses.size(), kNoAnswerMs);
  RunTogether(
      addresses.size(), [&](std::size_t i) { ms[i] = ProbeOnce(ping, addresses[i]); }, start);
  return ms;
}

std::optional<RankResult> RankServers(const std::vector<std::string>& unicom,
                                      const std::vector<std::string>& telecom,
                                      const PingFunction& ping,
                                      const StartThreadFunction& start) {
  if (unicom.empty() && telecom.empty()) return std::nullopt;

  std::vector<std::string> all = unicom;
  all.insert(all.end(), telecom.begin(), telecom.end());
  const std::vector<std::int32_t> ms = ProbeAll(all, ping, start);

  RankResult result;
  result.unicom_ms.assign(ms.begin(), ms.begin() + static_cast<std::ptrdiff_t>(unicom.size()));
  result.telecom_ms.assign(ms.begin() + static_cast<std::ptrdiff_t>(unicom.size()), ms.end());
  result.unicom_times = TimeTexts(result.unicom_ms);
  result.telecom_times = TimeTexts(result.telecom_ms);

  const Fastest a = FindFastest(unicom, result.unicom_ms);
  const Fastest b = FindFastest(telecom, result.telecom_ms);
  result.cncip = a.address;
  result.telip = b.address;
  // A faster Telecom-side server means the user's own line is Telecom: the
  // Unicom blocks then go through the bridge. Equal times count as Unicom.
  if (b.ms < a.ms) {
    result.best_server = *b.address;
    result.route_set_tag = std::string(kUnicomRouteTag);
  } else {
    result.best_server = *a.address;
    result.route_set_tag = std::string(kTelecomRouteTag);
  }
  return result;
}

std::optional<RankResult> RankServers(const std::vector<std::string>& unicom,
                                      const std::vector<std::string>& telecom,
                                      const PingPorts& ports,
                                      const StartThreadFunction& start) {
  OneAtATimeMessageBox boxes(*ports.message_box);
  const PingPorts shared{ports.icmp, &boxes};
  return RankServers(unicom, telecom,
                     [&shared](const std::string& address) { return PingAddress(shared, address); }, start);
}

}  // namespace landu
