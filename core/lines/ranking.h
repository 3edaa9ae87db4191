// RankServers: times every bridge server once, picks the fastest server of
// each carrier's side and, from the two best times, the user's own carrier.
//
// All servers are probed at once, so a list with silent servers costs about
// one echo time limit rather than one per silent server; the results are
// those of probing one server after another, since each probe's time is kept
// at its server's index and the choice is made afterwards, in list order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/ping.h"
#include "platform/threads.h"

namespace landu {

// One probe: the time of an address, 1 to 999 ms. Called from several
// threads at once.
using PingFunction = std::function<std::int32_t(const std::string& address)>;

struct RankResult {
  std::vector<std::int32_t> unicom_ms;         // cncMs
  std::vector<std::int32_t> telecom_ms;        // telMs
  std::vector<std::string> unicom_times;       // cncPing: "35ms优"
  std::vector<std::string> telecom_times;      // telPing
  // The fastest server of each side (cncip, telip); nullopt for a side
  // without servers, whose previous value stays.
  std::optional<std::string> cncip;
  std::optional<std::string> telip;
  std::string best_server;    // BestServer
  std::string route_set_tag;  // RouteSetTag: "\cncip.lx" for a Telecom line, else "\telip.lx"
};

// Every address's time, in list order, all probed at the same time, each on
// a thread that `start` gives it (RunTogether). A probe that throws or gives a time outside
// 1 to 999 counts as unanswered (999).
std::vector<std::int32_t> ProbeAll(const std::vector<std::string>& addresses,
                                   const PingFunction& ping,
                                   const StartThreadFunction& start = {});

// Ranks the two groups; nullopt when both are empty (nothing is ranked).
std::optional<RankResult> RankServers(const std::vector<std::string>& unicom,
                                      const std::vector<std::string>& telecom,
                                      const PingFunction& ping,
                                      const StartThreadFunction& start = {});

// RankServers with PingAddress over `ports`; the probes' message boxes come
// one at a time (OneAtATimeMessageBox).
std::optional<RankResult> RankServers(const std::vector<std::string>& unicom,
                                      const std::vector<std::string>& telecom,
                                      const PingPorts& ports,
                                      const StartThreadFunction& start = {});

}  // namespace landu
