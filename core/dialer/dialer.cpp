// DialFunction: WriteDialEntry and StartDial.
#include "dialer/dialer.h"

#include <vector>

#include "state/secret_text.h"
#include "dialer/dial_records.h"
#include "platform/log.h"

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
  // Never over a port RAS still holds: a connection of this user's on the
  // entry that its hang-ups (the one before the dial's wait and the one after
  // it, RasTeardown) did not end. The dial is refused as RAS refuses one on a
  // busy port, and the user is told so through the dial's error path.
  const AnsiBytes entry_name = codec.ToAnsi(entry);
  const std::vector<std::uint32_t> held = RasTeardown::OwnConnections(ras, entry_name);
  if (!held.empty()) {
    Log("dial: connection ", held.front(), " of the entry is still held by RAS: not dialed");
    conn_handle = 0;  // this dial has no connection to hang up
    return kRasPortNotAvailable;
  }
  // The password (with its prefix) is in two strings here: both are wiped as
  // soon as RasDialA has returned, which has taken its own copy.
  AnsiBytes ansi_password = codec.ToAnsi(password);
  std::string params = dial_records::BuildDialParams(entry_name, codec.ToAnsi(user),
                                                     ansi_password);
  WipeSecret(ansi_password);
  const std::uint32_t result = ras.Dial(params, dial, notifier, conn_handle);
  WipeSecret(params);
  return result;
}

}  // namespace landu
