// Prints where Windows (here: Wine) believes each visible top-level window
// titled exactly like the argument is: the client area's left, top, width
// and height on the screen, one window a line. The end-to-end runs compare it
// with where X shows the window before they click in it.
#include <windows.h>

#include <string>

namespace {

struct Search {
  const wchar_t* title;
  std::string lines;
};

BOOL CALLBACK Visit(HWND window, LPARAM parameter) {
  auto& search = *reinterpret_cast<Search*>(parameter);
  wchar_t title[256] = L"";
  if (!IsWindowVisible(window) || GetWindowTextW(window, title, 256) <= 0) return TRUE;
  if (lstrcmpW(title, search.title) != 0) return TRUE;
  RECT client{};
  POINT origin{0, 0};
  if (!GetClientRect(window, &client) || !ClientToScreen(window, &origin)) return TRUE;
  search.lines += std::to_string(origin.x) + " " + std::to_string(origin.y) + " " +
                  std::to_string(client.right) + " " + std::to_string(client.bottom) + "\n";
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  Search search{argv[1], {}};
  EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), search.lines.data(),
            static_cast<DWORD>(search.lines.size()), &written, nullptr);
  return 0;
}
