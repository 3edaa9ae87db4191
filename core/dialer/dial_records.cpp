// DialFunction's records, laid out by hand so that exactly the published sizes
// reach the Remote Access Service whatever the platform headers' newer forms.
#include "dialer/dial_records.h"

#include <algorithm>

namespace landu::dial_records {
namespace {

// Codes compared by EntrySize and EntryOptions; any other value gets the full-size entry.
constexpr std::int32_t kWindows2000 = -4;
constexpr std::int32_t kWindowsXpAndOlder = -3;

// Little-endian, as the records are on every Windows the client runs on.
void PutDword(std::string& record, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    // Lowest byte first: 2884 (0x0B44) is written as 0x44, 0x0B, 0, 0.
    record[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

// RASIPADDR: the four bytes a, b, c, d of the dotted address, in that order.
void PutIpAddress(std::string& record, std::size_t offset, unsigned char a, unsigned char b,
                  unsigned char c, unsigned char d) {
  record[offset] = static_cast<char>(a);
  record[offset + 1] = static_cast<char>(b);
  record[offset + 2] = static_cast<char>(c);
  record[offset + 3] = static_cast<char>(d);
}

// The whole text in bytes, cut to leave room for the NUL the zero fill gave.
void PutText(std::string& record, TextField field, const AnsiBytes& text) {
  // A 300-byte name in a 257-byte field copies 256 bytes and keeps the last byte as the NUL;
  // field.size must be at least 1, and embedded NULs are copied too.
  const std::size_t length = std::min(text.size(), field.size - 1);
  std::copy_n(text.begin(), length, record.begin() + field.offset);
}

std::string ZeroedRecord(std::size_t size) {
  // Zero fill gives every unset field and every text terminator its value; only dwSize at offset 0
  // is set here.
  std::string record(size, '\0');
  PutDword(record, 0, static_cast<std::uint32_t>(size));
  return record;
}

}  // namespace

std::size_t EntrySize(std::int32_t os_version_code) {
  return os_version_code == kWindows2000 ? entry::kSizeWin2000 : entry::kSize;
}

std::uint32_t EntryOptions(std::int32_t os_version_code) {
  using namespace entry;
  // PAP, compression, chosen name servers and the other base bits are set on every entry.
  std::uint32_t options = kOptSpecificNameServers | kOptSwCompression | kOptSecureLocalFiles |
                          kOptRequirePap | kOptCustom;
  // The tunnel becomes the remote default gateway only for codes -4 and -3.
  if (os_version_code == kWindows2000 || os_version_code == kWindowsXpAndOlder) {
    options |= kOptRemoteDefaultGateway;
  }
  return options;
}

std::string BuildEntry(std::int32_t os_version_code, const EntryTexts& texts,
                       std::int16_t strategy) {
  using namespace entry;
  const std::size_t size = EntrySize(os_version_code);
  std::string record = ZeroedRecord(size);
  PutDword(record, kOptions, EntryOptions(os_version_code));
  PutDword(record, kCountryId, kCountry);
  PutDword(record, kCountryCode, kCountry);
  PutText(record, kLocalPhoneNumber, texts.phone_number);
  PutIpAddress(record, kDns, 114, 114, 114, 114);
  PutIpAddress(record, kDnsAlt, 8, 8, 8, 8);
  PutDword(record, kNetProtocols, kNetProtocolIp);
  PutDword(record, kFramingProtocol, kFramingPpp);
  PutText(record, kDeviceType, texts.device_type);
  PutText(record, kDeviceName, texts.device_name);
  PutDword(record, kDialMode, kDialAll);
  PutDword(record, kDialExtraPercent, 75);
  PutDword(record, kDialExtraSampleSeconds, 120);
  PutDword(record, kHangUpExtraPercent, 10);
  PutDword(record, kHangUpExtraSampleSeconds, 120);
  PutDword(record, kType, kTypeVpn);
  PutDword(record, kEncryptionType, kEncryptionOptional);
  // A 16-bit strategy widened as the platform widens it (sign-extended).
  PutDword(record, kVpnStrategy, static_cast<std::uint32_t>(static_cast<std::int32_t>(strategy)));
  // These three fields begin at or past byte 2088, so writing them into the 2088-byte form would
  // index past its end.
  if (size == kSize) {
    PutDword(record, kOptions2, kOpt2SecureFileAndPrint | kOpt2DontNegotiateMultilink);
    PutDword(record, kRedialCount, 3);
    PutDword(record, kRedialPause, 60);
  }
  return record;
}

std::string BuildCredentials(const AnsiBytes& user, const AnsiBytes& password) {
  using namespace credentials;
  // The domain field stays empty.
  std::string record = ZeroedRecord(kSize);
  PutDword(record, kMask, kMaskValue);
  PutText(record, kUserName, user);
  PutText(record, kPassword, password);
  return record;
}

std::string BuildDialParams(const AnsiBytes& entry, const AnsiBytes& user,
                            const AnsiBytes& password) {
  using namespace dial_params;
  // The phone, callback and domain fields stay empty.
  std::string record = ZeroedRecord(kSize);
  PutText(record, kEntryName, entry);
  PutText(record, kUserName, user);
  PutText(record, kPassword, password);
  return record;
}

std::uint32_t ReadDword(const std::string& record, std::size_t offset) {
  std::uint32_t value = 0;
  // Reads from offset+3 down to offset, undoing PutDword; at() throws if the four bytes run past
  // the record.
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(record.at(offset + i));
  }
  return value;
}

AnsiBytes ReadText(const std::string& record, TextField field) {
  const AnsiBytes raw = record.substr(field.offset, field.size);
  // With no NUL in the field, find returns npos and the whole field is kept.
  return raw.substr(0, raw.find('\0'));
}

}  // namespace landu::dial_records
