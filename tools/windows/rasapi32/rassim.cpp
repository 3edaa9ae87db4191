// A scripted Remote Access Service: the nine rasapi32 routines the client
// calls, for runs under Wine (whose rasapi32 is a stub). Every call is logged
// as one key=value line with its arguments and the raw record bytes; the dial
// walks a scripted list of states on a thread of its own, as RAS does.
//
//   LANDU_RASSIM_SCRIPT  script file (README.md), read afresh at every call
//   LANDU_RASSIM_LOG     log file (a full path), appended to and flushed line
//                        by line
//
// It fakes every dial, so it must never stand in for a real Remote Access
// Service: it refuses to load anywhere but under Wine.
#include <windows.h>
#include <ras.h>

#include "under_wine.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr DWORD kErrorInvalidHandle = 6;        // ERROR_INVALID_HANDLE
constexpr DWORD kErrorBufferTooSmall = 603;     // ERROR_BUFFER_TOO_SMALL
constexpr DWORD kErrorCannotFindEntry = 623;    // ERROR_CANNOT_FIND_PHONEBOOK_ENTRY
constexpr DWORD kErrorInvalidSize = 632;        // ERROR_INVALID_SIZE
constexpr DWORD kErrorNoConnection = 668;       // ERROR_NO_CONNECTION
constexpr DWORD kErrorProtocolNotConfigured = 731;  // ERROR_PROTOCOL_NOT_CONFIGURED
constexpr DWORD kConnectedState = 8192;         // RASCS_Connected
constexpr DWORD kDisconnectedState = 8193;      // RASCS_Disconnected
constexpr DWORD kErrorPortDisconnected = 619;   // ERROR_PORT_DISCONNECTED
constexpr DWORD kConnStatusSize = 288;          // RASCONNSTATUSA up to szPhoneNumber
constexpr DWORD kOldestConnSize = 692;          // RASCONNA up to guidEntry (Windows 2000)
constexpr DWORD kXpConnSize = 704;              // ... up to luid (XP, Server 2003)
constexpr DWORD kVistaConnSize = 720;           // ... up to guidCorrelationId (Vista, 7)
constexpr std::size_t kConnFlagsOffset = 692;   // RASCONNA's dwFlags
constexpr DWORD kOwnerKnown = 4;                // RASCF_OwnerKnown
constexpr DWORD kOwnerMatch = 8;                // RASCF_OwnerMatch
constexpr std::size_t kMaxEntrySize = 8192;     // larger claims are not read

// ---------------------------------------------------------------- script

struct Step {
  DWORD state = 0;
  DWORD delay_ms = 0;
  DWORD error = 0;
};

struct Script {
  DWORD entry_result = 0;
  DWORD credentials_result = 0;
  DWORD dial_result = 0;
  std::vector<Step> steps;
  std::string address = "172.24.0.2";
  long drop_after_ms = -1;  // never
  DWORD sent_per_second = 2000;
  DWORD received_per_second = 8000;
  // RasDialA returns only once the dial's thread has called the notifier for
  // the first step, or after this many ms: a notification then arrives while
  // the caller is still inside RasDialA. 0: it returns at once.
  DWORD hold_dial_ms = 0;
  // How long a hung-up connection still answers RasGetConnectStatusA (as
  // RASCS_Disconnected) before ERROR_INVALID_HANDLE: the time the real
  // service takes to close the port.
  DWORD hangup_linger_ms = 300;
  // The largest RASCONNA the system knows ("system vista", "xp", "2000").
  DWORD largest_conn_size = kVistaConnSize;
  // Whose the connections dialed under this script are, as the flags of a
  // Vista RASCONNA say: "this" user's, an "other" user's, or "unknown".
  std::string owner = "this";
};

std::wstring Environment(const wchar_t* name) {
  wchar_t buffer[1024];
  const DWORD length = GetEnvironmentVariableW(name, buffer, 1024);
  return length > 0 && length < 1024 ? std::wstring(buffer, length) : std::wstring();
}

// A file named by the environment: a Windows path, or a Unix one as a test
// harness gives it (Wine's drive Z: is the Unix root).
std::wstring FilePath(const wchar_t* variable) {
  const std::wstring path = Environment(variable);
  return !path.empty() && path[0] == L'/' ? L"Z:" + path : path;
}

// "X:\..." or "X:/...", and a Unix path taken on Z:. A relative path would
// land wherever the program happens to run (its folder, the system folder),
// not where the environment says.
bool IsFullPath(const std::wstring& path) {
  return path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') ||
                              (path[0] >= L'a' && path[0] <= L'z')) &&
         path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
}

// Without a script (or without steps in it) a dial connects in 200 ms steps.
std::vector<Step> DefaultSteps() {
  std::vector<Step> steps;
  constexpr DWORD kStates[] = {0, 1, 2, 3, 5, 14, kConnectedState};
  for (DWORD state : kStates) steps.push_back({state, 200, 0});
  return steps;
}

Script LoadScript() {
  Script script;
  const std::wstring path = FilePath(L"LANDU_RASSIM_SCRIPT");
  FILE* file = path.empty() ? nullptr : _wfopen(path.c_str(), L"rb");
  if (file != nullptr) {
    char line[512];
    while (std::fgets(line, sizeof line, file) != nullptr) {
      std::istringstream words(line);
      std::string key;
      if (!(words >> key) || key[0] == '#') continue;
      if (key == "entry_result") words >> script.entry_result;
      else if (key == "credentials_result") words >> script.credentials_result;
      else if (key == "dial_result") words >> script.dial_result;
      else if (key == "address") words >> script.address;
      else if (key == "drop_after_ms") words >> script.drop_after_ms;
      else if (key == "hold_dial_ms") words >> script.hold_dial_ms;
      else if (key == "hangup_linger_ms") words >> script.hangup_linger_ms;
      else if (key == "owner") words >> script.owner;
      else if (key == "system") {
        std::string system;
        words >> system;
        script.largest_conn_size =
            system == "2000" ? kOldestConnSize : system == "xp" ? kXpConnSize : kVistaConnSize;
      }
      else if (key == "rate") words >> script.sent_per_second >> script.received_per_second;
      else if (key == "step") {
        Step step;
        words >> step.state >> step.delay_ms;
        if (!(words >> step.error)) step.error = 0;
        script.steps.push_back(step);
      }
    }
    std::fclose(file);
  }
  if (script.steps.empty()) script.steps = DefaultSteps();
  return script;
}

// ---------------------------------------------------------------- log

std::mutex g_log_mutex;

std::string Hex(const void* data, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// Plain printable ASCII as it is; anything else as hex:..., a null pointer as null.
std::string Text(const char* text) {
  if (text == nullptr) return "null";
  const std::string value(text);
  bool plain = !value.empty();
  for (unsigned char c : value) plain = plain && c > 0x20 && c < 0x7F && c != '=';
  return plain ? value : "hex:" + Hex(value.data(), value.size());
}

std::string Number(std::uint64_t value) { return std::to_string(value); }
std::string Pointer(const void* p) { return p == nullptr ? "null" : "set"; }

void Log(const std::string& line) {
  const std::wstring path = FilePath(L"LANDU_RASSIM_LOG");
  if (!IsFullPath(path)) return;
  std::lock_guard<std::mutex> lock(g_log_mutex);
  FILE* file = _wfopen(path.c_str(), L"ab");
  if (file == nullptr) return;
  std::fputs((line + "\n").c_str(), file);
  std::fclose(file);
}

// A record's bytes for the log, the password field's text replaced by '*'s so
// that no password lands in a file; its length is kept.
std::string MaskedHex(const void* record, std::size_t size, std::size_t password_offset,
                      std::size_t password_size, std::size_t* password_length) {
  std::string copy(static_cast<const char*>(record), size);
  std::size_t length = 0;
  while (length < password_size && copy[password_offset + length] != '\0') {
    copy[password_offset + length] = '*';
    ++length;
  }
  *password_length = length;
  return Hex(copy.data(), copy.size());
}

// ---------------------------------------------------------------- service state

struct Connection {
  DWORD handle = 0;
  Script script;
  HANDLE hung_up_event = nullptr;  // set by RasHangUpA: no more notifications
  HANDLE notifying_event = nullptr;  // set as the first notification is handed over
  bool hung_up = false;
  bool connected = false;
  DWORD connected_at = 0;  // GetTickCount at RASCS_Connected
  std::string server;      // the entry's phone number
  std::string entry;       // the entry dialed
  DWORD last_state = 0;    // the last state notified
  // A hang-up takes effect only once a notification running for this
  // connection has returned; the port is closed `hangup_linger_ms` later.
  bool notifying = false;
  DWORD hung_up_at = 0;    // GetTickCount when the hang-up took effect
  ~Connection() {
    if (hung_up_event != nullptr) CloseHandle(hung_up_event);
    if (notifying_event != nullptr) CloseHandle(notifying_event);
  }
};

std::mutex g_state_mutex;
std::map<std::string, std::string> g_entries;  // entry name -> szLocalPhoneNumber
std::map<DWORD, std::shared_ptr<Connection>> g_connections;
DWORD g_next_handle = 0x00A50001;

std::shared_ptr<Connection> FindConnection(HRASCONN handle) {
  std::lock_guard<std::mutex> lock(g_state_mutex);
  const auto found = g_connections.find(static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(handle)));
  return found == g_connections.end() ? nullptr : found->second;
}

// Under g_state_mutex: the service has let the connection go (its port is
// free, the handle no longer valid).
bool Gone(const Connection& connection) {
  return connection.hung_up && !connection.notifying &&
         GetTickCount() - connection.hung_up_at >= connection.script.hangup_linger_ms;
}

// Under g_state_mutex: a connection of `entry` the service still holds.
bool EntryBusy(const std::string& entry) {
  for (const auto& [handle, connection] : g_connections) {
    if (connection->entry == entry && !Gone(*connection)) return true;
  }
  return false;
}

struct DialThread {
  std::shared_ptr<Connection> connection;
  RASDIALFUNC notifier;
};

// Plays the script's steps: each after its delay, unless hung up meanwhile; an
// error ends the dial, as it does in RAS.
DWORD WINAPI PlaySteps(LPVOID parameter) {
  std::unique_ptr<DialThread> dial(static_cast<DialThread*>(parameter));
  Connection& connection = *dial->connection;
  for (const Step& step : connection.script.steps) {
    if (WaitForSingleObject(connection.hung_up_event, step.delay_ms) == WAIT_OBJECT_0) break;
    if (step.state == kConnectedState && step.error == 0) {
      std::lock_guard<std::mutex> lock(g_state_mutex);
      connection.connected = true;
      connection.connected_at = GetTickCount();
    }
    Log("call=notify handle=" + Number(connection.handle) + " message=" + Number(WM_RASDIALEVENT) +
        " state=" + Number(step.state) + " error=" + Number(step.error) +
        " thread=" + Number(GetCurrentThreadId()));
    {
      std::lock_guard<std::mutex> lock(g_state_mutex);
      connection.notifying = true;
      connection.last_state = step.state;
    }
    SetEvent(connection.notifying_event);
    const DWORD started = GetTickCount();
    dial->notifier(WM_RASDIALEVENT, static_cast<RASCONNSTATE>(step.state), step.error);
    bool hang_up_waited = false;
    {
      std::lock_guard<std::mutex> lock(g_state_mutex);
      connection.notifying = false;
      if (connection.hung_up) {
        // A hang-up made while the notifier ran takes effect now.
        connection.hung_up_at = GetTickCount();
        hang_up_waited = true;
      }
    }
    Log("call=notify_returned handle=" + Number(connection.handle) +
        " state=" + Number(step.state) + " ms=" + Number(GetTickCount() - started) +
        " hangup_waited=" + Number(hang_up_waited ? 1 : 0));
    if (step.error != 0) break;
  }
  return 0;
}

DWORD EntryDword(const BYTE* record, std::size_t offset) {
  DWORD value;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}

}  // namespace

extern "C" {

// Refuses to load (FALSE from the entry point) outside Wine: beside a real
// installation every dial would otherwise seem to connect.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH && !landu::rassim::RunsUnderWine()) return FALSE;
  return TRUE;
}

DWORD WINAPI RasSetEntryPropertiesA(LPCSTR phonebook, LPCSTR entry, LPRASENTRYA record,
                                    DWORD size, LPBYTE device_info, DWORD device_info_size) {
  const Script script = LoadScript();
  const auto* bytes = reinterpret_cast<const BYTE*>(record);
  const DWORD declared = record != nullptr && size >= 4 ? EntryDword(bytes, 0) : 0;
  DWORD result = script.entry_result;
  if (record == nullptr || declared != size || size > kMaxEntrySize ||
      size < offsetof(RASENTRYA, szScript)) {
    result = kErrorInvalidSize;
  }
  std::string logged = result == kErrorInvalidSize ? "" : Hex(bytes, size);
  if (result == 0 && entry != nullptr) {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    const char* number = record->szLocalPhoneNumber;
    g_entries[entry] = std::string(number, strnlen(number, sizeof record->szLocalPhoneNumber));
  }
  Log("call=RasSetEntryPropertiesA phonebook=" + Text(phonebook) + " entry=" + Text(entry) +
      " size=" + Number(size) + " dwSize=" + Number(declared) + " record=" + logged +
      " devinfo=" + Pointer(device_info) + " devinfo_size=" + Number(device_info_size) +
      " result=" + Number(result));
  return result;
}

DWORD WINAPI RasSetCredentialsA(LPCSTR phonebook, LPCSTR entry, LPRASCREDENTIALSA record,
                                BOOL clear) {
  const Script script = LoadScript();
  DWORD result = script.credentials_result;
  std::string logged;
  std::size_t password_length = 0;
  if (record == nullptr || record->dwSize != sizeof(RASCREDENTIALSA)) {
    result = kErrorInvalidSize;
  } else {
    logged = MaskedHex(record, sizeof(RASCREDENTIALSA), offsetof(RASCREDENTIALSA, szPassword),
                       sizeof record->szPassword, &password_length);
  }
  Log("call=RasSetCredentialsA phonebook=" + Text(phonebook) + " entry=" + Text(entry) +
      " dwSize=" + Number(record != nullptr ? record->dwSize : 0) + " record=" + logged +
      " password_length=" + Number(password_length) + " clear=" + Number(clear) +
      " result=" + Number(result));
  return result;
}

DWORD WINAPI RasDialA(LPRASDIALEXTENSIONS extensions, LPCSTR phonebook, LPRASDIALPARAMSA params,
                      DWORD notifier_type, LPVOID notifier, LPHRASCONN handle_out) {
  const Script script = LoadScript();
  const DWORD declared = params != nullptr ? params->dwSize : 0;
  // The three forms of RASDIALPARAMSA a 32-bit program may pass.
  const bool valid_size = declared == 1052 || declared == 1060 || declared == 1064;
  const std::uintptr_t handle_in =
      handle_out != nullptr ? reinterpret_cast<std::uintptr_t>(*handle_out) : 0;
  std::string logged;
  std::size_t password_length = 0;
  if (valid_size) {
    logged = MaskedHex(params, declared, offsetof(RASDIALPARAMSA, szPassword),
                       sizeof params->szPassword, &password_length);
  }

  DWORD result = script.dial_result;
  auto connection = std::make_shared<Connection>();
  if (!valid_size) result = kErrorInvalidSize;
  else if (handle_out == nullptr || handle_in != 0) result = ERROR_INVALID_PARAMETER;
  if (result == 0) {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    const auto entry = g_entries.find(params->szEntryName);
    if (entry == g_entries.end()) {
      result = kErrorCannotFindEntry;
    } else {
      connection->server = entry->second;
      connection->entry = entry->first;
    }
  }
  // A dial of an entry whose earlier connection the service has not yet let
  // go: the fault the client must never commit (its tests look for busy=1).
  bool busy = false;
  if (result == 0) {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    busy = EntryBusy(connection->entry);
  }
  if (result == 0) {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    connection->handle = g_next_handle++;
    connection->script = script;
    connection->hung_up_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    connection->notifying_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_connections[connection->handle] = connection;
    *handle_out = reinterpret_cast<HRASCONN>(static_cast<std::uintptr_t>(connection->handle));
  }
  const std::string line =
      "call=RasDialA extensions=" + Pointer(extensions) + " phonebook=" + Text(phonebook) +
      " dwSize=" + Number(declared) + " params=" + logged +
      " password_length=" + Number(password_length) + " notifier_type=" +
      Number(notifier_type) + " notifier=" + Pointer(notifier) +
      " handle_in=" + Number(handle_in) + " handle=" + Number(connection->handle) +
      " busy=" + Number(busy ? 1 : 0) + " result=" + Number(result);
  const bool notifies = result == 0 && notifier_type == 0 && notifier != nullptr;
  const bool hold = notifies && script.hold_dial_ms > 0;
  if (!hold) Log(line);
  if (notifies) {
    auto* dial = new DialThread{connection, reinterpret_cast<RASDIALFUNC>(notifier)};
    HANDLE thread = CreateThread(nullptr, 0, PlaySteps, dial, 0, nullptr);
    if (thread != nullptr) CloseHandle(thread);
    else delete dial;
  }
  if (hold) {
    // Logged as the call returns, after the notification it waited for.
    const bool notified =
        WaitForSingleObject(connection->notifying_event, script.hold_dial_ms) == WAIT_OBJECT_0;
    Log(line + " notified_before_return=" + Number(notified ? 1 : 0));
  }
  return result;
}

DWORD WINAPI RasHangUpA(HRASCONN handle) {
  const std::shared_ptr<Connection> connection = FindConnection(handle);
  DWORD result = kErrorInvalidHandle;
  bool inside_notifier = false;
  if (connection != nullptr) {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    if (!Gone(*connection)) {
      if (!connection->hung_up) connection->hung_up_at = GetTickCount();
      connection->hung_up = true;
      inside_notifier = connection->notifying;
      SetEvent(connection->hung_up_event);
      result = 0;
    }
  }
  Log("call=RasHangUpA handle=" + Number(reinterpret_cast<std::uintptr_t>(handle)) +
      " thread=" + Number(GetCurrentThreadId()) +
      " during_notification=" + Number(inside_notifier ? 1 : 0) + " result=" + Number(result));
  return result;
}

// A live connection answers its last state (RASCS_Disconnected with
// ERROR_PORT_DISCONNECTED once the scripted drop has come); a hung-up one
// answers RASCS_Disconnected for `hangup_linger_ms`, then ERROR_INVALID_HANDLE.
DWORD WINAPI RasGetConnectStatusA(HRASCONN handle, LPRASCONNSTATUSA status) {
  const std::shared_ptr<Connection> connection = FindConnection(handle);
  const DWORD declared = status != nullptr ? status->dwSize : 0;
  DWORD result = 0;
  DWORD state = 0;
  DWORD error = 0;
  if (status == nullptr || (declared != kConnStatusSize && declared != sizeof(RASCONNSTATUSA))) {
    result = kErrorInvalidSize;
  } else if (connection == nullptr) {
    result = kErrorInvalidHandle;
  } else {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    const Script& script = connection->script;
    const bool dropped = connection->connected && script.drop_after_ms >= 0 &&
                         GetTickCount() - connection->connected_at >=
                             static_cast<DWORD>(script.drop_after_ms);
    if (Gone(*connection)) {
      result = kErrorInvalidHandle;
    } else if (connection->hung_up) {
      state = kDisconnectedState;
    } else if (dropped) {
      state = kDisconnectedState;
      error = kErrorPortDisconnected;
    } else {
      state = connection->last_state;
    }
  }
  if (result == 0) {
    std::memset(reinterpret_cast<BYTE*>(status) + sizeof(DWORD), 0, declared - sizeof(DWORD));
    status->rasconnstate = static_cast<RASCONNSTATE>(state);
    status->dwError = error;
    lstrcpynA(status->szDeviceType, "vpn", sizeof status->szDeviceType);
  }
  Log("call=RasGetConnectStatusA handle=" + Number(reinterpret_cast<std::uintptr_t>(handle)) +
      " dwSize=" + Number(declared) + " result=" + Number(result) +
      (result == 0 ? " state=" + Number(state) + " error=" + Number(error) : std::string()));
  return result;
}

// Every connection the service still holds, in the record size the caller
// names: one of the forms the scripted system knows (632 for a larger one, as
// an older system answers). Vista's form carries the owner in dwFlags.
DWORD WINAPI RasEnumConnectionsA(LPRASCONNA connections, LPDWORD size, LPDWORD count) {
  const Script script = LoadScript();
  const DWORD declared = connections != nullptr ? connections->dwSize : 0;
  const DWORD size_in = size != nullptr ? *size : 0;
  DWORD result = 0;
  std::vector<std::shared_ptr<Connection>> listed;
  {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    for (const auto& [handle, connection] : g_connections) {
      if (!Gone(*connection)) listed.push_back(connection);
    }
  }
  if (connections == nullptr || size == nullptr || count == nullptr ||
      (declared != kOldestConnSize && declared != kXpConnSize && declared != kVistaConnSize) ||
      declared > script.largest_conn_size) {
    result = kErrorInvalidSize;
  } else if (size_in < declared * listed.size()) {
    *size = static_cast<DWORD>(declared * listed.size());
    *count = static_cast<DWORD>(listed.size());
    result = kErrorBufferTooSmall;
  } else {
    auto* bytes = reinterpret_cast<BYTE*>(connections);
    for (std::size_t i = 0; i < listed.size(); ++i) {
      auto* record = reinterpret_cast<RASCONNA*>(bytes + i * declared);
      std::memset(record, 0, declared);
      record->dwSize = declared;
      record->hrasconn = reinterpret_cast<HRASCONN>(static_cast<std::uintptr_t>(listed[i]->handle));
      lstrcpynA(record->szEntryName, listed[i]->entry.c_str(), sizeof record->szEntryName);
      lstrcpynA(record->szDeviceType, "vpn", sizeof record->szDeviceType);
      if (declared >= kVistaConnSize) {
        const std::string& owner = listed[i]->script.owner;
        const DWORD flags = owner == "this"    ? kOwnerKnown | kOwnerMatch
                            : owner == "other" ? kOwnerKnown
                                               : 0;
        std::memcpy(reinterpret_cast<BYTE*>(record) + kConnFlagsOffset, &flags, sizeof flags);
      }
    }
    *size = static_cast<DWORD>(declared * listed.size());
    *count = static_cast<DWORD>(listed.size());
  }
  std::string handles;
  for (const auto& connection : listed) handles += (handles.empty() ? "" : ",") + Number(connection->handle);
  Log("call=RasEnumConnectionsA dwSize=" + Number(declared) + " size=" + Number(size_in) +
      " result=" + Number(result) + " connections=" + (handles.empty() ? "none" : handles));
  return result;
}

DWORD WINAPI RasDeleteEntryA(LPCSTR phonebook, LPCSTR entry) {
  DWORD result = kErrorCannotFindEntry;
  if (entry != nullptr) {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    if (g_entries.erase(entry) > 0) result = 0;
  }
  Log("call=RasDeleteEntryA phonebook=" + Text(phonebook) + " entry=" + Text(entry) +
      " result=" + Number(result));
  return result;
}

DWORD WINAPI RasGetProjectionInfoA(HRASCONN handle, RASPROJECTION projection, LPVOID record,
                                   LPDWORD size) {
  const std::shared_ptr<Connection> connection = FindConnection(handle);
  auto* ip = static_cast<RASPPPIPA*>(record);
  const DWORD declared = ip != nullptr ? ip->dwSize : 0;
  const DWORD size_in = size != nullptr ? *size : 0;
  DWORD result = 0;
  if (connection == nullptr || connection->hung_up) result = kErrorInvalidHandle;
  else if (projection != RASP_PppIp) result = kErrorProtocolNotConfigured;
  else if (declared != 40 && declared != sizeof(RASPPPIPA)) result = kErrorInvalidSize;
  else if (size_in < declared) result = kErrorBufferTooSmall;
  if (result == 0) {
    std::memset(reinterpret_cast<BYTE*>(ip) + sizeof(DWORD), 0, declared - sizeof(DWORD));
    lstrcpynA(ip->szIpAddress, connection->script.address.c_str(), sizeof ip->szIpAddress);
    lstrcpynA(ip->szServerIpAddress, connection->server.c_str(), sizeof ip->szServerIpAddress);
  }
  Log("call=RasGetProjectionInfoA handle=" + Number(reinterpret_cast<std::uintptr_t>(handle)) +
      " projection=" + Number(projection) + " dwSize=" + Number(declared) + " size=" +
      Number(size_in) + " result=" + Number(result) +
      " address=" + (result == 0 ? connection->script.address : std::string()));
  return result;
}

DWORD WINAPI RasGetConnectionStatistics(HRASCONN handle, RAS_STATS* stats) {
  const std::shared_ptr<Connection> connection = FindConnection(handle);
  const DWORD declared = stats != nullptr ? stats->dwSize : 0;
  DWORD result = 0;
  DWORD elapsed = 0;
  if (connection == nullptr) {
    result = kErrorInvalidHandle;
  } else if (declared != sizeof(RAS_STATS)) {
    result = kErrorInvalidSize;
  } else {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    elapsed = GetTickCount() - connection->connected_at;
    const Script& script = connection->script;
    const bool dropped = script.drop_after_ms >= 0 &&
                         elapsed >= static_cast<DWORD>(script.drop_after_ms);
    if (connection->hung_up) result = kErrorInvalidHandle;
    else if (!connection->connected || dropped) result = kErrorNoConnection;
  }
  if (result == 0) {
    const Script& script = connection->script;
    std::memset(reinterpret_cast<BYTE*>(stats) + sizeof(DWORD), 0, sizeof(RAS_STATS) - sizeof(DWORD));
    stats->dwBytesXmited = static_cast<DWORD>(std::uint64_t{script.sent_per_second} * elapsed / 1000);
    stats->dwBytesRcved = static_cast<DWORD>(std::uint64_t{script.received_per_second} * elapsed / 1000);
    stats->dwConnectDuration = elapsed;
  }
  Log("call=RasGetConnectionStatistics handle=" +
      Number(reinterpret_cast<std::uintptr_t>(handle)) + " dwSize=" + Number(declared) +
      " result=" + Number(result) +
      (result == 0 ? " sent=" + Number(stats->dwBytesXmited) + " received=" +
                         Number(stats->dwBytesRcved) + " duration_ms=" +
                         Number(stats->dwConnectDuration)
                   : std::string()));
  return result;
}

// Wine names its built-in DLL after a file found beside the program, so the
// module's path proves nothing; this export does.
DWORD WINAPI LanduRasSimulator() { return 1; }

}  // extern "C"
