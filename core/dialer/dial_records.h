// The three records the dialer hands to the Remote Access Service, built byte
// for byte: RASENTRYA (2088 or 2884 bytes), RASCREDENTIALSA (540) and
// RASDIALPARAMSA (1052), in their published 32-bit ANSI layouts. The records
// are zero-filled; texts are ANSI bytes copied whole and cut to leave the NUL.
// The Win32 adapter proves every offset below against the platform's <ras.h>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ports.h"

namespace landu::dial_records {

// A fixed-size text field; `size` counts the terminating NUL.
struct TextField {
  std::size_t offset;
  std::size_t size;
};

namespace entry {
inline constexpr std::size_t kSizeWin2000 = 2088;  // ends with dwVpnStrategy
inline constexpr std::size_t kSize = 2884;         // ends with dwRedialPause

inline constexpr std::size_t kDwSize = 0;
inline constexpr std::size_t kOptions = 4;            // dwfOptions
inline constexpr std::size_t kCountryId = 8;          // dwCountryID
inline constexpr std::size_t kCountryCode = 12;       // dwCountryCode
inline constexpr TextField kLocalPhoneNumber{27, 129};  // szLocalPhoneNumber
inline constexpr std::size_t kDns = 164;              // ipaddrDns (RASIPADDR: a, b, c, d)
inline constexpr std::size_t kDnsAlt = 168;           // ipaddrDnsAlt
inline constexpr std::size_t kNetProtocols = 184;     // dwfNetProtocols
inline constexpr std::size_t kFramingProtocol = 188;  // dwFramingProtocol
inline constexpr TextField kDeviceType{972, 17};      // szDeviceType
inline constexpr TextField kDeviceName{989, 129};     // szDeviceName
inline constexpr std::size_t kDialMode = 1772;
inline constexpr std::size_t kDialExtraPercent = 1776;
inline constexpr std::size_t kDialExtraSampleSeconds = 1780;
inline constexpr std::size_t kHangUpExtraPercent = 1784;
inline constexpr std::size_t kHangUpExtraSampleSeconds = 1788;
inline constexpr std::size_t kType = 1796;            // dwType
inline constexpr std::size_t kEncryptionType = 1800;
inline constexpr std::size_t kVpnStrategy = 2084;
// Only in the 2884-byte form.
inline constexpr std::size_t kOptions2 = 2088;        // dwfOptions2
inline constexpr std::size_t kRedialCount = 2876;
inline constexpr std::size_t kRedialPause = 2880;

// RASEO_* and RASEO2_* bits, and the other values the entry carries.
inline constexpr std::uint32_t kOptSpecificNameServers = 0x00000004;
inline constexpr std::uint32_t kOptRemoteDefaultGateway = 0x00000010;
inline constexpr std::uint32_t kOptSwCompression = 0x00000200;
inline constexpr std::uint32_t kOptSecureLocalFiles = 0x00010000;
inline constexpr std::uint32_t kOptRequirePap = 0x00040000;
inline constexpr std::uint32_t kOptCustom = 0x00100000;
inline constexpr std::uint32_t kOpt2SecureFileAndPrint = 0x00000001;
inline constexpr std::uint32_t kOpt2DontNegotiateMultilink = 0x00000004;
inline constexpr std::uint32_t kCountry = 86;         // China, as ID and code
inline constexpr std::uint32_t kNetProtocolIp = 4;    // RASNP_Ip
inline constexpr std::uint32_t kFramingPpp = 1;       // RASFP_Ppp
inline constexpr std::uint32_t kDialAll = 1;          // RASEDM_DialAll
inline constexpr std::uint32_t kTypeVpn = 2;          // RASET_Vpn
inline constexpr std::uint32_t kEncryptionOptional = 3;  // ET_Optional
// The PPTP miniport's name as Simplified Chinese Windows shows it.
inline constexpr char kDeviceNameUtf8[] = "WAN 微型端口 (PPTP)";
}  // namespace entry

namespace credentials {
inline constexpr std::size_t kSize = 540;
inline constexpr std::size_t kDwSize = 0;
inline constexpr std::size_t kMask = 4;               // dwMask
inline constexpr TextField kUserName{8, 257};
inline constexpr TextField kPassword{265, 257};
inline constexpr TextField kDomain{522, 16};
// RASCM_UserName + RASCM_Password + RASCM_DefaultCreds: stored for every user.
inline constexpr std::uint32_t kMaskValue = 0x1 | 0x2 | 0x8;
}  // namespace credentials

namespace dial_params {
inline constexpr std::size_t kSize = 1052;            // without dwSubEntry, dwCallbackId
inline constexpr std::size_t kDwSize = 0;
inline constexpr TextField kEntryName{4, 257};
inline constexpr TextField kPhoneNumber{261, 129};
inline constexpr TextField kCallbackNumber{390, 129};
inline constexpr TextField kUserName{519, 257};
inline constexpr TextField kPassword{776, 257};
inline constexpr TextField kDomain{1033, 16};
}  // namespace dial_params

// The entry's texts, already in the ANSI code page.
struct EntryTexts {
  AnsiBytes device_type;
  AnsiBytes device_name;
  AnsiBytes phone_number;
};

// The 2088-byte entry for Windows 2000 (code -4), the 2884-byte one otherwise.
std::size_t EntrySize(std::int32_t os_version_code);
// dwfOptions: the tunnel is the remote default gateway only for codes -4, -3.
std::uint32_t EntryOptions(std::int32_t os_version_code);

std::string BuildEntry(std::int32_t os_version_code, const EntryTexts& texts,
                       std::int16_t strategy);
std::string BuildCredentials(const AnsiBytes& user, const AnsiBytes& password);
std::string BuildDialParams(const AnsiBytes& entry, const AnsiBytes& user,
                            const AnsiBytes& password);

// Reading a record back (tests): a little-endian
// 32-bit value, and a text field up to its NUL.
std::uint32_t ReadDword(const std::string& record, std::size_t offset);
AnsiBytes ReadText(const std::string& record, TextField field);

}  // namespace landu::dial_records
