// The Registry module over the real registry, under a scratch key of the
// current user.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "adapters/adapters.h"
#include "state/registry.h"

namespace landu {
namespace {

// The same key is spelled twice: relative to HKEY_CURRENT_USER for the direct Win32 calls, and
// with its root name for the module.
constexpr char kScratchSubkey[] = "Software\\LanduTest";
constexpr char kScratchKey[] = "HKEY_CURRENT_USER\\Software\\LanduTest";

class RegistryOverWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    // Leftovers from an earlier run that ended early are removed first, so each test starts from
    // an empty key.
    RemoveScratchKey();
    registry_.CreateKey(kScratchKey);
  }
  void TearDown() override { RemoveScratchKey(); }

  // The result is ignored, so a key that is already absent is not a failure.
  static void RemoveScratchKey() { RegDeleteTreeA(HKEY_CURRENT_USER, kScratchSubkey); }

  // Stores a value directly, bypassing the module.
  static void Store(const char* name, DWORD type, const std::string& data) {
    ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, kScratchSubkey, name, type, data.data(),
                              static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
  }

  // The stored bytes, read directly.
  static std::string Stored(const char* name) {
    // RRF_RT_ANY takes data of any type. On success, size holds the bytes written, including a
    // string's terminating NUL, so the returned string keeps that NUL.
    char data[1024] = {};
    DWORD size = sizeof(data);
    if (RegGetValueA(HKEY_CURRENT_USER, kScratchSubkey, name, RRF_RT_ANY, nullptr, data, &size) !=
        ERROR_SUCCESS) {
      // A missing value, or one over 1024 bytes, reads as this marker rather than failing the
      // test.
      return "<absent>";
    }
    return std::string(data, size);
  }

  // The codec and port are declared before registry_, so they are constructed before it is built
  // from them.
  win32::AnsiCodePage codec_;
  win32::Win32Registry port_;
  Registry registry_{port_, codec_};
};

TEST_F(RegistryOverWin32, TextRoundTripsInTheAnsiCodePage) {
  registry_.WriteString(kScratchKey, "ulogname", "张三");

  EXPECT_EQ(registry_.ReadString(kScratchKey, "ulogname").Text(), "张三");
  // The expected bytes are known only for code page 936; on other code pages only the round trip
  // is checked.
  if (GetACP() == 936) {
    // GBK bytes and one NUL, as the A routines of any other program read them.
    EXPECT_EQ(Stored("ulogname"), std::string("\xD5\xC5\xC8\xFD", 4) + '\0');
  }
}

TEST_F(RegistryOverWin32, NumbersRoundTripSigned) {
  // -1 and INT32_MIN have their high bit set, so they check that the stored DWORD reads back as a
  // signed value.
  for (std::int32_t value : {0, 1, -1, 20160101, INT32_MIN}) {
    registry_.WriteDword(kScratchKey, "mode", value);
    const auto read = registry_.ReadDword(kScratchKey, "mode");
    ASSERT_FALSE(read.IsError()) << value;
    EXPECT_EQ(read.value(), value);
  }
}

// The 255-byte buffer: 254 bytes and the NUL fit, one more does not.
TEST_F(RegistryOverWin32, StringsLongerThanTheBufferReadAsError) {
  registry_.WriteString(kScratchKey, "fits", std::string(254, 'a'));
  registry_.WriteString(kScratchKey, "too_long", std::string(255, 'a'));

  EXPECT_EQ(registry_.ReadString(kScratchKey, "fits").Text(), std::string(254, 'a'));
  EXPECT_EQ(registry_.ReadString(kScratchKey, "too_long").Text(), "Error");
}

// The 4-byte read does not look at the type: only the size decides.
TEST_F(RegistryOverWin32, DwordReadTakesAnyDataOfAtMostFourBytes) {
  // The size 9 counts the NUL: nine bytes exceed four, so the read is an error. Three bytes fit,
  // and read little-endian as 97 + 98·256 + 0 = 25185.
  Store("long_text", REG_SZ, std::string("abcdefgh", 9));
  Store("short_text", REG_SZ, std::string("ab\0", 3));

  EXPECT_EQ(registry_.ReadDword(kScratchKey, "long_text").Text(), "Error");
  EXPECT_EQ(registry_.ReadDword(kScratchKey, "short_text").Text(),
            std::to_string('a' | ('b' << 8)));
}

TEST_F(RegistryOverWin32, StoredSpacesAreTrimmed) {
  // Eight bytes, with the NUL; spaces on both sides are dropped.
  Store("upwd", REG_SZ, std::string("  abc  ", 8));
  EXPECT_EQ(registry_.ReadString(kScratchKey, "upwd").Text(), "abc");
}

TEST_F(RegistryOverWin32, MissingKeysAndValuesReadAsError) {
  const std::string missing_key = std::string(kScratchKey) + "\\Missing";
  EXPECT_EQ(registry_.ReadString(kScratchKey, "absent").Text(), "Error");
  EXPECT_EQ(registry_.ReadDword(missing_key, "mode").Text(), "Error");
  // An unknown root name is a third way to miss, besides an absent value and an absent subkey.
  EXPECT_EQ(registry_.ReadString("HKEY_NOWHERE\\Software", "mode").Text(), "Error");
}

TEST_F(RegistryOverWin32, WritesToAMissingKeyCreateNothing) {
  const std::string missing_key = std::string(kScratchKey) + "\\Missing";
  registry_.WriteDword(missing_key, "mode", 1);
  registry_.WriteString(missing_key, "ulogname", "x");

  HKEY key = nullptr;
  // ERROR_FILE_NOT_FOUND proves that neither write created the subkey.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\LanduTest\\Missing", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(registry_.ReadDword(missing_key, "mode").Text(), "Error");
}

TEST_F(RegistryOverWin32, CreateKeyMakesMissingParentsAndKeepsExistingValues) {
  const std::string nested = std::string(kScratchKey) + "\\One\\Two";
  registry_.CreateKey(nested);
  registry_.WriteDword(nested, "mode", 7);
  // Creating the existing key again must leave its value 7 in place.
  registry_.CreateKey(nested);

  EXPECT_EQ(registry_.ReadDword(nested, "mode").Text(), "7");
}

}  // namespace
}  // namespace landu
