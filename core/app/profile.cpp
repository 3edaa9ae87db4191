/*
 * Builds the service profile from text settings. Each entry of kSettings pairs a value name with
 * an apply function that parses the text and writes one or more profile fields. BuildDefaults runs
 * every apply over the compiled-in default texts in table order. Load starts from those defaults
 * and then applies whichever values the registry's settings key holds. An apply that finds
 * malformed text returns false and changes nothing, so the earlier value stays; neither caller
 * checks that return value.
 */
#include "app/profile.h"

#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "landu/profile_defaults.h"
#include "platform/log.h"

namespace landu {
namespace {

using Table = std::vector<std::vector<std::string>>;

// Always returns at least one part, because the last part is taken before npos ends the loop; when
// end is npos, substr clamps the length and takes the rest. Example: "a|b" gives "a" at end 1,
// then start 2 and "b"; an empty text gives one empty part, and "a,,b" gives "a", "", "b".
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
  // Since Split never returns zero parts, an empty text or a trailing separator yields an empty
  // row, which fails the column or empty-item check. "a,b|c" fails because its second row has 1
  // item, not 2.
  Table table;
  for (const std::string& row : Split(text, row_separator)) {
    std::vector<std::string> items = Split(row, item_separator);
    if (items.size() != columns) return std::nullopt;
    for (const std::string& item : items) {
      if (item.empty()) return std::nullopt;
    }
    table.push_back(std::move(items));
  }
  // The row count is checked only after every row has passed, so "a,b|c,d|e,f" with 2 rows
  // expected fails here.
  if (table.size() != rows) return std::nullopt;
  return table;
}

// Reads exactly N items from the row. ApplyServers and ApplyLines pass rows that ParseTable
// checked to hold 2 and 8 items, so row[i] stays in range only while N is no larger than those
// counts.
template <std::size_t N>
void CopyRow(const std::vector<std::string>& row, std::array<std::string, N>& out) {
  for (std::size_t i = 0; i < N; ++i) out[i] = row[i];
}

// "u1,u2|t1,t2"
bool ApplyServers(std::string_view text, ServiceProfile& profile) {
  const auto table = ParseTable(text, '|', ',', 2, 2);
  if (!table) return false;
  CopyRow((*table)[0], profile.builtin_unicom_servers);
  CopyRow((*table)[1], profile.builtin_telecom_servers);
  return true;
}

// "u1,...,u8|t1,...,t8"
bool ApplyLines(std::string_view text, ServiceProfile& profile) {
  const auto table = ParseTable(text, '|', ',', 2, 8);
  if (!table) return false;
  CopyRow((*table)[0], profile.builtin_unicom_lines);
  CopyRow((*table)[1], profile.builtin_telecom_lines);
  return true;
}

// "host=fallback,host=fallback,host=fallback,host=fallback"
bool ApplyTestSites(std::string_view text, ServiceProfile& profile) {
  const auto table = ParseTable(text, ',', '=', 4, 2);
  if (!table) return false;
  // (*table)[i] is in range only while test_sites has no more entries than the 4 rows ParseTable
  // required.
  for (std::size_t i = 0; i < profile.test_sites.size(); ++i) {
    // Each row is host then fallback: "a=b" becomes TestSite{"a", "b"}.
    profile.test_sites[i] = TestSite{(*table)[i][0], (*table)[i][1]};
  }
  return true;
}

// A plain word: any non-empty text.
bool ApplyWord(std::string_view text, std::string& out) {
  if (text.empty()) return false;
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

// A pointer-to-member template argument makes one plain function per string field, so each one
// fits the Apply function-pointer type that kSettings needs.
template <std::string ServiceProfile::*Field>
bool ApplyField(std::string_view text, ServiceProfile& profile) {
  return ApplyWord(text, profile.*Field);
}

// BuildDefaults pairs texts[i] with kSettings[i] by position, so its default texts must stay in
// this order; the static_assert checks only the count.
constexpr Setting kSettings[] = {
    {"AuthHost", &ApplyField<&ServiceProfile::auth_host>},
    {"BackupHost", &ApplyField<&ServiceProfile::backup_host>},
    {"WebHost", &ApplyField<&ServiceProfile::web_host>},
    {"BuiltinServers", &ApplyServers},
    {"BuiltinLines", &ApplyLines},
    {"TestSites", &ApplyTestSites},
    {"PasswordPrefix", &ApplyField<&ServiceProfile::password_prefix>},
    {"GuestUserPrefix", &ApplyField<&ServiceProfile::guest_user_prefix>},
    {"GuestPasswordPrefix", &ApplyField<&ServiceProfile::guest_password_prefix>},
    {"EntryPlaceholder", &ApplyField<&ServiceProfile::entry_placeholder>},
    {"ScrubPlaceholder", &ApplyField<&ServiceProfile::scrub_placeholder>},
    {"FallbackUser", &ApplyField<&ServiceProfile::fallback_user>},
    {"FallbackPassword", &ApplyField<&ServiceProfile::fallback_password>},
    {"PasswordBoxText", &ApplyField<&ServiceProfile::password_box_text>},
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
  // If a default text is malformed, its field keeps whatever a default-constructed ServiceProfile
  // holds.
  for (std::size_t i = 0; i < std::size(kSettings); ++i) kSettings[i].apply(texts[i], profile);
  return profile;
}

ServiceProfile ServiceProfile::Load(Registry& registry) {
  ServiceProfile profile = BuildDefaults();
  for (const Setting& setting : kSettings) {
    // A value absent from the key skips its setting, and a malformed one is rejected by its apply,
    // so either way the default stays. An empty value cannot blank a word field, because ApplyWord
    // rejects empty text.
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
