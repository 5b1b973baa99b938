/*
 * Draws a progress bar with its percentage in a window class whose state is a heap object held in
 * each window's user data. SetGaugeValues stores new values, works out the percentage and
 * invalidates the window when that number moved; WM_PAINT then draws from the stored percentage
 * alone. RegisterGaugeClass has to run before the first such window is created.
 */
#include "win32/TGauge.h"

#include <cstdio>
#include <cwchar>
#include <utility>

namespace mirvane::win32 {
namespace {

// The state of one window, created in WM_NCCREATE and deleted in WM_NCDESTROY. percent is kept
// beside values so that a change can be detected; font is only borrowed from WM_SETFONT and not
// deleted here.
struct Gauge {
  desk::GaugeValues values;
  int percent = 0;
  HFONT font = nullptr;
};

constexpr COLORREF kForeColor = RGB(0, 0, 128);  // navy
constexpr COLORREF kBackColor = RGB(255, 255, 255);

// Null before WM_NCCREATE has stored the state and after WM_NCDESTROY has cleared it, so callers
// test the result.
Gauge* GaugeOf(HWND window) {
  return reinterpret_cast<Gauge*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void Paint(HWND window, const Gauge& gauge) {
  PAINTSTRUCT paintInfo;
  HDC target = BeginPaint(window, &paintInfo);
  RECT outer;
  GetClientRect(window, &outer);
  const int width = outer.right;
  const int height = outer.bottom;
  HDC dc = CreateCompatibleDC(target);
  HBITMAP bitmap = CreateCompatibleBitmap(target, width, height);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);

  // Single-line border, then the bar and the ground inside it.
  FrameRect(dc, &outer, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  RECT inner{1, 1, width - 1, height - 1};
  const int innerWidth = inner.right - inner.left;
  // Rounded down, in 64 bits so that the product cannot overflow: a client width of 202 leaves 200
  // inside the border, and 37 percent of it gives a bar of 74 pixels.
  const int barWidth = static_cast<int>(static_cast<long long>(innerWidth) * gauge.percent / 100);
  RECT bar{inner.left, inner.top, inner.left + barWidth, inner.bottom};
  RECT rest{inner.left + barWidth, inner.top, inner.right, inner.bottom};
  HBRUSH fore = CreateSolidBrush(kForeColor);
  HBRUSH back = CreateSolidBrush(kBackColor);
  FillRect(dc, &bar, fore);
  FillRect(dc, &rest, back);
  DeleteObject(fore);
  DeleteObject(back);

  // The text in the ground colour over the bar and in the bar colour over the ground.
  wchar_t text[16];
  std::swprintf(text, 16, L"%d%%", gauge.percent);
  HGDIOBJ oldFont = SelectObject(dc, gauge.font ? gauge.font : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  const UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
  // Both passes draw the same text in the same place, each clipped to its own part, so a digit
  // that straddles the bar's end changes colour exactly there.
  for (const auto& [part, colour] : {std::pair{bar, kBackColor}, std::pair{rest, kForeColor}}) {
    HRGN clip = CreateRectRgnIndirect(&part);
    SelectClipRgn(dc, clip);
    SetTextColor(dc, colour);
    RECT textArea = inner;
    DrawTextW(dc, text, -1, &textArea, format);
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
  }
  SelectObject(dc, oldFont);

  BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
  // The bitmap has to leave the context before it can be deleted.
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  EndPaint(window, &paintInfo);
}

LRESULT CALLBACK GaugeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Gauge* gauge = GaugeOf(window);
  switch (message) {
    case WM_NCCREATE:
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new Gauge));
      break;
    case WM_NCDESTROY:
      delete gauge;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    case WM_SETFONT:
      if (gauge) gauge->font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam)) InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(gauge ? gauge->font : nullptr);
    // Claims the erasing as done: Paint covers the whole client area, and a separate erase would
    // flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      if (gauge) {
        Paint(window, *gauge);
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void RegisterGaugeClass(HINSTANCE instance) {
  WNDCLASSEXW gaugeClass{};
  gaugeClass.cbSize = sizeof gaugeClass;
  gaugeClass.lpfnWndProc = GaugeProc;
  gaugeClass.hInstance = instance;
  gaugeClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  gaugeClass.lpszClassName = kGaugeClass;
  RegisterClassExW(&gaugeClass);
}

void SetGaugeValues(HWND window, const desk::GaugeValues& values) {
  Gauge* gauge = GaugeOf(window);
  if (!gauge) return;
  // Stored even when the percentage stays the same, so that GaugeValuesOf returns the latest
  // values.
  gauge->values = values;
  const int percent = desk::PercentDone(values);
  if (percent != gauge->percent) {
    gauge->percent = percent;
    InvalidateRect(window, nullptr, FALSE);
  }
}

desk::GaugeValues GaugeValuesOf(HWND window) {
  const Gauge* gauge = GaugeOf(window);
  return gauge ? gauge->values : desk::GaugeValues{};
}

}  // namespace mirvane::win32
