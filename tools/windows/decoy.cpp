// A plain window of another program, titled by its first argument ("decoy"
// by default), that takes the foreground when it opens and stays until it is
// closed or killed. End-to-end tests open it over the client to see whether
// the client brings itself back to the front.
#include <windows.h>

namespace {

LRESULT CALLBACK DecoyProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR command_line, int) {
  const wchar_t* title = command_line && *command_line ? command_line : L"decoy";
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DecoyProc;
  window_class.hInstance = instance;
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  window_class.lpszClassName = L"LanduTestDecoy";
  RegisterClassW(&window_class);
  HWND window = CreateWindowExW(0, window_class.lpszClassName, title, WS_OVERLAPPEDWINDOW,
                                0, 0, 200, 120, nullptr, nullptr, instance, nullptr);
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
