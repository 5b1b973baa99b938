#pragma once
// What the two Win32 windows share: their named controls, placed in device-independent pixels
// and scaled by the window's DPI, their two fonts, and the borderless panels that carry them.
#include <windows.h>

#include <string>
#include <vector>

namespace mirvane::win32 {

// A place in device-independent pixels (96 per inch): left, top, width, height.
struct Place {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// Each control carries its name, which the test mode writes out with its state.
struct NamedControl {
  HWND window = nullptr;
  const char* name = "";
  const char* kind = "";  // button, edit, check, static, tab, memo, picture, gauge, list, link
  Place place;            // relative to the page or panel that holds it
  int id = 0;
  bool bigFont = true;  // the controls' font, else the window's
};

// The window property that holds a control's name (a const char*).
inline constexpr wchar_t kNameProperty[] = L"MirvaneName";

class Form {
 public:
  virtual ~Form();
  HWND Window() const { return window_; }
  UINT Dpi() const { return dpi_; }
  int Scale(int pixels) const { return MulDiv(pixels, static_cast<int>(dpi_), 96); }
  const std::vector<NamedControl>& Controls() const { return controls_; }
  const NamedControl* Find(const char* name) const;
  const NamedControl* FindById(int id) const;
  HWND HandleOf(const char* name) const;
  HFONT WindowFont() const { return windowFont_; }
  HFONT ControlFont() const { return controlFont_; }

 protected:
  // Creates a child control at place (DIPs) inside parent, names it and gives it its font.
  HWND Add(HWND parent, const char* name, const char* kind, const wchar_t* windowClass,
           const std::wstring& text, DWORD style, DWORD exStyle, Place place, bool bigFont = true);
  // The fonts for the current DPI; the controls are given them again.
  void MakeFonts();
  // Places every control again at the current DPI.
  void PlaceControls();
  void SetDpi(UINT dpi) { dpi_ = dpi; }
  void SetWindow(HWND window) { window_ = window; }
  // The width of a text in the controls' font, in DIPs.
  int TextWidth(const std::wstring& text) const;

  // WM_ACTIVATE: the focus comes back to the control that had it when the window was
  // deactivated (by a message box, say). True when it was given back.
  bool KeepFocus(WPARAM activation);

  std::vector<NamedControl> controls_;
  HWND lastFocus_ = nullptr;  // the control that had the focus when the window was deactivated

 private:
  HWND window_ = nullptr;
  UINT dpi_ = 96;
  HFONT windowFont_ = nullptr;
  HFONT controlFont_ = nullptr;
  int nextId_ = 1000;
};

// A borderless panel or tab page: it hands its controls' notices (commands, notifications,
// owner drawing, colours, cursors) to its top-level window, and draws its frame: a lowered bevel
// outline (the tab pages) or a raised edge (the result window's header).
enum class PanelFrame { kNone, kBevel, kRaised };
void RegisterPanelClass(HINSTANCE instance);
HWND CreatePanel(HWND parent, PanelFrame frame);
inline constexpr wchar_t kPanelClass[] = L"MirvanePanel";

// One of the windows' own texts, from the .exe's string table.
std::wstring Str(UINT id);

// The system's dialog font at a character height in pixels (scaled): "MS Shell Dlg", which the
// system links to a font with Chinese characters.
HFONT MakeFont(int pixelHeight);

}  // namespace mirvane::win32
