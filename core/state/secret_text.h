// Wiping a secret (a password, the dial parameters that hold one) from memory
// once it is no longer needed, so that it does not linger in freed blocks of
// the heap where a dump of the process would find it.
#pragma once

#include <cstddef>
#include <string>

namespace landu {

// Overwrites every byte of `text` with zeros through a volatile pointer (which
// the compiler may not drop as a dead store), then empties it. Copies the
// string made earlier (a reallocation, a temporary) are not reached: callers
// keep secrets in strings made once at their full size.
inline void WipeSecret(std::string& text) {
  volatile char* bytes = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = '\0';
  text.clear();
}

}  // namespace landu
