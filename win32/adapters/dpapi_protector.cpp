#include <windows.h>
#include <wincrypt.h>

#include "adapters/adapters.h"
#include "adapters/handles.h"
#include "adapters/system_library.h"

namespace landu::win32 {
namespace {

// Extra secret mixed into every blob, so that another program of the same user
// that calls DPAPI without it cannot unprotect the client's blobs.
constexpr char kEntropy[] = "LanduClient/saved-password/v1";

DATA_BLOB BlobOf(const AnsiBytes& bytes) {
  DATA_BLOB blob{};
  blob.cbData = static_cast<DWORD>(bytes.size());
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return blob;
}

// crypt32 is not a KnownDLL: it comes from the system directory on first use.
// Without it nothing can be protected or unprotected, which the callers
// already treat as a failed call.
struct Crypt32Library {
  decltype(&CryptProtectData) protect = nullptr;
  decltype(&CryptUnprotectData) unprotect = nullptr;

  bool complete() const { return protect && unprotect; }
};

const Crypt32Library& Crypt32() {
  static const Crypt32Library library = [] {
    const HMODULE module = LoadSystemLibrary(L"crypt32.dll");
    return Crypt32Library{LANDU_SYSTEM_ROUTINE(module, CryptProtectData),
                          LANDU_SYSTEM_ROUTINE(module, CryptUnprotectData)};
  }();
  return library;
}

// Both directions take the same arguments apart from the description, which
// this client neither sets nor reads.
std::optional<AnsiBytes> Run(const AnsiBytes& input, bool protect) {
  if (!Crypt32().complete()) return std::nullopt;
  DATA_BLOB in = BlobOf(input);
  DATA_BLOB entropy{};
  entropy.cbData = sizeof(kEntropy) - 1;
  entropy.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(kEntropy));
  DATA_BLOB out{};
  const BOOL ok =
      protect ? Crypt32().protect(&in, L"", &entropy, nullptr, nullptr,
                                  CRYPTPROTECT_UI_FORBIDDEN, &out)
              : Crypt32().unprotect(&in, nullptr, &entropy, nullptr, nullptr,
                                    CRYPTPROTECT_UI_FORBIDDEN, &out);
  UniqueLocalMemory memory(out.pbData);
  if (!ok) return std::nullopt;
  AnsiBytes result(reinterpret_cast<const char*>(out.pbData), out.cbData);
  if (!protect) SecureZeroMemory(out.pbData, out.cbData);  // clear text leaves no copy behind
  return result;
}

}  // namespace

std::optional<AnsiBytes> DpapiProtector::Protect(const AnsiBytes& secret) {
  return Run(secret, true);
}

std::optional<AnsiBytes> DpapiProtector::Unprotect(const AnsiBytes& blob) {
  return Run(blob, false);
}

}  // namespace landu::win32
