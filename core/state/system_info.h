// Small operations of the startup: service state words, the operating-system
// class, the session identifier and the minute stamp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ports.h"

namespace landu {

// "Running", "Stopped", ... by dwCurrentState; "Failed" for nullopt or any
// other state.
std::string ServiceStateWord(std::optional<std::uint32_t> current_state);
// QueryServiceState(machine, service).
std::string QueryServiceState(ServiceControlPort& services, const AnsiCodec& codec,
                              const std::string& machine, const std::string& service);

// OsVersionCode for a version answer, given the code held so far (rows that
// leave it unchanged return `current`).
std::int32_t ClassifyOsVersion(const OsVersionInfo& info, std::int32_t current);
// DetectOsVersion: a failed query classifies as the zero-filled record
// (platform 0: code 3).
std::int32_t DetectOsVersion(OsVersionPort& port, std::int32_t& os_version_code);

struct ClientState;
// DetectOsVersion for the client state: OsVersionCode from GetVersionExA as
// above, and the route rules' code from the running system's own version.
// Under compatibility mode GetVersionExA reports an older system than the one
// running (XP on Windows 10: code -3, whose metric 1 Windows Vista and later
// refuse for every route, and whose search for the tunnel's default route may
// find the network's own); the codes the user's paths see stay the reported
// system's, the routes follow the running one. Both versions are logged.
std::int32_t DetectOsVersion(OsVersionPort& port, ClientState& client);

// Whether the reported version is older than the running system's.
bool InCompatibilityMode(const OsVersionInfo& reported, const OsVersionInfo& system);

// Whole minutes from 30 December 1899 00:00 to the given local time.
std::int32_t MinuteStamp(const LocalTime& now);

// The decimal text of a single-precision number in [0, 1) with at most seven
// significant digits and no exponent ("0.7055475", "0.5", "0").
std::string SingleText(float value);
// SessionId: year, month, day, hour, minute, second of fresh clock readings
// (no leading zeros, no separators) followed by SingleText(random01).
std::string MakeSessionId(ClockPort& clock, float random01);

}  // namespace landu
