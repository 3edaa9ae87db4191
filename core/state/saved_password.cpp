#include "state/saved_password.h"

namespace landu {
namespace {

void StoreProtected(Registry& registry, SecretProtector& secrets, const std::string& text) {
  std::optional<AnsiBytes> blob;
  if (!text.empty()) blob = secrets.Protect(text);
  // A failed protection forgets the password rather than keep it in the clear.
  registry.WriteBinary(kSettingsKey, kProtectedPasswordValue, blob.value_or(AnsiBytes()));
  registry.WriteString(kSettingsKey, kSavedPasswordValue, "");
}

std::string ReadProtected(Registry& registry, SecretProtector& secrets) {
  const std::optional<AnsiBytes> blob = registry.ReadBinary(kSettingsKey, kProtectedPasswordValue);
  if (!blob || blob->empty()) return {};
  return secrets.Unprotect(*blob).value_or(std::string());
}

}  // namespace

std::optional<std::string> LoadSavedPassword(Registry& registry, SecretProtector& secrets) {
  const ReadResult<std::string> clear = registry.ReadString(kSettingsKey, kSavedPasswordValue);
  // The loose reading of the settings: a stored "Error" is the same as none.
  if (clear.Text() == "Error") {
    registry.WriteString(kSettingsKey, kSavedPasswordValue, "");
    return std::nullopt;
  }
  if (!clear.value().empty()) {
    StoreProtected(registry, secrets, clear.value());
    return clear.value();
  }
  return ReadProtected(registry, secrets);
}

void SaveRememberedPassword(Registry& registry, SecretProtector& secrets,
                            const std::string& text) {
  StoreProtected(registry, secrets, text);
}

}  // namespace landu
