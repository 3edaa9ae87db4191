/*
 * Keeps one password and the account it was typed for in a single block: a four-byte little-endian
 * length, then the password, then zeros up to a whole number of protector blocks. Keep calls
 * Forget first, so the old block is wiped before the new one is built. Keep then protects the
 * block, Get unprotects a copy and reads the length back, and Forget wipes the block.
 */
#include "state/kept_password.h"

#include <cstdint>

#include "state/secret_text.h"

namespace landu {
namespace {

constexpr std::size_t kLengthBytes = 4;

std::size_t BlockSizeFor(std::size_t length) {
  const std::size_t whole = kLengthBytes + length;
  const std::size_t block = MemoryProtector::kBlockSize;
  // Rounds up to whole blocks: with a block size of 16, a 5-character password needs 9 bytes and
  // gets 16, and a 12-character one needs 16 and gets 16.
  return (whole + block - 1) / block * block;
}

}  // namespace

void KeptPassword::Keep(const std::string& account, const std::string& password) {
  Forget();
  account_ = account;
  // Made once at its full size, so that no reallocation leaves a copy behind.
  block_.assign(BlockSizeFor(password.size()), '\0');
  const auto length = static_cast<std::uint32_t>(password.size());
  for (std::size_t i = 0; i < kLengthBytes; ++i) {
    block_[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  }
  block_.replace(kLengthBytes, password.size(), password);
  // Without a protector, or when Protect fails, the block stays in the clear and Get reads it as
  // it is.
  protected_ = protector_ != nullptr && protector_->Protect(block_);
  present_ = true;
}

std::optional<std::string> KeptPassword::Get() const {
  if (!present_) return std::nullopt;
  std::string clear = block_;
  if (protected_ && (protector_ == nullptr || !protector_->Unprotect(clear))) {
    WipeSecret(clear);
    return std::nullopt;
  }
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < kLengthBytes; ++i) {
    length |= static_cast<std::uint32_t>(static_cast<unsigned char>(clear[i])) << (8 * i);
  }
  std::optional<std::string> password;
  // A stored length larger than the block can hold yields no password rather than a read past the
  // end.
  if (length <= clear.size() - kLengthBytes) password = clear.substr(kLengthBytes, length);
  WipeSecret(clear);
  return password;
}

void KeptPassword::Forget() {
  WipeSecret(block_);
  account_.clear();
  protected_ = false;
  present_ = false;
}

}  // namespace landu
