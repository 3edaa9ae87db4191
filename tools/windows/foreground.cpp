// Prints the class and title of the foreground window as "class<TAB>title"
// in UTF-8, so that end-to-end tests can see which window Windows (here:
// Wine) has brought to the front. Prints an empty line when there is none.
// With the argument "focus": the class and text of the control that has the
// keyboard focus in the foreground window's thread instead (an edit box's
// text, read with WM_GETTEXT as any other program may).
#include <windows.h>

#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(size - 1, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

std::string ClassAndText(HWND window) {
  wchar_t window_class[256] = L"";
  wchar_t text[256] = L"";
  GetClassNameW(window, window_class, 256);
  SendMessageTimeoutW(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                      2000, nullptr);
  return Utf8(window_class) + "\t" + Utf8(text);
}

int main(int argc, char** argv) {
  std::string line;
  if (argc > 1 && std::string(argv[1]) == "focus") {
    HWND window = GetForegroundWindow();
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (window && GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) &&
        info.hwndFocus) {
      line = ClassAndText(info.hwndFocus);
    }
  } else if (HWND window = GetForegroundWindow()) {
    wchar_t window_class[256] = L"";
    wchar_t title[256] = L"";
    GetClassNameW(window, window_class, 256);
    GetWindowTextW(window, title, 256);
    line = Utf8(window_class) + "\t" + Utf8(title);
  }
  line += "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  return 0;
}
