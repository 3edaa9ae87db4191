// The single-copy check under Wine: the private namespace's path through
// routines of the test's own (Wine lacks them), and the session's name, which
// a program that took it first no longer turns into "another copy runs".
#include <windows.h>
#include <sddl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/adapters.h"
#include "adapters/text.h"
#include "log_fakes.h"

namespace landu {
namespace {

// Each call gives a new name under Local, made of the process id and a running count (the second
// call in process 1234 ends in .1234.2), so no case finds a mutex left by an earlier case or a
// parallel run.
std::wstring FreshName() {
  static int counter = 0;
  return L"Local\\LanduTest.Squat." + std::to_wstring(GetCurrentProcessId()) + L"." +
         std::to_wstring(++counter);
}

// What the namespace routines were asked, and what they answer.
struct NamespaceFake {
  // Each fake routine appends one line of text here, in call order; a case compares the whole
  // list, so an extra, missing or reordered call fails it.
  std::vector<std::string> calls;
  DWORD create_error = 0;  // CreatePrivateNamespaceW fails with it (0: succeeds)
  // When true, FakeCreateMutex reports ERROR_ALREADY_EXISTS after making its mutex, as if another
  // copy already held the name.
  bool mutex_exists = false;
};
// The fakes are bare function pointers with no context of their own, so they reach the current
// case's record through this pointer, which is set before each instance is made and cleared after.
NamespaceFake* g_fake = nullptr;
// These handles are never given to the system. The fakes compare what they receive against them
// and record "elsewhere" or "other" when the code passes on a handle it did not get from them.
HANDLE const kBoundary = reinterpret_cast<HANDLE>(0xB0);
HANDLE const kNamespace = reinterpret_cast<HANDLE>(0x5A);

// Gives "?" when the conversion fails, so a bad SID still shows up in the recorded call.
std::string SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "?";
  std::string result = win32::WideToUtf8(text);
  LocalFree(text);
  return result;
}

HANDLE WINAPI FakeCreateBoundary(LPCWSTR name, ULONG flags) {
  g_fake->calls.push_back("boundary " + win32::WideToUtf8(name) + " " + std::to_string(flags));
  return kBoundary;
}
BOOL WINAPI FakeAddSid(HANDLE* boundary, PSID sid) {
  g_fake->calls.push_back(std::string("sid ") + (*boundary == kBoundary ? "" : "elsewhere ") +
                          SidText(sid));
  return TRUE;
}
void WINAPI FakeDeleteBoundary(HANDLE boundary) {
  g_fake->calls.push_back(boundary == kBoundary ? "delete boundary" : "delete other");
}
// Records the namespace's DACL in SDDL form, so each case checks who may create it. The fake then
// sets the last error to create_error, and a nonzero value also makes it return null.
HANDLE WINAPI FakeCreateNamespace(LPSECURITY_ATTRIBUTES attributes, LPVOID, LPCWSTR prefix) {
  wchar_t* sddl = nullptr;
  ConvertSecurityDescriptorToStringSecurityDescriptorW(
      attributes->lpSecurityDescriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &sddl, nullptr);
  g_fake->calls.push_back("create namespace " + win32::WideToUtf8(prefix) + " " +
                          win32::WideToUtf8(sddl ? sddl : L"?"));
  LocalFree(sddl);
  SetLastError(g_fake->create_error);
  return g_fake->create_error ? nullptr : kNamespace;
}
HANDLE WINAPI FakeOpenNamespace(LPVOID, LPCWSTR prefix) {
  g_fake->calls.push_back("open namespace " + win32::WideToUtf8(prefix));
  return kNamespace;
}
BOOLEAN WINAPI FakeCloseNamespace(HANDLE ns, ULONG flags) {
  g_fake->calls.push_back(std::string(ns == kNamespace ? "close namespace " : "close other ") +
                          std::to_string(flags));
  return TRUE;
}
// A real unnamed mutex gives the caller a handle it can close. The requested name is only
// recorded, and the last error is set after the creation so that creating the mutex cannot
// overwrite it.
HANDLE WINAPI FakeCreateMutex(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR name) {
  g_fake->calls.push_back("mutex " + win32::WideToUtf8(name));
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  SetLastError(g_fake->mutex_exists ? ERROR_ALREADY_EXISTS : 0);
  return mutex;
}

win32::PrivateNamespaceRoutines FakeRoutines() {
  win32::PrivateNamespaceRoutines r;
  r.create_boundary = FakeCreateBoundary;
  r.add_sid = FakeAddSid;
  r.delete_boundary = FakeDeleteBoundary;
  r.create_namespace = FakeCreateNamespace;
  r.open_namespace = FakeOpenNamespace;
  r.close_namespace = FakeCloseNamespace;
  r.create_mutex = FakeCreateMutex;
  return r;
}

// The expected lines, in order: the boundary named for this session with flags 0, the
// Administrators SID added to it, and a namespace whose DACL grants generic all to built-in
// administrators and to the system.
TEST(Instance, WhereTheSystemHasPrivateNamespacesTheNameLivesInOneOnlyAdministratorsCanMake) {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  const std::string boundary = "boundary LanduClient.Session" + std::to_string(session) + " 0";
  const std::string made = "create namespace LanduClient D:(A;;GA;;;BA)(A;;GA;;;SY)";
  const std::string admins = "sid S-1-5-32-544";
  const std::string mutex = "mutex LanduClient\\LanduClient.Instance";
  struct Case {
    const char* what;
    DWORD create_error;
    bool mutex_exists;
    bool running;
    bool in_namespace;
    std::vector<std::string> calls;
  };
  // Access denied ends after the failed create, leaving only the boundary to delete: no mutex is
  // made through the namespace and no namespace is closed.
  const Case cases[] = {
      {"the first elevated copy makes the namespace and the name", 0, false, false, true,
       {boundary, admins, made, mutex, "close namespace 0", "delete boundary"}},
      {"a second elevated copy opens the first one's namespace and finds the name",
       ERROR_ALREADY_EXISTS, true, true, true,
       {boundary, admins, made, "open namespace LanduClient", mutex, "close namespace 0",
        "delete boundary"}},
      {"not elevated, outside the boundary: the session's name", ERROR_ACCESS_DENIED, false, false,
       false, {boundary, admins, made, "delete boundary"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NamespaceFake fake;
    fake.create_error = c.create_error;
    fake.mutex_exists = c.mutex_exists;
    g_fake = &fake;
    {
      // The inner scope destroys the instance before the calls are compared, so the namespace
      // close and boundary delete its destructor makes are in the list.
      win32::Win32Instance instance(win32::Win32Instance::kClientMutexName, {}, FakeRoutines());
      EXPECT_EQ(instance.OtherCopyRunning(), c.running);
      EXPECT_EQ(instance.in_private_namespace(), c.in_namespace);
    }
    EXPECT_EQ(fake.calls, c.calls);
    g_fake = nullptr;
  }
  // Wine exports the routines and ends the process in them: not used there.
  EXPECT_FALSE(win32::PrivateNamespaceRoutines::System().available());
}

// A mutex of the client's name made first by another program (its owner a
// user that is no copy's): on its own it no longer stops the client, which
// the log says; an elevated process that shows a window of the client's
// classes still counts as the running copy.
TEST(Instance, ANameTakenByAnotherProgramIsNoCopyWithoutTheClientsWindow) {
  const wchar_t* kClientClass = L"LanduTestSquatClient";
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kClientClass;
  RegisterClassW(&window_class);

  // The owner is a user SID that is not this process's, while the DACL grants everyone full
  // access, so this process can still open the name.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"O:S-1-5-21-1-2-3-1001D:(A;;GA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const std::wstring name = FreshName();
  // Holds the name until the test ends, across both instances below.
  const win32::UniqueKernelHandle squatter(CreateMutexW(&attributes, FALSE, name.c_str()));
  LocalFree(descriptor);
  ASSERT_TRUE(squatter);
  {
    testing::RecordingLog log;
    win32::Win32Instance instance(name, {kClientClass}, win32::PrivateNamespaceRoutines{});
    EXPECT_FALSE(instance.OtherCopyRunning());
    // The log must carry this line exactly once; on a mismatch every recorded event is printed.
    EXPECT_EQ(log.With("is held by another program (owner S-1-5-21-1-2-3-1001) and no copy of the "
                       "client shows a window: this one runs")
                  .size(),
              1u)
        << ::testing::PrintToString(log.Events());
  }
  // A window of the registered class in this process is what makes the second instance report a
  // running copy; without a display that half is skipped.
  HWND window = CreateWindowW(kClientClass, L"岚渡", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) GTEST_SKIP() << "no display";
  win32::Win32Instance instance(name, {kClientClass}, win32::PrivateNamespaceRoutines{});
  EXPECT_TRUE(instance.OtherCopyRunning()) << "this (elevated) process shows the client's window";
  DestroyWindow(window);
}

}  // namespace
}  // namespace landu
