// The small Win32 adapters: code page, secrets, services, single instance,
// operating-system version, the shell's address check and the ways a page
// is opened.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "adapters/adapters.h"
#include "adapters/memory_protector.h"
#include "adapters/text.h"
#include "state/system_info.h"
#include "ui/address_notice.h"
#include "log_fakes.h"

namespace landu {
namespace {

TEST(AnsiCodePage, ConvertsBetweenUtf8AndGbk) {
  if (GetACP() != 936) GTEST_SKIP() << "runs under the Simplified Chinese code page";
  win32::AnsiCodePage codec;
  struct Case {
    std::string utf8;
    std::string ansi;
  };
  const Case cases[] = {
      {"", ""},
      {"abc 123", "abc 123"},
      {"张三", "\xD5\xC5\xC8\xFD"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},  // embedded NULs are kept
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codec.ToAnsi(c.utf8), c.ansi) << c.utf8;
    EXPECT_EQ(codec.FromAnsi(c.ansi), c.utf8) << c.utf8;
  }
  // Hangul has no GBK form.
  EXPECT_EQ(codec.ToAnsi("a한b"), "a?b");
}

class Dpapi : public ::testing::Test {
 protected:
  win32::DpapiProtector protector_;
};

TEST_F(Dpapi, RoundTripsAndHidesTheSecret) {
  for (const std::string& secret : {std::string("pa55word"), std::string("\xD5\xC5\xC8\xFD", 4),
                                   std::string("a\0b", 3)}) {
    const auto blob = protector_.Protect(secret);
    ASSERT_TRUE(blob.has_value());
    EXPECT_EQ(blob->find(secret), std::string::npos);
    EXPECT_EQ(protector_.Unprotect(*blob), secret);
  }
}

TEST_F(Dpapi, AlteredOrForeignBlobsFail) {
  auto blob = protector_.Protect("pa55word");
  ASSERT_TRUE(blob.has_value());
  (*blob)[blob->size() - 1] ^= 0x01;
  EXPECT_FALSE(protector_.Unprotect(*blob).has_value());
  EXPECT_FALSE(protector_.Unprotect("pa55word").has_value());
  EXPECT_FALSE(protector_.Unprotect("").has_value());
}

// A blob made without the client's entropy is not the client's.
TEST_F(Dpapi, BlobsOfOtherProgramsFail) {
  std::string secret = "pa55word";
  DATA_BLOB in{static_cast<DWORD>(secret.size()), reinterpret_cast<BYTE*>(secret.data())};
  DATA_BLOB out{};
  ASSERT_TRUE(CryptProtectData(&in, L"", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
  const std::string foreign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);

  EXPECT_FALSE(protector_.Unprotect(foreign).has_value());
}

// The routines the system offers (Wine has both, as Vista and later do), a
// round trip of a whole block, and blocks of another size refused. Each
// routine's answer is read by its own convention (a BOOL, an NTSTATUS).
TEST(MemoryProtection, TheSystemsRoutinesRoundTripWholeBlocks) {
  const win32::Win32MemoryProtector::Routines found = win32::Win32MemoryProtector::FromSystem();
  ASSERT_NE(found.protect, nullptr);
  EXPECT_STREQ(found.name, "CryptProtectMemory");
  const HMODULE advapi32 = GetModuleHandleW(L"advapi32.dll");
  win32::Win32MemoryProtector::Routines rtl{
      reinterpret_cast<win32::Win32MemoryProtector::Routine>(
          reinterpret_cast<void*>(GetProcAddress(advapi32, "SystemFunction040"))),
      reinterpret_cast<win32::Win32MemoryProtector::Routine>(
          reinterpret_cast<void*>(GetProcAddress(advapi32, "SystemFunction041"))),
      true, "RtlEncryptMemory"};
  for (const auto& routines : {found, rtl}) {
    SCOPED_TRACE(routines.name);
    win32::Win32MemoryProtector protector(routines);
    const std::string clear = std::string("s3cret!") + std::string(9, '\0');
    std::string block = clear;
    ASSERT_TRUE(protector.Protect(block));
    ASSERT_TRUE(protector.Unprotect(block));
    EXPECT_EQ(block, clear);
    std::string odd(10, 'x');
    EXPECT_FALSE(protector.Protect(odd));
    EXPECT_EQ(odd, std::string(10, 'x'));
  }
  win32::Win32MemoryProtector none(win32::Win32MemoryProtector::Routines{});
  std::string block(16, 'x');
  EXPECT_FALSE(none.Protect(block));
}

TEST(ServiceControl, AMissingServiceIsFailed) {
  win32::Win32ServiceControl services;
  win32::AnsiCodePage codec;
  EXPECT_FALSE(services.QueryState(".", "LanduNoSuchService").has_value());
  EXPECT_EQ(QueryServiceState(services, codec, ".", "LanduNoSuchService"), "Failed");
}

// "." names this computer: a service every system runs answers with a state.
TEST(ServiceControl, ThisComputerIsNamedByADot) {
  win32::Win32ServiceControl services;
  const auto state = services.QueryState(".", "RpcSs");
  ASSERT_TRUE(state.has_value());
  EXPECT_GE(*state, static_cast<std::uint32_t>(SERVICE_STOPPED));
  EXPECT_LE(*state, static_cast<std::uint32_t>(SERVICE_PAUSED));
}

std::wstring FreshMutexName() {
  return L"Local\\LanduTest.Instance." + std::to_wstring(GetCurrentProcessId()) + L"." +
         std::to_wstring(GetTickCount());
}

TEST(Instance, OnlyALaterHolderOfTheNameSeesAnotherCopy) {
  const std::wstring name = FreshMutexName();
  {
    win32::Win32Instance first(name, {});
    win32::Win32Instance second(name, {});
    EXPECT_FALSE(first.OtherCopyRunning());
    EXPECT_TRUE(second.OtherCopyRunning());
    EXPECT_FALSE(first.OtherCopyRunning()) << "asking again must not find this copy";
  }
  // The name goes with its holders.
  win32::Win32Instance after(name, {});
  EXPECT_FALSE(after.OtherCopyRunning());
}

// Only a window of the client's own classes is brought forward, the exact
// title before a longer one; a window of another class that carries the very
// title (a folder, a browser tab) is left alone. Needs a display; skipped
// without one.
TEST(Instance, BringForwardFindsOnlyTheClientsOwnWindows) {
  const wchar_t* kClientClass = L"LanduTestClientWindow";
  const wchar_t* kOtherClass = L"LanduTestOtherProgram";
  for (const wchar_t* name : {kClientClass, kOtherClass}) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = name;
    RegisterClassW(&window_class);
  }
  struct Window {
    const wchar_t* window_class;
    const wchar_t* suffix;  // after the title
    bool restored;          // expected
  };
  struct Case {
    const char* what;
    std::vector<Window> windows;  // in order of creation
  };
  const Case cases[] = {
      {"the exact title before a longer one, another program's never",
       {{kOtherClass, L"", false}, {kClientClass, L" 状态", false}, {kClientClass, L"", true}}},
      {"a longer title when there is no exact one",
       {{kOtherClass, L"", false}, {kClientClass, L" 状态", true}}},
      {"another program's window alone is left where it is", {{kOtherClass, L"", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string title = "岚渡测试" + std::to_string(GetTickCount());
    const std::wstring wide_title = win32::Utf8ToWide(title);
    std::vector<HWND> windows;
    for (const Window& w : c.windows) {
      windows.push_back(CreateWindowW(w.window_class, (wide_title + w.suffix).c_str(),
                                      WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr));
      if (!windows.back()) GTEST_SKIP() << "no display";
      ShowWindow(windows.back(), SW_MINIMIZE);
    }

    win32::Win32Instance instance(FreshMutexName(), {kClientClass});
    instance.BringForward(title);

    for (std::size_t i = 0; i < windows.size(); ++i) {
      EXPECT_EQ(!IsIconic(windows[i]), c.windows[i].restored) << "window " << i;
      DestroyWindow(windows[i]);
    }
    Sleep(20);  // a fresh title for the next case
  }
}

TEST(OsVersion, TheExtendedRecordIsAccepted) {
  win32::Win32OsVersion version;
  const auto info = version.Query();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->platform_id, static_cast<std::uint32_t>(VER_PLATFORM_WIN32_NT));
  EXPECT_GE(info->major, 5u);
}

TEST(Shell, OnlyWebAddressesMayBeOpened) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"http://example.invalid/register.asp", true},
      {"HTTPS://example.invalid:99/", true},
      {"http://example.invalid/89/port89.asp?a=1&b=2", true},
      {"", false},
      {"http:", false},
      {"file:///C:/windows/system32/calc.exe", false},
      {"calc.exe", false},
      {"C:\\windows\\system32\\cmd.exe", false},
      {"http://x\" /c calc", false},
      {"http://x y", false},
      {"http://x\r\ny", false},
      {"http://\xE5\xB2\x9A", false},
      {" http://x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win32::IsWebAddress(c.url), c.allowed) << c.url;
  }
}

// What each of the shell's ways was handed.
struct ShellCalls {
  std::vector<win32::ShellRequest> desktop;
  std::vector<std::pair<HWND, win32::ShellRequest>> in_process;
  std::vector<std::string> shown;
};

win32::ShellOpeners Recording(ShellCalls& calls, bool desktop_takes_it,
                              win32::ShellRights rights = {}) {
  win32::ShellOpeners openers;
  openers.as_desktop_user = [&calls, desktop_takes_it](const win32::ShellRequest& request) {
    calls.desktop.push_back(request);
    return desktop_takes_it;
  };
  openers.in_process = [&calls](HWND owner, const win32::ShellRequest& request) {
    calls.in_process.emplace_back(owner, request);
  };
  openers.rights = [rights] { return rights; };
  openers.show_address = [&calls](HWND, const std::string& url) { calls.shown.push_back(url); };
  return openers;
}

std::string ExplorerPath() {
  wchar_t directory[MAX_PATH] = L"";
  GetWindowsDirectoryW(directory, MAX_PATH);
  return win32::WideToUtf8(directory) + "\\explorer.exe";
}

// Pages and the help button's explorer go to the desktop shell. Where no
// shell takes them, an elevated process shows the address instead of starting
// a browser with its rights, and one that is not elevated opens it itself; XP
// and 2000 (no UAC, no desktop-shell route) open it directly. The log says
// each time which way was taken.
TEST(Shell, OpensThroughTheDesktopUserAndNeverStartsABrowserElevated) {
  const HWND owner = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
  const std::string page = "http://127.0.0.1/register.asp";
  const std::string help = "http://127.0.0.1/help.asp";
  const win32::ShellRequest as_page{page, "", SW_SHOW};
  const win32::ShellRequest explorer{ExplorerPath(), "\"" + help + "\"", SW_SHOWMINIMIZED};
  const win32::ShellRights elevated{true, true};
  const win32::ShellRights not_elevated{true, false};
  const win32::ShellRights no_uac{false, false};
  enum class Way { kOpen, kExplorer };
  struct Case {
    const char* what;
    Way way;
    std::string url;
    win32::ShellRights rights;
    bool desktop_takes_it;
    std::vector<win32::ShellRequest> desktop;
    std::vector<std::pair<HWND, win32::ShellRequest>> in_process;
    std::vector<std::string> shown;
    const char* logged;  // the log line's words, or null for none
  };
  const Case cases[] = {
      {"the desktop shell takes it", Way::kOpen, page, elevated, true, {as_page}, {}, {}, nullptr},
      {"no desktop shell, elevated: the address is shown, nothing started", Way::kOpen, page,
       elevated, false, {as_page}, {}, {page}, "its address is shown"},
      {"no desktop shell, not elevated: this process opens it, with its owner", Way::kOpen, page,
       not_elevated, false, {as_page}, {{owner, as_page}}, {}, "which is not elevated"},
      {"no UAC (XP, 2000): opened directly, the desktop shell not tried", Way::kOpen, page,
       no_uac, true, {}, {{owner, as_page}}, {}, "no UAC on this system"},
      {"not a web address: neither", Way::kOpen, "calc.exe", elevated, true, {}, {}, {}, nullptr},
      {"not a web address, no UAC: neither", Way::kOpen, "file:///C:/x.exe", no_uac, false, {}, {},
       {}, nullptr},
      {"explorer through the desktop shell, minimized, the address its one argument",
       Way::kExplorer, help, elevated, true, {explorer}, {}, {}, nullptr},
      {"explorer, no desktop shell, elevated: the page's address is shown", Way::kExplorer, help,
       elevated, false, {explorer}, {}, {help}, "its address is shown"},
      {"explorer, no desktop shell, not elevated: this process starts it", Way::kExplorer, help,
       not_elevated, false, {explorer}, {{owner, explorer}}, {}, "which is not elevated"},
      {"explorer, no UAC: started directly", Way::kExplorer, help, no_uac, false, {},
       {{owner, explorer}}, {}, "no UAC on this system"},
      {"explorer never gets what is not a web address", Way::kExplorer, "http://x\" /c calc",
       not_elevated, false, {}, {}, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::RecordingLog log;
    ShellCalls calls;
    win32::Win32Shell shell(Recording(calls, c.desktop_takes_it, c.rights));
    shell.set_owner(owner);
    if (c.way == Way::kOpen) {
      shell.Open(c.url);
    } else {
      shell.OpenWithExplorer(c.url);
    }
    ASSERT_TRUE(shell.WaitForOpens(10000));
    // The notice comes after the request counts as handed over.
    for (int i = 0; i < 500 && calls.shown.size() < c.shown.size(); ++i) Sleep(10);
    EXPECT_EQ(calls.desktop, c.desktop);
    EXPECT_EQ(calls.in_process, c.in_process);
    EXPECT_EQ(calls.shown, c.shown);
    EXPECT_EQ(log.With("shell: ").size(), c.logged ? 1u : 0u);
    if (c.logged) {
      EXPECT_EQ(log.With(c.logged).size(), 1u);
      EXPECT_EQ(log.With(c.url).size(), 1u);
    }
  }
}

// The notice shows the address selected in a read-only box, where the user
// can copy it; 确定 closes it.
TEST(Shell, TheAddressNoticeShowsTheAddressSelectedForCopying) {
  const std::string url = "http://127.0.0.1/login.asp?x=1";
  std::atomic<bool> closed{false};
  std::thread notice([&] {
    ui::ShowAddressNotice(url);
    closed = true;
  });
  HWND window = nullptr;
  for (int i = 0; i < 500 && window == nullptr; ++i) {
    window = FindWindowW(ui::kAddressNoticeClass, nullptr);
    if (window == nullptr) Sleep(10);
  }
  ASSERT_NE(window, nullptr);
  const HWND edit = GetDlgItem(window, ui::kAddressNoticeEditId);
  ASSERT_NE(edit, nullptr);
  wchar_t text[256] = L"";
  GetWindowTextW(edit, text, 256);
  EXPECT_EQ(win32::WideToUtf8(text), url);
  EXPECT_NE(GetWindowLongW(edit, GWL_STYLE) & ES_READONLY, 0);
  DWORD from = 1, to = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, url.size());
  EXPECT_NE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
  EXPECT_FALSE(closed.load());
  PostMessageW(window, WM_COMMAND, IDOK, 0);
  notice.join();
  EXPECT_TRUE(closed.load());
  EXPECT_FALSE(IsWindow(window));
}

// The shell's answer can be slow (a call into the desktop's process): Open
// hands the address over and returns, and WaitForOpens waits for it.
TEST(Shell, OpenReturnsBeforeTheShellHasAnsweredAndTheEndWaitsForIt) {
  const win32::UniqueKernelHandle answer(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(answer);
  std::atomic<int> opened{0};
  DWORD opener_thread = 0;
  win32::ShellOpeners openers;
  openers.as_desktop_user = [&](const win32::ShellRequest&) {
    opener_thread = GetCurrentThreadId();
    WaitForSingleObject(answer.get(), 10000);
    ++opened;
    return true;
  };
  win32::Win32Shell shell(openers);
  shell.Open("http://127.0.0.1/help.asp");
  EXPECT_EQ(opened.load(), 0);
  EXPECT_FALSE(shell.WaitForOpens(50));
  SetEvent(answer.get());
  ASSERT_TRUE(shell.WaitForOpens(10000));
  EXPECT_EQ(opened.load(), 1);
  EXPECT_NE(opener_thread, GetCurrentThreadId());
}

}  // namespace
}  // namespace landu
