/*
 * Tests how the remembered password moves between the clear value upwd and the protected binary
 * value upwdsafe, using a fake registry and a fake secret store. Saving leaves upwd empty and
 * keeps only a protected blob in upwdsafe. Loading moves a clear value into the protected copy
 * once and empties upwd.
 */
#include "state/saved_password.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace landu {
namespace {

using testing::FakeRegistry;
using testing::FakeSecrets;
using testing::GbkCodec;
using testing::kRegBinary;
using testing::kRegSz;

const AnsiBytes kLoxa = "SOFTWARE\\LOXA";

class SavedPasswordTest : public ::testing::Test {
 protected:
  SavedPasswordTest() { port_.AddKey(RegRoot::kLocalMachine, kLoxa); }

  std::optional<RegistryValue> Stored(const AnsiBytes& name) const {
    return port_.Get(RegRoot::kLocalMachine, kLoxa, name);
  }
  // What every older version of the client reads.
  std::string ClearValue() { return registry_.ReadString(kSettingsKey, "upwd").Text(); }
  // The clear text must appear nowhere in the settings.
  void ExpectNoClearCopyOf(const std::string& secret) {
    // Searches in the codec's ANSI bytes, the form the registry holds, so non-ASCII secrets are
    // matched as stored.
    const AnsiBytes clear = codec_.ToAnsi(secret);
    for (const char* name : {"upwd", "upwdsafe"}) {
      if (const auto value = Stored(name)) {
        EXPECT_EQ(value->data.find(clear), std::string::npos) << name;
      }
    }
  }

  FakeRegistry port_;
  GbkCodec codec_;
  FakeSecrets secrets_;
  Registry registry_{port_, codec_};
};

TEST_F(SavedPasswordTest, RememberedPasswordRoundTripsProtected) {
  SaveRememberedPassword(registry_, secrets_, "密码pw1");
  EXPECT_EQ(ClearValue(), "");
  ASSERT_TRUE(Stored("upwdsafe"));
  EXPECT_EQ(Stored("upwdsafe")->type, kRegBinary);
  ExpectNoClearCopyOf("密码pw1");
  EXPECT_EQ(LoadSavedPassword(registry_, secrets_), "密码pw1");

  // An empty password empties upwdsafe rather than removing it, and loads back as "".
  SaveRememberedPassword(registry_, secrets_, "");
  EXPECT_EQ(ClearValue(), "");
  EXPECT_EQ(Stored("upwdsafe")->data, "");
  EXPECT_EQ(LoadSavedPassword(registry_, secrets_), "");
}

TEST_F(SavedPasswordTest, AClearValueOfAnOlderVersionIsMigratedOnce) {
  // The string read trims the surrounding spaces before the value is migrated.
  port_.Put(RegRoot::kLocalMachine, kLoxa, "upwd", kRegSz, AnsiBytes(" old\xC3\xDC \0", 8));
  EXPECT_EQ(LoadSavedPassword(registry_, secrets_), "old密");
  EXPECT_EQ(ClearValue(), "");
  ExpectNoClearCopyOf("old密");

  const int writes = port_.set_calls;
  EXPECT_EQ(LoadSavedPassword(registry_, secrets_), "old密");
  // upwd is now empty, so the load reads upwdsafe and writes nothing.
  EXPECT_EQ(port_.set_calls, writes) << "the second load reads the protected copy only";
}

TEST_F(SavedPasswordTest, AnAbsentClearValueIsWrittenEmptyAndKeepsTheWindowsValue) {
  // With no upwd the load gives nullopt and writes an empty upwd; a stored "Error" reads like a
  // failed read and is handled the same way.
  EXPECT_EQ(LoadSavedPassword(registry_, secrets_), std::nullopt);
  ASSERT_TRUE(Stored("upwd"));
  EXPECT_EQ(Stored("upwd")->data, AnsiBytes("\0", 1));

  port_.Put(RegRoot::kLocalMachine, kLoxa, "upwd", kRegSz, AnsiBytes("Error\0", 6));
  EXPECT_EQ(LoadSavedPassword(registry_, secrets_), std::nullopt);
  EXPECT_EQ(Stored("upwd")->data, AnsiBytes("\0", 1));
}

TEST_F(SavedPasswordTest, AnUnreadableProtectedCopyIsNoPassword) {
  registry_.WriteString(kSettingsKey, "upwd", "");
  registry_.WriteBinary(kSettingsKey, "upwdsafe", "not a protected blob");
  // A blob the secret store cannot unprotect yields "", not nullopt.
  EXPECT_EQ(LoadSavedPassword(registry_, secrets_), "");
}

TEST_F(SavedPasswordTest, WhenProtectionFailsNothingIsKept) {
  // With refuse set, protection fails, and the save keeps neither a clear nor a protected copy.
  secrets_.refuse = true;
  SaveRememberedPassword(registry_, secrets_, "secret");
  EXPECT_EQ(ClearValue(), "");
  EXPECT_EQ(Stored("upwdsafe")->data, "");

  port_.Put(RegRoot::kLocalMachine, kLoxa, "upwd", kRegSz, AnsiBytes("secret\0", 7));
  EXPECT_EQ(LoadSavedPassword(registry_, secrets_), "secret");
  EXPECT_EQ(ClearValue(), "") << "the clear value is removed even when it cannot be protected";
}

}  // namespace
}  // namespace landu
