// A fresh folder under the temporary directory for one Wine test, removed with
// everything in it (sub-folders included) when the object goes, so that a test
// that fails half-way leaves nothing behind for the next.
#pragma once

#include <windows.h>

#include <string>

namespace landu::testing {

class TempFolder {
 public:
  // `prefix` names the test ("landu-log-test"); the folder is not made yet
  // (Create, or the code under test, makes it).
  explicit TempFolder(const wchar_t* prefix) {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    static int counter = 0;
    path_ = std::wstring(base) + prefix + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter);
    RemoveTree(path_);
  }
  ~TempFolder() { RemoveTree(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::wstring& path() const { return path_; }
  // Makes the folder; returns its path.
  const std::wstring& Create() const {
    CreateDirectoryW(path_.c_str(), nullptr);
    return path_;
  }

  // Removes `folder` with everything in it; a plain file of that name too.
  static void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveTree(folder + L"\\" + name);
        } else {
          DeleteFileW((folder + L"\\" + name).c_str());
        }
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
    DeleteFileW(folder.c_str());
  }

 private:
  std::wstring path_;
};

}  // namespace landu::testing
