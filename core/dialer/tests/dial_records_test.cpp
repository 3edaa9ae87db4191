// The phonebook entry, stored credentials and dial parameters, byte for byte,
// and the two DialFunction operations that hand them to RAS.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fakes.h"
#include "dialer/dial_records.h"
#include "dialer/dialer.h"
#include "ras_fakes.h"

namespace landu {
namespace {

using namespace dial_records;
using testing::FakeRasPort;
using testing::GbkCodec;

// "WAN 微型端口 (PPTP)" in code page 936: each Chinese character takes two bytes.
const std::string kDeviceNameGbk = "WAN \xCE\xA2\xD0\xCD\xB6\xCB\xBF\xDA (PPTP)";

// Every byte outside the listed fields must be zero: proves the zero fill and
// that nothing is written at a wrong place.
void ExpectZeroOutside(const std::string& record,
                       const std::vector<std::pair<std::size_t, std::size_t>>& fields) {
  // Each byte covered by a listed field is marked first, then every unmarked byte must be zero. A
  // field that runs past the end is clamped to the record. For example, fields {0,4} and {8,2} on
  // a 12-byte record leave bytes 4–7 and 10–11 to be checked. ASSERT_EQ returns from this helper
  // only, at the first stray byte.
  std::vector<bool> named(record.size(), false);
  for (const auto& [offset, size] : fields) {
    for (std::size_t i = offset; i < offset + size && i < record.size(); ++i) named[i] = true;
  }
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (!named[i]) {
      ASSERT_EQ(record[i], '\0') << "stray byte at offset " << i;
    }
  }
}

// Every dword field spans exactly four bytes from its offset.
std::pair<std::size_t, std::size_t> Dword(std::size_t offset) { return {offset, 4}; }
// The whole field counts as named, so bytes after the text inside its own field are never checked
// here; the tests check them with explicit reads where it matters.
std::pair<std::size_t, std::size_t> Text(TextField field) { return {field.offset, field.size}; }

// substr clamps at the record's end, so a span reaching past it yields a shorter string, which
// fails the comparison instead of reading out of bounds.
std::string Bytes(const std::string& record, std::size_t offset, std::size_t size) {
  return record.substr(offset, size);
}

// The order is device type, device name, then phone number, as the reads in the entry test show.
// This is also the entry WriteDialEntry is expected to build for the fixture's calls.
EntryTexts LoginTexts() { return {"VPN", kDeviceNameGbk, "10.20.30.40"}; }

// Each case pairs an OS code with the record size and options dword BuildEntry must produce for
// it.
struct OsCase {
  std::int32_t os_version_code;
  std::size_t size;
  std::uint32_t options;
};
// Without this, gtest would print the case's raw bytes; the OS code alone identifies it.
void PrintTo(const OsCase& c, std::ostream* os) { *os << "OsVersionCode " << c.os_version_code; }

class EntryByOs : public ::testing::TestWithParam<OsCase> {};

TEST_P(EntryByOs, HasTheSizeOptionsAndFieldsOfItsSystem) {
  const OsCase c = GetParam();
  const std::string record = BuildEntry(c.os_version_code, LoginTexts(), kVpnL2tpFirst);
  ASSERT_EQ(record.size(), c.size);
  EXPECT_EQ(ReadDword(record, entry::kDwSize), c.size);
  EXPECT_EQ(ReadDword(record, entry::kOptions), c.options);
  EXPECT_EQ(ReadDword(record, entry::kCountryId), 86u);
  EXPECT_EQ(ReadDword(record, entry::kCountryCode), 86u);
  EXPECT_EQ(ReadText(record, entry::kLocalPhoneNumber), "10.20.30.40");
  // The DNS addresses are stored as four bytes in network order: 0x72 is 114, 0x08 is 8.
  EXPECT_EQ(Bytes(record, entry::kDns, 4), "\x72\x72\x72\x72");  // 114.114.114.114
  EXPECT_EQ(Bytes(record, entry::kDnsAlt, 4), "\x08\x08\x08\x08");
  EXPECT_EQ(ReadDword(record, entry::kNetProtocols), 4u);
  EXPECT_EQ(ReadDword(record, entry::kFramingProtocol), 1u);
  EXPECT_EQ(ReadText(record, entry::kDeviceType), "VPN");
  EXPECT_EQ(ReadText(record, entry::kDeviceName), kDeviceNameGbk);
  EXPECT_EQ(ReadDword(record, entry::kDialMode), 1u);
  EXPECT_EQ(ReadDword(record, entry::kDialExtraPercent), 75u);
  EXPECT_EQ(ReadDword(record, entry::kDialExtraSampleSeconds), 120u);
  EXPECT_EQ(ReadDword(record, entry::kHangUpExtraPercent), 10u);
  EXPECT_EQ(ReadDword(record, entry::kHangUpExtraSampleSeconds), 120u);
  EXPECT_EQ(ReadDword(record, entry::kType), 2u);
  EXPECT_EQ(ReadDword(record, entry::kEncryptionType), 3u);
  EXPECT_EQ(ReadDword(record, entry::kVpnStrategy), 4u);

  std::vector<std::pair<std::size_t, std::size_t>> fields = {
      Dword(entry::kDwSize), Dword(entry::kOptions), Dword(entry::kCountryId),
      Dword(entry::kCountryCode), Text(entry::kLocalPhoneNumber), Dword(entry::kDns),
      Dword(entry::kDnsAlt), Dword(entry::kNetProtocols), Dword(entry::kFramingProtocol),
      Text(entry::kDeviceType), Text(entry::kDeviceName), Dword(entry::kDialMode),
      Dword(entry::kDialExtraPercent), Dword(entry::kDialExtraSampleSeconds),
      Dword(entry::kHangUpExtraPercent), Dword(entry::kHangUpExtraSampleSeconds),
      Dword(entry::kType), Dword(entry::kEncryptionType), Dword(entry::kVpnStrategy)};
  // Only the long form holds these three dwords; the 2088-byte form ends before them, so they join
  // the named fields just there.
  if (c.size == entry::kSize) {
    EXPECT_EQ(ReadDword(record, entry::kOptions2), 5u);
    EXPECT_EQ(ReadDword(record, entry::kRedialCount), 3u);
    EXPECT_EQ(ReadDword(record, entry::kRedialPause), 60u);
    fields.push_back(Dword(entry::kOptions2));
    fields.push_back(Dword(entry::kRedialCount));
    fields.push_back(Dword(entry::kRedialPause));
  }
  ExpectZeroOutside(record, fields);
}

// The options differ by 16 (1376788 − 1376772), a single bit set only for codes −4 and −3.
INSTANTIATE_TEST_SUITE_P(
    OsVersionCodes, EntryByOs,
    ::testing::Values(OsCase{-4, 2088, 1376788},  // Windows 2000: short form, default gateway
                      OsCase{-3, 2884, 1376788},  // XP, 2003 and older: default gateway
                      OsCase{3, 2884, 1376772},   // Vista, 7, 2008
                      OsCase{0, 2884, 1376772},   // Windows 8 and later
                      OsCase{-1, 2884, 1376772}),  // anything else
    [](const ::testing::TestParamInfo<OsCase>& info) {
      // gtest test names allow only letters, digits and underscores, so the sign is spelled out:
      // −4 becomes "Minus4" and 3 becomes "Code3".
      const std::int32_t code = info.param.os_version_code;
      return (code < 0 ? "Minus" : "Code") + std::to_string(code < 0 ? -code : code);
    });

TEST(DialEntry, CutsLongTextsToTheirFieldsLeavingTheNul) {
  // Each text is longer than its field: 40 type bytes, 200 name bytes, 300 number bytes.
  const std::string long_number(300, '7');
  const std::string record =
      BuildEntry(3, {std::string(40, 'T'), std::string(200, 'N'), long_number}, kVpnPptpFirst);
  // The kept lengths are 128, 16 and 128, leaving each field's last byte for the terminating NUL.
  EXPECT_EQ(ReadText(record, entry::kLocalPhoneNumber), std::string(128, '7'));
  EXPECT_EQ(ReadText(record, entry::kDeviceType), std::string(16, 'T'));
  EXPECT_EQ(ReadText(record, entry::kDeviceName), std::string(128, 'N'));
  // The byte after each cut text is its NUL; the next field starts clean.
  EXPECT_EQ(record[entry::kLocalPhoneNumber.offset + 128], '\0');
  EXPECT_EQ(ReadDword(record, 156), 0u);  // dwAlternateOffset
  EXPECT_EQ(record[entry::kDeviceName.offset + 128], '\0');
}

TEST(DialEntry, CutsByBytesEvenInsideADoubleByteCharacter) {
  // 64 Chinese characters are 128 GBK bytes and fill the phone number exactly;
  // one more ASCII byte in front pushes the last character's second byte out.
  const GbkCodec codec;
  // The 64 characters encode to 128 GBK bytes; with the leading "1" there are 129. Cutting to 128
  // keeps only the first byte of the last character, so the cut counts bytes, not characters.
  std::string chinese;
  for (int i = 0; i < 64; ++i) chinese += "电";
  const AnsiBytes gbk = codec.ToAnsi("1" + chinese);
  const std::string record = BuildEntry(3, {"VPN", kDeviceNameGbk, gbk}, kVpnPptpFirst);
  EXPECT_EQ(ReadText(record, entry::kLocalPhoneNumber), gbk.substr(0, 128));
}

TEST(DialCredentials, CarryTheAccountForEveryUserOfTheEntry) {
  // The password's two high bytes are already ANSI and must come through byte for byte.
  const std::string record = BuildCredentials("abcd", "p\xC3\xDC");
  ASSERT_EQ(record.size(), 540u);
  EXPECT_EQ(ReadDword(record, credentials::kDwSize), 540u);
  EXPECT_EQ(ReadDword(record, credentials::kMask), 11u);
  EXPECT_EQ(ReadText(record, credentials::kUserName), "abcd");
  EXPECT_EQ(ReadText(record, credentials::kPassword), "p\xC3\xDC");
  ExpectZeroOutside(record, {Dword(credentials::kDwSize), Dword(credentials::kMask),
                             Text(credentials::kUserName), Text(credentials::kPassword)});

  // Both 400-byte texts are cut to 256. No domain is given, so that field stays empty.
  const std::string cut = BuildCredentials(std::string(400, 'u'), std::string(400, 'p'));
  EXPECT_EQ(ReadText(cut, credentials::kUserName), std::string(256, 'u'));
  EXPECT_EQ(ReadText(cut, credentials::kPassword), std::string(256, 'p'));
  EXPECT_EQ(ReadText(cut, credentials::kDomain), "");
}

TEST(DialParams, NameTheEntryAndAccountAndLeaveTheNumberToTheEntry) {
  // ExpectZeroOutside below proves that nothing, including any phone number, is written outside
  // the three named texts.
  const std::string record = BuildDialParams("loxa", "user1", "secret");
  ASSERT_EQ(record.size(), 1052u);
  EXPECT_EQ(ReadDword(record, dial_params::kDwSize), 1052u);
  EXPECT_EQ(ReadText(record, dial_params::kEntryName), "loxa");
  EXPECT_EQ(ReadText(record, dial_params::kUserName), "user1");
  EXPECT_EQ(ReadText(record, dial_params::kPassword), "secret");
  ExpectZeroOutside(record, {Dword(dial_params::kDwSize), Text(dial_params::kEntryName),
                             Text(dial_params::kUserName), Text(dial_params::kPassword)});

  // The short user name is left as is, while the entry name and password are cut to 256.
  const std::string cut = BuildDialParams(std::string(300, 'e'), "u", std::string(300, 'p'));
  EXPECT_EQ(ReadText(cut, dial_params::kEntryName), std::string(256, 'e'));
  EXPECT_EQ(ReadText(cut, dial_params::kPassword), std::string(256, 'p'));
  EXPECT_EQ(ReadText(cut, dial_params::kDomain), "");
}

class WriteDialEntryTest : public ::testing::Test {
 protected:
  bool Write(std::int32_t os, const std::string& user, const std::string& phone,
             std::int16_t strategy) {
    // The user text is passed as both user name and password. The device name is not passed at
    // all: the entry test shows WriteDialEntry fills in the GBK PPTP miniport name itself.
    return WriteDialEntry(ras, codec, os, "VPN", "loxa", user, user, phone, strategy);
  }
  FakeRasPort ras;
  GbkCodec codec;
};

TEST_F(WriteDialEntryTest, WritesTheEntryThenItsCredentials) {
  // The order matters: the entry must exist before its credentials are stored under the same name.
  EXPECT_TRUE(Write(-3, "wxyz", "10.20.30.40", kVpnPptpFirst));
  const auto calls = ras.calls();
  ASSERT_EQ(ras.routines(), (std::vector<std::string>{"SetEntryProperties", "SetCredentials"}));
  EXPECT_EQ(calls[0].name, "loxa");
  EXPECT_EQ(calls[0].record, BuildEntry(-3, LoginTexts(), kVpnPptpFirst));
  EXPECT_EQ(calls[1].name, "loxa");
  EXPECT_EQ(calls[1].record, BuildCredentials("wxyz", "wxyz"));
}

TEST_F(WriteDialEntryTest, CompletionScrubsTheServerStrategyAndAccount) {
  EXPECT_TRUE(Write(3, "abc", "127.0.0.1", kVpnPptpOnly));
  const auto calls = ras.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(ReadText(calls[0].record, entry::kLocalPhoneNumber), "127.0.0.1");
  // The kVpnPptpOnly constant lands in the strategy dword as 1.
  EXPECT_EQ(ReadDword(calls[0].record, entry::kVpnStrategy), 1u);
  EXPECT_EQ(ReadText(calls[1].record, credentials::kUserName), "abc");
  EXPECT_EQ(ReadText(calls[1].record, credentials::kPassword), "abc");
}

TEST_F(WriteDialEntryTest, AFailedEntryWritesNoCredentials) {
  // Any nonzero result from the entry write, here 87, makes the call return false before
  // SetCredentials.
  ras.entry_result = 87;
  EXPECT_FALSE(Write(3, "wxyz", "10.20.30.40", kVpnPptpFirst));
  EXPECT_EQ(ras.routines(), (std::vector<std::string>{"SetEntryProperties"}));
}

TEST_F(WriteDialEntryTest, FailedCredentialsKeepTheEntryButReportFalse) {
  // A credentials failure (623) reports false, yet no call follows to undo the entry already
  // written.
  ras.credentials_result = 623;
  EXPECT_FALSE(Write(3, "wxyz", "10.20.30.40", kVpnPptpFirst));
  EXPECT_EQ(ras.routines(), (std::vector<std::string>{"SetEntryProperties", "SetCredentials"}));
}

TEST_F(WriteDialEntryTest, TextsReachTheRecordsInTheAnsiCodePage) {
  // The strategy is passed as a bare 2. The entry name, user and password are all converted
  // through the codec before they reach RAS.
  EXPECT_TRUE(WriteDialEntry(ras, codec, 3, "VPN", "连接", "用户", "密码", "1.2.3.4", 2));
  const auto calls = ras.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, codec.ToAnsi("连接"));
  EXPECT_EQ(ReadText(calls[1].record, credentials::kUserName), codec.ToAnsi("用户"));
  EXPECT_EQ(ReadText(calls[1].record, credentials::kPassword), codec.ToAnsi("密码"));
}

// Only the notifier's identity is checked, by pointer, so its events are ignored.
class NoOpNotifier final : public DialNotifier {
 public:
  void OnDialEvent(std::uint32_t, std::uint32_t, std::uint32_t) override {}
};

TEST(StartDial, HandsTheParamsAndNotifierToRasAndReturnsItsAnswer) {
  FakeRasPort ras;
  GbkCodec codec;
  NoOpNotifier notifier;
  // The fake's handle must come back through the atomic out-parameter.
  ras.dial_handle = 0x00C0FFEE;
  ras.dial_result = 0;
  std::atomic<std::uint32_t> handle{0};
  // The 7 is passed through untouched, and RAS's result, here 0, is returned as is.
  EXPECT_EQ(StartDial(ras, codec, notifier, 7, "loxa", "用户", "pw", handle), 0u);
  EXPECT_EQ(handle, 0x00C0FFEEu);
  EXPECT_EQ(ras.last_notifier(), &notifier);
  EXPECT_EQ(ras.last_dial(), 7u) << "the dial's number goes with it";
  // The entry's connections are listed first: none holds its port.
  ASSERT_EQ(ras.routines(), (std::vector<std::string>{"Connections", "Dial"}));
  // Only the user name changes under conversion; "pw" is ASCII and reads the same in the ANSI code
  // page.
  EXPECT_EQ(ras.calls()[1].record, BuildDialParams("loxa", codec.ToAnsi("用户"), "pw"));

  // A nonzero RAS answer, 633, is returned unchanged.
  ras.dial_result = 633;
  EXPECT_EQ(StartDial(ras, codec, notifier, 8, "loxa", "u", "pw", handle), 633u);
}

}  // namespace
}  // namespace landu
