/*
 * Reads and writes registry values named by a text path such as a root name, a backslash and a
 * subkey. ParseRegistryPath splits off the root, the codec turns subkey, name and text into ANSI
 * bytes, and the port does the query, set or create. Every read goes through QueryValue, which
 * refuses data larger than that read's buffer size, so an unknown root, a failed query or an
 * oversized reply all read as absent. DWORDs travel as four little-endian bytes, and strings end
 * at their first NUL.
 */
#include "state/registry.h"

#include <array>
#include <cstring>

#include "state/text_util.h"

namespace landu {
namespace {

// The type codes handed to the port for string, binary and DWORD writes.
constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegBinary = 3;
constexpr std::uint32_t kRegDword = 4;

// The buffer sizes of the two classic reads.
constexpr std::uint32_t kDwordBufferBytes = 4;
constexpr std::uint32_t kStringBufferBytes = 255;

struct RootName {
  const char* name;
  RegRoot root;
};
constexpr std::array<RootName, 7> kRootNames{{
    {"HKEY_CLASSES_ROOT", RegRoot::kClassesRoot},
    {"HKEY_CURRENT_USER", RegRoot::kCurrentUser},
    {"HKEY_LOCAL_MACHINE", RegRoot::kLocalMachine},
    {"HKEY_USERS", RegRoot::kUsers},
    {"HKEY_PERFORMANCE_DATA", RegRoot::kPerformanceData},
    {"HKEY_CURRENT_CONFIG", RegRoot::kCurrentConfig},
    {"HKEY_DYN_DATA", RegRoot::kDynData},
}};

// The text of a REG_SZ buffer: its bytes up to the first NUL.
std::string_view UpToNul(const AnsiBytes& data) {
  std::string_view bytes(data);
  // When there is no NUL, find returns npos and substr keeps every byte.
  return bytes.substr(0, bytes.find('\0'));
}

}  // namespace

std::optional<RegistryPath> ParseRegistryPath(const std::string& path) {
  // Without a backslash the whole path is the root name and the subkey is empty, so "HKEY_USERS"
  // gives kUsers with subkey "". The match is case-sensitive, so "hkey_users" is refused.
  const std::size_t slash = path.find('\\');
  const std::string root_name = path.substr(0, slash);
  for (const RootName& entry : kRootNames) {
    if (root_name == entry.name) {
      return RegistryPath{entry.root, slash == std::string::npos ? "" : path.substr(slash + 1)};
    }
  }
  return std::nullopt;
}

template <>
std::string ReadResult<std::int32_t>::Text() const {
  // An error result shows as the text "Error", and a value shows in decimal.
  return IsError() ? "Error" : std::to_string(*value_);
}

template <>
std::string ReadResult<std::string>::Text() const {
  return IsError() ? "Error" : *value_;
}

// Every read goes through here: an unknown root or a failed query is absent.
static std::optional<RegistryValue> QueryValue(RegistryPort& port, const AnsiCodec& codec,
                                               const std::string& path, const std::string& name,
                                               std::uint32_t buffer_size) {
  const std::optional<RegistryPath> key = ParseRegistryPath(path);
  if (!key) return std::nullopt;
  std::optional<RegistryValue> value =
      port.Query(key->root, codec.ToAnsi(key->subkey), codec.ToAnsi(name), buffer_size);
  // The buffer rule holds even if a port hands back more than it was asked for.
  if (value && value->data.size() > buffer_size) return std::nullopt;
  return value;
}

static void SetValue(RegistryPort& port, const AnsiCodec& codec, const std::string& path,
                     const std::string& name, std::uint32_t type, const AnsiBytes& data) {
  const std::optional<RegistryPath> key = ParseRegistryPath(path);
  // An unknown root writes nothing and reports nothing.
  if (!key) return;
  port.Set(key->root, codec.ToAnsi(key->subkey), codec.ToAnsi(name), type, data);
}

ReadResult<std::int32_t> Registry::ReadDword(const std::string& path, const std::string& name) {
  const auto value = QueryValue(port_, codec_, path, name, kDwordBufferBytes);
  if (!value) return {};
  // Shorter data lands in the start of a zeroed buffer, whatever the type.
  std::array<unsigned char, kDwordBufferBytes> buffer{};
  std::memcpy(buffer.data(), value->data.data(), value->data.size());
  // Little-endian: the bytes 01 02 00 00 read as 513, and two bytes 01 02 also give 513 because
  // the rest stays zero. With bit 31 set, the result is negative.
  const std::uint32_t bits = buffer[0] | (buffer[1] << 8) | (buffer[2] << 16) |
                             (static_cast<std::uint32_t>(buffer[3]) << 24);
  return static_cast<std::int32_t>(bits);
}

ReadResult<std::string> Registry::ReadString(const std::string& path, const std::string& name) {
  const auto value = QueryValue(port_, codec_, path, name, kStringBufferBytes);
  if (!value) return {};
  // The text is cut at the first NUL and then passed through TrimSpaces, which ReadLongString does
  // not do.
  return TrimSpaces(codec_.FromAnsi(UpToNul(value->data)));
}

void Registry::WriteDword(const std::string& path, const std::string& name, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  // Always four bytes, lowest first: -1 becomes FF FF FF FF, which ReadDword turns back into -1.
  AnsiBytes data(kDwordBufferBytes, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  }
  SetValue(port_, codec_, path, name, kRegDword, data);
}

void Registry::WriteString(const std::string& path, const std::string& name,
                           const std::string& text) {
  AnsiBytes data = codec_.ToAnsi(text);
  // The NUL is stored as part of the data, so the stored size is the ANSI length plus one.
  data.push_back('\0');
  SetValue(port_, codec_, path, name, kRegSz, data);
}

void Registry::CreateKey(const std::string& path) {
  const std::optional<RegistryPath> key = ParseRegistryPath(path);
  // An unknown root creates nothing.
  if (key) port_.Create(key->root, codec_.ToAnsi(key->subkey));
}

std::optional<std::string> Registry::ReadLongString(const std::string& path,
                                                    const std::string& name,
                                                    std::uint32_t max_bytes) {
  // Unlike ReadString, the limit is the caller's max_bytes and no spaces are trimmed.
  const auto value = QueryValue(port_, codec_, path, name, max_bytes);
  if (!value) return std::nullopt;
  return codec_.FromAnsi(UpToNul(value->data));
}

std::optional<AnsiBytes> Registry::ReadBinary(const std::string& path, const std::string& name,
                                              std::uint32_t max_bytes) {
  const auto value = QueryValue(port_, codec_, path, name, max_bytes);
  if (!value) return std::nullopt;
  // The raw bytes, at most max_bytes of them, with no NUL cut and no conversion.
  return value->data;
}

void Registry::WriteBinary(const std::string& path, const std::string& name,
                           const AnsiBytes& data) {
  // The bytes are stored exactly as given, with no terminator added.
  SetValue(port_, codec_, path, name, kRegBinary, data);
}

}  // namespace landu
