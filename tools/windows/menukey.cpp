// Chooses an entry of the pop-up menu that is open, by its underlined letter,
// for the end-to-end tests: posts WM_CHAR with the letter to the menu's window
// (class "#32768"), whose own loop reads it as a user's key press. Waits up
// to two seconds for the menu to open.
//
//   menukey.exe LETTER
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2 || argv[1][0] == L'\0') return 2;
  for (int i = 0; i < 100; ++i) {
    if (HWND menu = FindWindowW(L"#32768", nullptr); menu != nullptr && IsWindowVisible(menu)) {
      return PostMessageW(menu, WM_CHAR, argv[1][0], 0) ? 0 : 1;
    }
    Sleep(20);
  }
  return 1;
}
