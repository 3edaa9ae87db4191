#include "state/profile.h"

#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "landu/profile_defaults.h"
#include "state/text_util.h"
#include "platform/log.h"

namespace landu {
namespace {

using Table = std::vector<std::vector<std::string>>;

std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The one parser of the list settings: `rows` groups split by `row_separator`,
// each of exactly `columns` non-empty items split by `item_separator`
// ("a,b|c,d" is 2 rows of 2 columns). Any other shape is malformed.
std::optional<Table> ParseTable(std::string_view text, char row_separator, char item_separator,
                                std::size_t rows, std::size_t columns) {
  Table table;
  for (const std::string& row : Split(text, row_separator)) {
    std::vector<std::string> items = Split(row, item_separator);
    if (items.size() != columns) return std::nullopt;
    for (const std::string& item : items) {
      if (item.empty()) return std::nullopt;
    }
    table.push_back(std::move(items));
  }
  if (table.size() != rows) return std::nullopt;
  return table;
}

// A label that inet_addr, and the resolvers that read names the same way,
// take as a number: decimal digits (read as octal after a leading zero), or
// "0x" and hexadecimal digits.
bool IsNumericLabel(std::string_view label) {
  std::size_t digits = 0;
  bool hex = false;
  if (label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X')) {
    hex = true;
    digits = 2;
  }
  for (std::size_t i = digits; i < label.size(); ++i) {
    const char c = label[i];
    const bool decimal = c >= '0' && c <= '9';
    const bool letter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!decimal && !(hex && letter)) return false;
  }
  return !label.empty();
}

bool IsAllDigits(std::string_view label) {
  for (char c : label) {
    if (c < '0' || c > '9') return false;
  }
  return !label.empty();
}

// A host: a dotted IPv4 address of four decimal bytes without leading zeros,
// or a name as the resolver takes it: dot-separated labels of 1 to 63
// letters, digits and hyphens, no label starting or ending with a hyphen, 253
// characters at most. Nothing that could carry a port, a path or a second
// address, and no address in another form: "010.0.0.1" is 8.0.0.1 to a
// resolver that reads octal, "0x7f.1", "2130706433" and "127.1" are 127.0.0.1
// to inet_addr. So a name whose labels are all numbers (one to four of them,
// decimal, octal or hexadecimal) is refused, and so is one whose last label
// is all digits (a top-level domain never is, RFC 3696 section 2).
bool IsHostName(std::string_view text) {
  if (IsDottedIpv4(text)) return true;
  if (text.empty() || text.size() > 253) return false;
  std::size_t label = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      if (label == 0 || label > 63 || text[i - 1] == '-') return false;
      label = 0;
      continue;
    }
    const char c = text[i];
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || (c == '-' && label > 0);
    if (!allowed) return false;
    ++label;
  }
  const std::vector<std::string> labels = Split(text, '.');
  if (IsAllDigits(labels.back())) return false;
  bool all_numeric = labels.size() <= 4;
  for (const std::string& part : labels) all_numeric = all_numeric && IsNumericLabel(part);
  return !all_numeric;
}

// Every item of a table passes `check`.
bool AllItems(const Table& table, bool (*check)(std::string_view)) {
  for (const auto& row : table) {
    for (const std::string& item : row) {
      if (!check(item)) return false;
    }
  }
  return true;
}

template <std::size_t N>
void CopyRow(const std::vector<std::string>& row, std::array<std::string, N>& out) {
  for (std::size_t i = 0; i < N; ++i) out[i] = row[i];
}

// "u1,u2|t1,t2", dotted IPv4 addresses.
bool ApplyServers(std::string_view text, ServiceProfile& profile) {
  const auto table = ParseTable(text, '|', ',', 2, 2);
  if (!table || !AllItems(*table, IsDottedIpv4)) return false;
  CopyRow((*table)[0], profile.builtin_unicom_servers);
  CopyRow((*table)[1], profile.builtin_telecom_servers);
  return true;
}

// "u1,...,u8|t1,...,t8", dotted IPv4 addresses.
bool ApplyLines(std::string_view text, ServiceProfile& profile) {
  const auto table = ParseTable(text, '|', ',', 2, 8);
  if (!table || !AllItems(*table, IsDottedIpv4)) return false;
  CopyRow((*table)[0], profile.builtin_unicom_lines);
  CopyRow((*table)[1], profile.builtin_telecom_lines);
  return true;
}

// "host=fallback,host=fallback,host=fallback,host=fallback": host names, and
// dotted IPv4 fallbacks.
bool ApplyTestSites(std::string_view text, ServiceProfile& profile) {
  const auto table = ParseTable(text, ',', '=', 4, 2);
  if (!table) return false;
  for (const auto& site : *table) {
    if (!IsHostName(site[0]) || !IsDottedIpv4(site[1])) return false;
  }
  for (std::size_t i = 0; i < profile.test_sites.size(); ++i) {
    profile.test_sites[i] = TestSite{(*table)[i][0], (*table)[i][1]};
  }
  return true;
}

// An account word of the service: exactly `length` characters, each a
// printable ASCII character other than the space. The dial records hold them
// whole, and no cut can fall inside a double-byte character.
bool ApplyWord(std::string_view text, std::size_t length, std::string& out) {
  if (text.size() != length) return false;
  for (char c : text) {
    if (c < '!' || c > '~') return false;
  }
  out = std::string(text);
  return true;
}

// Every setting: its value name and how it lands in the profile. An apply
// that finds the text malformed leaves the profile as it was.
using Apply = bool (*)(std::string_view, ServiceProfile&);
struct Setting {
  const char* name;
  Apply apply;
};

template <std::string ServiceProfile::*Field, std::size_t Length>
bool ApplyWordField(std::string_view text, ServiceProfile& profile) {
  return ApplyWord(text, Length, profile.*Field);
}

// The password box's initial text: exactly four characters (UTF-8; a
// character is a byte that does not continue a sequence), none a control
// character or a space.
bool ApplyBoxText(std::string_view text, ServiceProfile& profile) {
  std::size_t characters = 0;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == 0x7F) return false;
    if ((byte & 0xC0) != 0x80) ++characters;
  }
  if (characters != 4) return false;
  profile.password_box_text = std::string(text);
  return true;
}

template <std::string ServiceProfile::*Field>
bool ApplyHostField(std::string_view text, ServiceProfile& profile) {
  if (!IsHostName(text)) return false;
  profile.*Field = std::string(text);
  return true;
}

constexpr Setting kSettings[] = {
    {"AuthHost", &ApplyHostField<&ServiceProfile::auth_host>},
    {"BackupHost", &ApplyHostField<&ServiceProfile::backup_host>},
    {"WebHost", &ApplyHostField<&ServiceProfile::web_host>},
    {"BuiltinServers", &ApplyServers},
    {"BuiltinLines", &ApplyLines},
    {"TestSites", &ApplyTestSites},
    // The lengths are the service's own.
    {"PasswordPrefix", &ApplyWordField<&ServiceProfile::password_prefix, 3>},
    {"GuestUserPrefix", &ApplyWordField<&ServiceProfile::guest_user_prefix, 2>},
    {"GuestPasswordPrefix", &ApplyWordField<&ServiceProfile::guest_password_prefix, 4>},
    {"EntryPlaceholder", &ApplyWordField<&ServiceProfile::entry_placeholder, 4>},
    {"ScrubPlaceholder", &ApplyWordField<&ServiceProfile::scrub_placeholder, 3>},
    {"FallbackUser", &ApplyWordField<&ServiceProfile::fallback_user, 8>},
    {"FallbackPassword", &ApplyWordField<&ServiceProfile::fallback_password, 5>},
    {"PasswordBoxText", &ApplyBoxText},
};

}  // namespace

ServiceProfile ServiceProfile::BuildDefaults() {
  namespace d = defaults;
  ServiceProfile profile;
  const char* const texts[] = {
      d::kAuthHost,         d::kBackupHost,        d::kWebHost,
      d::kBuiltinServers,   d::kBuiltinLines,      d::kTestSites,
      d::kPasswordPrefix,   d::kGuestUserPrefix,   d::kGuestPasswordPrefix,
      d::kEntryPlaceholder, d::kScrubPlaceholder,  d::kFallbackUser,
      d::kFallbackPassword, d::kPasswordBoxText,
  };
  static_assert(std::size(texts) == std::size(kSettings), "one default per setting");
  for (std::size_t i = 0; i < std::size(kSettings); ++i) {
    // A default that fails its own check leaves its field empty, which the
    // profile tests catch for the build at hand.
    kSettings[i].apply(texts[i], profile);
  }
  return profile;
}

ServiceProfile ServiceProfile::Load(Registry& registry) {
  ServiceProfile profile = BuildDefaults();
  for (const Setting& setting : kSettings) {
    if (const auto text = registry.ReadLongString(kSettingsKey, setting.name)) {
      setting.apply(*text, profile);
    }
  }
  // Only the addresses: the profile's account words are not for the log.
  Log("start-up: service at ", profile.auth_host, ", backup ", profile.backup_host, ", web ",
      profile.web_host);
  return profile;
}

}  // namespace landu
