// The password kept in memory for the redial: protected while kept, given
// back whole, replaced and forgotten without a trace in the kept block, and
// kept for the one account it was typed for.
#include "state/kept_password.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes.h"

namespace landu {
namespace {

TEST(KeptPassword, IsProtectedWhileKeptAndGivenBackWhole) {
  for (const std::string& password :
       {std::string(), std::string("pw"), std::string("s3cret!"), std::string(11, 'x'),
        std::string("\xC3\xDC\xC2\xEB" "ab")}) {
    SCOPED_TRACE(password);
    testing::FakeMemoryProtector protector;
    KeptPassword kept(&protector);
    EXPECT_FALSE(kept.has_value());
    EXPECT_FALSE(kept.Get().has_value());
    EXPECT_FALSE(kept.IsFor(""));
    kept.Keep("alice", password);
    EXPECT_EQ(protector.protects, 1);
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE(kept.IsFor("alice"));
    for (const char* other : {"bob", "test", " alice", "alice ", "Alice", ""}) {
      EXPECT_FALSE(kept.IsFor(other)) << other;
    }
    EXPECT_EQ(kept.Get(), password);
    EXPECT_EQ(protector.unprotects, 1);
  }
}

TEST(KeptPassword, WithoutProtectionItIsStillKeptAndForgotten) {
  for (MemoryProtector* protector : {static_cast<MemoryProtector*>(nullptr),
                                     static_cast<MemoryProtector*>(new testing::FakeMemoryProtector)}) {
    if (protector != nullptr) static_cast<testing::FakeMemoryProtector*>(protector)->available = false;
    KeptPassword kept(protector);
    kept.Keep("alice", "first1");
    kept.Keep("bob", "second");  // replaces it, account and all
    EXPECT_EQ(kept.Get(), "second");
    EXPECT_TRUE(kept.IsFor("bob"));
    EXPECT_FALSE(kept.IsFor("alice"));
    kept.Forget();
    EXPECT_FALSE(kept.has_value());
    EXPECT_FALSE(kept.IsFor("bob"));
    EXPECT_FALSE(kept.Get().has_value());
    delete protector;
  }
}

// A block the system can no longer unprotect gives no password rather than
// the protected bytes.
TEST(KeptPassword, ABlockThatCannotBeUnprotectedGivesNothing) {
  testing::FakeMemoryProtector protector;
  KeptPassword kept(&protector);
  kept.Keep("alice", "s3cret!");
  protector.available = false;
  EXPECT_FALSE(kept.Get().has_value());
}

}  // namespace
}  // namespace landu
