#include "ui/form3_window.h"

#include <windowsx.h>

#include <utility>

#include "ui/skin.h"
#include "ui/text.h"

namespace landu::ui {

namespace {

constexpr TwipsRect kClient{0, 0, 5250, 2145};
constexpr TwipsRect kLabel2{360, 270, 4530, 255};  // title
constexpr TwipsRect kLabel1{360, 800, 4530, 615};  // message
constexpr TwipsRect kImage2{2120, 1560, 1095, 315};  // OK button
constexpr int kHeaderHeight = 46;  // pixels: the band behind the title

RECT MessageArea() {
  // Label1, let down to just above the button so that a long message keeps
  // its last line.
  RECT area = ToPixels(kLabel1);
  area.bottom = ToPixels(kImage2).top - 4;
  return area;
}

}  // namespace

Form3Window::Form3Window(HINSTANCE instance) : instance_(instance) {}

Form3Window::~Form3Window() { CloseModal(); }

bool Form3Window::Create(HWND owner) {
  const RECT client = ToPixels(kClient);
  if (!CreateModal({kClassName, instance_}, L"网桥提示", client.right, client.bottom, owner)) return false;
  keys_.Attach(hwnd());
  RebuildControls();
  return true;
}

// For screen readers: the notice's title and message as text, and 确 定 as
// the focused button (the keys are its own, below).
void Form3Window::RebuildControls() {
  Control title;
  title.id = 1;
  title.twips = kLabel2;
  title.name = Widen(state_.title);
  Control message;
  message.id = 2;
  message.twips = ToTwips(MessageArea());
  message.name = Widen(state_.message);
  Control ok;
  ok.id = 3;
  ok.twips = kImage2;
  ok.role = ControlRole::kButton;
  ok.name = L"确 定";
  keys_.Assign({title, message, ok});
  if (keys_.focused() < 0) keys_.Focus(2);
}

std::wstring Form3Window::WindowDescription() const {
  return Widen(state_.title) + L" " + Widen(state_.message);
}

// The texts come once, with the notice; the hover look of 确 定 comes and
// goes with the mouse, and only the button is drawn again for it.
void Form3Window::Render(const Form3State& state) {
  const Form3State before = std::exchange(state_, state);
  if (!IsOpen()) return;
  if (before.title != state_.title || before.message != state_.message) {
    Invalidate(nullptr);
    RebuildControls();
  } else if (before.ok_hover != state_.ok_hover) {
    const RECT ok = ToPixels(kImage2);
    Invalidate(&ok);
  }
}

void Form3Window::Close() { CloseModal(); }

void Form3Window::DragWindow() {
  if (IsOpen()) ui::DragWindow(hwnd());
}

void Form3Window::Paint() {
  painter_.Paint(
      hwnd(), 0,
      [this](HDC dc, const RECT& client) { skin::WindowBackground(dc, client, kHeaderHeight); },
      [this](const LayeredPainter::Frame& frame) { PaintTexts(frame); });
}

// The title and the message may run past their boxes at their smallest
// sizes, so they are drawn whenever anything is; the button only where
// needed.
void Form3Window::PaintTexts(const LayeredPainter::Frame& frame) {
  HDC dc = frame.dc();
  const RECT title_box = ToPixels(kLabel2);
  {
    const auto [font, block] = FitText(dc, fonts_, Widen(state_.title), title_box,
                                       {{12, FW_BOLD}, {11, FW_BOLD}, {10, FW_BOLD}});
    const SelectGuard use(dc, font);
    DrawTextBlock(dc, block, title_box, skin::kHeaderText, Align::kCenter);
  }
  const RECT message_box = MessageArea();
  {
    const auto [font, block] =
        FitText(dc, fonts_, Widen(state_.message), message_box, {{12}, {11}, {10}, {9}});
    const SelectGuard use(dc, font);
    DrawTextBlock(dc, block, message_box, skin::kText, Align::kCenter);
  }
  const RECT ok = ToPixels(kImage2);
  if (frame.Needs(ok)) {
    skin::PictureButton(dc, fonts_, ok, {L"确 定", skin::ButtonStyle::kPrimary, state_.ok_hover});
  }
}

bool Form3Window::OverOk(POINT p) const {
  const RECT ok = ToPixels(kImage2);
  return PtInRect(&ok, p) != FALSE;
}

void Form3Window::OnMouseMove(POINT p) {
  mouse_leave_.Track(hwnd());
  if (!presenter_) return;
  if (OverOk(p)) {
    presenter_->OnMouseOverOk();
  } else {
    presenter_->OnMouseOverBackground();
  }
}

void Form3Window::OnMouseDown(POINT p) {
  if (OverOk(p)) {
    pressing_ok_ = true;
    SetCapture(hwnd());
  } else if (presenter_) {
    presenter_->OnBackgroundMouseDown();
  }
}

void Form3Window::OnMouseUp(POINT p) {
  if (!pressing_ok_) return;
  pressing_ok_ = false;
  ReleaseCapture();
  if (OverOk(p) && presenter_) presenter_->OnOkClicked();
}

LRESULT Form3Window::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT answer = 0;
  if (AnswerControlMessage(hwnd(), keys_, accessible_, *this, message, wparam, lparam, &answer)) return answer;
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      return 0;
    case WM_MOUSELEAVE:
      mouse_leave_.Left();
      if (presenter_) presenter_->OnMouseOverBackground();
      return 0;
    case WM_LBUTTONDOWN:
      OnMouseDown({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      return 0;
    case WM_LBUTTONUP:
      OnMouseUp({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      return 0;
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lparam) != hwnd()) pressing_ok_ = false;
      return 0;
    case WM_SETCURSOR: {
      if (LOWORD(lparam) != HTCLIENT) break;
      SetCursor(LoadCursorW(nullptr, OverOk(CursorInClient()) ? IDC_HAND : IDC_ARROW));
      return TRUE;
    }
    case WM_KEYDOWN:
      // Enter, Escape and Space answer the notice like its button; a key
      // already held down before the notice came (its repeats) was meant
      // for what had the keyboard then.
      if ((lparam & (LPARAM{1} << 30)) != 0) return 0;
      if ((wparam == VK_RETURN || wparam == VK_ESCAPE || wparam == VK_SPACE) && presenter_) {
        presenter_->OnOkClicked();
        return 0;
      }
      break;
    case WM_CLOSE:
      if (presenter_) presenter_->OnOkClicked();
      else Close();
      return 0;
    case WM_SHOWWINDOW:
      // Read out when it shows, as the system's own message boxes are.
      if (wparam) NotifyWinEvent(EVENT_SYSTEM_ALERT, hwnd(), OBJID_CLIENT, CHILDID_SELF);
      break;
    default:
      break;
  }
  return Default(message, wparam, lparam);
}

void NoticeHost::RunNoticeModal() {
  if (!state_) return;
  Form3Window window(instance_);
  Form3Presenter presenter(*state_, window);
  window.Attach(presenter);
  if (!window.Create(ModalOwner())) return;
  presenter.Load();
  window.RunModal();
}

}  // namespace landu::ui
