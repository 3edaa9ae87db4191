/*
 * Registers the notice's window class, builds a centred topmost popup holding a static text, a
 * read-only edit with the address and a default OK button, then runs a message loop of its own
 * until that popup is destroyed. OK, Cancel (Esc) and the close box all destroy the window, and
 * WM_DESTROY posts WM_QUIT, which ends the loop and so returns from ShowAddressNotice. Passing
 * each message through IsDialogMessageW gives the popup a dialog's keyboard handling.
 */
#include "ui/address_notice.h"

#include "adapters/text.h"

namespace landu::ui {
namespace {

constexpr int kWidth = 440;
constexpr int kHeight = 170;
constexpr int kMargin = 14;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;

// Every control gets the system's dialog font (DEFAULT_GUI_FONT).
void UseDialogFont(HWND control) {
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
               FALSE);
}

// Throws nothing: only Win32 calls.
LRESULT CALLBACK NoticeProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      // IsDialogMessageW turns Esc into IDCANCEL and Enter into the default button's id, IDOK, so
      // both keys end up here.
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) DestroyWindow(hwnd);
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      // WM_QUIT makes GetMessageW return 0, which ends the loop in ShowAddressNotice.
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

}  // namespace

void ShowAddressNotice(const std::string& url) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &NoticeProcedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kAddressNoticeClass;
  RegisterClassExW(&window_class);  // fails harmlessly once registered

  // The whole screen is the fallback when SPI_GETWORKAREA fails; the work area leaves out the
  // taskbar. With a 1920-pixel-wide work area at 0, x is (1920 - 440) / 2 = 740.
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  const int x = area.left + (area.right - area.left - kWidth) / 2;
  const int y = area.top + (area.bottom - area.top - kHeight) / 2;
  const HWND hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_DLGMODALFRAME, kAddressNoticeClass,
                                    kAddressNoticeTitle, WS_POPUP | WS_CAPTION | WS_SYSMENU, x, y,
                                    kWidth, kHeight, nullptr, nullptr, instance, nullptr);
  if (hwnd == nullptr) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  const int inner = client.right - 2 * kMargin;
  const HWND text = CreateWindowExW(0, L"STATIC", kAddressNoticeText, WS_CHILD | WS_VISIBLE,
                                    kMargin, kMargin, inner, 36, hwnd, nullptr, instance, nullptr);
  // The edit sits 44 pixels below the top margin: under the 36-pixel-high text, with an 8-pixel
  // gap.
  const HWND edit = CreateWindowExW(
      WS_EX_CLIENTEDGE, L"EDIT", win32::Utf8ToWide(url).c_str(),
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL, kMargin, kMargin + 44,
      inner, 24, hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kAddressNoticeEditId)),
      instance, nullptr);
  const HWND ok = CreateWindowExW(
      0, L"BUTTON", L"确定", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
      client.right - kMargin - kButtonWidth, client.bottom - kMargin - kButtonHeight, kButtonWidth,
      kButtonHeight, hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), instance, nullptr);
  // A control the system refused is skipped; the notice still shows with the rest.
  for (const HWND control : {text, edit, ok}) {
    if (control != nullptr) UseDialogFont(control);
  }
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  if (edit != nullptr) {
    SetFocus(edit);
    // Selecting the whole address lets Ctrl+C copy it at once.
    SendMessageW(edit, EM_SETSEL, 0, -1);
  }
  // Tab, Enter (确定) and Esc as in a dialog box.
  MSG message;
  // GetMessageW answers 0 at WM_QUIT and -1 on error; either ends the loop. A null window reads
  // messages for every window of this thread.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(hwnd, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace landu::ui
