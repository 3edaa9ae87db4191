// The remembered password. It is never stored in the clear: "upwd" stays the
// empty text and the protected copy lives in the REG_BINARY value "upwdsafe",
// so an older reader of the settings sees no saved password at all.
#pragma once

#include <optional>
#include <string>

#include "platform/ports.h"
#include "state/registry.h"

namespace landu {

inline constexpr char kSavedPasswordValue[] = "upwd";
inline constexpr char kProtectedPasswordValue[] = "upwdsafe";

// The load's read of the password:
//  - "upwd" absent (or reading "Error"): the empty text is written there and
//    the result is nullopt, the value the window held is kept;
//  - "upwd" holds a clear password left by an older version: it is protected
//    into "upwdsafe", "upwd" is emptied, and the clear text is returned;
//  - otherwise the unprotected "upwdsafe" ("" when absent or undecryptable).
std::optional<std::string> LoadSavedPassword(Registry& registry, SecretProtector& secrets);

// Remembers `text` (empty: forgets the password). "upwd" is always written
// as the empty text.
void SaveRememberedPassword(Registry& registry, SecretProtector& secrets, const std::string& text);

}  // namespace landu
