/*
 * Shows a running operation and its results in one window: a panel with folders and gauge, a list
 * that holds no text of its own, and a status line. Reports start with Wake, which works from any
 * thread; a posted message arms a timer, and the timer has the desk drain on the window's own
 * thread. Rows live in the desk, so the list asks for each cell as it paints, and sorting or new
 * rows change only the order behind it. Since the list selects by position, the selection is saved
 * as arrival numbers before rows move and put back afterwards. Create must have built the controls
 * before the other methods touch them.
 */
#include "win32/ResultWindow.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "batch/Report.h"
#include "batch/DateText.h"
#include "desk/ResultDesk.h"
#include "desk/ResultRows.h"
#include "win32/MainWindow.h"
#include "win32/Resources.h"
#include "win32/TGauge.h"
#include "win32/WideText.h"

namespace mirvane::win32 {
namespace {

constexpr wchar_t kResultClass[] = L"TfrmResult";
// Messages from WM_APP upward are left to the application, so this one cannot be mistaken for a
// system or control message.
constexpr UINT kWakeMessage = WM_APP + 1;
constexpr UINT_PTR kDrainTimer = 1;
// Sizeable, maximisable, no minimise button.
constexpr DWORD kResultStyle = WS_OVERLAPPEDWINDOW & ~WS_MINIMIZEBOX;
constexpr DWORD kResultExStyle = WS_EX_CONTROLPARENT;
// Used both for the brush and for the colour behind the characters; the two must agree, or the
// text of the folder edits would stand on a differently coloured strip.
constexpr COLORREF kSilver = RGB(0xC0, 0xC0, 0xC0);
// Menu commands start at 1 because TrackPopupMenu returns 0 when the menu is dismissed without a
// choice.
constexpr int kCopyCommand = 1;
constexpr int kOpenFolderCommand = 2;

// Returns a string that owns its characters, so it may outlive the text it was made from.
std::wstring WideOf(const std::u16string& text) { return std::wstring(AsWide(text)); }

}  // namespace

// Must run before Create, which asks for the window class by this name.
void ResultWindow::RegisterClass(HINSTANCE instance) {
  WNDCLASSEXW resultClass{};
  resultClass.cbSize = sizeof resultClass;
  resultClass.lpfnWndProc = Proc;
  resultClass.hInstance = instance;
  resultClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  resultClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  // Resource 1 is MIRVANE_ICON in win32/Resources.h.
  resultClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  resultClass.lpszClassName = kResultClass;
  RegisterClassExW(&resultClass);
}

// Builds the window hidden and returns false if Windows refuses it. main is only kept, not owned;
// OpenFolder uses it to show its message, so it must live as long as this window.
bool ResultWindow::Create(MainWindow* main) {
  main_ = main;
  // The 100 x 100 size is provisional, since the scale is known only once the window exists. The
  // last argument hands this object to Proc, which receives messages before CreateWindowExW
  // returns.
  HWND window =
      CreateWindowExW(kResultExStyle, kResultClass, L"Mirvane", kResultStyle, CW_USEDEFAULT,
                      CW_USEDEFAULT, 100, 100, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (!window) return false;
  // Has to come before the first Scale, which converts by this DPI.
  SetDpi(GetDpiForWindow(window));
  // Outer 717 x 442, centred on the screen; it opens there the first time it is shown.
  MONITORINFO monitor{sizeof monitor};
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
  // The work area need not start at 0, so its left and top are added to the centring offset. At 96
  // DPI in a work area 1920 wide from 0, the left edge is (1920 - 717) / 2 = 601.
  const RECT& work = monitor.rcWork;
  const int width = Scale(kOuterWidth);
  const int height = Scale(kOuterHeight);
  SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  MakeFonts();
  silver_ = CreateSolidBrush(kSilver);

  panel_ = CreatePanel(window, PanelFrame::kRaised);
  ShowWindow(panel_, SW_SHOW);
  constexpr DWORD kLabel = WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX;
  constexpr DWORD kFolder = WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | ES_READONLY;
  Add(panel_, "StaticText2", "static", WC_STATICW, Str(IDS_OPERATION), kLabel, 0, {12, 10, 59, 20});
  // One unit wider than the text, by the same rule ShowTitle applies when the title changes.
  Add(panel_, "lblTitle", "static", WC_STATICW, Str(IDS_ENCODE), kLabel, 0,
      {75, 10, TextWidth(Str(IDS_ENCODE)) + 1, 20});
  Add(panel_, "StaticText9", "static", WC_STATICW, Str(IDS_FOLDER), kLabel, 0, {12, 36, 59, 20});
  Add(panel_, "edtRootFloder", "edit", WC_EDITW, L"", kFolder, WS_EX_CLIENTEDGE, {75, 31, 600, 24});
  Add(panel_, "StaticText1", "static", WC_STATICW, Str(IDS_CURRENT_FOLDER), kLabel, 0,
      {12, 62, 59, 20});
  Add(panel_, "edtCurrentFloder", "edit", WC_EDITW, L"", kFolder, WS_EX_CLIENTEDGE,
      {75, 57, 600, 24});
  Add(panel_, "StaticText3", "static", WC_STATICW, Str(IDS_PROGRESS), kLabel, 0, {12, 87, 59, 20});
  // The gauge's percentage is drawn in the window's default font.
  gauge_ = Add(panel_, "Gauge_Progress", "gauge", kGaugeClass, L"", WS_VISIBLE, 0,
               {75, 84, 600, 20}, false);
  // The operation-finished flag: invisible, "no" until an operation has ended.
  Add(panel_, "edtAllSuccess", "edit", WC_EDITW, L"no", ES_AUTOHSCROLL, 0, {404, 5, 121, 21},
      false);

  // LVS_OWNERDATA makes the list keep just a row count and the state of its rows; the text comes
  // through LVN_GETDISPINFOW. Its size stays zero until LayOut runs.
  list_ = Add(window, "ListView_List", "list", WC_LISTVIEWW, L"",
              WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS,
              WS_EX_CLIENTEDGE, {0, kPanelHeight, 0, 0});
  ListView_SetExtendedListViewStyle(
      list_, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_FLATSB |
                 LVS_EX_LABELTIP | LVS_EX_INFOTIP);
  // The column's index here is the number later passed to Cell and Sort, so the headers' order
  // must match the rows' columns. The width of 60 holds only until LayOutColumns.
  for (int column = 0; column < desk::kColumnCount; ++column) {
    const std::wstring header = WideOfUtf8(desk::kColumnHeaders[static_cast<std::size_t>(column)]);
    LVCOLUMNW info{};
    info.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    info.fmt = LVCFMT_LEFT;
    info.cx = Scale(60);
    // The structure wants a writable pointer, but inserting a column only reads the text; the list
    // makes its own copy, so header may end with the loop's turn.
    info.pszText = const_cast<wchar_t*>(header.c_str());
    info.iSubItem = column;
    SendMessageW(list_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column),
                 reinterpret_cast<LPARAM>(&info));
  }
  status_ = Add(window, "StatusBar_Count", "static", STATUSCLASSNAMEW, L"",
                WS_VISIBLE | SBARS_SIZEGRIP, 0, {0, 0, 0, 0});
  // The desk may not be set yet; the line then shows zero counts.
  UpdateStatusLine();
  // Last, because it needs the panel, the list and the status line all to exist.
  LayOut();
  return true;
}

// Turns a control's screen rectangle into client coordinates and then into units of 1/96 inch, the
// reverse of Scale. At 144 DPI a width of 300 pixels becomes 300 * 96 / 144 = 200.
Place ResultWindow::PlaceOf(HWND control) const {
  RECT area;
  GetWindowRect(control, &area);
  MapWindowPoints(nullptr, Window(), reinterpret_cast<POINT*>(&area), 2);
  const int dpi = static_cast<int>(Dpi());
  return {MulDiv(area.left, 96, dpi), MulDiv(area.top, 96, dpi),
          MulDiv(area.right - area.left, 96, dpi), MulDiv(area.bottom - area.top, 96, dpi)};
}

void ResultWindow::LayOut() {
  // The panel keeps its height across the top, the status line its height at the bottom; the
  // list takes the rest, and its columns share the width.
  RECT client;
  GetClientRect(Window(), &client);
  // A status bar sizes and places itself when it gets WM_SIZE, whatever the parameters. This must
  // precede the measuring below, or the list would be fitted to its old height.
  SendMessageW(status_, WM_SIZE, 0, 0);
  RECT statusArea;
  GetWindowRect(status_, &statusArea);
  const int statusHeight = statusArea.bottom - statusArea.top;
  const int panelHeight = Scale(kPanelHeight);
  SetWindowPos(panel_, nullptr, 0, 0, client.right, panelHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  // When the client area is lower than the panel and the status line together, the list gets
  // height 0 rather than a negative one.
  const int listHeight = std::max(0, static_cast<int>(client.bottom) - panelHeight - statusHeight);
  SetWindowPos(list_, nullptr, 0, panelHeight, client.right, listHeight,
               SWP_NOZORDER | SWP_NOACTIVATE);
  // These two are placed by the client area, not by the figures given in Create, so their recorded
  // places are brought up to date here.
  for (NamedControl& control : controls_)
    if (control.window == list_ || control.window == status_)
      control.place = PlaceOf(control.window);
  LayOutColumns();
}

// Measures with the list's device context and the control font, so the widths are pixels at the
// present DPI; fixed lengths go through Scale to be in the same unit.
std::vector<int> ResultWindow::NaturalWidths() const {
  HDC dc = GetDC(list_);
  HGDIOBJ old = SelectObject(dc, ControlFont());
  auto width = [&](const std::string& text) {
    const std::wstring wide = WideOfUtf8(text);
    SIZE size{};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    return static_cast<int>(size.cx);
  };
  std::vector<int> widths = desk::NaturalColumnWidths(width, SystemDateFormats(),
                                                      [this](int length) { return Scale(length); });
  // The old font goes back before the context is released; a font still selected in a context must
  // not be deleted.
  SelectObject(dc, old);
  ReleaseDC(list_, dc);
  return widths;
}

void ResultWindow::LayOutColumns() {
  // The rows' width with a vertical scroll bar, so the columns stay put when it comes.
  RECT area;
  GetClientRect(list_, &area);
  const bool scrollBar = (GetWindowLongW(list_, GWL_STYLE) & WS_VSCROLL) != 0;
  // With a 17 pixel scroll bar, a client width of 700 without the bar counts as 683; once the bar
  // is there the client width is already 683, so nothing is taken off.
  const int width = area.right - (scrollBar ? 0 : GetSystemMetricsForDpi(SM_CXVSCROLL, Dpi()));
  const std::vector<int> widths =
      desk::ColumnWidths(width, NaturalWidths(), Scale(desk::kRemarkMinimum));
  for (int column = 0; column < desk::kColumnCount; ++column)
    ListView_SetColumnWidth(list_, column, widths[static_cast<std::size_t>(column)]);
}

void ResultWindow::ShowResultWindow(bool shown) {
  ShowWindow(Window(), shown ? SW_SHOW : SW_HIDE);
  if (shown) SetForegroundWindow(Window());
}

void ResultWindow::ShowTitle(const Text& title) {
  // lblTitle is as wide as its text.
  const std::wstring text = WideOfUtf8(title);
  for (NamedControl& control : controls_) {
    if (std::strcmp(control.name, "lblTitle") != 0) continue;
    SetWindowTextW(control.window, text.c_str());
    // The width is kept unscaled and scaled only in the call below, so it is not scaled twice.
    control.place.width = TextWidth(text) + 1;
    SetWindowPos(control.window, nullptr, 0, 0, Scale(control.place.width),
                 Scale(control.place.height), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void ResultWindow::ShowRootFolder(const Text& folder) {
  SetWindowTextW(HandleOf("edtRootFloder"), WideOfPath(folder).c_str());
}

// Setting an edit's text resets its caret and selection even if the text is the same. Comparing
// first leaves these alone while the folder stays the same.
void ResultWindow::ShowCurrentFolder(const Text& folder) {
  HWND edit = HandleOf("edtCurrentFloder");
  const std::wstring text = WideOfPath(folder);
  if (WindowText(edit) != text) SetWindowTextW(edit, text.c_str());
}

void ResultWindow::ShowGauge(std::int32_t minValue, std::int32_t maxValue, std::int32_t progress) {
  SetGaugeValues(gauge_, desk::GaugeValues{minValue, maxValue, progress});
}

void ResultWindow::ShowFlag(const char* flag) {
  SetWindowTextW(HandleOf("edtAllSuccess"), WideOfUtf8(flag).c_str());
}

// Brings the list into step with the desk's rows after they have changed. Even when the count is
// the same the contents may differ, so the visible rows are always repainted.
void ResultWindow::RowsChanged() {
  const int count = desk_->Rows().Count();
  ++rowsGeneration_;
  if (count == 0) {
    ListView_SetItemCount(list_, 0);
  } else if (count != shownCount_) {
    // The flags keep the scroll position and leave the repainting to the single InvalidateRect
    // below.
    ListView_SetItemCountEx(list_, count, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
  }
  shownCount_ = count;
  // Rows that arrived in a sorted list have taken their places among the others: the
  // selection follows its rows.
  if (moving_) {
    moving_ = false;
    RestoreSelection();
  }
  ShowSortMark();
  InvalidateRect(list_, nullptr, FALSE);
  UpdateStatusLine();
}

// To be called before the rows change places, since positions are translated to arrival numbers
// through the order still shown. The next RowsChanged restores the selection.
void ResultWindow::RowsMoving() {
  RememberSelection();
  moving_ = true;
}

void ResultWindow::Wake() {
  // Any thread: one posted message for a burst of wakes. It only arms a timer of one frame,
  // which drains: posted messages go before input, painting and timers, so draining straight
  // from them while a job keeps reporting would leave the window no turn to paint or to
  // answer the keyboard and the mouse.
  if (!wakePending_.exchange(true)) PostMessageW(Window(), kWakeMessage, 0, 0);
}

void ResultWindow::DrainLater() {
  // The shortest timer: timers come after input and painting, so the window still answers
  // between shares. A wake from the worker meanwhile would only arm the same timer later.
  wakePending_ = true;
  // Setting a timer with an id already in use replaces it, so there is one pending drain at most.
  SetTimer(Window(), kDrainTimer, USER_TIMER_MINIMUM, nullptr);
}

// Starts before the first row and searches on from each hit, so the rows come in ascending order.
std::vector<int> ResultWindow::SelectedRows() const {
  std::vector<int> rows;
  int row = -1;
  while ((row = ListView_GetNextItem(list_, row, LVNI_SELECTED)) >= 0) rows.push_back(row);
  return rows;
}

void ResultWindow::RememberSelection() {
  selectedArrivals_.clear();
  const int selected = ListView_GetSelectedCount(list_);
  // A full selection is kept as a flag, which also covers rows that arrive later: with 5 of 5
  // selected and 2 more arriving, all 7 are selected afterwards. The test above zero keeps an
  // empty list from counting as fully selected.
  allSelected_ = selected > 0 && selected == ListView_GetItemCount(list_);
  if (allSelected_) return;
  for (int row : SelectedRows()) selectedArrivals_.push_back(desk_->Rows().ArrivalIndex(row));
}

void ResultWindow::RestoreSelection() {
  // Index -1 addresses every row, so this either selects all of them or clears the old positions
  // before the remembered rows are selected.
  ListView_SetItemState(list_, -1, allSelected_ ? LVIS_SELECTED : 0, LVIS_SELECTED);
  if (allSelected_) return;
  for (int arrival : selectedArrivals_) {
    // A negative index means the row has no place in the list now, and it is passed over.
    const int row = desk_->Rows().ShownIndex(arrival);
    if (row >= 0) ListView_SetItemState(list_, row, LVIS_SELECTED, LVIS_SELECTED);
  }
}

void ResultWindow::SortBy(int column) {
  // A click on a header sorts by its column, the next click on it the other way round.
  desk::ResultRows& rows = desk_->Rows();
  // Before Sort, because the selected positions mean something only in the old order.
  RememberSelection();
  // If column 2 is sorted ascending, a click on 2 makes it descending and another ascending again;
  // a click on column 5 starts ascending.
  const bool ascending = rows.SortColumn() == column ? !rows.SortAscending() : true;
  rows.Sort(column, ascending);
  ++rowsGeneration_;
  ShowSortMark();
  RestoreSelection();
  InvalidateRect(list_, nullptr, FALSE);
}

void ResultWindow::ShowSortMark() {
  HWND header = ListView_GetHeader(list_);
  const int sorted = desk_->Rows().SortColumn();
  for (int column = 0; column < desk::kColumnCount; ++column) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    // The present format is read first so that the alignment and other bits survive; only the two
    // arrow bits change. Columns other than the sorted one lose any arrow they had.
    Header_GetItem(header, column, &item);
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (column == sorted) item.fmt |= desk_->Rows().SortAscending() ? HDF_SORTUP : HDF_SORTDOWN;
    Header_SetItem(header, column, &item);
  }
}

void ResultWindow::SelectAll() { ListView_SetItemState(list_, -1, LVIS_SELECTED, LVIS_SELECTED); }

void ResultWindow::CopySelectedRows() {
  std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  // The text is built before the clipboard is opened, as other programs cannot use the clipboard
  // meanwhile.
  const std::u16string text = desk_->Rows().CopyText(std::move(rows));
  if (!OpenClipboard(Window())) return;
  EmptyClipboard();
  // The terminating zero is included: two characters need (2 + 1) * 2 = 6 bytes.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* target = GlobalLock(memory)) {
      std::memcpy(target, text.c_str(), bytes);
      GlobalUnlock(memory);
      // Once this succeeds the memory belongs to the system and must not be freed here; on failure
      // it is still ours.
      if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
    } else {
      GlobalFree(memory);
    }
  }
  CloseClipboard();
}

void ResultWindow::OpenFolder(const std::wstring& folder) {
  if (folder.empty()) return;
  // The folder is held open, with no sharing of deletion, from the check until the shell has
  // opened it: it can be neither removed nor renamed, nor can a file (a program, say) take its
  // name meanwhile, so the shell is only ever handed a folder, which it shows, never a file,
  // which it would run. A link is followed: what it leads to must be a folder.
  HANDLE held =
      CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION information{};
  // The order matters: the handle is queried only if it is valid, and the attributes are read only
  // if the query succeeded.
  const bool isFolder = held != INVALID_HANDLE_VALUE &&
                        GetFileInformationByHandle(held, &information) &&
                        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  if (!isFolder) {
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    main_->Message(Window(), Str(IDS_FOLDER_MISSING), Str(IDS_NOTICE), false);
    return;
  }
  SHELLEXECUTEINFOW open{};
  open.cbSize = sizeof open;
  // Makes the call finish its work before returning, so the folder is still held while the shell
  // opens it.
  open.fMask = SEE_MASK_NOASYNC;
  open.hwnd = Window();
  open.lpVerb = L"open";
  open.lpFile = folder.c_str();
  open.nShow = SW_SHOWNORMAL;
  ShellExecuteExW(&open);
  CloseHandle(held);
}

// place is in screen coordinates, or -1, -1 when the keyboard asked for the menu. The coordinates
// are read as signed because a monitor left of or above the primary one has negative ones.
void ResultWindow::ShowListMenu(LPARAM place) {
  POINT point{GET_X_LPARAM(place), GET_Y_LPARAM(place)};
  int row = -1;
  if (point.x == -1 && point.y == -1) {
    // The menu key: the current row.
    row = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
    RECT item{};
    if (row >= 0 && ListView_GetItemRect(list_, row, &item, LVIR_LABEL)) {
      point = {item.left, item.bottom};
    } else {
      point = {0, 0};
    }
    ClientToScreen(list_, &point);
  } else {
    LVHITTESTINFO hit{};
    hit.pt = point;
    ScreenToClient(list_, &hit.pt);
    // Gives -1 when the point is on no row; opening the folder is then greyed.
    row = ListView_SubItemHitTest(list_, &hit);
  }
  // The folder is taken now: rows that arrive meanwhile may move the row.
  const std::wstring folder = row >= 0 ? WideOf(desk_->Rows().FolderOf(row)) : std::wstring();
  // A right click on an unselected row makes it the only selected one; on a row already selected
  // it leaves the whole selection for copying.
  if (row >= 0 && !(ListView_GetItemState(list_, row, LVIS_SELECTED) & LVIS_SELECTED)) {
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED);
    ListView_SetItemState(list_, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING | (SelectedRows().empty() ? MF_GRAYED : 0), kCopyCommand,
              Str(IDS_COPY).c_str());
  AppendMenuW(menu, MF_STRING | (row < 0 ? MF_GRAYED : 0), kOpenFolderCommand,
              Str(IDS_OPEN_FOLDER).c_str());
  // The menu runs its own message loop, so timers still fire and rows may arrive before it
  // returns.
  const int command =
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, 0, Window(), nullptr);
  DestroyMenu(menu);
  if (command == kCopyCommand) CopySelectedRows();
  if (command == kOpenFolderCommand) OpenFolder(folder);
}

void ResultWindow::UpdateStatusLine() {
  const std::wstring text =
      WideOfUtf8(desk::StatusLineText(desk_ ? desk_->Rows().Counts() : desk::StatusCounts{}));
  SendMessageW(status_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
  SetWindowTextW(status_, text.c_str());
}

LRESULT ResultWindow::OnListNotify(NMHDR* header) {
  switch (header->code) {
    case LVN_GETDISPINFOW: {
      auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
      if ((info->item.mask & LVIF_TEXT) && info->item.cchTextMax > 0) {
        const std::u16string cell = desk_->Rows().Cell(info->item.iItem, info->item.iSubItem);
        // One place is kept for the terminating zero: a buffer of 260 takes at most 259
        // characters, and a longer cell is cut.
        const std::size_t room = static_cast<std::size_t>(info->item.cchTextMax) - 1;
        const std::size_t length = std::min(cell.size(), room);
        std::memcpy(info->item.pszText, cell.data(), length * sizeof(wchar_t));
        info->item.pszText[length] = L'\0';
      }
      return 0;
    }
    case LVN_GETINFOTIPW: {
      // A cell that its column cuts off shows its whole text when the mouse rests on it; a cell
      // that shows all of its text has no tip.
      auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(header);
      if (!tip->pszText || tip->cchTextMax <= 0) return 0;
      // An empty text means no tip, so each early return below shows none.
      tip->pszText[0] = L'\0';
      // The notification names the row but not the column, so the column is found from where the
      // mouse was.
      const DWORD at = GetMessagePos();
      LVHITTESTINFO hit{};
      hit.pt = {GET_X_LPARAM(at), GET_Y_LPARAM(at)};
      ScreenToClient(list_, &hit.pt);
      if (ListView_SubItemHitTest(list_, &hit) < 0 || hit.iItem != tip->iItem) return 0;
      const std::u16string cell = desk_->Rows().Cell(hit.iItem, hit.iSubItem);
      RECT place{};
      if (cell.empty() ||
          !ListView_GetSubItemRect(list_, hit.iItem, hit.iSubItem, LVIR_LABEL, &place))
        return 0;
      const std::wstring text(cell.begin(), cell.end());
      // The list leaves a few pixels beside a label; a text within them is shown whole.
      const int room = static_cast<int>(place.right - place.left) - Scale(12);
      if (ListView_GetStringWidth(list_, text.c_str()) <= room) return 0;
      const std::size_t length =
          std::min(text.size(), static_cast<std::size_t>(tip->cchTextMax) - 1);
      std::memcpy(tip->pszText, text.data(), length * sizeof(wchar_t));
      tip->pszText[length] = L'\0';
      return 0;
    }
    case LVN_COLUMNCLICK:
      SortBy(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
      return 0;
    case LVN_KEYDOWN: {
      const auto* key = reinterpret_cast<NMLVKEYDOWN*>(header);
      // GetKeyState is negative while the key is held down.
      if (GetKeyState(VK_CONTROL) < 0 && key->wVKey == 'A') SelectAll();
      if (GetKeyState(VK_CONTROL) < 0 && key->wVKey == 'C') CopySelectedRows();
      return 0;
    }
    default:
      return 0;
  }
}

// The DPI and fonts come first because the placing that follows is computed from them; LayOut ends
// the work by fitting the list and columns to the resulting client area. Without a suggested
// rectangle the window keeps its size.
void ResultWindow::ApplyDpi(UINT dpi, const RECT* suggested) {
  SetDpi(dpi);
  MakeFonts();
  if (suggested) {
    SetWindowPos(Window(), nullptr, suggested->left, suggested->top,
                 suggested->right - suggested->left, suggested->bottom - suggested->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  PlaceControls();
  LayOut();
}

LRESULT CALLBACK ResultWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The object is attached to the window here, and its handle set, before Handle first runs, as
  // Handle relies on Window().
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<ResultWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->SetWindow(window);
  }
  auto* self = reinterpret_cast<ResultWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Some messages, WM_GETMINMAXINFO among them, arrive before WM_NCCREATE, when there is no object
  // yet.
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  return self->Handle(message, wParam, lParam);
}

LRESULT ResultWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = Window();
  switch (message) {
    case kWakeMessage:
      SetTimer(window, kDrainTimer, desk::ResultDesk::kFrameMillis, nullptr);
      return 0;
    case WM_TIMER:
      if (wParam == kDrainTimer) {
        // Window timers repeat, so this one is stopped to fire once. It is stopped before Drain,
        // or a timer set by DrainLater during the drain would be killed with it.
        KillTimer(window, kDrainTimer);
        // Cleared before draining: a wake during Drain then posts a new message. Cleared
        // afterwards, that wake would be swallowed and its news left waiting.
        wakePending_ = false;
        if (desk_) desk_->Drain();
        return 0;
      }
      break;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header->hwndFrom == list_ && desk_) return OnListNotify(header);
      return 0;
    }
    case WM_CONTEXTMENU:
      if (reinterpret_cast<HWND>(wParam) == list_ && desk_) {
        ShowListMenu(lParam);
        return 0;
      }
      break;
    // Read-only edits ask for their colours with this message too, not only labels. The returned
    // brush fills the control, while the background colour set here lies behind its characters.
    case WM_CTLCOLORSTATIC: {
      // The folder edits: read-only on silver.
      HDC dc = reinterpret_cast<HDC>(wParam);
      HWND control = reinterpret_cast<HWND>(lParam);
      if (control == HandleOf("edtRootFloder") || control == HandleOf("edtCurrentFloder")) {
        SetBkColor(dc, kSilver);
        return reinterpret_cast<LRESULT>(silver_);
      }
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_SIZE:
      // The resize inside Create sends this message before the list exists.
      if (list_) LayOut();
      return 0;
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      limits->ptMinTrackSize = {Scale(300), Scale(250)};
      return 0;
    }
    case WM_ACTIVATE:
      if (KeepFocus(wParam)) return 0;
      break;
    case WM_DPICHANGED:
      ApplyDpi(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_CLOSE:
      // Refused, silently, while the operation runs; else the window is hidden and the main
      // window comes back.
      if (desk_) desk_->CloseRequested();
      return 0;
    case WM_DESTROY:
      // Only this brush is ours to delete; those from GetSysColorBrush belong to the system.
      if (silver_) DeleteObject(silver_);
      silver_ = nullptr;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace mirvane::win32
