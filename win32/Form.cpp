/*
 * Keeps a window's child controls in one list, with their names, ids and unscaled places, so that
 * they can be found, given new fonts and placed again after a DPI change. Add uses the current DPI
 * and fonts, so SetDpi and MakeFonts have to run before it. The panels are a second layer: they
 * pass their children's messages up to the root window, which can trace a control by its id or its
 * name property.
 */
#include "win32/Form.h"

#include <cstring>

namespace mirvane::win32 {

Form::~Form() {
  if (windowFont_) DeleteObject(windowFont_);
  if (controlFont_) DeleteObject(controlFont_);
}

// The result points into controls_, so a later Add may move the vector's storage and leave it
// dangling.
const NamedControl* Form::Find(const char* name) const {
  for (const NamedControl& control : controls_)
    if (std::strcmp(control.name, name) == 0) return &control;
  return nullptr;
}

const NamedControl* Form::FindById(int id) const {
  for (const NamedControl& control : controls_)
    if (control.id == id) return &control;
  return nullptr;
}

HWND Form::HandleOf(const char* name) const {
  const NamedControl* control = Find(name);
  return control ? control->window : nullptr;
}

HWND Form::Add(HWND parent, const char* name, const char* kind, const wchar_t* windowClass,
               const std::wstring& text, DWORD style, DWORD exStyle, Place place, bool bigFont) {
  // Ids run on from 1000 across the whole form, not per panel, so FindById is unambiguous
  // whichever page holds the control.
  const int id = nextId_++;
  HWND control = CreateWindowExW(
      exStyle, windowClass, text.c_str(), WS_CHILD | style, Scale(place.left), Scale(place.top),
      Scale(place.width), Scale(place.height), parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  SetPropW(control, kNameProperty, const_cast<char*>(name));
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(bigFont ? controlFont_ : windowFont_),
               FALSE);
  controls_.push_back({control, name, kind, place, id, bigFont});
  return control;
}

void Form::MakeFonts() {
  // WM_SETFONT does not hand over ownership, so the old fonts must live until the controls have
  // been given the new ones.
  HFONT oldWindow = windowFont_;
  HFONT oldControl = controlFont_;
  // "MS Sans Serif" 8 pt on the window and 10 pt on the controls: 11 and 13 pixels high.
  windowFont_ = MakeFont(Scale(11));
  controlFont_ = MakeFont(Scale(13));
  for (const NamedControl& control : controls_)
    SendMessageW(control.window, WM_SETFONT,
                 reinterpret_cast<WPARAM>(control.bigFont ? controlFont_ : windowFont_), TRUE);
  if (oldWindow) DeleteObject(oldWindow);
  if (oldControl) DeleteObject(oldControl);
}

void Form::PlaceControls() {
  for (const NamedControl& control : controls_) {
    // Scaling starts from the stored place, so rounding does not build up over several DPI
    // changes: a width of 309 is 464 pixels at 144 dpi and 309 again at 96.
    SetWindowPos(control.window, nullptr, Scale(control.place.left), Scale(control.place.top),
                 Scale(control.place.width), Scale(control.place.height),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

bool Form::KeepFocus(WPARAM activation) {
  if (LOWORD(activation) == WA_INACTIVE) {
    HWND focus = GetFocus();
    // IsChild is false for the window itself, so a focus on the bare window does not replace the
    // remembered control.
    if (focus && IsChild(window_, focus)) lastFocus_ = focus;
    return false;
  }
  if (!lastFocus_ || !IsWindow(lastFocus_) || !IsWindowVisible(lastFocus_)) return false;
  SetFocus(lastFocus_);
  return true;
}

int Form::TextWidth(const std::wstring& text) const {
  HDC dc = GetDC(window_);
  HGDIOBJ old = SelectObject(dc, controlFont_);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(window_, dc);
  // Measured in device pixels, then turned back: 150 pixels at 144 dpi are 100 DIPs.
  return MulDiv(size.cx, 96, static_cast<int>(dpi_));
}

std::wstring Str(UINT id) {
  // The table's own copy, which is not ended by a zero: its length comes back.
  const wchar_t* text = nullptr;
  // A buffer size of 0 makes LoadStringW store a pointer through its third argument, hence the
  // cast of &text. An unknown id gives length 0 and so an empty string.
  const int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
  return length > 0 && text ? std::wstring(text, static_cast<std::size_t>(length)) : std::wstring();
}

HFONT MakeFont(int pixelHeight) {
  // The negative height asks for the character height; a positive one would mean the cell height.
  // The caller owns the font.
  return CreateFontW(-pixelHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, L"MS Shell Dlg");
}

namespace {

constexpr wchar_t kFrameProperty[] = L"MirvaneFrame";

LRESULT CALLBACK PanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
      // The root is addressed, not the parent, because a page's parent is the tab control. The
      // answer goes back too, since the colour messages return a brush.
      return SendMessageW(GetAncestor(panel, GA_ROOT), message, wParam, lParam);
    case WM_SETCURSOR:
      // The links' hand pointer is the window's to choose.
      if (reinterpret_cast<HWND>(wParam) != panel &&
          SendMessageW(GetAncestor(panel, GA_ROOT), message, wParam, lParam))
        return TRUE;
      break;
    case WM_ERASEBKGND: {
      RECT area;
      GetClientRect(panel, &area);
      FillRect(reinterpret_cast<HDC>(wParam), &area, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(panel, &paint);
      // A panel without the property reads as null, which is kNone.
      const auto frame =
          static_cast<PanelFrame>(reinterpret_cast<INT_PTR>(GetPropW(panel, kFrameProperty)));
      const int dpi = static_cast<int>(GetDpiForWindow(panel));
      if (frame == PanelFrame::kBevel) {
        // Every page's lowered bevel outline at 12, 12, 450 x 215.
        RECT bevel{MulDiv(12, dpi, 96), MulDiv(12, dpi, 96), MulDiv(12 + 450, dpi, 96),
                   MulDiv(12 + 215, dpi, 96)};
        DrawEdge(dc, &bevel, EDGE_ETCHED, BF_RECT);
      } else if (frame == PanelFrame::kRaised) {
        RECT area;
        GetClientRect(panel, &area);
        DrawEdge(dc, &area, BDR_RAISEDINNER, BF_RECT);
      }
      EndPaint(panel, &paint);
      return 0;
    }
    case WM_NCDESTROY:
      RemovePropW(panel, kFrameProperty);
      break;
    default:
      break;
  }
  return DefWindowProcW(panel, message, wParam, lParam);
}

}  // namespace

void RegisterPanelClass(HINSTANCE instance) {
  WNDCLASSEXW panelClass{};
  panelClass.cbSize = sizeof panelClass;
  panelClass.lpfnWndProc = PanelProc;
  panelClass.hInstance = instance;
  panelClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  panelClass.lpszClassName = kPanelClass;
  RegisterClassExW(&panelClass);
}

// The panel starts hidden and with no size; the caller places and shows it. RegisterPanelClass
// must have run before.
HWND CreatePanel(HWND parent, PanelFrame frame) {
  HWND panel = CreateWindowExW(WS_EX_CONTROLPARENT, kPanelClass, L"",
                               WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, parent,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
  SetPropW(panel, kFrameProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(frame)));
  return panel;
}

}  // namespace mirvane::win32
