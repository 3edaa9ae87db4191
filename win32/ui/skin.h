// The client's skin, drawn by code: backgrounds, the logo, picture buttons,
// check boxes, option buttons, text-box frames, links and the drop-down face.
// Every piece draws into a DC and a rectangle in pixels; the windows decide
// where, from their layouts.
#pragma once

#include <windows.h>

#include <string_view>

#include "ui/gdi.h"

namespace landu::ui::skin {

// ---- Palette -------------------------------------------------------------
inline constexpr COLORREF kFrame = RGB(22, 74, 148);          // window border
inline constexpr COLORREF kHeaderTop = RGB(64, 140, 222);
inline constexpr COLORREF kHeaderBottom = RGB(24, 86, 170);
inline constexpr COLORREF kBodyTop = RGB(246, 250, 254);
inline constexpr COLORREF kBodyBottom = RGB(222, 234, 247);
inline constexpr COLORREF kPanelFill = RGB(255, 255, 255);
inline constexpr COLORREF kPanelBorder = RGB(184, 204, 228);
inline constexpr COLORREF kText = RGB(34, 48, 66);
inline constexpr COLORREF kStatusText = RGB(28, 78, 150);
inline constexpr COLORREF kGreyText = RGB(150, 160, 172);
inline constexpr COLORREF kHeaderText = RGB(255, 255, 255);
inline constexpr COLORREF kLink = RGB(0, 0, 0);
inline constexpr COLORREF kLinkHover = RGB(0, 51, 255);      // stored as 16724736
inline constexpr COLORREF kBoxBorder = RGB(127, 157, 185);
inline constexpr COLORREF kBoxBorderFocus = RGB(61, 139, 224);
inline constexpr COLORREF kBoxFill = RGB(255, 255, 255);
inline constexpr COLORREF kDisabledFill = RGB(240, 242, 245);
inline constexpr COLORREF kDisabledBorder = RGB(196, 204, 214);
inline constexpr COLORREF kMark = RGB(24, 92, 184);           // check mark, option dot

// ---- Surfaces ------------------------------------------------------------
void FillGradient(HDC dc, const RECT& r, COLORREF top, COLORREF bottom);
void FillRect(HDC dc, const RECT& r, COLORREF colour);
void FrameRect(HDC dc, const RECT& r, COLORREF colour);
void HorizontalLine(HDC dc, int left, int right, int y, COLORREF colour);
void VerticalLine(HDC dc, int x, int top, int bottom, COLORREF colour);
void RoundedPanel(HDC dc, const RECT& r, int radius, COLORREF fill, COLORREF border);

// The window background: a blue header band of `header_height` pixels over a
// light body, with a one-pixel frame round the whole client area.
void WindowBackground(HDC dc, const RECT& client, int header_height);

// The product's mark and name in the header: an emblem (a bridge over water)
// and "岚渡" with a subtitle.
void Logo(HDC dc, FontSet& fonts, const RECT& area);

// ---- Picture buttons -----------------------------------------------------
enum class ButtonStyle { kPrimary, kWarning, kSecondary };

struct ButtonLook {
  std::wstring_view caption;
  ButtonStyle style = ButtonStyle::kSecondary;
  bool hover = false;
};

void PictureButton(HDC dc, FontSet& fonts, const RECT& r, const ButtonLook& look);

// A plain button picture: rounded grey with black text; the highlighted one
// has a light-blue face and border.
void PlainButton(HDC dc, FontSet& fonts, const RECT& r, std::wstring_view caption, bool highlighted);

// ---- Small controls ------------------------------------------------------
// A 13-pixel check box centred in `r`.
void CheckBox(HDC dc, const RECT& r, bool checked, bool enabled = true);
// A 13-pixel option circle centred vertically at the left of `r`, and its
// caption after it.
void OptionButton(HDC dc, FontSet& fonts, const RECT& r, std::wstring_view caption,
                  bool selected);
// The frame of a text box whose edit control sits inside `r`.
void TextBoxFrame(HDC dc, const RECT& r, bool focused);
// A link label: black, or blue and underlined under the mouse.
void Link(HDC dc, FontSet& fonts, const RECT& r, std::wstring_view caption, bool hover);
// A plain label.
void Label(HDC dc, FontSet& fonts, const RECT& r, std::wstring_view caption,
           COLORREF colour = kText, Align align = Align::kLeft, bool underline = false);
// The closed face of a drop-down: the current text and the drop arrow.
void DropDownFace(HDC dc, FontSet& fonts, const RECT& r, std::wstring_view text, bool enabled);

}  // namespace landu::ui::skin
