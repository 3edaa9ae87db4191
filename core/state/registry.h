// The Registry module: every settings access goes through these operations.
// A key is named by one path text: root name, backslash, subkey
// ("HKEY_LOCAL_MACHINE\SOFTWARE\LOXA"); a path without a backslash names the
// root itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/ports.h"

namespace landu {

inline constexpr char kSettingsKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\LOXA";
inline constexpr char kRasManParametersKey[] =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\RasMan\\Parameters";

// Root and subkey of a path; nullopt when the root name is not one of the seven.
struct RegistryPath {
  RegRoot root;
  std::string subkey;
};
std::optional<RegistryPath> ParseRegistryPath(const std::string& path);

// A loosely typed read result: the value, or the sentinel "Error" (absent).
template <typename T>
class ReadResult {
 public:
  ReadResult() = default;  // "Error"
  ReadResult(T value) : value_(std::move(value)) {}
  bool IsError() const { return !value_.has_value(); }
  const T& value() const { return *value_; }
  // The result as the client's code sees it: the value's text, or "Error".
  std::string Text() const;

 private:
  std::optional<T> value_;
};
template <>
std::string ReadResult<std::int32_t>::Text() const;
template <>
std::string ReadResult<std::string>::Text() const;

class Registry {
 public:
  Registry(RegistryPort& port, const AnsiCodec& codec) : port_(port), codec_(codec) {}

  // The 4-byte read: the value's bytes as a signed 32-bit number, whatever its
  // registry type; data longer than 4 bytes reads as "Error".
  ReadResult<std::int32_t> ReadDword(const std::string& path, const std::string& name);
  // The 255-byte read: text up to its first NUL, from the ANSI code page,
  // surrounding spaces removed; 255 bytes or more reads as "Error".
  ReadResult<std::string> ReadString(const std::string& path, const std::string& name);
  // Existing keys only: nothing is created, failures are silent.
  void WriteDword(const std::string& path, const std::string& name, std::int32_t value);
  void WriteString(const std::string& path, const std::string& name, const std::string& text);
  void CreateKey(const std::string& path);

  // Reads beyond the 255-byte contract, for the client's own settings (service
  // profile, protected password).
  std::optional<std::string> ReadLongString(const std::string& path, const std::string& name,
                                            std::uint32_t max_bytes = 4096);
  std::optional<AnsiBytes> ReadBinary(const std::string& path, const std::string& name,
                                      std::uint32_t max_bytes = 4096);
  void WriteBinary(const std::string& path, const std::string& name, const AnsiBytes& data);

 private:
  RegistryPort& port_;
  const AnsiCodec& codec_;
};

}  // namespace landu
