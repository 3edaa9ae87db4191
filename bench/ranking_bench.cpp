// Ranks the servers named on the command line, as the login window does
// after fetching the list, and prints how long it took.
//   landu_ranking_bench.exe ADDRESS...
// The first 21 addresses are the Unicom side, the rest the Telecom side (at
// most 21). Prints "elapsed_ms=N", then the choice and every time.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "adapters/icmp.h"
#include "lines/ranking.h"
#include "lines/server_list.h"

int main(int argc, char** argv) {
  std::vector<std::string> unicom, telecom;
  for (int i = 1; i < argc; ++i) {
    (unicom.size() < landu::kMaxServersPerGroup ? unicom : telecom).push_back(argv[i]);
  }
  if (unicom.empty() || telecom.size() > landu::kMaxServersPerGroup) {
    std::fprintf(stderr, "usage: landu_ranking_bench ADDRESS... (1 to 42 addresses)\n");
    return 2;
  }

  landu::win32::Win32Icmp icmp;
  landu::win32::Win32MessageBox boxes;
  const auto start = std::chrono::steady_clock::now();
  const std::optional<landu::RankResult> result =
      landu::RankServers(unicom, telecom, landu::PingPorts{&icmp, &boxes});
  const auto elapsed = std::chrono::steady_clock::now() - start;

  std::printf("elapsed_ms=%lld\n", static_cast<long long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
  std::printf("best_server=%s route_set_tag=%s\n", result->best_server.c_str(),
              result->route_set_tag.c_str());
  for (std::size_t i = 0; i < unicom.size(); ++i) {
    std::printf("unicom %s %d\n", unicom[i].c_str(), result->unicom_ms[i]);
  }
  for (std::size_t i = 0; i < telecom.size(); ++i) {
    std::printf("telecom %s %d\n", telecom[i].c_str(), result->telecom_ms[i]);
  }
  return 0;
}
