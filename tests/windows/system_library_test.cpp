// Where system DLLs are loaded from: the system directory only, whatever
// lies beside the program. landu-planted.dll (tools/windows/planted.cpp) is
// copied beside this test program by its build: a DLL that is not the
// system's, found by any plain search of the program's folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/system_library.h"

namespace landu {
namespace {

constexpr wchar_t kPlanted[] = L"landu-planted.dll";

std::wstring Folder(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

std::wstring ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH] = L"";
  GetModuleFileNameW(module, path, MAX_PATH);
  return path;
}

std::wstring SystemDirectory() {
  wchar_t directory[MAX_PATH] = L"";
  GetSystemDirectoryW(directory, MAX_PATH);
  return directory;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

bool SameFolder(const std::wstring& a, const std::wstring& b) { return lstrcmpiW(a.c_str(), b.c_str()) == 0; }

TEST(SystemLibrary, LoadsBareNamesFromTheSystemDirectoryAndNothingElse) {
  const std::wstring beside = Folder(ModulePath(nullptr)) + L"\\" + kPlanted;
  ASSERT_NE(GetFileAttributesW(beside.c_str()), INVALID_FILE_ATTRIBUTES)
      << "the build copies the planted DLL beside the test program";

  std::vector<win32::SystemLoad> forms = {win32::SystemLoad::kFullPath};
  if (win32::HasSearchFlags()) forms.push_back(win32::SystemLoad::kSearchFlag);
  EXPECT_EQ(win32::PreferredSystemLoad(), win32::HasSearchFlags() ? win32::SystemLoad::kSearchFlag
                                                                  : win32::SystemLoad::kFullPath);
  struct Case {
    const wchar_t* name;
    bool loads;
  };
  const Case cases[] = {
      {L"icmp.dll", true},
      {L"ICMP.DLL", true},
      {kPlanted, false},  // beside the program only
      {L"landu-nowhere.dll", false},
      // Only bare names: nothing may point the load somewhere else.
      {nullptr, false},
      {L"", false},
      {L".", false},
      {L"..", false},
      {L"..\\system32\\icmp.dll", false},
      {L"system32/icmp.dll", false},
      {L"C:\\windows\\system32\\icmp.dll", false},
      {L"C:icmp.dll", false},
  };
  for (const win32::SystemLoad form : forms) {
    for (const Case& c : cases) {
      const std::string what = (c.name ? Narrow(c.name) : "(null)") +
                               (form == win32::SystemLoad::kFullPath ? " by full path" : " by flag");
      const HMODULE module = win32::LoadSystemLibrary(c.name, form);
      EXPECT_EQ(module != nullptr, c.loads) << what;
      if (module == nullptr) continue;
      EXPECT_TRUE(SameFolder(Folder(ModulePath(module)), SystemDirectory()))
          << what << " came from " << Narrow(ModulePath(module));
      FreeLibrary(module);
    }
  }

  // The planted copy is a loadable DLL: only where it was looked for kept it out.
  const HMODULE planted = LoadLibraryExW(beside.c_str(), nullptr, 0);
  EXPECT_NE(planted, nullptr);
  if (planted) FreeLibrary(planted);
}

// Changes where this process looks for DLLs from here on; the other tests
// load only system DLLs, through LoadSystemLibrary, and are not affected.
TEST(SystemLibrary, TheRestrictedSearchLeavesOutTheProgramsFolder) {
  const HMODULE before = LoadLibraryW(kPlanted);
  ASSERT_NE(before, nullptr) << "a plain load finds the copy beside the program";
  FreeLibrary(before);
  ASSERT_EQ(GetModuleHandleW(kPlanted), nullptr);

  const win32::DllSearch search = win32::RestrictDllSearch();
  ASSERT_NE(search, win32::DllSearch::kUnchanged);
  if (search == win32::DllSearch::kSystemDirectoryOnly) {
    EXPECT_EQ(LoadLibraryW(kPlanted), nullptr);
  }
  const HMODULE system = LoadLibraryW(L"icmp.dll");
  ASSERT_NE(system, nullptr);
  EXPECT_TRUE(SameFolder(Folder(ModulePath(system)), SystemDirectory()));
}

}  // namespace
}  // namespace landu
