/*
 * Describes both windows and the open messages as JSON and replaces a file with it when the
 * description changed. Tick drives it: Document gathers the text from the live windows and the
 * result desk, Tick compares it with last_, puts a sequence number in front and writes it out. The
 * rows, possibly many, are cached by RowsJson under the result window's generation counter. The
 * result window needs its desk before the first Tick, because Document reads the rows through it.
 */
#include "win32/TestState.h"

#include <windows.h>

#include <commctrl.h>

#include <cstdio>

#include "desk/ResultDesk.h"
#include "desk/ResultRows.h"
#include "win32/MainWindow.h"
#include "win32/ResultWindow.h"
#include "win32/TGauge.h"
#include "win32/WideText.h"

namespace mirvane::win32 {
namespace {

void Quote(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
}

void Quote(std::string& out, std::wstring_view text) { Quote(out, Utf8OfWide(text)); }

const char* Bool(bool value) { return value ? "true" : "false"; }

// Appends one object for each named control. result is given only for the result window, whose
// list is asked for its current place instead of the one recorded with the control.
void Controls(std::string& out, const Form& form, const ResultWindow* result) {
  out += "\"controls\": [";
  bool first = true;
  for (const NamedControl& control : form.Controls()) {
    if (!first) out += ", ";
    first = false;
    // Visibility is taken from the control's own style bit, so a control in a hidden window can
    // still be reported as visible.
    const LONG style = GetWindowLongW(control.window, GWL_STYLE);
    const bool edit = std::string_view(control.kind) == "edit" ||
                      std::string_view(control.kind) == "memo";
    const bool check = std::string_view(control.kind) == "check";
    Place place = control.place;
    if (result && std::string_view(control.kind) == "list") place = result->PlaceOf(control.window);
    // Also its place in the window's client area, in DIPs, which a test clicks at.
    RECT inWindow;
    GetWindowRect(control.window, &inWindow);
    // Converts the rectangle from the screen to the form's client area, treating it as two points.
    MapWindowPoints(nullptr, form.Window(), reinterpret_cast<POINT*>(&inWindow), 2);
    const int dpi = static_cast<int>(form.Dpi());
    // Pixels to DIPs: 150 pixels at 144 dpi are 100.
    auto dips = [dpi](LONG pixels) { return MulDiv(static_cast<int>(pixels), 96, dpi); };
    char numbers[240];
    out += "{\"name\": ";
    Quote(out, control.name);
    out += ", \"kind\": ";
    Quote(out, control.kind);
    out += ", \"text\": ";
    Quote(out, WindowText(control.window));
    std::snprintf(numbers, sizeof numbers,
                  ", \"enabled\": %s, \"readOnly\": %s, \"checked\": %s, \"visible\": %s"
                  ", \"rect\": [%d, %d, %d, %d], \"client\": [%d, %d, %d, %d]}",
                  Bool(IsWindowEnabled(control.window)),
                  Bool(edit && (style & ES_READONLY) != 0),
                  Bool(check && SendMessageW(control.window, BM_GETCHECK, 0, 0) == BST_CHECKED),
                  Bool((style & WS_VISIBLE) != 0), place.left, place.top, place.width,
                  place.height, dips(inWindow.left), dips(inWindow.top),
                  dips(inWindow.right - inWindow.left), dips(inWindow.bottom - inWindow.top));
    out += numbers;
  }
  out += "]";
}

// Leaves the JSON object open; the caller appends its own members and the closing brace.
void WindowHead(std::string& out, const char* name, HWND window) {
  out += "{\"name\": ";
  Quote(out, name);
  out += ", \"title\": ";
  Quote(out, WindowText(window));
  out += ", \"visible\": ";
  out += Bool(IsWindowVisible(window));
  // Where the client area is on the screen (pixels) and its scale, for a test's clicks.
  RECT client{};
  GetClientRect(window, &client);
  // A client rectangle starts at 0, 0, so its right and bottom are the size, and this point mapped
  // to the screen is its origin.
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  const UINT dpi = GetDpiForWindow(window);
  char numbers[200];
  std::snprintf(numbers, sizeof numbers,
                ", \"clientOrigin\": [%ld, %ld], \"clientSize\": [%ld, %ld], \"dpi\": %u"
                ", \"scale\": %.4f",
                origin.x, origin.y, client.right, client.bottom, dpi, dpi / 96.0);
  out += numbers;
}

// The name of the control of form that has the keyboard focus, or "".
std::string_view FocusName(const Form& form) {
  HWND focus = GetFocus();
  // Focus in another top-level window, such as a message box, counts as none for this form.
  if (!focus || GetAncestor(focus, GA_ROOT) != form.Window()) return "";
  for (const NamedControl& control : form.Controls())
    if (control.window == focus) return control.name;
  // A part of a control (a list's header, a combo's edit): the innermost named control.
  for (HWND parent = GetParent(focus); parent; parent = GetParent(parent))
    for (const NamedControl& control : form.Controls())
      if (control.window == parent) return control.name;
  return "";
}

}  // namespace

// Only references to the windows are kept, so both must outlive this object.
TestState::TestState(std::wstring path, const MainWindow& main, const ResultWindow& result)
    : path_(std::move(path)), main_(main), result_(result) {}

std::string TestState::RowsJson() const {
  // Built again only when the rows or their order changed.
  if (rowsGeneration_ == result_.RowsGeneration()) return rowsJson_;
  // The counter starts at the highest unsigned value, which the window's own, starting at 0, does
  // not match at first, so the first call builds the text.
  rowsGeneration_ = result_.RowsGeneration();
  const desk::ResultRows& rows = result_.Desk()->Rows();
  std::string out = "[";
  for (int row = 0; row < rows.Count(); ++row) {
    out += row ? ", [" : "[";
    for (int column = 0; column < desk::kColumnCount; ++column) {
      if (column) out += ", ";
      // AsWide only views the string, so cell must live until Quote has read it.
      const std::u16string cell = rows.Cell(row, column);
      Quote(out, AsWide(cell));
    }
    out += "]";
  }
  out += "]";
  rowsJson_ = std::move(out);
  return rowsJson_;
}

// Returns the document without its opening brace and sequence number, which Tick adds. A number in
// here would make each document differ from the last.
std::string TestState::Document() const {
  std::string out = "\"windows\": [\n  ";
  WindowHead(out, "frmMain", main_.Window());
  out += ", \"tab\": " + std::to_string(main_.SelectedTab()) + ", \"tabs\": [";
  // The number of tabs is written out here and in the loop for their places; the two must stay
  // equal for captions and places to match by index.
  for (int index = 0; index < 5; ++index) {
    if (index) out += ", ";
    Quote(out, main_.TabCaption(index));
  }
  out += "], \"tabRects\": [";
  for (int index = 0; index < 5; ++index) {
    if (index) out += ", ";
    const Place place = main_.TabPlace(index);
    char numbers[80];
    std::snprintf(numbers, sizeof numbers, "[%d, %d, %d, %d]", place.left, place.top,
                  place.width, place.height);
    out += numbers;
  }
  out += "], \"focus\": ";
  Quote(out, FocusName(main_));
  out += ",\n   ";
  Controls(out, main_, nullptr);
  out += "},\n  ";

  WindowHead(out, "frmResult", result_.Window());
  out += ", \"focus\": ";
  Quote(out, FocusName(result_));
  out += ",\n   ";
  Controls(out, result_, &result_);
  const desk::GaugeValues gauge = GaugeValuesOf(result_.HandleOf("Gauge_Progress"));
  char numbers[160];
  // The percentage comes from the same function that the gauge uses for its painting.
  std::snprintf(numbers, sizeof numbers,
                ",\n   \"gauge\": {\"min\": %d, \"max\": %d, \"progress\": %d, \"percent\": %d}",
                static_cast<int>(gauge.minValue), static_cast<int>(gauge.maxValue),
                static_cast<int>(gauge.progress), desk::PercentDone(gauge));
  out += numbers;
  const desk::ResultRows& rows = result_.Desk()->Rows();
  out += ",\n   \"list\": {\"columns\": [";
  for (int column = 0; column < desk::kColumnCount; ++column) {
    if (column) out += ", ";
    Quote(out, std::string_view(desk::kColumnHeaders[static_cast<std::size_t>(column)]));
  }
  out += "], \"sortColumn\": " + std::to_string(rows.SortColumn());
  out += ", \"sortAscending\": ";
  out += Bool(rows.SortAscending());
  out += ", \"selected\": [";
  bool first = true;
  for (int row : result_.SelectedRows()) {
    if (!first) out += ", ";
    first = false;
    out += std::to_string(row);
  }
  out += "],\n    \"rows\": " + RowsJson() + "}}";

  // Open messages become further entries of the windows array, after the two windows.
  for (const OpenMessage& message : main_.OpenMessages()) {
    out += ",\n  {\"name\": \"message\", \"title\": ";
    Quote(out, message.caption);
    out += ", \"text\": ";
    Quote(out, message.text);
    out += ", \"icon\": ";
    Quote(out, std::string_view(message.icon));
    out += "}";
  }
  // Closes the array and then the object whose brace Tick puts in front.
  out += "\n ]}\n";
  return out;
}

void TestState::Tick() {
  std::string document = Document();
  if (document == last_) return;
  last_ = document;
  // Counts attempts, so an attempt that fails leaves a gap in the numbers a reader sees.
  ++seq_;
  const std::string whole = "{\"seq\": " + std::to_string(seq_) + ",\n " + document;
  const std::wstring temporary = path_ + L".tmp";
  // Opened without sharing, and a leftover temporary file is overwritten.
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr);
  // Must come before the deletion or the move, which the unshared handle would block.
  CloseHandle(file);
  if (!ok || written != whole.size()) {
    DeleteFileW(temporary.c_str());
    // An empty last_ equals no document, so the next Tick writes again even if nothing changed.
    last_.clear();
    return;
  }
  // Replacing fails, for example, while a reader holds the file open without sharing deletion; the
  // next Tick then tries again.
  if (!MoveFileExW(temporary.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING)) last_.clear();
}

}  // namespace mirvane::win32
