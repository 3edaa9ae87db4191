// Win32Ras: rasapi32's A routines with the records the core built.
#include "adapters/ras.h"

#include <windows.h>
#include <ras.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "adapters/system_library.h"
#include "dialer/dial_records.h"
#include "platform/log.h"

namespace landu::win32 {
namespace {

namespace rec = landu::dial_records;

// For the size of a member in a constant expression (sizeof only, never called;
// the record names are macros for "struct tag...", which rules out T::member).
template <typename Record>
Record& Field();

// The core's offsets are the published ones; MinGW's records are the newest
// forms (larger), whose leading fields must sit where the core puts them.
static_assert(offsetof(RASENTRYA, dwSize) == rec::entry::kDwSize);
static_assert(offsetof(RASENTRYA, dwfOptions) == rec::entry::kOptions);
static_assert(offsetof(RASENTRYA, dwCountryID) == rec::entry::kCountryId);
static_assert(offsetof(RASENTRYA, dwCountryCode) == rec::entry::kCountryCode);
static_assert(offsetof(RASENTRYA, szLocalPhoneNumber) == rec::entry::kLocalPhoneNumber.offset);
static_assert(sizeof(Field<RASENTRYA>().szLocalPhoneNumber) == rec::entry::kLocalPhoneNumber.size);
static_assert(offsetof(RASENTRYA, ipaddrDns) == rec::entry::kDns);
static_assert(offsetof(RASENTRYA, ipaddrDnsAlt) == rec::entry::kDnsAlt);
static_assert(offsetof(RASENTRYA, dwfNetProtocols) == rec::entry::kNetProtocols);
static_assert(offsetof(RASENTRYA, dwFramingProtocol) == rec::entry::kFramingProtocol);
static_assert(offsetof(RASENTRYA, szDeviceType) == rec::entry::kDeviceType.offset);
static_assert(sizeof(Field<RASENTRYA>().szDeviceType) == rec::entry::kDeviceType.size);
static_assert(offsetof(RASENTRYA, szDeviceName) == rec::entry::kDeviceName.offset);
static_assert(sizeof(Field<RASENTRYA>().szDeviceName) == rec::entry::kDeviceName.size);
static_assert(offsetof(RASENTRYA, dwDialMode) == rec::entry::kDialMode);
static_assert(offsetof(RASENTRYA, dwDialExtraPercent) == rec::entry::kDialExtraPercent);
static_assert(offsetof(RASENTRYA, dwDialExtraSampleSeconds) ==
              rec::entry::kDialExtraSampleSeconds);
static_assert(offsetof(RASENTRYA, dwHangUpExtraPercent) == rec::entry::kHangUpExtraPercent);
static_assert(offsetof(RASENTRYA, dwHangUpExtraSampleSeconds) ==
              rec::entry::kHangUpExtraSampleSeconds);
static_assert(offsetof(RASENTRYA, dwType) == rec::entry::kType);
static_assert(offsetof(RASENTRYA, dwEncryptionType) == rec::entry::kEncryptionType);
static_assert(offsetof(RASENTRYA, dwVpnStrategy) == rec::entry::kVpnStrategy);
static_assert(offsetof(RASENTRYA, dwVpnStrategy) + sizeof(DWORD) == rec::entry::kSizeWin2000);
static_assert(offsetof(RASENTRYA, dwfOptions2) == rec::entry::kOptions2);
static_assert(offsetof(RASENTRYA, dwRedialCount) == rec::entry::kRedialCount);
static_assert(offsetof(RASENTRYA, dwRedialPause) == rec::entry::kRedialPause);
static_assert(offsetof(RASENTRYA, dwRedialPause) + sizeof(DWORD) == rec::entry::kSize);

static_assert(RASEO_SpecificNameServers == rec::entry::kOptSpecificNameServers);
static_assert(RASEO_RemoteDefaultGateway == rec::entry::kOptRemoteDefaultGateway);
static_assert(RASEO_SwCompression == rec::entry::kOptSwCompression);
static_assert(RASEO_SecureLocalFiles == rec::entry::kOptSecureLocalFiles);
static_assert(RASEO_RequirePAP == rec::entry::kOptRequirePap);
static_assert(RASEO_Custom == rec::entry::kOptCustom);
static_assert(RASEO2_SecureFileAndPrint == rec::entry::kOpt2SecureFileAndPrint);
static_assert(RASEO2_DontNegotiateMultilink == rec::entry::kOpt2DontNegotiateMultilink);
static_assert(RASNP_Ip == rec::entry::kNetProtocolIp);
static_assert(RASFP_Ppp == rec::entry::kFramingPpp);
static_assert(RASEDM_DialAll == rec::entry::kDialAll);
static_assert(RASET_Vpn == rec::entry::kTypeVpn);
static_assert(ET_Optional == rec::entry::kEncryptionOptional);

static_assert(sizeof(RASCREDENTIALSA) == rec::credentials::kSize);
static_assert(offsetof(RASCREDENTIALSA, dwMask) == rec::credentials::kMask);
static_assert(offsetof(RASCREDENTIALSA, szUserName) == rec::credentials::kUserName.offset);
static_assert(offsetof(RASCREDENTIALSA, szPassword) == rec::credentials::kPassword.offset);
static_assert(offsetof(RASCREDENTIALSA, szDomain) == rec::credentials::kDomain.offset);
static_assert(sizeof(Field<RASCREDENTIALSA>().szDomain) == rec::credentials::kDomain.size);
static_assert((RASCM_UserName | RASCM_Password | RASCM_DefaultCreds) ==
              rec::credentials::kMaskValue);

static_assert(offsetof(RASDIALPARAMSA, szEntryName) == rec::dial_params::kEntryName.offset);
static_assert(offsetof(RASDIALPARAMSA, szPhoneNumber) == rec::dial_params::kPhoneNumber.offset);
static_assert(offsetof(RASDIALPARAMSA, szCallbackNumber) ==
              rec::dial_params::kCallbackNumber.offset);
static_assert(offsetof(RASDIALPARAMSA, szUserName) == rec::dial_params::kUserName.offset);
static_assert(offsetof(RASDIALPARAMSA, szPassword) == rec::dial_params::kPassword.offset);
static_assert(offsetof(RASDIALPARAMSA, szDomain) == rec::dial_params::kDomain.offset);
static_assert(offsetof(RASDIALPARAMSA, dwSubEntry) == rec::dial_params::kSize);

// RASPPPIPA up to szServerIpAddress (Windows 2000's form) and RAS_STATS.
constexpr DWORD kPppIpSize = 40;
constexpr DWORD kStatsSize = 60;
// RASCONNSTATUSA up to szPhoneNumber: the form Windows 2000 knows, which every
// later system accepts.
constexpr DWORD kConnectStatusSize = 288;
// RASCONNA grew twice: to guidEntry (692 bytes, Windows 2000), with dwFlags
// and luid (704, XP and Server 2003) and with guidCorrelationId (720, Vista
// and 7, whose dwFlags also carry RASCF_OwnerKnown and RASCF_OwnerMatch). A
// system answers ERROR_INVALID_SIZE for a form newer than its own, so the
// list is asked for in the newest form first (RASCONN on learn.microsoft.com;
// ras.h guards the members by WINVER 0x501 and 0x600).
constexpr DWORD kConnectionSizeWin2000 = 692;
constexpr DWORD kConnectionSizeXp = 704;
constexpr DWORD kConnectionSizeVista = 720;
constexpr std::size_t kConnectionFlags = 692;  // dwFlags
constexpr DWORD kOwnerKnown = 0x4;  // RASCF_OwnerKnown (Vista's ras.h)
constexpr DWORD kOwnerMatch = 0x8;  // RASCF_OwnerMatch
constexpr DWORD kRasInvalidSize = 632;  // ERROR_INVALID_SIZE
static_assert(offsetof(RASPPPIPA, szServerIpAddress) + sizeof(Field<RASPPPIPA>().szServerIpAddress) ==
              kPppIpSize);
static_assert(sizeof(RAS_STATS) == kStatsSize);
static_assert(sizeof(RASCONNSTATUSA) == kConnectStatusSize, "MinGW's form has no tunnel end points");
static_assert(offsetof(RASCONNA, hrasconn) == 4 && offsetof(RASCONNA, szEntryName) == 8);
static_assert(offsetof(RASCONNA, guidEntry) + sizeof(GUID) == kConnectionSizeWin2000);
static_assert(offsetof(RASCONNA, dwFlags) == kConnectionFlags);
static_assert(sizeof(RASCONNA) == kConnectionSizeXp, "MinGW's form ends with luid");

// HRASCONN is a pointer, 32 bits wide on the only target the client has.
static_assert(sizeof(HRASCONN) == sizeof(std::uint32_t), "the client is a 32-bit program");

// rasapi32 is not a KnownDLL: it is loaded from the system directory on first
// use, never imported (a copy beside the program would run as administrator).
struct RasLibrary {
  decltype(&RasSetEntryPropertiesA) set_entry_properties = nullptr;
  decltype(&RasSetCredentialsA) set_credentials = nullptr;
  decltype(&RasDialA) dial = nullptr;
  decltype(&RasHangUpA) hang_up = nullptr;
  decltype(&RasGetConnectionStatistics) statistics = nullptr;
  decltype(&RasGetProjectionInfoA) projection = nullptr;
  decltype(&RasDeleteEntryA) delete_entry = nullptr;
  decltype(&RasGetConnectStatusA) connect_status = nullptr;
  decltype(&RasEnumConnectionsA) connections = nullptr;

  bool complete() const {
    return set_entry_properties && set_credentials && dial && hang_up && statistics &&
           projection && delete_entry && connect_status && connections;
  }
};

// Looked up once; all nine routines or none, so that a partial library
// never takes some calls and drops others.
const RasLibrary& Ras() {
  static const RasLibrary library = [] {
    const HMODULE module = LoadSystemLibrary(L"rasapi32.dll");
    RasLibrary found{LANDU_SYSTEM_ROUTINE(module, RasSetEntryPropertiesA),
                     LANDU_SYSTEM_ROUTINE(module, RasSetCredentialsA),
                     LANDU_SYSTEM_ROUTINE(module, RasDialA),
                     LANDU_SYSTEM_ROUTINE(module, RasHangUpA),
                     LANDU_SYSTEM_ROUTINE(module, RasGetConnectionStatistics),
                     LANDU_SYSTEM_ROUTINE(module, RasGetProjectionInfoA),
                     LANDU_SYSTEM_ROUTINE(module, RasDeleteEntryA),
                     LANDU_SYSTEM_ROUTINE(module, RasGetConnectStatusA),
                     LANDU_SYSTEM_ROUTINE(module, RasEnumConnectionsA)};
    return found.complete() ? found : RasLibrary{};
  }();
  return library;
}

// What every routine answers when the system has no usable rasapi32.
constexpr DWORD kRasMissing = ERROR_DLL_NOT_FOUND;
// ERROR_BUFFER_TOO_SMALL of raserror.h: the list needs a larger buffer.
constexpr DWORD kRasBufferTooSmall = 603;

HRASCONN ToHandle(std::uint32_t handle) {
  return reinterpret_cast<HRASCONN>(static_cast<std::uintptr_t>(handle));
}

// RasDialA's three-argument notification routine has no context: nothing in
// a notification says which dial it belongs to. So each dial is handed its
// own entry point, one of kDialSlots taken in turn, and the slot remembers
// the number of the dial that took it; a notification arriving through a
// slot carries that number, and the notifier drops the reports of any dial
// but the current one. (A dial kDialSlots dials old shares its slot with the
// current one: its reports would count as the current dial's.)
//
// Dial holds the lock for the whole RasDialA call and until the new handle
// is in ConnHandle; every notification takes it before it runs, so none can
// hang up a handle other than its dial's. It is recursive in case a
// notification ever arrives on the dialing thread itself, inside RasDialA:
// that one runs at once, before ConnHandle is set.
constexpr std::size_t kDialSlots = 8;
std::recursive_mutex g_notifier_mutex;
std::condition_variable_any g_notifications_done;
DialNotifier* g_notifier = nullptr;
std::array<std::uint32_t, kDialSlots> g_slot_dial{};
std::size_t g_next_slot = 0;
int g_notifications_running = 0;

template <std::size_t Slot>
VOID WINAPI OnRasDialEvent(UINT /*message*/, RASCONNSTATE state, DWORD error) {
  DialNotifier* notifier = nullptr;
  std::uint32_t dial = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(g_notifier_mutex);
    notifier = g_notifier;
    dial = g_slot_dial[Slot];
    if (notifier == nullptr) return;
    ++g_notifications_running;
  }
  try {
    notifier->OnDialEvent(dial, static_cast<std::uint32_t>(state), error);
  } catch (...) {
    // Nothing may escape into the service's thread.
  }
  {
    std::lock_guard<std::recursive_mutex> lock(g_notifier_mutex);
    --g_notifications_running;
  }
  g_notifications_done.notify_all();
}

template <std::size_t... Slot>
constexpr std::array<RASDIALFUNC, sizeof...(Slot)> EntryPoints(std::index_sequence<Slot...>) {
  return {&OnRasDialEvent<Slot>...};
}
constexpr std::array<RASDIALFUNC, kDialSlots> kEntryPoints =
    EntryPoints(std::make_index_sequence<kDialSlots>());

// The A routines take the records as writable pointers; they get a copy.
template <typename Record>
Record* AsRecord(std::string& bytes) {
  return reinterpret_cast<Record*>(bytes.data());
}

}  // namespace

std::uint32_t Win32Ras::SetEntryProperties(const AnsiBytes& entry, const std::string& record) {
  if (!Ras().complete()) return kRasMissing;
  std::string bytes = record;
  return Ras().set_entry_properties(nullptr, entry.c_str(), AsRecord<RASENTRYA>(bytes),
                                    static_cast<DWORD>(bytes.size()), nullptr, 0);
}

std::uint32_t Win32Ras::SetCredentials(const AnsiBytes& entry, const std::string& record) {
  if (!Ras().complete()) return kRasMissing;
  std::string bytes = record;
  return Ras().set_credentials(nullptr, entry.c_str(), AsRecord<RASCREDENTIALSA>(bytes), FALSE);
}

std::uint32_t Win32Ras::Dial(const std::string& params, std::uint32_t dial,
                             DialNotifier& notifier, std::atomic<std::uint32_t>& conn_handle) {
  if (!Ras().complete()) return kRasMissing;
  std::string bytes = params;
  HRASCONN connection = nullptr;  // a new connection, not a resumed one
  std::lock_guard<std::recursive_mutex> lock(g_notifier_mutex);
  g_notifier = &notifier;
  const std::size_t slot = g_next_slot;
  g_next_slot = (g_next_slot + 1) % kDialSlots;
  g_slot_dial[slot] = dial;
  const DWORD result =
      Ras().dial(nullptr, nullptr, AsRecord<RASDIALPARAMSA>(bytes), 0,
                 reinterpret_cast<LPVOID>(kEntryPoints[slot]), &connection);
  // RasDialA has taken what it needs: the copy's password goes now.
  SecureZeroMemory(bytes.data(), bytes.size());
  // Still under the lock: the notifications of this dial wait for it.
  conn_handle.store(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(connection)));
  return result;
}

// A notification already running ends first (its pause after an error
// included): the caller's notifier may go away as soon as this returns.
void Win32Ras::StopNotifications() {
  std::unique_lock<std::recursive_mutex> lock(g_notifier_mutex);
  g_notifier = nullptr;
  g_notifications_done.wait(lock, [] { return g_notifications_running == 0; });
}

void Win32Ras::HangUp(std::uint32_t handle) {
  if (Ras().complete()) Ras().hang_up(ToHandle(handle));
}

std::optional<RasStatistics> Win32Ras::Statistics(std::uint32_t handle) {
  if (!Ras().complete()) return std::nullopt;
  RAS_STATS stats{};
  stats.dwSize = kStatsSize;
  if (Ras().statistics(ToHandle(handle), &stats) != 0) return std::nullopt;
  return RasStatistics{stats.dwBytesXmited, stats.dwBytesRcved, stats.dwConnectDuration};
}

RasConnectStatus Win32Ras::ConnectStatus(std::uint32_t handle) {
  if (!Ras().complete()) return {kRasMissing, 0, 0};
  RASCONNSTATUSA status{};  // RAS is told the size Windows 2000 knows
  status.dwSize = kConnectStatusSize;
  const DWORD result = Ras().connect_status(ToHandle(handle), &status);
  if (result != 0) return {result, 0, 0};
  return {0, static_cast<std::uint32_t>(status.rasconnstate), status.dwError};
}

// The newest form first, then the older ones while the system says the size
// is not its own; the form it takes is kept for the next lists. Each form: a
// first try with room for a few connections and, when RAS says it needs more,
// one more with what it asked for.
std::vector<RasConnection> Win32Ras::Connections() {
  if (!Ras().complete()) return {};
  for (DWORD size = known_size_.load();;) {
    bool wrong_size = false;
    std::vector<RasConnection> connections = ConnectionsOfSize(size, &wrong_size);
    if (!wrong_size) return connections;
    if (size == kConnectionSizeWin2000) return {};
    size = size == kConnectionSizeVista ? kConnectionSizeXp : kConnectionSizeWin2000;
    known_size_.store(size);
  }
}

std::vector<RasConnection> Win32Ras::ConnectionsOfSize(std::uint32_t record_size,
                                                       bool* wrong_size) {
  const DWORD record = record_size;
  DWORD count = 4;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::vector<unsigned char> buffer(std::size_t{count} * record);
    auto* first = reinterpret_cast<RASCONNA*>(buffer.data());
    first->dwSize = record;
    DWORD bytes = static_cast<DWORD>(buffer.size());
    DWORD listed = 0;
    const DWORD result = Ras().connections(first, &bytes, &listed);
    if (result == kRasBufferTooSmall) {
      count = bytes / record + 1;
      continue;
    }
    *wrong_size = result == kRasInvalidSize;
    if (result != 0) return {};
    std::vector<RasConnection> connections;
    for (DWORD i = 0; i < listed && i < count; ++i) {
      // The records lie `record` bytes apart, the size RAS was told; MinGW's
      // RASCONNA describes their first 704 bytes.
      const unsigned char* at = buffer.data() + std::size_t{i} * record;
      const auto* connection = reinterpret_cast<const RASCONNA*>(at);
      const char* name = connection->szEntryName;
      std::size_t length = 0;
      while (length < sizeof connection->szEntryName && name[length] != '\0') ++length;
      RasOwner owner = RasOwner::kUnknown;
      if (record >= kConnectionSizeVista) {
        DWORD flags = 0;
        std::memcpy(&flags, at + kConnectionFlags, sizeof flags);
        if (flags & kOwnerKnown) {
          owner = (flags & kOwnerMatch) ? RasOwner::kThisUser : RasOwner::kOtherUser;
        }
      }
      connections.push_back({static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(
                                 connection->hrasconn)),
                             std::string(name, length), owner});
    }
    return connections;
  }
  return {};
}

std::wstring Win32Ras::SessionMarkerName(std::uint32_t session) {
  return L"Global\\Landu.ClientSession." + std::to_wstring(session);
}

namespace {

// ProcessIdToSessionId is looked up, never imported (tests/compat): its page
// starts at Vista. Without it, or without Terminal Services, session 0.
DWORD OwnSession() {
  using SessionOf = BOOL(WINAPI*)(DWORD process, DWORD* session);
  DWORD session = 0;
  if (const auto session_of = reinterpret_cast<SessionOf>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "ProcessIdToSessionId")))) {
    session_of(GetCurrentProcessId(), &session);
  }
  return session;
}

// How many session numbers are probed: sessions are numbered from 0 and
// numbers are used again once their session ends.
constexpr std::uint32_t kSessionsProbed = 256;

}  // namespace

// Every copy marks its session with a named object in the global namespace
// (the "Global\\" prefix works from Windows 2000 on, and where Terminal
// Services is off it is ignored: one session only). Making one there needs
// SeCreateGlobalPrivilege, which administrators hold; a program that made a
// marker in its stead can only make the client more careful.
Win32Ras::Win32Ras() : session_(OwnSession()) {
  session_marker_ = CreateMutexW(nullptr, FALSE, SessionMarkerName(session_).c_str());
}

Win32Ras::~Win32Ras() {
  if (session_marker_ != nullptr) CloseHandle(session_marker_);
}

bool Win32Ras::ClientInOtherSession() {
  for (std::uint32_t session = 0; session < kSessionsProbed; ++session) {
    if (session == session_) continue;
    const HANDLE marker = OpenMutexW(SYNCHRONIZE, FALSE, SessionMarkerName(session).c_str());
    if (marker == nullptr && GetLastError() != ERROR_ACCESS_DENIED) continue;
    if (marker != nullptr) CloseHandle(marker);
    landu::Log("ras: a copy of the client runs in session ", session);
    return true;
  }
  return false;
}

std::string Win32Ras::ProjectedAddress(std::uint32_t conn_handle) {
  if (!Ras().complete()) return {};
  RASPPPIPA projection{};  // MinGW's is longer; RAS is told 40 bytes
  projection.dwSize = kPppIpSize;
  DWORD size = kPppIpSize;
  // The result is not examined: a failed call leaves the zero-filled text.
  Ras().projection(ToHandle(conn_handle), RASP_PppIp, &projection, &size);
  const char* text = projection.szIpAddress;
  std::size_t length = 0;
  while (length < sizeof projection.szIpAddress && text[length] != '\0') ++length;
  return std::string(text, length);
}

void Win32Ras::DeleteEntry(const AnsiBytes& name) {
  if (Ras().complete()) Ras().delete_entry(nullptr, name.c_str());
}

}  // namespace landu::win32
