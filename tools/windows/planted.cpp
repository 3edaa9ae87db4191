// A stand-in for a DLL someone dropped beside a program: when any process
// loads it, it appends one line to the file named by LANDU_PLANTED_LOG, the
// path it was loaded from and the program that loaded it ("dll<TAB>exe",
// UTF-8). It exports nothing; the tests copy it under the names of system
// DLLs (rasapi32.dll, crypt32.dll, ...) to see whether a program takes them
// from its own folder. Never shipped.
#include <windows.h>

namespace {

void Append(HANDLE file, const wchar_t* text) {
  char bytes[4 * MAX_PATH];
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
  DWORD written = 0;
  if (size > 1) WriteFile(file, bytes, static_cast<DWORD>(size - 1), &written, nullptr);
}

void NoteLoad(HINSTANCE self) {
  wchar_t log[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"LANDU_PLANTED_LOG", log, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  wchar_t dll[MAX_PATH] = L"";
  wchar_t exe[MAX_PATH] = L"";
  GetModuleFileNameW(self, dll, MAX_PATH);
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  // Appends from several processes land whole: one write per line.
  wchar_t line[2 * MAX_PATH + 4] = L"";
  lstrcatW(lstrcatW(lstrcatW(lstrcatW(line, dll), L"\t"), exe), L"\r\n");
  HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  Append(file, line);
  CloseHandle(file);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) NoteLoad(self);
  return TRUE;
}
