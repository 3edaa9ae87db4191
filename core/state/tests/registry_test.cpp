/*
 * Tests the registry layer against an in-memory fake port with a GBK codec. It covers parsing a
 * path into a root and a subkey, fixed-size DWORD and string reads, long reads, and writes that
 * store exact bytes but never create keys. The fixture creates HKEY_LOCAL_MACHINE\SOFTWARE\LOXA,
 * seeds values there through the fake port and reads them back through Registry with kSettingsKey.
 * Each test can therefore check both the bytes the port holds and what Registry makes of them. A
 * failed read comes back as a value whose Text() is "Error", or as an empty optional.
 */
#include "state/registry.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace landu {
namespace {

using testing::FakeRegistry;
using testing::GbkCodec;
using testing::kRegBinary;
using testing::kRegDword;
using testing::kRegSz;

// The subkey under HKEY_LOCAL_MACHINE where the fixture puts and inspects values; reads through
// kSettingsKey reach the same key.
const AnsiBytes kLoxa = "SOFTWARE\\LOXA";

struct PathCase {
  std::string path;
  std::optional<RegRoot> root;  // nullopt: not a registry path
  std::string subkey;
};

// Lets gtest name a failing parameter by its path instead of printing the struct's raw bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class RegistryPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(RegistryPathTest, SplitsRootAndSubkey) {
  const PathCase& c = GetParam();
  const std::optional<RegistryPath> parsed = ParseRegistryPath(c.path);
  // Acceptance must match before the fields are compared, so an unexpected nullopt ends the case
  // here.
  ASSERT_EQ(parsed.has_value(), c.root.has_value());
  if (!parsed) return;
  EXPECT_EQ(parsed->root, *c.root);
  EXPECT_EQ(parsed->subkey, c.subkey);
}

// Only the full upper-case root names parse; abbreviations, lower case and bare subkeys do not. A
// root alone, with or without a trailing backslash, gives an empty subkey.
INSTANTIATE_TEST_SUITE_P(
    Paths, RegistryPathTest,
    ::testing::Values(
        PathCase{"HKEY_CLASSES_ROOT\\.txt", RegRoot::kClassesRoot, ".txt"},
        PathCase{"HKEY_CURRENT_USER\\Software", RegRoot::kCurrentUser, "Software"},
        PathCase{"HKEY_LOCAL_MACHINE\\SOFTWARE\\LOXA", RegRoot::kLocalMachine, "SOFTWARE\\LOXA"},
        PathCase{"HKEY_USERS\\.DEFAULT", RegRoot::kUsers, ".DEFAULT"},
        PathCase{"HKEY_PERFORMANCE_DATA\\x", RegRoot::kPerformanceData, "x"},
        PathCase{"HKEY_CURRENT_CONFIG\\System", RegRoot::kCurrentConfig, "System"},
        PathCase{"HKEY_DYN_DATA\\Config Manager", RegRoot::kDynData, "Config Manager"},
        PathCase{"HKEY_LOCAL_MACHINE", RegRoot::kLocalMachine, ""},
        PathCase{"HKEY_LOCAL_MACHINE\\", RegRoot::kLocalMachine, ""},
        PathCase{"HKLM\\SOFTWARE\\LOXA", std::nullopt, ""},
        PathCase{"hkey_local_machine\\SOFTWARE", std::nullopt, ""},
        PathCase{"SOFTWARE\\LOXA", std::nullopt, ""},
        PathCase{"", std::nullopt, ""}));

class RegistryTest : public ::testing::Test {
 protected:
  // The key must exist up front because writes never create keys.
  RegistryTest() { port_.AddKey(RegRoot::kLocalMachine, kLoxa); }
  void Put(const AnsiBytes& name, std::uint32_t type, const AnsiBytes& data) {
    port_.Put(RegRoot::kLocalMachine, kLoxa, name, type, data);
  }
  std::optional<RegistryValue> Stored(const AnsiBytes& name) const {
    return port_.Get(RegRoot::kLocalMachine, kLoxa, name);
  }

  FakeRegistry port_;
  GbkCodec codec_;
  Registry registry_{port_, codec_};
};

struct DwordCase {
  const char* what;
  std::uint32_t type;
  AnsiBytes data;
  std::string text;  // ReadDword(...).Text()
};

// The stored bytes are read little-endian into four bytes whatever the stored type: 0x01 +
// 0x02*256 gives 513, and "ab" gives 0x61 + 0x62*256 = 25185. Data longer than four bytes does not
// fit the four-byte buffer, so the read fails.
TEST_F(RegistryTest, ReadDwordTakesFourBytesWhateverTheType) {
  const DwordCase cases[] = {
      {"little-endian dword", kRegDword, AnsiBytes("\x01\x02\x00\x00", 4), "513"},
      {"all bits set is signed", kRegDword, "\xFF\xFF\xFF\xFF", "-1"},
      {"shorter data is zero-extended", kRegBinary, "\x07", "7"},
      {"a short string's bytes", kRegSz, AnsiBytes("ab\0", 3), "25185"},
      {"empty data", kRegBinary, "", "0"},
      {"a string longer than four bytes", kRegSz, AnsiBytes("hello\0", 6), "Error"},
  };
  for (const DwordCase& c : cases) {
    Put("v", c.type, c.data);
    EXPECT_EQ(registry_.ReadDword(kSettingsKey, "v").Text(), c.text) << c.what;
  }
  // The fake records each query's buffer size; the DWORD read uses exactly four bytes.
  EXPECT_EQ(port_.query_buffer_sizes.back(), 4u);
}

// The buffer holds 255 bytes including the NUL, so 254 characters fit and 255 do not. Tabs are
// kept, and a stored "Error" cannot be told apart from a failure by its text.
TEST_F(RegistryTest, ReadStringTakesTextUpToNulTrimmedOfSpaces) {
  struct Case {
    const char* what;
    AnsiBytes data;
    std::string text;
  };
  const Case cases[] = {
      {"plain", AnsiBytes("abc\0", 4), "abc"},
      {"spaces trimmed", AnsiBytes("  a b  \0", 8), "a b"},
      {"only spaces are trimmed", AnsiBytes("\tab\t\0", 5), "\tab\t"},
      {"stops at the first NUL", AnsiBytes("ab\0cd\0", 6), "ab"},
      {"no terminating NUL", "xyz", "xyz"},
      {"GBK bytes", AnsiBytes("\xD5\xC5\xC8\xFD\0", 5), "张三"},
      {"254 bytes and the NUL fit", std::string(254, 'a') + '\0', std::string(254, 'a')},
      {"255 bytes and the NUL do not", std::string(255, 'a') + '\0', "Error"},
      {"a stored \"Error\" reads like a failure", AnsiBytes("Error\0", 6), "Error"},
  };
  for (const Case& c : cases) {
    Put("s", kRegSz, c.data);
    EXPECT_EQ(registry_.ReadString(kSettingsKey, "s").Text(), c.text) << c.what;
  }
  EXPECT_EQ(port_.query_buffer_sizes.back(), 255u);
}

// A missing value, a missing key and an unparsable root all fail; ReadLongString reports failure
// as an empty optional instead of the "Error" text.
TEST_F(RegistryTest, ReadsOfMissingValuesKeysAndUnknownRootsAreErrors) {
  Put("present", kRegDword, AnsiBytes("\x01\0\0\0", 4));
  EXPECT_TRUE(registry_.ReadDword(kSettingsKey, "absent").IsError());
  EXPECT_TRUE(registry_.ReadString("HKEY_LOCAL_MACHINE\\SOFTWARE\\NOPE", "present").IsError());
  EXPECT_TRUE(registry_.ReadDword("HKLM\\SOFTWARE\\LOXA", "present").IsError());
  EXPECT_EQ(registry_.ReadString("HKLM\\SOFTWARE\\LOXA", "present").Text(), "Error");
  EXPECT_FALSE(registry_.ReadLongString("HKLM\\SOFTWARE\\LOXA", "present").has_value());
}

// -2 is stored as its two's complement FE FF FF FF; a string is stored in the codec's ANSI bytes
// with a NUL appended; binary data is stored as given, embedded NULs included.
TEST_F(RegistryTest, WritesStoreExactBytes) {
  registry_.WriteDword(kSettingsKey, "mode", -2);
  registry_.WriteString(kSettingsKey, "ulogname", "张三 & co");
  registry_.WriteBinary(kSettingsKey, "blob", AnsiBytes("\0\x01\xFF", 3));

  ASSERT_TRUE(Stored("mode"));
  EXPECT_EQ(Stored("mode")->type, kRegDword);
  EXPECT_EQ(Stored("mode")->data, AnsiBytes("\xFE\xFF\xFF\xFF", 4));
  ASSERT_TRUE(Stored("ulogname"));
  EXPECT_EQ(Stored("ulogname")->type, kRegSz);
  EXPECT_EQ(Stored("ulogname")->data, AnsiBytes("\xD5\xC5\xC8\xFD & co\0", 10));
  ASSERT_TRUE(Stored("blob"));
  EXPECT_EQ(Stored("blob")->type, kRegBinary);
  EXPECT_EQ(Stored("blob")->data, AnsiBytes("\0\x01\xFF", 3));

  EXPECT_EQ(registry_.ReadDword(kSettingsKey, "mode").value(), -2);
  EXPECT_EQ(registry_.ReadString(kSettingsKey, "ulogname").value(), "张三 & co");
  EXPECT_EQ(registry_.ReadBinary(kSettingsKey, "blob"), AnsiBytes("\0\x01\xFF", 3));
}

TEST_F(RegistryTest, WritesNeverCreateKeysAndFailSilently) {
  const std::string missing = "HKEY_LOCAL_MACHINE\\SOFTWARE\\MISSING";
  registry_.WriteDword(missing, "mode", 1);
  registry_.WriteString(missing, "ulogname", "x");
  EXPECT_FALSE(port_.HasKey(RegRoot::kLocalMachine, "SOFTWARE\\MISSING"));

  // set_calls counts write calls reaching the fake; an unparsable root must be refused before any
  // call.
  const int sets_before = port_.set_calls;
  registry_.WriteDword("HKLM\\SOFTWARE\\LOXA", "mode", 1);
  registry_.CreateKey("NOT_A_ROOT\\X");
  EXPECT_EQ(port_.set_calls, sets_before) << "an unknown root reaches no registry call";

  // Only an explicit CreateKey makes the key, after which the same write lands.
  registry_.CreateKey(missing);
  registry_.WriteDword(missing, "mode", 1);
  EXPECT_EQ(registry_.ReadDword(missing, "mode").value(), 1);
}

// A 1000-character value overflows ReadString's 255-byte buffer but fits ReadLongString's default
// limit.
TEST_F(RegistryTest, LongReadsGoBeyondTheClassicBuffer) {
  const std::string host(1000, 'h');
  registry_.WriteString(kSettingsKey, "AuthHost", host);
  EXPECT_EQ(registry_.ReadString(kSettingsKey, "AuthHost").Text(), "Error");
  EXPECT_EQ(registry_.ReadLongString(kSettingsKey, "AuthHost"), host);
  // The limit counts the terminating NUL, so a value exactly the limit's length fails.
  EXPECT_FALSE(registry_.ReadLongString(kSettingsKey, "AuthHost", 1000).has_value())
      << "1000 bytes and the NUL do not fit 1000";
}

}  // namespace
}  // namespace landu
