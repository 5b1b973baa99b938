#pragma once
// frmMain on Windows: the fixed window with its five tabs, the File tab's dialogs and the links;
// what its buttons do is the heart's (desk::MainDesk), which this face asks and shows.
#include <windows.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "desk/Face.h"
#include "win32/Form.h"

namespace mirvane::desk {
class MainDesk;
}

namespace mirvane::win32 {

// A message box that is open, for the test mode.
struct OpenMessage {
  std::wstring caption;
  std::wstring text;
  const char* icon;  // "information" or "warning"
};

class MainWindow : public Form, public desk::MainFace {
 public:
  static constexpr int kClientWidth = 482;
  static constexpr int kClientHeight = 273;

  static void RegisterClass(HINSTANCE instance);
  // Creates the window, hidden, centred on the screen.
  bool Create();
  void SetDesk(desk::MainDesk* desk) { desk_ = desk; }

  // desk::MainFace
  void ShowMessage(const desk::Notice& notice) override;
  void SetLocked(desk::Control control, bool locked) override;
  void ShowMainWindow(bool shown) override;

  // A modal message owned by owner (the main window when null), recorded while it is open.
  int Message(HWND owner, const std::wstring& text, const std::wstring& caption, bool warning);
  const std::vector<OpenMessage>& OpenMessages() const { return openMessages_; }
  int SelectedTab() const;
  std::wstring TabCaption(int index) const;
  // A tab's place in the client area, in DIPs.
  Place TabPlace(int index) const;
  HWND Page(int index) const { return pages_[static_cast<std::size_t>(index)]; }
  // Called every 100 ms while the window lives (the test mode's writer).
  void SetTicker(void (*ticker)(void*), void* context);

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  void CreateFileTab(HWND page);
  void CreateFolderTab(HWND page);
  void CreateBackupTab(HWND page);
  void CreateHelpTab(HWND page);
  void CreateAboutTab(HWND page);
  void CreateTooltips();
  void FormCreate();
  void LayOutPages();
  void ShowPage(int index);
  void OnCommand(int id, int code);
  void ApplyDpi(UINT dpi, const RECT* suggested);

  // The handlers of the buttons and links.
  void btnBrowseSourceClick();
  void btnBrowseTargetClick();
  void btnEncodeFileClick();
  void btnDecodeFileClick();
  void btnBrowseFloderClick();
  void btnBrowseBackupFloderClick();
  void btnEncodeFloderClick();
  void btnDecodeFloderClick();
  void btnOperationBackupFileClick();
  void lblWebSiteClick();
  void lblEMailClick();
  void imgWebSiteClick();

  // An edit's text as a path; nothing (after saying why) when the code page cannot hold it.
  bool PathOf(const char* edit, Text& path);
  void BrowseFolderInto(const char* edit);
  std::wstring ChooseFile(bool save, std::wstring& lastChosen);

  desk::MainDesk* desk_ = nullptr;
  HWND tabs_ = nullptr;
  std::array<HWND, 5> pages_{};
  HWND tooltips_ = nullptr;
  HBRUSH memoBrush_ = nullptr;
  HBITMAP banner_ = nullptr;
  HICON icon_ = nullptr;
  HICON smallIcon_ = nullptr;
  std::wstring odgLastPath_;
  std::wstring sdgLastPath_;
  std::vector<OpenMessage> openMessages_;
  void (*ticker_)(void*) = nullptr;
  void* tickerContext_ = nullptr;
};

}  // namespace mirvane::win32
