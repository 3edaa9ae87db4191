// The notice that shows a web address instead of opening it: where no
// desktop shell takes a page and the client runs elevated, a browser started
// by the client would have administrator rights (adapters.h, Win32Shell). The
// address stands in a read-only edit box, selected, so that the user can copy
// it into a browser of their own.
#pragma once

#include <windows.h>

#include <string>

namespace landu::ui {

inline constexpr wchar_t kAddressNoticeClass[] = L"LanduAddressNotice";
inline constexpr wchar_t kAddressNoticeTitle[] = L"打开网页";
inline constexpr wchar_t kAddressNoticeText[] =
    L"未能交给桌面打开此网页。为安全起见，岚渡不以管理员身份启动浏览器，"
    L"请复制下面的网址，在浏览器中打开：";
inline constexpr int kAddressNoticeEditId = 101;

// Shows `url` (UTF-8, a web address) in a small window of its own, on the
// calling thread, and returns once the user has closed it (确定, Esc, Enter or
// the close box). Owned by no window: the caller is a worker thread, and a
// window of another thread as owner would tie the two threads' input together.
// Topmost, so that it is not lost behind the client's windows.
void ShowAddressNotice(const std::string& url);

}  // namespace landu::ui
