#include <windows.h>
#include <shellapi.h>

#include <string>
#include <string_view>

#include "adapters/adapters.h"
#include "adapters/text.h"

namespace landu::win32 {
namespace {

// ASCII only: the scheme names are ASCII and the rest of the address must be.
bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[i]) return false;
  }
  return true;
}

// The program directory's explorer, never one found on the search path.
std::wstring ExplorerPath() {
  wchar_t directory[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryW(directory, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::wstring(directory, length) + L"\\explorer.exe";
}

}  // namespace

bool IsWebAddress(const std::string& url) {
  if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) return false;
  // The address goes on a command line as one quoted argument: a quote, a
  // space or a control character could end it and add arguments of its own.
  // Printable ASCII only, so the text is the same in every code page.
  for (unsigned char c : url) {
    if (c <= ' ' || c >= 0x7f || c == '"') return false;
  }
  return true;
}

void Win32Shell::Open(const std::string& url) {
  if (!IsWebAddress(url)) return;
  ShellExecuteA(owner_, "open", url.c_str(), "", "", SW_SHOW);
}

void Win32Shell::OpenWithExplorer(const std::string& url) {
  if (!IsWebAddress(url)) return;
  const std::wstring program = ExplorerPath();
  if (program.empty()) return;
  std::wstring command_line = L"\"" + program + L"\" \"" + Utf8ToWide(url) + L"\"";

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWMINIMIZED;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                     nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

}  // namespace landu::win32
