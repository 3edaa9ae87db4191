// A trivial window, the reference scripts/bench-memory.sh measures the client
// beside: one window of one class with a grey background and a message loop,
// titled by its first argument, nothing else. Built twice: trivialwindow.exe
// as it is, and trivialwindow-cc6.exe with a manifest that asks for Common
// Controls 6 and the common controls' classes made first, as the client does
// (under Wine that loads the visual styles' theme into every such program).
#include <windows.h>
#ifdef LANDU_COMMON_CONTROLS
#include <commctrl.h>

#include <initializer_list>
#endif

namespace {

LRESULT CALLBACK TrivialProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR command_line, int) {
#ifdef LANDU_COMMON_CONTROLS
  for (const DWORD classes : {DWORD{ICC_WIN95_CLASSES}, DWORD{ICC_STANDARD_CLASSES}}) {
    const INITCOMMONCONTROLSEX controls{sizeof(controls), classes};
    InitCommonControlsEx(&controls);
  }
#endif
  const wchar_t* title = command_line && *command_line ? command_line : L"trivial";
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = TrivialProc;
  window_class.hInstance = instance;
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  window_class.lpszClassName = L"LanduTrivialWindow";
  RegisterClassW(&window_class);
  HWND window = CreateWindowExW(0, window_class.lpszClassName, title, WS_OVERLAPPEDWINDOW, 0, 0,
                                288, 383, nullptr, nullptr, instance, nullptr);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
