#pragma once
// TJackStyleButton on Windows: an owner-drawn push button (BS_OWNERDRAW) painted in the XPBlue
// style, as the Qt windows paint theirs; a click by the mouse, Space or Enter.
#include <windows.h>

#include "desk/JackStyle.h"

namespace mirvane::win32 {

using TJackStyle = desk::TJackStyle;

// Makes button (created with BS_OWNERDRAW) track the mouse for its rim and click on Enter.
void MakeJackStyleButton(HWND button);
// Paints the button from its WM_DRAWITEM.
void DrawJackStyleButton(const DRAWITEMSTRUCT& item, TJackStyle style = TJackStyle::XPBlue);

}  // namespace mirvane::win32
