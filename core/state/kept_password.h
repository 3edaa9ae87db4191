// The password the user typed for the last dial, with the account it was
// typed for, kept for the rest of the process: the automatic redial after a
// drop dials it also when 记住密码 is off (the box then shows its built-in
// text, which is no password), and it is the one copy left once the dial has
// started (the login window's own copies are wiped then). It belongs to that
// account alone: another name never dials it nor saves it. Never written to
// disk or the log; protected in memory where the system offers it; wiped when
// it is replaced and when the process ends.
#pragma once

#include <optional>
#include <string>

#include "platform/ports.h"

namespace landu {

class KeptPassword {
 public:
  // `protector` may be null: the password is then only wiped, not protected.
  explicit KeptPassword(MemoryProtector* protector) : protector_(protector) {}
  ~KeptPassword() { Forget(); }
  KeptPassword(const KeptPassword&) = delete;
  KeptPassword& operator=(const KeptPassword&) = delete;

  // Keeps `password` as the one typed for `account` (the user name as typed),
  // replacing whatever was kept.
  void Keep(const std::string& account, const std::string& password);
  // A copy in the clear; the caller wipes it (WipeSecret) once it is used.
  std::optional<std::string> Get() const;
  void Forget();
  bool has_value() const { return present_; }
  // True when a password is kept for exactly this user name.
  bool IsFor(const std::string& account) const { return present_ && account_ == account; }

 private:
  MemoryProtector* protector_;
  std::string account_;
  // Four bytes of length, the password, zeros up to a whole number of blocks.
  mutable std::string block_;
  bool protected_ = false;
  bool present_ = false;
};

}  // namespace landu
