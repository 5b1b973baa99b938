#pragma once
// TGauge on Windows: the result window's progress gauge, a window class of its own. A navy bar
// on a white ground in a single-line border, the whole percentage "%d%%" centred on it, drawn
// in the bar's colour over the ground and in the ground's over the bar. The values and the
// percentage are the heart's (desk/Gauge.h); the gauge redraws only when the percentage moves.
#include <windows.h>

#include "desk/Gauge.h"

namespace mirvane::win32 {

inline constexpr wchar_t kGaugeClass[] = L"TGauge";
void RegisterGaugeClass(HINSTANCE instance);
// Shows new values; redraws when the whole percentage changed.
void SetGaugeValues(HWND gauge, const desk::GaugeValues& values);
desk::GaugeValues GaugeValuesOf(HWND gauge);

}  // namespace mirvane::win32
