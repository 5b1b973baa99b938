#pragma once
// frmResult on Windows: the header panel with the gauge, the virtual list of the rows
// (LVS_OWNERDATA over the heart's desk::ResultRows, so that any number of rows stays instant),
// the status line, copying and the list's menu. The heart's desk::ResultDesk holds what it
// shows; a job's reports reach it through Wake, a posted message, and Drain.
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "desk/Face.h"
#include "win32/Form.h"

namespace mirvane::desk {
class ResultDesk;
}

namespace mirvane::win32 {

class MainWindow;

class ResultWindow : public Form, public desk::ResultFace {
 public:
  static constexpr int kOuterWidth = 717;
  static constexpr int kOuterHeight = 442;
  static constexpr int kPanelHeight = 123;

  static void RegisterClass(HINSTANCE instance);
  bool Create(MainWindow* main);
  void SetDesk(desk::ResultDesk* desk) { desk_ = desk; }
  desk::ResultDesk* Desk() const { return desk_; }

  // desk::ResultFace
  void ShowResultWindow(bool shown) override;
  void ShowTitle(const Text& title) override;
  void ShowRootFolder(const Text& folder) override;
  void ShowCurrentFolder(const Text& folder) override;
  void ShowGauge(std::int32_t minValue, std::int32_t maxValue, std::int32_t progress) override;
  void ShowFlag(const char* flag) override;
  void RowsChanged() override;
  void RowsMoving() override;
  void Wake() override;
  void DrainLater() override;

  // For the test mode: the rows shown and the selected ones, and a counter that moves whenever
  // the rows or their order change.
  std::vector<int> SelectedRows() const;
  unsigned RowsGeneration() const { return rowsGeneration_; }
  // The list's and the status line's places in DIPs in the client area.
  Place PlaceOf(HWND control) const;

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void LayOut();
  void LayOutColumns();
  std::vector<int> NaturalWidths() const;
  LRESULT OnListNotify(NMHDR* header);
  void SortBy(int column);
  void ShowSortMark();
  void RememberSelection();
  void RestoreSelection();
  void CopySelectedRows();
  void SelectAll();
  void ShowListMenu(LPARAM place);
  void OpenFolder(const std::wstring& folder);
  void UpdateStatusLine();
  void ApplyDpi(UINT dpi, const RECT* suggested);

  MainWindow* main_ = nullptr;
  desk::ResultDesk* desk_ = nullptr;
  HWND panel_ = nullptr;
  HWND list_ = nullptr;
  HWND status_ = nullptr;
  HWND gauge_ = nullptr;
  HBRUSH silver_ = nullptr;
  std::atomic<bool> wakePending_{false};
  int shownCount_ = 0;
  // The selection by arrival index while rows move: all of them, or these.
  bool allSelected_ = false;
  std::vector<int> selectedArrivals_;
  bool moving_ = false;
  unsigned rowsGeneration_ = 0;
  std::wstring cellBuffer_;
};

}  // namespace mirvane::win32
