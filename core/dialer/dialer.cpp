// DialFunction: WriteDialEntry and StartDial.
#include "dialer/dialer.h"

#include "state/secret_text.h"
#include "dialer/dial_records.h"

namespace landu {

bool WriteDialEntry(RasPort& ras, const AnsiCodec& codec, std::int32_t os_version_code,
                    const std::string& device_type, const std::string& entry,
                    const std::string& user, const std::string& password,
                    const std::string& phone_number, std::int16_t strategy) {
  const dial_records::EntryTexts texts{codec.ToAnsi(device_type),
                                       codec.ToAnsi(dial_records::entry::kDeviceNameUtf8),
                                       codec.ToAnsi(phone_number)};
  const AnsiBytes entry_name = codec.ToAnsi(entry);
  if (ras.SetEntryProperties(entry_name,
                             dial_records::BuildEntry(os_version_code, texts, strategy)) != 0) {
    return false;  // no credentials for an entry that was not written
  }
  return ras.SetCredentials(entry_name, dial_records::BuildCredentials(
                                            codec.ToAnsi(user), codec.ToAnsi(password))) == 0;
}

std::uint32_t StartDial(RasPort& ras, const AnsiCodec& codec, DialNotifier& notifier,
                        std::uint32_t dial, const std::string& entry, const std::string& user,
                        const std::string& password, std::atomic<std::uint32_t>& conn_handle) {
  // The password (with its prefix) is in two strings here: both are wiped as
  // soon as RasDialA has returned, which has taken its own copy.
  AnsiBytes ansi_password = codec.ToAnsi(password);
  std::string params = dial_records::BuildDialParams(codec.ToAnsi(entry), codec.ToAnsi(user),
                                                     ansi_password);
  WipeSecret(ansi_password);
  const std::uint32_t result = ras.Dial(params, dial, notifier, conn_handle);
  WipeSecret(params);
  return result;
}

}  // namespace landu
