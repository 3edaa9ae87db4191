// The two version answers: GetVersionExA (which compatibility mode changes) and
// the running system's own, from ntdll's RtlGetVersion looked up at run time.
// Wine answers both from the prefix's version, so the disagreement of
// compatibility mode is shown through a routine handed in.
#include <windows.h>

#include <gtest/gtest.h>

#include "adapters/adapters.h"
#include "state/client_state.h"
#include "state/system_info.h"

namespace landu::win32 {
namespace {

DWORD given_size = 0;

LONG WINAPI Windows10(OSVERSIONINFOW* info) {
  given_size = info->dwOSVersionInfoSize;
  info->dwMajorVersion = 10;
  info->dwMinorVersion = 0;
  info->dwBuildNumber = 19045;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  return 0;  // STATUS_SUCCESS
}

LONG WINAPI Refuses(OSVERSIONINFOW*) { return static_cast<LONG>(0xC000000Du); }  // invalid parameter

TEST(OsVersion, TheRunningSystemComesFromRtlGetVersion) {
  Win32OsVersion version(&Windows10);
  const std::optional<OsVersionInfo> system = version.QuerySystem();
  ASSERT_TRUE(system.has_value());
  EXPECT_EQ(system->platform_id, 2u);
  EXPECT_EQ(system->major, 10u);
  EXPECT_EQ(system->minor, 0u);
  EXPECT_EQ(given_size, sizeof(OSVERSIONINFOW));
  EXPECT_EQ(given_size, 276u);  // RTL_OSVERSIONINFOW

  EXPECT_FALSE(Win32OsVersion(&Refuses).QuerySystem().has_value());
  EXPECT_FALSE(Win32OsVersion(nullptr).QuerySystem().has_value());
}

TEST(OsVersion, NtdllHasRtlGetVersionAndItNamesAnNtSystem) {
  Win32OsVersion version;
  const std::optional<OsVersionInfo> system = version.QuerySystem();
  ASSERT_TRUE(system.has_value());
  EXPECT_EQ(system->platform_id, 2u);
  EXPECT_GE(system->major, 5u);
}

// Whatever this prefix reports, a running system newer than it is taken for
// the routes, and the reported one's code stays.
TEST(OsVersion, ARunningSystemNewerThanTheReportedOneDecidesTheRoutes) {
  Win32OsVersion version(&Windows10);
  const std::optional<OsVersionInfo> reported = version.Query();
  ASSERT_TRUE(reported.has_value());
  ClientState client;
  DetectOsVersion(version, client);
  EXPECT_EQ(client.os_version_code, ClassifyOsVersion(*reported, 0));
  EXPECT_EQ(client.route_os_version_code, 0);
}

}  // namespace
}  // namespace landu::win32
