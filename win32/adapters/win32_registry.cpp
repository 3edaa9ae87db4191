/*
 * Reads, writes and creates registry keys under the predefined roots through the ANSI routines.
 * Each call maps its RegRoot to a predefined handle and holds the opened or created subkey in a
 * UniqueRegKey for the length of the call. A failed open or create gives nullopt or false.
 */
#include <windows.h>

#include <algorithm>
#include <vector>

#include "adapters/adapters.h"
#include "adapters/handles.h"

namespace landu::win32 {
namespace {

HKEY PredefinedKey(RegRoot root) {
  switch (root) {
    case RegRoot::kClassesRoot: return HKEY_CLASSES_ROOT;
    case RegRoot::kCurrentUser: return HKEY_CURRENT_USER;
    case RegRoot::kLocalMachine: return HKEY_LOCAL_MACHINE;
    case RegRoot::kUsers: return HKEY_USERS;
    case RegRoot::kPerformanceData: return HKEY_PERFORMANCE_DATA;
    case RegRoot::kCurrentConfig: return HKEY_CURRENT_CONFIG;
    case RegRoot::kDynData: return HKEY_DYN_DATA;
  }
  // An unlisted RegRoot value yields a null root key.
  return nullptr;
}

UniqueRegKey OpenKey(RegRoot root, const AnsiBytes& subkey, REGSAM access) {
  UniqueRegKey key;
  if (RegOpenKeyExA(PredefinedKey(root), subkey.c_str(), 0, access, key.put()) != ERROR_SUCCESS) {
    key.release();  // the routine may leave garbage in the out parameter
  }
  return key;
}

}  // namespace

std::optional<RegistryValue> Win32Registry::Query(RegRoot root, const AnsiBytes& subkey,
                                                  const AnsiBytes& name,
                                                  std::uint32_t buffer_size) {
  UniqueRegKey key = OpenKey(root, subkey, KEY_READ);
  if (!key) return std::nullopt;
  // A zeroed buffer of exactly the caller's size: data that does not fit
  // fails with ERROR_MORE_DATA instead of being cut.
  std::vector<BYTE> buffer(buffer_size, 0);
  DWORD type = 0;
  // size goes in as the buffer's capacity and comes back as the number of bytes the value holds.
  DWORD size = buffer_size;
  if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, buffer.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  RegistryValue value;
  value.type = type;
  // The copy is clamped to buffer_size, so a reported size larger than the buffer never reads past
  // it: for example, size 40 with buffer_size 32 copies 32 bytes.
  value.data.assign(reinterpret_cast<const char*>(buffer.data()),
                    std::min<DWORD>(size, buffer_size));
  return value;
}

bool Win32Registry::Set(RegRoot root, const AnsiBytes& subkey, const AnsiBytes& name,
                        std::uint32_t type, const AnsiBytes& data) {
  UniqueRegKey key = OpenKey(root, subkey, KEY_WRITE);
  if (!key) return false;
  return RegSetValueExA(key.get(), name.c_str(), 0, type,
                        reinterpret_cast<const BYTE*>(data.data()),
                        static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
}

bool Win32Registry::Create(RegRoot root, const AnsiBytes& subkey) {
  UniqueRegKey key;
  // Creates the subkey, or opens it if it already exists; the handle only signals success here and
  // is not kept.
  if (RegCreateKeyA(PredefinedKey(root), subkey.c_str(), key.put()) != ERROR_SUCCESS) {
    key.release();
    return false;
  }
  return true;
}

}  // namespace landu::win32
