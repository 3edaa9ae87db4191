/*
 * Draws and drives the self-test window: a fixed design in 96-dpi pixels with a title band, an
 * instruction panel, four test-point results and two buttons. Painting goes through a
 * LayeredPainter: the band, the instructions and the captions live in the kept background, while
 * results, buttons and the focus cue are redrawn only where the update region needs them. Mouse
 * and keyboard input is hit-tested against the button rectangles and reported to the attached
 * Form4Presenter. Render stores each new state, invalidates what changed and rebuilds the control
 * table that keyboard focus and accessibility read. RunSelfTest attaches the presenter, creates
 * the window, loads the presenter and then runs the modal loop.
 */
#include "ui/form4_window.h"

#include <windowsx.h>

#include <utility>
#include <vector>

#include "adapters/icmp.h"
#include "ui/skin.h"
#include "ui/text.h"

namespace landu::ui {

namespace {

// The client size handed to CreateModal; every rectangle below is in the same 96-dpi pixels and
// lies inside it.
constexpr SIZE kClient{383, 288};

// The picture's parts: the title band, the white panel with the instructions.
constexpr int kBandHeight = 32;
// The panel starts 8 px under the band (y 40) and ends at 192, above the first row of test points
// at 200.
constexpr RECT kPanel{10, kBandHeight + 8, 373, 192};
// The text box sits 10 px inside the panel's sides and 6 px inside its top and bottom (a box 343
// by 140), so wrapped text keeps clear of the rounded border.
constexpr RECT kInstructionBox{20, kBandHeight + 14, 363, 186};

constexpr COLORREF kBandTop = RGB(38, 160, 166);
constexpr COLORREF kBandBottom = RGB(0, 118, 128);
constexpr COLORREF kBandLine = RGB(0, 92, 100);
constexpr COLORREF kBody = RGB(244, 249, 249);
constexpr COLORREF kPanelBorder = RGB(168, 208, 210);
constexpr COLORREF kResultText = RGB(0, 96, 108);

// Buttons: rounded grey with black text; highlighted, a light-blue face and border.
constexpr COLORREF kButtonFace = RGB(232, 232, 232);
constexpr COLORREF kButtonBorder = RGB(150, 150, 150);
constexpr COLORREF kButtonHoverFace = RGB(214, 235, 252);
constexpr COLORREF kButtonHoverBorder = RGB(84, 156, 228);

constexpr wchar_t kTitle[] = L"岚渡测速软件";
constexpr wchar_t kInstructions[] =
    L"请点击“测速”按钮来检测您自身网络状况，测试结果的数值越小，表示您的网络状况越好。"
    L"一般结果在30ms以下为优秀，若结果超过100ms的话，表明您的网络可能存在问题，"
    L"请检查是否开启了P2P类下载工具。如果出现“网络超时”的提示，说明您的网络线路不稳定，"
    L"也可能是电信部门禁止了网络测试，此时您必须手工选择加速点分别连接以测试效果。";

// Height of every caption and result row; rows at 200 and 223 leave 5 px between them (200 + 18 =
// 218).
constexpr int kLabelHeight = 18;

// Captions and result labels of test points 1 to 4 (Label9/Label19,
// Label1/Label2, Label3/Label4, Label5/Label6): left, top and the result's
// left and width.
struct TestPointPlace {
  const wchar_t* caption;
  int caption_left;
  int top;
  int result_left;
  int result_width;
};
// Entry i matches state_.results[i] and the control id -2 - i; the two columns and two rows give a
// caption the space from caption_left up to result_left.
constexpr TestPointPlace kTestPoints[kSelfTestSites] = {
    {L"测速点1：", 22, 200, 80, 105},
    {L"测速点2：", 184, 200, 240, 121},
    {L"测速点3：", 22, 223, 80, 105},
    {L"测速点4：", 184, 223, 240, 121},
};

// Both buttons are 73 by 21 and end at y 278, 10 px above the client's bottom edge.
constexpr RECT kTestButton{80, 257, 80 + 73, 257 + 21};   // Image1
constexpr RECT kExitButton{224, 257, 224 + 73, 257 + 21};  // Image2

// Painting, invalidation and the control table all take a result's place from here, so they agree;
// point 2 gives {240, 200, 361, 218}.
RECT ResultBox(const TestPointPlace& place) {
  return {place.result_left, place.top, place.result_left + place.result_width, place.top + kLabelHeight};
}

// Drawn in the parts pass, so a hover change repaints only this rectangle; hover swaps both face
// and border colours.
void Button(HDC dc, FontSet& fonts, const RECT& r, const wchar_t* caption, bool hover) {
  skin::RoundedPanel(dc, r, 4, hover ? kButtonHoverFace : kButtonFace,
                     hover ? kButtonHoverBorder : kButtonBorder);
  const SelectGuard font(dc, fonts.Normal());
  DrawTextLine(dc, caption, r, RGB(0, 0, 0), Align::kCenter);
}

}  // namespace

Form4Window::Form4Window(HINSTANCE instance) : instance_(instance) {}

// The destructor body runs before any member is destroyed, so the window closes while the painter
// and keys it uses still exist.
Form4Window::~Form4Window() { CloseModal(); }

bool Form4Window::Create(HWND owner) {
  if (!CreateModal({kClassName, instance_}, kTitle, kClient.cx, kClient.cy, owner)) return false;
  // The keys must know the window before the table is assigned and a control focused.
  keys_.Attach(hwnd());
  RebuildControls();
  // The keyboard starts on 测 速, the default button.
  keys_.Focus(keys_.table().IndexOf(static_cast<int>(Part::kTest)));
  return true;
}

// Negative ids keep the instructions and results apart from the Part values the buttons use; Press
// ignores any id that is neither button.
void Form4Window::RebuildControls() {
  std::vector<Control> rows;
  Control instructions;
  instructions.id = -1;
  instructions.twips = ToTwips(kInstructionBox);
  instructions.name = kInstructions;
  rows.push_back(instructions);
  for (int i = 0; i < kSelfTestSites; ++i) {
    Control result;
    result.id = -2 - i;
    result.twips = ToTwips(ResultBox(kTestPoints[i]));
    result.name = kTestPoints[i].caption;
    // Results come from state_, so the table must be rebuilt after every state change for
    // assistive tools to see new values.
    result.value = Widen(state_.results[i]);
    rows.push_back(result);
  }
  Control test;
  test.id = static_cast<int>(Part::kTest);
  test.twips = ToTwips(kTestButton);
  test.role = ControlRole::kButton;
  test.name = L"测 速";
  rows.push_back(test);
  // Copied from the test button so the role carries over; only id, place and name differ.
  Control exit = test;
  exit.id = static_cast<int>(Part::kExit);
  exit.twips = ToTwips(kExitButton);
  exit.name = L"退 出";
  rows.push_back(exit);
  keys_.Assign(std::move(rows));
}

// Without a presenter a press does nothing.
void Form4Window::Press(Part part) {
  if (!presenter_) return;
  if (part == Part::kTest) {
    presenter_->OnTestClicked();
  } else if (part == Part::kExit) {
    presenter_->OnExitClicked();
  }
}

// The results are drawn at each change, also those that came out as they
// were (a second test lands visibly, and they cost little); a button only
// when its look changed.
void Form4Window::Render(const Form4State& state) {
  // The state is stored even while the window is not open, so Create's RebuildControls and the
  // first paint use it; the old copy serves only for the hover comparisons.
  const Form4State before = std::exchange(state_, state);
  if (!IsOpen()) return;
  for (const TestPointPlace& place : kTestPoints) {
    const RECT result = ResultBox(place);
    Invalidate(&result);
  }
  if (before.test_hover != state_.test_hover) Invalidate(&kTestButton);
  if (before.exit_hover != state_.exit_hover) Invalidate(&kExitButton);
  // Rebuilt on each call so the accessible values follow the new results.
  RebuildControls();
}

void Form4Window::Close() { CloseModal(); }

void Form4Window::DragWindow() {
  if (IsOpen()) ui::DragWindow(hwnd());
}

// Each call makes a new port owned by the current hwnd().
std::shared_ptr<MessageBoxPort> Form4Window::OwnedMessageBoxes() {
  return std::make_shared<win32::Win32MessageBox>(L"岚渡", hwnd());
}

// ---- Painting ---------------------------------------------------------------

void Form4Window::Paint() {
  // One background view (0), so the background is redrawn only when the client size or dpi changes
  // or the painter is reset.
  painter_.Paint(
      hwnd(), 0, [this](HDC dc, const RECT& client) { PaintBackground(dc, client); },
      [this](const LayeredPainter::Frame& frame) {
        // Results, then buttons, then the focus cue last, so the cue lies over the button it
        // marks.
        PaintResults(frame);
        if (frame.Needs(kTestButton)) Button(frame.dc(), fonts_, kTestButton, L"测 速", state_.test_hover);
        if (frame.Needs(kExitButton)) Button(frame.dc(), fonts_, kExitButton, L"退 出", state_.exit_hover);
        keys_.PaintCue(frame);
      });
}

void Form4Window::PaintBackground(HDC dc, const RECT& client) {
  skin::FillRect(dc, client, kBody);
  // The band runs from the top to y 32; its dark line sits on its last row, y 31.
  const RECT band{client.left, client.top, client.right, kBandHeight};
  skin::FillGradient(dc, band, kBandTop, kBandBottom);
  skin::HorizontalLine(dc, band.left, band.right, band.bottom - 1, kBandLine);
  {
    const SelectGuard font(dc, fonts_.Get({15, FW_BOLD}));
    DrawTextLine(dc, kTitle, {14, 0, client.right - 14, kBandHeight}, skin::kHeaderText);
  }
  // Framed after the band so the border lies over the gradient's edges.
  skin::FrameRect(dc, client, kBandLine);

  skin::RoundedPanel(dc, kPanel, 5, skin::kPanelFill, kPanelBorder);
  {
    // Tries 12, 11 and 10 px and takes the first that fits the box's 140 px height; 10 px is used
    // even when the text still overflows.
    const auto [font, block] =
        FitText(dc, fonts_, kInstructions, kInstructionBox, {{12}, {11}, {10}});
    const SelectGuard use(dc, font);
    DrawTextBlock(dc, block, kInstructionBox, skin::kText, Align::kLeft);
  }
  // Each caption ends where its result begins, so no background caption overlaps a changing part.
  for (const TestPointPlace& place : kTestPoints) {
    skin::Label(dc, fonts_, {place.caption_left, place.top, place.result_left, place.top + kLabelHeight},
                place.caption);
  }
}

// A result lying wholly outside the update region is skipped.
void Form4Window::PaintResults(const LayeredPainter::Frame& frame) {
  for (int i = 0; i < kSelfTestSites; ++i) {
    const RECT result = ResultBox(kTestPoints[i]);
    if (frame.Needs(result)) skin::Label(frame.dc(), fonts_, result, Widen(state_.results[i]), kResultText);
  }
}

// ---- Input ------------------------------------------------------------------

Form4Window::Part Form4Window::HitTest(POINT p) {
  if (PtInRect(&kTestButton, p)) return Part::kTest;
  if (PtInRect(&kExitButton, p)) return Part::kExit;
  return Part::kBackground;
}

void Form4Window::OnMouseMove(POINT p) {
  // Tracking is renewed on every move, even without a presenter, so WM_MOUSELEAVE keeps arriving.
  mouse_leave_.Track(hwnd());
  if (!presenter_) return;
  switch (HitTest(p)) {
    case Part::kTest: presenter_->OnMouseOverTest(); break;
    case Part::kExit: presenter_->OnMouseOverExit(); break;
    case Part::kBackground: presenter_->OnMouseOverBackground(); break;
  }
}

void Form4Window::OnMouseDown(POINT p) {
  const Part part = HitTest(p);
  if (part == Part::kBackground) {
    if (presenter_) presenter_->OnBackgroundMouseDown();
    return;
  }
  // Capturing the mouse lets the button-up arrive even when it happens outside the window.
  pressed_ = part;
  SetCapture(hwnd());
}

// A button counts when the mouse goes up over the button it went down on.
void Form4Window::OnMouseUp(POINT p) {
  const Part pressed = pressed_;
  // Cleared before ReleaseCapture, whose WM_CAPTURECHANGED would clear it anyway; the local copy
  // keeps the pressed part.
  pressed_ = Part::kBackground;
  if (pressed == Part::kBackground) return;
  ReleaseCapture();
  // Down on 测 速 and up over 退 出 or the background presses nothing.
  if (HitTest(p) != pressed) return;
  Press(pressed);
}

LRESULT Form4Window::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT answer = 0;
  // Focus, key and accessibility messages the shared handler answers never reach the switch below.
  if (AnswerControlMessage(hwnd(), keys_, accessible_, *this, message, wparam, lparam, &answer)) return answer;
  const POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  switch (message) {
    case WM_ERASEBKGND:
      // The painter covers the whole update region, so no erase is needed.
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(p);
      return 0;
    case WM_MOUSELEAVE:
      mouse_leave_.Left();
      // Leaving the window counts as hovering the background, clearing any button highlight.
      if (presenter_) presenter_->OnMouseOverBackground();
      return 0;
    case WM_LBUTTONDOWN:
      OnMouseDown(p);
      return 0;
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      // Any button drags by the background; only the left one presses buttons.
      if (HitTest(p) == Part::kBackground && presenter_) presenter_->OnBackgroundMouseDown();
      return 0;
    case WM_LBUTTONUP:
      OnMouseUp(p);
      return 0;
    case WM_CAPTURECHANGED:
      // Another window taking the capture drops the press, so a later button-up does nothing.
      if (reinterpret_cast<HWND>(lparam) != hwnd()) pressed_ = Part::kBackground;
      return 0;
    case WM_SETCURSOR: {
      // Outside the client area the default cursor handling applies.
      if (LOWORD(lparam) != HTCLIENT) break;
      const POINT cursor = CursorInClient();
      const bool over_button = HitTest(cursor) != Part::kBackground;
      // A hand over buttons, the busy cursor while state_.busy is set, the arrow otherwise.
      const wchar_t* shape = over_button ? IDC_HAND : state_.busy ? IDC_APPSTARTING : IDC_ARROW;
      SetCursor(LoadCursorW(nullptr, shape));
      return TRUE;
    }
    case WM_KEYDOWN:
      // Esc is 退 出; Enter that no focused button takes is 测 速, the
      // default button; Tab, Space and the focus cue as in a dialog.
      if (wparam == VK_ESCAPE && presenter_) {
        presenter_->OnExitClicked();
        return 0;
      }
      if (keys_.OnKeyDown(hwnd(), wparam, lparam)) return 0;
      // Bit 30 of lparam is set for auto-repeat, so holding Enter presses 测 速 only once.
      if (wparam == VK_RETURN && !(lparam & (1 << 30))) {
        Press(Part::kTest);
        return 0;
      }
      break;
    case WM_CHAR:
      if (keys_.TakesChar(hwnd(), wparam)) return 0;
      break;
    case WM_CLOSE:
      // Closing from the system goes through the presenter like 退 出; without one the window simply
      // closes.
      if (presenter_) {
        presenter_->OnExitClicked();
      } else {
        Close();
      }
      return 0;
    default:
      break;
  }
  return Default(message, wparam, lparam);
}

// The window and the presenter live on this stack frame, so both are gone once the modal loop
// returns.
void RunSelfTest(HINSTANCE instance, AppContext& app) {
  Form4Window window(instance);
  Form4Presenter presenter(app, window);
  // Attached before Create so input arriving during creation already reaches the presenter.
  window.Attach(presenter);
  // Without a window the presenter is never loaded.
  if (!window.Create(ModalOwner())) return;
  presenter.Load();
  window.RunModal();
}

}  // namespace landu::ui
