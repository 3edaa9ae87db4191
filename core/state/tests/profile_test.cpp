/*
 * Tests how ServiceProfile fills itself: BuildDefaults from the build configuration, and Load from
 * string values under the settings key. Each value is taken only when it has the right shape and
 * passes its check; otherwise it keeps its build default. The fixture backs a Registry with a
 * FakeRegistry port and a GbkCodec. Each test writes values with Set, calls Load and compares the
 * result with the defaults. Tests that try many values remove each value after its case, and the
 * last test reads its cases from a table shared with the installer's checker.
 */
#include "state/profile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "landu/profile_defaults.h"

namespace landu {
namespace {

using testing::FakeRegistry;
using testing::GbkCodec;

class ProfileTest : public ::testing::Test {
 protected:
  ProfileTest() {
    // Registry writes only into keys that already exist and drops other writes silently, so
    // without this key every Set would be lost and every Load would see only the defaults.
    port_.AddKey(RegRoot::kLocalMachine, "SOFTWARE\\LOXA");
  }
  void Set(const std::string& name, const std::string& text) {
    registry_.WriteString(kSettingsKey, name, text);
  }

  FakeRegistry port_;
  GbkCodec codec_;
  // Declared after port_ and codec_ because members are built in declaration order, and registry_
  // binds references to both.
  Registry registry_{port_, codec_};
};

TEST_F(ProfileTest, DefaultsComeFromTheBuildConfiguration) {
  const ServiceProfile profile = ServiceProfile::BuildDefaults();
  EXPECT_EQ(profile.auth_host, defaults::kAuthHost);
  EXPECT_EQ(profile.backup_host, defaults::kBackupHost);
  EXPECT_EQ(profile.web_host, defaults::kWebHost);
  // Every default passes the check its setting gets (a failing one would
  // leave its field empty).
  EXPECT_EQ(profile.password_box_text, defaults::kPasswordBoxText);
  EXPECT_EQ(profile.password_prefix, defaults::kPasswordPrefix);
  EXPECT_EQ(profile.guest_user_prefix, defaults::kGuestUserPrefix);
  EXPECT_EQ(profile.guest_password_prefix, defaults::kGuestPasswordPrefix);
  EXPECT_EQ(profile.entry_placeholder, defaults::kEntryPlaceholder);
  EXPECT_EQ(profile.scrub_placeholder, defaults::kScrubPlaceholder);
  EXPECT_EQ(profile.fallback_user, defaults::kFallbackUser);
  EXPECT_EQ(profile.fallback_password, defaults::kFallbackPassword);
  // The lists are parsed: every item of every list is filled.
  for (const auto* list : {&profile.builtin_unicom_servers, &profile.builtin_telecom_servers}) {
    for (const std::string& item : *list) EXPECT_FALSE(item.empty());
  }
  for (const auto* list : {&profile.builtin_unicom_lines, &profile.builtin_telecom_lines}) {
    for (const std::string& item : *list) EXPECT_FALSE(item.empty());
  }
  for (const TestSite& site : profile.test_sites) {
    EXPECT_FALSE(site.host.empty());
    EXPECT_FALSE(site.fallback.empty());
  }
  // An empty settings key changes nothing.
  const ServiceProfile loaded = ServiceProfile::Load(registry_);
  EXPECT_EQ(loaded.auth_host, profile.auth_host);
  EXPECT_EQ(loaded.builtin_telecom_lines, profile.builtin_telecom_lines);
}

TEST_F(ProfileTest, WellFormedValuesReplaceTheDefaults) {
  Set("AuthHost", "auth.example.test");
  Set("BackupHost", "backup.example.test");
  Set("WebHost", "www.example.test");
  // The unicom side comes before the '|' and the telecom side after it, with items split by
  // commas. Servers take two per side and lines eight per side, which the indices 0 to 7 below
  // read.
  Set("BuiltinServers", "10.0.0.1,10.0.0.2|10.0.1.1,10.0.1.2");
  Set("BuiltinLines",
      "10.2.0.1,10.2.0.2,10.2.0.3,10.2.0.4,10.2.0.5,10.2.0.6,10.2.0.7,10.2.0.8|"
      "10.3.0.1,10.3.0.2,10.3.0.3,10.3.0.4,10.3.0.5,10.3.0.6,10.3.0.7,10.3.0.8");
  // Four host=fallback pairs. The malformed cases show that three sites, a pair with no '=' or a
  // "==" that leaves an empty item are refused.
  Set("TestSites", "a.test=10.1.0.1,b.test=10.1.0.2,c.test=10.1.0.3,d.test=10.1.0.4");
  Set("PasswordPrefix", "ab#");
  Set("GuestUserPrefix", "gu");
  Set("GuestPasswordPrefix", "gp#x");
  Set("EntryPlaceholder", "entr");
  Set("ScrubPlaceholder", "scr");
  Set("FallbackUser", "fallback");
  Set("FallbackPassword", "fb#pw");
  // Non-ASCII text passes through the codec on the write and again on the read, so it must survive
  // both conversions to compare equal.
  Set("PasswordBoxText", "密码文字");

  const ServiceProfile p = ServiceProfile::Load(registry_);
  EXPECT_EQ(p.auth_host, "auth.example.test");
  EXPECT_EQ(p.backup_host, "backup.example.test");
  EXPECT_EQ(p.web_host, "www.example.test");
  EXPECT_EQ(p.builtin_unicom_servers, (std::array<std::string, 2>{"10.0.0.1", "10.0.0.2"}));
  EXPECT_EQ(p.builtin_telecom_servers, (std::array<std::string, 2>{"10.0.1.1", "10.0.1.2"}));
  EXPECT_EQ(p.builtin_unicom_lines[0], "10.2.0.1");
  EXPECT_EQ(p.builtin_unicom_lines[7], "10.2.0.8");
  EXPECT_EQ(p.builtin_telecom_lines[4], "10.3.0.5");
  EXPECT_EQ(p.test_sites[0].host, "a.test");
  EXPECT_EQ(p.test_sites[3].fallback, "10.1.0.4");
  EXPECT_EQ(p.password_prefix, "ab#");
  EXPECT_EQ(p.guest_user_prefix, "gu");
  EXPECT_EQ(p.guest_password_prefix, "gp#x");
  EXPECT_EQ(p.entry_placeholder, "entr");
  EXPECT_EQ(p.scrub_placeholder, "scr");
  EXPECT_EQ(p.fallback_user, "fallback");
  EXPECT_EQ(p.fallback_password, "fb#pw");
  EXPECT_EQ(p.password_box_text, "密码文字");
}

TEST_F(ProfileTest, MalformedValuesKeepTheirDefaults) {
  struct Case {
    const char* name;
    const char* text;
  };
  // Each text breaks the shape of its list. Every compared field is checked, so a refused value
  // must leave the whole profile at its defaults, not only its own field.
  const Case cases[] = {
      {"AuthHost", ""},
      {"BuiltinServers", "10.0.0.1,10.0.0.2"},                // one side only
      {"BuiltinServers", "10.0.0.1|10.0.1.1"},                // one server per side
      {"BuiltinServers", "10.0.0.1,,|10.0.1.1,10.0.1.2"},     // empty items
      {"BuiltinServers", "a,b|c,d|e,f"},                      // three sides
      {"BuiltinLines", "u1,u2,u3,u4,u5,u6,u7|t1,t2,t3,t4,t5,t6,t7,t8"},
      {"TestSites", "a.test=1,b.test=2,c.test=3"},            // three sites
      {"TestSites", "a.test=1,b.test,c.test=3,d.test=4"},     // no fallback
      {"TestSites", "a.test=1,b.test==2,c.test=3,d.test=4"},  // empty item
  };
  const ServiceProfile defaults = ServiceProfile::BuildDefaults();
  for (const Case& c : cases) {
    Set(c.name, c.text);
    const ServiceProfile p = ServiceProfile::Load(registry_);
    EXPECT_EQ(p.auth_host, defaults.auth_host) << c.name << "=" << c.text;
    EXPECT_EQ(p.builtin_unicom_servers, defaults.builtin_unicom_servers) << c.name << "=" << c.text;
    EXPECT_EQ(p.builtin_telecom_servers, defaults.builtin_telecom_servers) << c.name << "=" << c.text;
    EXPECT_EQ(p.builtin_unicom_lines, defaults.builtin_unicom_lines) << c.name << "=" << c.text;
    for (std::size_t i = 0; i < p.test_sites.size(); ++i) {
      EXPECT_EQ(p.test_sites[i].host, defaults.test_sites[i].host) << c.name << "=" << c.text;
      EXPECT_EQ(p.test_sites[i].fallback, defaults.test_sites[i].fallback) << c.name << "=" << c.text;
    }
    // Removing the value empties the key again, so the next case, even under another name, is
    // judged alone and not together with a value left over from this one.
    port_.Remove(RegRoot::kLocalMachine, "SOFTWARE\\LOXA", c.name);
  }
}

TEST_F(ProfileTest, AValueLongerThanTheClassicBufferIsRead) {
  // Four sites whose host names (valid ones: labels of at most 63) make the
  // value far longer than 255 bytes.
  const std::string label(60, 'h');
  // Each host is 3 * 60 + 2 + 5 = 187 characters, each pair adds 9 for "=10.1.0.N", and three
  // commas join the pairs: 4 * 196 + 3 = 787 bytes.
  const std::string long_host = label + "." + label + "." + label + ".test";
  std::string sites;
  for (int i = 1; i <= 4; ++i) {
    sites += (i > 1 ? "," : "") + long_host + "=10.1.0." + std::to_string(i);
  }
  ASSERT_GT(sites.size(), 700u);
  Set("TestSites", sites);
  // ReadString gives "Error" for 255 bytes or more, so this passes only if Load reads the value
  // beyond that contract.
  EXPECT_EQ(ServiceProfile::Load(registry_).test_sites[3].host, long_host);
}

// Every value of the profile, in one list, to see that nothing changed.
std::vector<std::string> AllValues(const ServiceProfile& p) {
  // The fields come in a fixed order, so two profiles compare element by element and a change in
  // any field makes the vectors differ.
  std::vector<std::string> values = {p.auth_host, p.backup_host, p.web_host,
                                     p.password_prefix, p.guest_user_prefix,
                                     p.guest_password_prefix, p.entry_placeholder,
                                     p.scrub_placeholder, p.fallback_user,
                                     p.fallback_password, p.password_box_text};
  for (const auto* list : {&p.builtin_unicom_servers, &p.builtin_telecom_servers}) {
    values.insert(values.end(), list->begin(), list->end());
  }
  for (const auto* list : {&p.builtin_unicom_lines, &p.builtin_telecom_lines}) {
    values.insert(values.end(), list->begin(), list->end());
  }
  for (const TestSite& site : p.test_sites) {
    values.push_back(site.host);
    values.push_back(site.fallback);
  }
  return values;
}

// A value of the right shape that fails its check (a word of the wrong
// length or with a character the dial records could cut, a host that is no
// host name, an address that is no dotted IPv4) keeps its build default,
// whole: nothing of it is cut to fit and taken.
TEST_F(ProfileTest, ValuesThatFailTheirCheckKeepTheirDefaults) {
  struct Case {
    const char* name;
    std::string text;
  };
  const std::string label63(63, 'a');
  // label63 plus the added 'a' gives a first label of 64 characters, one more than a label may
  // hold.
  const Case cases[] = {
      {"AuthHost", "auth.example.test:8080"},
      {"AuthHost", "http://auth.example.test"},
      {"AuthHost", "auth..example.test"},
      {"AuthHost", "-auth.example.test"},
      {"AuthHost", "auth-.example.test"},
      {"AuthHost", label63 + "a.test"},
      {"AuthHost", " auth.example.test"},
      {"AuthHost", "认证.example.test"},
      {"BackupHost", "backup.example.test."},
      {"WebHost", "www.example.test/page"},
      {"BuiltinServers", "10.0.0.1,10.0.0.2|10.0.1.1,host.test"},
      {"BuiltinServers", "10.0.0.1,10.0.0.2|10.0.1.1,010.0.1.2"},
      {"BuiltinLines",
       "10.2.0.1,10.2.0.2,10.2.0.3,10.2.0.4,10.2.0.5,10.2.0.6,10.2.0.7,10.2.0.256|"
       "10.3.0.1,10.3.0.2,10.3.0.3,10.3.0.4,10.3.0.5,10.3.0.6,10.3.0.7,10.3.0.8"},
      {"TestSites", "a.test=10.1.0.1,b.test=10.1.0.2,c.test=10.1.0.3,d.test=d.test"},
      {"TestSites", "a.test=10.1.0.1,b test=10.1.0.2,c.test=10.1.0.3,d.test=10.1.0.4"},
      {"PasswordPrefix", "ab"},
      {"PasswordPrefix", "abcd"},
      {"PasswordPrefix", "a b"},
      {"PasswordPrefix", "张#"},
      {"PasswordPrefix", "ab\t"},
      {"GuestUserPrefix", "g"},
      {"GuestPasswordPrefix", "张三"},
      {"EntryPlaceholder", "ent"},
      {"ScrubPlaceholder", "scru"},
      {"FallbackUser", "fallbacks"},
      {"FallbackPassword", "fb#p"},
      {"PasswordBoxText", "abc"},
      {"PasswordBoxText", "密码文字x"},
      {"PasswordBoxText", "ab\tc"},
  };
  // The whole profile is compared for each case, so a failing value must not change any other
  // field either.
  const std::vector<std::string> defaults = AllValues(ServiceProfile::BuildDefaults());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.text);
    Set(c.name, c.text);
    EXPECT_EQ(AllValues(ServiceProfile::Load(registry_)), defaults);
    port_.Remove(RegRoot::kLocalMachine, "SOFTWARE\\LOXA", c.name);
  }
}

// One case of the shared table: a setting, a value, and whether it is taken.
struct SharedCase {
  // The number of the line in the table file, counting blank and comment lines, so a failure trace
  // points at the file itself.
  int line = 0;
  bool accepted = false;
  std::string name;
  std::string value;
};

// The table the installer's profile file checker is tested against as well
// (core/state/tests/profile_cases.txt): "verdict<tab>name<tab>value" lines,
// "#" comments, \t and \\ in values.
std::vector<SharedCase> SharedCases() {
  // The included file must expand to a string literal, because the semicolon after it ends this
  // initializer.
  static const char kText[] =
#include "profile_cases.inc"
      ;
  std::vector<SharedCase> cases;
  std::istringstream lines(kText);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t first = line.find('\t');
    // When there is no first tab, the second search is skipped and stays npos.
    const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    SharedCase c;
    c.line = number;
    // With no tab, substr takes the whole line, which is neither verdict, so the expectation fails
    // and names the line.
    const std::string verdict = line.substr(0, first);
    EXPECT_TRUE(verdict == "accept" || verdict == "refuse") << "line " << number << ": " << line;
    c.accepted = verdict == "accept";
    // When there is only one tab, second - first - 1 wraps to a huge count and substr simply takes
    // the rest of the line as the name.
    if (first != std::string::npos) c.name = line.substr(first + 1, second - first - 1);
    const std::string raw = second == std::string::npos ? "" : line.substr(second + 1);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size() && (raw[i + 1] == 't' || raw[i + 1] == '\\')) {
        // The pre-increment moves past the escape letter, so the loop's own ++i goes on after the
        // pair.
        c.value += raw[++i] == 't' ? '\t' : '\\';
      } else {
        c.value += raw[i];
      }
    }
    cases.push_back(c);
  }
  return cases;
}

// Every case of the shared table: an accepted value replaces its default, a
// refused one leaves the whole profile as the build made it.
TEST_F(ProfileTest, TheSharedTableOfCasesHolds) {
  const std::vector<SharedCase> cases = SharedCases();
  ASSERT_FALSE(cases.empty());
  const std::vector<std::string> defaults = AllValues(ServiceProfile::BuildDefaults());
  // A misspelt name would be "refused" by any reader.
  const std::vector<std::string> names = {
      "AuthHost",         "BackupHost",       "WebHost",          "BuiltinServers",
      "BuiltinLines",     "TestSites",        "PasswordPrefix",   "GuestUserPrefix",
      "GuestPasswordPrefix", "EntryPlaceholder", "ScrubPlaceholder", "FallbackUser",
      "FallbackPassword", "PasswordBoxText"};
  for (const SharedCase& c : cases) {
    SCOPED_TRACE("profile_cases.txt:" + std::to_string(c.line) + ": " + c.name + "=" + c.value);
    EXPECT_THAT(names, ::testing::Contains(c.name));
    Set(c.name, c.value);
    const std::vector<std::string> loaded = AllValues(ServiceProfile::Load(registry_));
    if (c.accepted) {
      // Only a change is checked, so an accept line must hold a value different from its build
      // default, or it would be reported as refused.
      EXPECT_NE(loaded, defaults) << "refused";
    } else {
      EXPECT_EQ(loaded, defaults) << "accepted";
    }
    // Each case is removed after it runs, so the table's cases never add up in the key.
    port_.Remove(RegRoot::kLocalMachine, "SOFTWARE\\LOXA", c.name);
  }
}

}  // namespace
}  // namespace landu
