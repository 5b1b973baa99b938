/*
 * Gives an owner-drawn button its behaviour and its looks. ButtonProc, a subclass procedure,
 * follows the mouse and turns Enter into a click; DrawJackStyleButton paints the button for its
 * parent's WM_DRAWITEM. The two share one window property, which is present while the mouse is
 * over the button: ButtonProc sets or removes it and invalidates the button, and the next painting
 * reads it.
 */
#include "win32/TJackStyleButton.h"

#include <commctrl.h>

#include <string>
#include <utility>

namespace mirvane::win32 {
namespace {

COLORREF ColourOf(desk::Rgb colour) { return RGB(colour.red, colour.green, colour.blue); }

// Interpolates each channel in whole numbers: from 200 to 100 at step 5 of 20 gives 175. Step 0
// gives from and the last step gives to; a steps of 0, for a face one pixel high, divides by 1
// instead.
COLORREF Mix(COLORREF from, COLORREF to, int step, int steps) {
  auto channel = [&](int a, int b) { return a + (b - a) * step / (steps > 0 ? steps : 1); };
  return RGB(channel(GetRValue(from), GetRValue(to)), channel(GetGValue(from), GetGValue(to)),
             channel(GetBValue(from), GetBValue(to)));
}

// Only the property's presence counts; its value merely has to be non-null.
constexpr wchar_t kHotProperty[] = L"MirvaneHot";
constexpr UINT_PTR kSubclassId = 1;

LRESULT CALLBACK ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                            DWORD_PTR) {
  switch (message) {
    case WM_MOUSEMOVE:
      if (!GetPropW(button, kHotProperty)) {
        SetPropW(button, kHotProperty, reinterpret_cast<HANDLE>(1));
        // One request brings one WM_MOUSELEAVE and is then spent. Removing the property there lets
        // the next move ask again.
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, button, 0};
        TrackMouseEvent(&track);
        InvalidateRect(button, nullptr, FALSE);
      }
      break;
    case WM_MOUSELEAVE:
      RemovePropW(button, kHotProperty);
      InvalidateRect(button, nullptr, FALSE);
      break;
    case WM_GETDLGCODE:
      // Enter goes to the focused button itself, not to a dialog's default button.
      if (lParam) {
        const MSG* pending = reinterpret_cast<const MSG*>(lParam);
        if (pending->message == WM_KEYDOWN && pending->wParam == VK_RETURN)
          return DLGC_WANTMESSAGE | DLGC_BUTTON;
      }
      break;
    case WM_KEYDOWN:
      if (wParam == VK_RETURN) {
        // Bit 30 is set when the key was already down, so holding Enter clicks once. The parent
        // gets the same WM_COMMAND as for a mouse click.
        if ((lParam & (1 << 30)) == 0 && IsWindowEnabled(button)) {
          SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                       reinterpret_cast<LPARAM>(button));
        }
        return 0;
      }
      break;
    case WM_CHAR:
      // The character that follows the handled key press is dropped here, so the button does not
      // see it.
      if (wParam == L'\r') return 0;
      break;
    case WM_NCDESTROY:
      // A window's properties must be removed before it is gone. The message still goes on to the
      // button's own procedure below.
      RemovePropW(button, kHotProperty);
      RemoveWindowSubclass(button, ButtonProc, kSubclassId);
      break;
    default:
      break;
  }
  return DefSubclassProc(button, message, wParam, lParam);
}

}  // namespace

// A second call for the same button does not stack another subclass, since procedure and id are
// the same.
void MakeJackStyleButton(HWND button) { SetWindowSubclass(button, ButtonProc, kSubclassId, 0); }

void DrawJackStyleButton(const DRAWITEMSTRUCT& item, TJackStyle style) {
  const desk::JackScheme scheme = desk::JackSchemeOf(style);
  const bool enabled = (item.itemState & ODS_DISABLED) == 0;
  const bool down = (item.itemState & ODS_SELECTED) != 0;
  const bool focus = (item.itemState & ODS_FOCUS) != 0;
  const bool hot = GetPropW(item.hwndItem, kHotProperty) != nullptr;
  const RECT area = item.rcItem;
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  const int dpi = static_cast<int>(GetDpiForWindow(item.hwndItem));
  // Sizes are scaled from 96 dpi and rounded: 3 stays 3 at 96 dpi and becomes 5 at 144.
  const int radius = MulDiv(3, dpi, 96);

  // Drawn off screen, then copied at once: no flicker while the rim comes and goes.
  HDC dc = CreateCompatibleDC(item.hDC);
  HBITMAP bitmap = CreateCompatibleBitmap(item.hDC, width, height);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  RECT local{0, 0, width, height};
  FillRect(dc, &local, GetSysColorBrush(COLOR_BTNFACE));

  // The face: a vertical gradient inside the rounded frame, reversed while pressed.
  COLORREF top = ColourOf(scheme.faceTop);
  COLORREF bottom = ColourOf(scheme.faceBottom);
  if (!enabled) top = bottom = ColourOf(desk::kDisabledFace);
  if (down) std::swap(top, bottom);
  // The region leaves out its right and bottom edges, hence the added pixel. The corner sizes are
  // diameters, so twice the radius.
  HRGN shape = CreateRoundRectRgn(0, 0, width + 1, height + 1, 2 * radius, 2 * radius);
  SelectClipRgn(dc, shape);
  for (int y = 0; y < height; ++y) {
    HBRUSH line = CreateSolidBrush(Mix(top, bottom, y, height - 1));
    RECT row{0, y, width, y + 1};
    FillRect(dc, &row, line);
    DeleteObject(line);
  }
  SelectClipRgn(dc, nullptr);
  DeleteObject(shape);

  HPEN border =
      CreatePen(PS_SOLID, 1, enabled ? ColourOf(scheme.border) : ColourOf(desk::kDisabledBorder));
  HGDIOBJ oldPen = SelectObject(dc, border);
  // With no brush RoundRect draws only the outline and leaves the gradient visible.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  RoundRect(dc, 0, 0, width, height, 2 * radius, 2 * radius);

  // A coloured rim shows the mouse over the button or the focus on it.
  if (enabled && !down && (hot || focus)) {
    const int rimWidth = MulDiv(2, dpi, 96);
    HPEN rim =
        CreatePen(PS_INSIDEFRAME, rimWidth, hot ? ColourOf(scheme.hot) : ColourOf(scheme.focus));
    SelectObject(dc, rim);
    RoundRect(dc, rimWidth / 2 + 1, rimWidth / 2 + 1, width - rimWidth / 2 - 1,
              height - rimWidth / 2 - 1, 2 * radius - 2, 2 * radius - 2);
    // Takes the rim pen out of the context, as a selected pen must not be deleted.
    SelectObject(dc, border);
    DeleteObject(rim);
  }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(border);

  // The caption, centred; one pixel down and right while pressed.
  const int length = GetWindowTextLengthW(item.hwndItem);
  // One unit more for the terminating null that GetWindowTextW writes; the resize below drops it.
  std::wstring caption(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(item.hwndItem, caption.data(), length + 1);
  caption.resize(static_cast<std::size_t>(length));
  RECT textArea = local;
  if (down) OffsetRect(&textArea, 1, 1);
  HGDIOBJ oldFont =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, enabled ? GetSysColor(COLOR_BTNTEXT) : ColourOf(desk::kDisabledText));
  DrawTextW(dc, caption.c_str(), length, &textArea, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SelectObject(dc, oldFont);

  if (focus) {
    const int inset = MulDiv(3, dpi, 96);
    RECT dots{inset, inset, width - inset, height - inset};
    // DrawFocusRect depends on the context's colours, so the caption's are replaced by black on
    // white first.
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(0xFF, 0xFF, 0xFF));
    DrawFocusRect(dc, &dots);
  }

  // The drawing began at 0, 0; only here does the item's own position in the target come in.
  BitBlt(item.hDC, area.left, area.top, width, height, dc, 0, 0, SRCCOPY);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace mirvane::win32
