// The Ping and DNS modules.
#include "diagnostics/ping.h"

#include "platform/log.h"
#include "routes/routes.h"

namespace landu {
namespace {

// One echo, or 0 when none could be sent. The handle is closed again before
// the time is read, as every ping owns its handle alone.
std::uint32_t EchoTime(IcmpPort& icmp, const std::string& address) {
  // The same conversion inet_addr makes: a text it rejects sends nothing.
  const std::uint32_t converted = InetAddr(address);
  if (converted == kInaddrNone) return 0;
  const std::optional<IcmpPort::Handle> handle = icmp.Open();
  if (!handle) return 0;
  const std::uint32_t time = icmp.SendEcho(*handle, converted);
  icmp.Close(*handle);
  return time;
}

}  // namespace

std::int32_t PingAddress(const PingPorts& ports, const std::string& address) {
  if (ports.icmp->StartSockets() != 0) {
    ports.message_box->Show(kSocketsStartFailedText);
    return kNoAnswerMs;  // nothing was started, so nothing is cleaned up
  }
  std::uint32_t time = EchoTime(*ports.icmp, address);
  if (time >= 1000) time = kNoAnswerMs;
  if (ports.icmp->StopSockets() != 0) ports.message_box->ShowWarning(kSocketsCleanupFailedText);
  // A zero time is no time: either nothing came back or the host is too
  // near to measure, and neither may win the ranking.
  if (time == 0) time = kNoAnswerMs;
  return static_cast<std::int32_t>(time);
}

void OneAtATimeMessageBox::Show(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  Log("ping: message box \"", text, "\", one at a time");
  inner_.Show(text);
}

void OneAtATimeMessageBox::ShowWarning(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  Log("ping: warning box \"", text, "\", one at a time");
  inner_.ShowWarning(text);
}

std::string SpeedGrade(std::int32_t ms) {
  if (ms > 300) return "差";
  if (ms >= 181) return "中";
  if (ms <= 60) return "优";
  return "良";
}

std::string TimeText(std::int32_t ms) { return std::to_string(ms) + "ms" + SpeedGrade(ms); }

std::string ResolveHost(NameLookupPort& lookup, const AnsiCodec& codec, const std::string& host) {
  const std::vector<std::uint8_t> bytes = lookup.FirstAddress(codec.ToAnsi(host));
  std::string dotted;
  for (std::uint8_t byte : bytes) {
    if (!dotted.empty()) dotted += '.';
    dotted += std::to_string(byte);
  }
  return dotted;
}

}  // namespace landu
