// The service profile: every address and fixed word of the service. Each one
// has a build-time default and may be replaced by a value of the settings key.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "state/registry.h"

namespace landu {

struct TestSite {
  std::string host;      // name looked up first
  std::string fallback;  // dotted address used when the lookup fails
};

struct ServiceProfile {
  std::string auth_host;    // "AuthHost"
  std::string backup_host;  // "BackupHost"
  std::string web_host;     // "WebHost"
  // "BuiltinServers": u1,u2|t1,t2
  std::array<std::string, 2> builtin_unicom_servers;
  std::array<std::string, 2> builtin_telecom_servers;
  // "BuiltinLines": u1..u8|t1..t8, index 0 is line 1
  std::array<std::string, 8> builtin_unicom_lines;
  std::array<std::string, 8> builtin_telecom_lines;
  // "TestSites": host=fallback, four of them
  std::array<TestSite, 4> test_sites;
  // Account words (lengths fixed by the service: 3, 2, 4, 4, 3, 8, 5, 4).
  std::string password_prefix;        // "PasswordPrefix"
  std::string guest_user_prefix;      // "GuestUserPrefix"
  std::string guest_password_prefix;  // "GuestPasswordPrefix"
  std::string entry_placeholder;      // "EntryPlaceholder"
  std::string scrub_placeholder;      // "ScrubPlaceholder"
  std::string fallback_user;          // "FallbackUser"
  std::string fallback_password;      // "FallbackPassword"
  std::string password_box_text;      // "PasswordBoxText"

  // The defaults this build was configured with.
  static ServiceProfile BuildDefaults();
  // The defaults, with every well-formed value of the settings key in their
  // place; a value that fails its check leaves its default. The checks: host
  // names or dotted IPv4 addresses for the hosts (no address in another form,
  // such as leading zeros); dotted IPv4 addresses in the built-in lists and as
  // the test sites' fallbacks (hosts for their hosts); for the account words
  // exactly their length (3, 2, 4, 4, 3, 8, 5) in printable ASCII without
  // spaces; the password box's text exactly 4 characters. The installer's
  // profile file checker applies the same rules: both are tested against one
  // table of cases (core/state/tests/profile_cases.txt).
  static ServiceProfile Load(Registry& registry);
};

}  // namespace landu
