/*
 * Builds the main window, a tab control with five panel pages, and turns clicks on its controls
 * into calls on desk_, which is given the jobs. Create sets the DPI, then makes the fonts, then
 * the controls that depend on both. Messages enter at Proc, which finds the object stored with the
 * window and passes them to Handle; controls are then recognised by id or by name. The click
 * handlers read paths through PathOf, which refuses text that cannot be converted, and fill an
 * input struct for desk_. ShowMessage and SetLocked go the other way, from desk's types to the
 * window.
 */
#include "win32/MainWindow.h"

#include <commctrl.h>

#include <cstring>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include "batch/Paths.h"
#include "codec/CodePage.h"
#include "desk/HelpText.h"
#include "base/Product.h"
#include "desk/MainDesk.h"
#include "files/Files.h"
#include "desk/TargetPath.h"
#include "win32/Resources.h"
#include "win32/TJackStyleButton.h"
#include "win32/WideText.h"

namespace mirvane::win32 {
namespace {

constexpr wchar_t kMainClass[] = L"TfrmMain";
constexpr UINT_PTR kTickTimer = 1;
constexpr DWORD kMainStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr COLORREF kNavy = RGB(0, 0, 128);
constexpr COLORREF kMemoColour = RGB(246, 246, 246);

// SetLocked finds controls by these strings, so the spelling must match the names given to Add
// exactly. A value outside the enumeration gives an empty name, which no control has.
const char* NameOf(desk::Control control) {
  switch (control) {
    case desk::Control::btnBrowseSource: return "btnBrowseSource";
    case desk::Control::btnBrowseTarget: return "btnBrowseTarget";
    case desk::Control::btnEncodeFile: return "btnEncodeFile";
    case desk::Control::btnDecodeFile: return "btnDecodeFile";
    case desk::Control::edtSourceFile: return "edtSourceFile";
    case desk::Control::edtTargetFile: return "edtTargetFile";
    case desk::Control::btnEncodeFloder: return "btnEncodeFloder";
    case desk::Control::btnDecodeFloder: return "btnDecodeFloder";
    case desk::Control::btnBrowseFloder: return "btnBrowseFloder";
    case desk::Control::chkBackupFile: return "chkBackupFile";
    case desk::Control::chkContainSubFloder: return "chkContainSubFloder";
    case desk::Control::edtSourceFloder: return "edtSourceFloder";
    case desk::Control::btnBrowseBackupFloder: return "btnBrowseBackupFloder";
    case desk::Control::btnOperationBackupFile: return "btnOperationBackupFile";
    case desk::Control::chkRestoreFile: return "chkRestoreFile";
    case desk::Control::chkDeleteFile: return "chkDeleteFile";
    case desk::Control::chkContainSubBackupFloder: return "chkContainSubBackupFloder";
    case desk::Control::edtBackupFloder: return "edtBackupFloder";
  }
  return "";
}

// Goes by name and not by kind, because imgWebSite acts as a link but is of kind "picture".
bool IsLink(const char* name) {
  return std::strcmp(name, "lblWebSite") == 0 || std::strcmp(name, "lblEMail") == 0 ||
         std::strcmp(name, "imgWebSite") == 0;
}

// BS_OWNERDRAW makes the buttons ask for their drawing with WM_DRAWITEM, which Handle answers.
constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;
// The automatic style lets a box toggle itself, so the click handlers need just read its state
// with Ticked.
constexpr DWORD kCheck = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kEdit = WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
// Static texts never wrap: at some DPIs a text is a pixel wider than its place.
constexpr DWORD kStatic = WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX;

}  // namespace

// Must run before Create, which refers to the class by name.
void MainWindow::RegisterClass(HINSTANCE instance) {
  WNDCLASSEXW mainClass{};
  mainClass.cbSize = sizeof mainClass;
  mainClass.lpfnWndProc = Proc;
  mainClass.hInstance = instance;
  mainClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  mainClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  mainClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(MIRVANE_ICON));
  mainClass.lpszClassName = kMainClass;
  RegisterClassExW(&mainClass);
}

// False means that the window itself could not be made. The steps after that depend on one
// another, so their order matters.
bool MainWindow::Create() {
  const std::wstring caption = L"Mirvane v" + WideOfUtf8(kVersion);
  // The last argument carries this object to Proc. The 100 x 100 size is provisional, since the
  // window's DPI can be asked for only once it exists.
  HWND window = CreateWindowExW(WS_EX_CONTROLPARENT, kMainClass, caption.c_str(), kMainStyle,
                                CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, nullptr, nullptr,
                                GetModuleHandleW(nullptr), this);
  if (!window) return false;
  SetWindowTextW(window, caption.c_str());
  // The client area is 482 x 273 at the window's DPI; the window opens centred on the screen.
  SetDpi(GetDpiForWindow(window));
  // At 144 dpi the 482 x 273 client area becomes 723 x 410 pixels.
  RECT outer{0, 0, Scale(kClientWidth), Scale(kClientHeight)};
  // The rectangle grows outwards by the caption and borders, so left and top become negative and
  // the size has to be taken by subtraction.
  AdjustWindowRectExForDpi(&outer, kMainStyle, FALSE, WS_EX_CONTROLPARENT, Dpi());
  MONITORINFO monitor{sizeof monitor};
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
  // The work area leaves out the taskbar, and its origin need not be 0, so it is added back when
  // centring: a 500-pixel window in a work area from 0 to 1920 starts at 710.
  const RECT& work = monitor.rcWork;
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  // Comes before the controls, because Add hands them a font and the about page measures its texts
  // with it.
  MakeFonts();
  CreateControls();
  FormCreate();
  ShowPage(0);
  // Ticks about ten times a second; WM_TIMER passes them to the ticker.
  SetTimer(window, kTickTimer, 100, nullptr);
  return true;
}

// The context is kept as a bare pointer, so it must stay valid as long as ticks may arrive. A null
// ticker turns the calls off.
void MainWindow::SetTicker(void (*ticker)(void*), void* context) {
  ticker_ = ticker;
  tickerContext_ = context;
}

void MainWindow::CreateControls() {
  HWND window = Window();
  HINSTANCE instance = GetModuleHandleW(nullptr);
  const int iconSize = Scale(32);
  // Loaded without LR_SHARED, so both icons belong to this window and are destroyed in WM_DESTROY.
  icon_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(MIRVANE_ICON), IMAGE_ICON,
                                        iconSize, iconSize, 0));
  smallIcon_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(MIRVANE_ICON), IMAGE_ICON,
                                             Scale(16), Scale(16), 0));
  SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
  // A DIB section keeps the bitmap's own pixel format, and with it the alpha values that the
  // drawing in WM_DRAWITEM blends with.
  banner_ = static_cast<HBITMAP>(LoadImageW(instance, MAKEINTRESOURCEW(MIRVANE_BANNER),
                                            IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  memoBrush_ = CreateSolidBrush(kMemoColour);

  // The page control fills the client area; each page is a panel inside it.
  tabs_ = Add(window, "PageControl_Page", "tab", WC_TABCONTROLW, L"",
              WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT,
              {0, 0, kClientWidth, kClientHeight});
  for (int index = 0; index < 5; ++index) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    // The captions are left empty here; FormCreate fills them in.
    item.pszText = const_cast<wchar_t*>(L"");
    SendMessageW(tabs_, TCM_INSERTITEMW, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&item));
    pages_[static_cast<std::size_t>(index)] = CreatePanel(tabs_, PanelFrame::kBevel);
  }
  // Controls are made in their focus order: the order of the Tab key is their z-order.
  CreateFileTab(pages_[0]);
  CreateFolderTab(pages_[1]);
  CreateBackupTab(pages_[2]);
  CreateHelpTab(pages_[3]);
  CreateAboutTab(pages_[4]);
  // Has to follow the pages, since it looks the link controls up by name.
  CreateTooltips();
  // The kind string decides this, as it does in OnCommand and WM_DRAWITEM, so a new button has to
  // be added with the kind "button" to be drawn and to respond.
  for (const NamedControl& control : controls_)
    if (std::strcmp(control.kind, "button") == 0) MakeJackStyleButton(control.window);
  LayOutPages();
}

// Places are in DIPs relative to the page, not to the window. The names matter beyond the test
// output: the click handlers and OnCommand find the controls by them.
void MainWindow::CreateFileTab(HWND page) {
  Add(page, "StaticText1", "static", WC_STATICW, Str(IDS_SOURCE_FILE), kStatic, 0, {26, 57, 55, 20});
  Add(page, "StaticText2", "static", WC_STATICW, Str(IDS_TARGET_FILE), kStatic, 0, {26, 106, 55, 20});
  Add(page, "edtSourceFile", "edit", WC_EDITW, L"", kEdit, WS_EX_CLIENTEDGE, {86, 53, 309, 24});
  Add(page, "edtTargetFile", "edit", WC_EDITW, L"", kEdit, WS_EX_CLIENTEDGE, {86, 102, 309, 24});
  Add(page, "btnBrowseSource", "button", WC_BUTTONW, Str(IDS_BROWSE), kButton, 0, {398, 53, 45, 23});
  Add(page, "btnBrowseTarget", "button", WC_BUTTONW, Str(IDS_BROWSE), kButton, 0, {398, 102, 45, 23});
  Add(page, "btnEncodeFile", "button", WC_BUTTONW, Str(IDS_ENCODE), kButton, 0, {145, 158, 72, 23});
  Add(page, "btnDecodeFile", "button", WC_BUTTONW, Str(IDS_DECODE), kButton, 0, {243, 158, 72, 23});
}

void MainWindow::CreateFolderTab(HWND page) {
  Add(page, "StaticText9", "static", WC_STATICW, Str(IDS_FOLDER), kStatic, 0, {26, 57, 55, 20});
  Add(page, "edtSourceFloder", "edit", WC_EDITW, L"", kEdit, WS_EX_CLIENTEDGE, {86, 53, 309, 24});
  Add(page, "chkBackupFile", "check", WC_BUTTONW, Str(IDS_BACKUP_FIRST), kCheck, 0,
      {86, 106, 125, 17});
  Add(page, "chkContainSubFloder", "check", WC_BUTTONW, Str(IDS_SUBFOLDERS), kCheck, 0,
      {238, 106, 125, 17});
  Add(page, "btnBrowseFloder", "button", WC_BUTTONW, Str(IDS_BROWSE), kButton, 0, {398, 53, 45, 23});
  // Decode is made before Encode although it stands to the right of it, at 243 against 145, so the
  // Tab key reaches Decode first.
  Add(page, "btnDecodeFloder", "button", WC_BUTTONW, Str(IDS_DECODE), kButton, 0, {243, 158, 72, 23});
  Add(page, "btnEncodeFloder", "button", WC_BUTTONW, Str(IDS_ENCODE), kButton, 0, {145, 158, 72, 23});
}

void MainWindow::CreateBackupTab(HWND page) {
  Add(page, "StaticText10", "static", WC_STATICW, Str(IDS_FOLDER), kStatic, 0, {26, 57, 55, 20});
  Add(page, "edtBackupFloder", "edit", WC_EDITW, L"", kEdit, WS_EX_CLIENTEDGE, {86, 53, 309, 24});
  Add(page, "chkRestoreFile", "check", WC_BUTTONW, Str(IDS_RESTORE), kCheck, 0, {63, 106, 110, 17});
  Add(page, "chkDeleteFile", "check", WC_BUTTONW, Str(IDS_DELETE), kCheck, 0, {188, 106, 110, 17});
  Add(page, "btnBrowseBackupFloder", "button", WC_BUTTONW, Str(IDS_BROWSE), kButton, 0,
      {398, 53, 45, 23});
  Add(page, "btnOperationBackupFile", "button", WC_BUTTONW, Str(IDS_RUN), kButton, 0,
      {190, 158, 72, 23});
  // Made last, so the Tab key comes to this box after the run button, though it stands in the row
  // of the other two boxes.
  Add(page, "chkContainSubBackupFloder", "check", WC_BUTTONW, Str(IDS_SUBFOLDERS), kCheck, 0,
      {317, 106, 110, 17});
}

void MainWindow::CreateHelpTab(HWND page) {
  // Read-only, so it can be scrolled, selected and copied but not changed; lines wider than the
  // memo wrap.
  std::wstring text;
  for (const std::string& line : desk::HelpTextUtf8Lines()) {
    // A multiline edit breaks lines at CR LF. The break goes in front of a line once there is
    // text, so none trails at the end: "A", "", "B" become "A\r\n\r\nB".
    if (!text.empty()) text += L"\r\n";
    text += WideOfUtf8(line);
  }
  Add(page, "Memo_Help", "memo", WC_EDITW, text.c_str(),
      WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
      WS_EX_STATICEDGE, {26, 27, 422, 185});
}

void MainWindow::CreateAboutTab(HWND page) {
  // SS_NOTIFY makes a static control report clicks and take part in mouse handling, which the link
  // and its tooltip need. The icon below does without it.
  Add(page, "imgWebSite", "picture", WC_STATICW, L"", WS_VISIBLE | SS_OWNERDRAW | SS_NOTIFY, 0,
      {88, 30, 300, 60});
  Add(page, "Image_Icon", "picture", WC_STATICW, L"", WS_VISIBLE | SS_OWNERDRAW, 0,
      {118, 109, 35, 35});
  // Every static text here is 20 high and as wide as its caption.
  struct Text {
    const char* name;
    const char* kind;
    std::wstring caption;
    int left;
    int top;
  };
  const std::wstring version = WideOfUtf8(kVersion);
  const Text texts[] = {
      {"StaticText7", "static", Str(IDS_FREE), 121, 150},
      {"StaticText8", "static", Str(IDS_SOFTWARE), 122, 166},
      {"StaticText3", "static", Str(IDS_PRODUCT), 181, 110},
      {"StaticText11", "static", Str(IDS_VERSION) + version + Str(IDS_BUILD), 181, 130},
      {"StaticText4", "static", Str(IDS_AUTHOR) + WideOfUtf8(kAuthorName), 181, 150},
      {"StaticText5", "static", Str(IDS_WEB), 180, 170},
      {"lblWebSite", "link", WideOfUtf8(kWebAddress), 213, 168},
      {"StaticText6", "static", Str(IDS_MAIL), 180, 190},
      {"lblEMail", "link", WideOfUtf8(kEmailAddress), 213, 188},
  };
  // TextWidth measures with the controls' font, so MakeFonts must have run. The one DIP added
  // makes up for rounding: at 288 dpi a text of 100 pixels measures 33 DIPs, which scale back to
  // 99, while 34 give 102.
  for (const Text& text : texts) {
    const bool link = std::strcmp(text.kind, "link") == 0;
    Add(page, text.name, text.kind, WC_STATICW, text.caption.c_str(),
        kStatic | (link ? SS_NOTIFY : 0), 0,
        {text.left, text.top, TextWidth(text.caption) + 1, 20});
  }
}

void MainWindow::CreateTooltips() {
  tooltips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                              Window(), nullptr, GetModuleHandleW(nullptr), nullptr);
  const std::wstring visit = Str(IDS_VISIT) + WideOfUtf8(kMakerName);
  const std::pair<const char*, std::wstring> hints[] = {
      {"imgWebSite", visit}, {"lblWebSite", visit}, {"lblEMail", Str(IDS_MAIL_AUTHOR)}};
  for (const auto& [name, hint] : hints) {
    HWND control = HandleOf(name);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // With these flags uId is read as a window handle, and the tooltip control watches that
    // window's mouse messages itself, so nothing has to be relayed to it.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = GetParent(control);
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = const_cast<wchar_t*>(hint.c_str());
    SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

void MainWindow::FormCreate() {
  // The order must be that of the pages in CreateControls, since a tab's index selects its page.
  const std::wstring captions[] = {Str(IDS_TAB_FILE), Str(IDS_TAB_FOLDER), Str(IDS_TAB_BACKUP),
                                   Str(IDS_TAB_HELP), Str(IDS_TAB_ABOUT)};
  for (int index = 0; index < 5; ++index) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(captions[index].c_str());
    SendMessageW(tabs_, TCM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  }
}

void MainWindow::LayOutPages() {
  RECT area;
  GetClientRect(tabs_, &area);
  // FALSE turns the tab control's own rectangle into the area left for a page, below the row of
  // tabs. That depends on the control's current size and font, so both must be up to date first.
  SendMessageW(tabs_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  for (HWND page : pages_)
    SetWindowPos(page, HWND_TOP, area.left, area.top, area.right - area.left,
                 area.bottom - area.top, SWP_NOACTIVATE);
}

// TCM_SETCURSEL does not send TCN_SELCHANGE, so the WM_NOTIFY handler can call this without being
// entered again. There it merely selects the tab that is already current.
void MainWindow::ShowPage(int index) {
  SendMessageW(tabs_, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  for (int page = 0; page < 5; ++page)
    ShowWindow(pages_[static_cast<std::size_t>(page)], page == index ? SW_SHOW : SW_HIDE);
}

int MainWindow::SelectedTab() const {
  return static_cast<int>(SendMessageW(tabs_, TCM_GETCURSEL, 0, 0));
}

std::wstring MainWindow::TabCaption(int index) const {
  wchar_t caption[64] = L"";
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = caption;
  // The size counts the ending zero, so at most 63 characters of a caption come back.
  item.cchTextMax = 64;
  SendMessageW(tabs_, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  return caption;
}

Place MainWindow::TabPlace(int index) const {
  RECT item{};
  SendMessageW(tabs_, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  // The two points are the rectangle's corners, moved from the tab control's coordinates to the
  // window's before they are turned into DIPs.
  MapWindowPoints(tabs_, Window(), reinterpret_cast<POINT*>(&item), 2);
  const int dpi = static_cast<int>(Dpi());
  return {MulDiv(item.left, 96, dpi), MulDiv(item.top, 96, dpi),
          MulDiv(item.right - item.left, 96, dpi), MulDiv(item.bottom - item.top, 96, dpi)};
}

void MainWindow::ApplyDpi(UINT dpi, const RECT* suggested) {
  // The new DPI must be stored first, because the fonts and places below are scaled by it.
  SetDpi(dpi);
  MakeFonts();
  // The rectangle comes from WM_DPICHANGED; with a null one the window keeps its position and
  // size.
  if (suggested) {
    SetWindowPos(Window(), nullptr, suggested->left, suggested->top,
                 suggested->right - suggested->left, suggested->bottom - suggested->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // This resizes the tab control as well, so the pages, which take their area from it, are laid
  // out afterwards.
  PlaceControls();
  LayOutPages();
  InvalidateRect(Window(), nullptr, TRUE);
}

int MainWindow::Message(HWND owner, const std::wstring& text, const std::wstring& caption,
                        bool warning) {
  // Recorded before the box opens, because MessageBoxW returns only once it is answered but keeps
  // dispatching messages meanwhile. Boxes opened inside one another return in reverse order, so
  // the last entry is the one to remove.
  openMessages_.push_back({caption, text, warning ? "warning" : "information"});
  const int answer = MessageBoxW(owner ? owner : Window(), text.c_str(), caption.c_str(),
                                 MB_OK | (warning ? MB_ICONWARNING : MB_ICONINFORMATION));
  openMessages_.pop_back();
  return answer;
}

void MainWindow::ShowMessage(const desk::Notice& notice) {
  Message(Window(), WideOfUtf8(notice.text), WideOfUtf8(notice.caption),
          notice.icon == desk::Icon::kWarning);
}

void MainWindow::SetLocked(desk::Control control, bool locked) {
  HWND window = HandleOf(NameOf(control));
  // A control that cannot be found by name is passed over.
  if (!window) return;
  // Edits are made read-only and stay enabled, so their text can still be copied.
  if (desk::IsEdit(control)) {
    SendMessageW(window, EM_SETREADONLY, locked ? TRUE : FALSE, 0);
  } else {
    EnableWindow(window, locked ? FALSE : TRUE);
  }
}

void MainWindow::ShowMainWindow(bool shown) {
  ShowWindow(Window(), shown ? SW_SHOW : SW_HIDE);
  if (shown) SetForegroundWindow(Window());
}

// On failure the user has been told and path is unchanged, so a caller simply returns.
bool MainWindow::PathOf(const char* edit, Text& path) {
  const std::optional<Text> bytes = PathOfWide(WindowText(HandleOf(edit)));
  if (!bytes) {
    Message(Window(), Str(IDS_PATH_NOT_IN_CODE_PAGE), Str(IDS_NOTICE), false);
    return false;
  }
  path = *bytes;
  return true;
}

std::wstring MainWindow::ChooseFile(bool save, std::wstring& lastChosen) {
  // Each dialog starts with the full path last chosen in it; neither asks before a file is
  // replaced, nor adds an extension, nor needs the file to exist.
  std::wstring buffer(32768, L'\0');
  // The copy adds no ending zero; the buffer is already filled with zeros, and the limit leaves at
  // least one of them in place.
  lastChosen.copy(buffer.data(), std::min(lastChosen.size(), buffer.size() - 1));
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = Window();
  // The one filter: its name, then its patterns, each ended by a zero, and a zero after them.
  std::wstring filter = Str(IDS_FILTER);
  filter += L'\0';
  filter += L"*.htm;*.html";
  filter += L'\0';
  const std::wstring title = Str(save ? IDS_SAVE_TITLE : IDS_OPEN_TITLE);
  // The string holds one zero after the patterns, and the terminator of c_str() supplies the
  // second, which ends the list.
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = buffer.data();
  dialog.nMaxFile = static_cast<DWORD>(buffer.size());
  dialog.lpstrTitle = title.c_str();
  // OFN_NOCHANGEDIR keeps browsing from changing the process's current directory, on which
  // relative paths depend.
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
  const BOOL chosen = save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
  // Cancelling and failing look alike to the caller: an empty path, with lastChosen left as it
  // was.
  if (!chosen) return {};
  std::wstring path(buffer.c_str());
  lastChosen = path;
  return path;
}

void MainWindow::btnBrowseSourceClick() {
  const std::wstring chosen = ChooseFile(false, odgLastPath_);
  // The path goes into the edit unconverted; whether the code page can hold it is checked when
  // PathOf reads it back.
  if (!chosen.empty()) SetWindowTextW(HandleOf("edtSourceFile"), chosen.c_str());
}

void MainWindow::btnBrowseTargetClick() {
  // The source is checked before the dialog opens, because the target path below is made from
  // both.
  Text source;
  if (!PathOf("edtSourceFile", source)) return;
  if (!IsExistingFile(source)) {
    Message(Window(), Str(IDS_CHOOSE_SOURCE), Str(IDS_NOTICE), false);
    return;
  }
  const std::wstring chosen = ChooseFile(true, sdgLastPath_);
  if (chosen.empty()) return;
  // The chosen name does not come from an edit, so it is converted here with the same message as
  // in PathOf.
  const std::optional<Text> target = PathOfWide(chosen);
  if (!target) {
    Message(Window(), Str(IDS_PATH_NOT_IN_CODE_PAGE), Str(IDS_NOTICE), false);
    return;
  }
  const Text withExtension =
      TargetWithSourceExtension(*target, source, PathStyle::Windows, ActiveCodePage());
  SetWindowTextW(HandleOf("edtTargetFile"), WideOfPath(withExtension).c_str());
}

void MainWindow::btnEncodeFileClick() {
  desk::FileTabInput input;
  // The || stops at the first path that fails, so the user sees one message at most and the desk
  // is not called with half an input.
  if (!PathOf("edtSourceFile", input.source) || !PathOf("edtTargetFile", input.target)) return;
  desk_->EncodeFile(input);
}

void MainWindow::btnDecodeFileClick() {
  desk::FileTabInput input;
  if (!PathOf("edtSourceFile", input.source) || !PathOf("edtTargetFile", input.target)) return;
  desk_->DecodeFile(input);
}

void MainWindow::BrowseFolderInto(const char* edit) {
  // The desktop as root, file-system folders only, a field to type a folder's name in.
  BROWSEINFOW browse{};
  browse.hwndOwner = Window();
  const std::wstring title = Str(IDS_PICK_FOLDER);
  browse.lpszTitle = title.c_str();
  // BIF_NEWDIALOGSTYLE requires that the calling thread has initialised COM or OLE.
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
  if (!chosen) return;  // cancelled: the edit keeps its text
  // SHGetPathFromIDListW takes no buffer size and expects room for MAX_PATH characters.
  wchar_t folder[MAX_PATH] = L"";
  const bool isPath = SHGetPathFromIDListW(chosen, folder) != FALSE;
  // The item list belongs to the caller. It is freed as soon as the path is out, so the returns
  // below need not care.
  CoTaskMemFree(chosen);
  if (!isPath || folder[0] == L'\0') return;
  const std::optional<Text> path = PathOfWide(folder);
  if (!path) {
    Message(Window(), Str(IDS_PATH_NOT_IN_CODE_PAGE), Str(IDS_NOTICE), false);
    return;
  }
  SetWindowTextW(HandleOf(edit), WideOfPath(NormalizeFolderPath(*path, PathStyle::Windows,
                                                              ActiveCodePage()))
                                   .c_str());
}

void MainWindow::btnBrowseFloderClick() { BrowseFolderInto("edtSourceFloder"); }
void MainWindow::btnBrowseBackupFloderClick() { BrowseFolderInto("edtBackupFloder"); }

namespace {
// An undetermined box would not count as ticked, nor does a missing one, for which the message
// returns 0.
bool Ticked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }
}  // namespace

// Encoding and decoding read the same edit and the same two boxes; they differ in the desk call
// alone.
void MainWindow::btnEncodeFloderClick() {
  desk::FolderTabInput input;
  if (!PathOf("edtSourceFloder", input.folder)) return;
  input.backup = Ticked(HandleOf("chkBackupFile"));
  input.includeSubfolders = Ticked(HandleOf("chkContainSubFloder"));
  desk_->EncodeFolder(input);
}

void MainWindow::btnDecodeFloderClick() {
  desk::FolderTabInput input;
  if (!PathOf("edtSourceFloder", input.folder)) return;
  input.backup = Ticked(HandleOf("chkBackupFile"));
  input.includeSubfolders = Ticked(HandleOf("chkContainSubFloder"));
  desk_->DecodeFolder(input);
}

void MainWindow::btnOperationBackupFileClick() {
  desk::BackupTabInput input;
  if (!PathOf("edtBackupFloder", input.folder)) return;
  // Both boxes are passed on as they stand, including neither or both ticked; no combination is
  // turned down here.
  input.restore = Ticked(HandleOf("chkRestoreFile"));
  input.remove = Ticked(HandleOf("chkDeleteFile"));
  input.includeSubfolders = Ticked(HandleOf("chkContainSubBackupFloder"));
  desk_->OperateBackups(input);
}

void MainWindow::lblWebSiteClick() {
  // The shell opens the address in the user's browser; its answer is not examined.
  ShellExecuteW(Window(), L"open", WideOfUtf8(kWebAddress).c_str(), L"", L"", SW_SHOWNORMAL);
}

void MainWindow::imgWebSiteClick() { lblWebSiteClick(); }

void MainWindow::lblEMailClick() {
  const std::wstring mail = L"mailto:" + WideOfUtf8(kEmailAddress);
  ShellExecuteW(Window(), L"open", mail.c_str(), L"", L"", SW_SHOWNORMAL);
}

void MainWindow::OnCommand(int id, int code) {
  const NamedControl* control = FindById(id);
  // Ids that are not in the list, such as the small ones the dialog keys produce, end here. So do
  // notices that arrive while desk_ is still null, for instance during creation.
  if (!control || !desk_) return;
  const std::string name = control->name;
  // BN_CLICKED and STN_CLICKED are both 0, so the kind has to tell buttons from statics. A click
  // on a check box therefore enters the second branch, where no name matches it.
  if (std::strcmp(control->kind, "button") == 0 && code == BN_CLICKED) {
    if (name == "btnBrowseSource") btnBrowseSourceClick();
    else if (name == "btnBrowseTarget") btnBrowseTargetClick();
    else if (name == "btnEncodeFile") btnEncodeFileClick();
    else if (name == "btnDecodeFile") btnDecodeFileClick();
    else if (name == "btnBrowseFloder") btnBrowseFloderClick();
    else if (name == "btnEncodeFloder") btnEncodeFloderClick();
    else if (name == "btnDecodeFloder") btnDecodeFloderClick();
    else if (name == "btnBrowseBackupFloder") btnBrowseBackupFloderClick();
    else if (name == "btnOperationBackupFile") btnOperationBackupFileClick();
  } else if (code == STN_CLICKED) {
    if (name == "lblWebSite") lblWebSiteClick();
    else if (name == "lblEMail") lblEMailClick();
    else if (name == "imgWebSite") imgWebSiteClick();
  }
}

LRESULT CALLBACK MainWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    // lpCreateParams is the object that Create passed. Storing it here, before CreateWindowExW
    // returns, lets the remaining creation messages reach Handle with Window() already set.
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->SetWindow(window);
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Some messages come before WM_NCCREATE, when no object is stored yet.
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  return self->Handle(message, wParam, lParam);
}

// A case that returns has dealt with the message fully; one that breaks leaves the rest to
// DefWindowProcW.
LRESULT MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = Window();
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // The notice arrives after the selection has changed, so SelectedTab already gives the new
      // page.
      if (header->hwndFrom == tabs_ && header->code == TCN_SELCHANGE) ShowPage(SelectedTab());
      return 0;
    }
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // The request was relayed by a panel, so the control is identified by its id and not by the
      // sender.
      const NamedControl* control = FindById(static_cast<int>(item.CtlID));
      if (!control) return FALSE;
      if (std::strcmp(control->kind, "button") == 0) {
        DrawJackStyleButton(item);
      } else if (std::strcmp(control->name, "imgWebSite") == 0) {
        // The banner, centred in its area.
        FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
        BITMAP info{};
        GetObjectW(banner_, sizeof info, &info);
        // The bitmap's pixels count as DIPs. At 96 dpi a bitmap 280 wide in the 300-wide area
        // would start at 10.
        const int width = Scale(info.bmWidth);
        const int height = Scale(info.bmHeight);
        const int left = (item.rcItem.right - item.rcItem.left - width) / 2;
        const int top = (item.rcItem.bottom - item.rcItem.top - height) / 2;
        HDC source = CreateCompatibleDC(item.hDC);
        HGDIOBJ old = SelectObject(source, banner_);
        // Premultiplied alpha: the rounded corners show the page beneath.
        const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        AlphaBlend(item.hDC, left, top, width, height, source, 0, 0, info.bmWidth, info.bmHeight,
                   blend);
        // The bitmap is taken out before the DC goes, since it can be selected into just one DC at
        // a time and is needed for the next drawing.
        SelectObject(source, old);
        DeleteDC(source);
      } else if (std::strcmp(control->name, "Image_Icon") == 0) {
        // The 32 x 32 icon at the area's top-left corner, not stretched.
        FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
        DrawIconEx(item.hDC, 0, 0, icon_, Scale(32), Scale(32), 0, nullptr, DI_NORMAL);
      }
      return TRUE;
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      HWND control = reinterpret_cast<HWND>(lParam);
      // Add put the name on the control as a window property; a window made elsewhere has none and
      // gives null.
      const char* name = static_cast<const char*>(GetPropW(control, kNameProperty));
      SetBkMode(dc, TRANSPARENT);
      // The read-only memo is an edit too, so it has to be caught by name before the class test
      // below. Its brush stays owned by the window and is reused.
      if (name && std::strcmp(name, "Memo_Help") == 0) {
        SetBkColor(dc, kMemoColour);
        return reinterpret_cast<LRESULT>(memoBrush_);
      }
      // The links in navy; the rest (check boxes too) black.
      SetTextColor(dc, name && IsLink(name) ? kNavy : RGB(0, 0, 0));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      wchar_t className[16] = L"";
      GetClassNameW(control, className, 16);
      if (_wcsicmp(className, WC_EDITW) == 0) {
        // A locked (read-only) edit keeps the look of an edit.
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_SETCURSOR: {
      HWND control = reinterpret_cast<HWND>(wParam);
      const char* name = static_cast<const char*>(GetPropW(control, kNameProperty));
      // wParam is the control under the pointer, handed up by its panel. TRUE tells the panel to
      // stop, so the arrow does not replace the hand.
      if (name && IsLink(name)) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    }
    case WM_TIMER:
      // The loops of message boxes and dialogs dispatch WM_TIMER as well, so the ticker may run
      // while one is open.
      if (wParam == kTickTimer && ticker_) ticker_(tickerContext_);
      return 0;
    case WM_ACTIVATE:
      // DefWindowProcW would put the focus on the window itself, so it is skipped once a control
      // has it back.
      if (KeepFocus(wParam)) return 0;
      break;
    case WM_DPICHANGED:
      // Both halves of wParam hold the same new DPI, and lParam points to the rectangle the system
      // suggests.
      ApplyDpi(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_QUERYENDSESSION:
      // A logout asks first; while a job runs the answer is no.
      return desk_ && desk_->OperationRunning() ? FALSE : TRUE;
    case WM_ENDSESSION:
      // A logout that was not refused (or may not be): the program ends when this returns,
      // so a running job finishes the file at hand and stops first.
      if (wParam && desk_ && desk_->OperationRunning()) desk::MainDesk::StopRunningJob();
      return 0;
    case WM_CLOSE:
      // Closing the main window ends the program, but not in the middle of a job.
      if (desk_ && !desk_->CloseRequested()) return 0;
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      // What CreateControls loaded is released here; the two fonts wait for Form's destructor.
      KillTimer(window, kTickTimer);
      if (memoBrush_) DeleteObject(memoBrush_);
      if (banner_) DeleteObject(banner_);
      if (icon_) DestroyIcon(icon_);
      if (smallIcon_) DestroyIcon(smallIcon_);
      // Ends the thread's message loop; without it the program would run on with no window.
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace mirvane::win32
