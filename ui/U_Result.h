#pragma once
// The result window: the running operation's header, its gauge and one row per processed file.
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "desk/ResultDesk.h"
#include "ui/ResultListModel.h"

class QAction;
class QCloseEvent;
class QFrame;
class QLabel;
class QMenu;
class QLineEdit;
class QTableView;
class QTimer;
class TGauge;
namespace mirvane {
class ReportSink;
}

class TfrmResult : public QWidget {
  Q_OBJECT
 public:
  // The frame's outer size, and the client area it leaves with a sizeable frame of 4 pixels
  // and a caption of 19.
  static constexpr int kOuterWidth = 717;
  static constexpr int kOuterHeight = 442;
  static constexpr int kClientWidth = kOuterWidth - 2 * 4;
  static constexpr int kClientHeight = kOuterHeight - 2 * 4 - 19;
  static constexpr int kPanelHeight = 123;

  explicit TfrmResult(QWidget* parent = nullptr);
  ~TfrmResult() override;

  // The controls.
  QFrame* Panel1;
  QLabel* StaticText2;
  QLabel* lblTitle;
  QLabel* StaticText9;
  QLineEdit* edtRootFloder;
  QLabel* StaticText1;
  QLineEdit* edtCurrentFloder;
  QLabel* StaticText3;
  TGauge* Gauge_Progress;
  QLineEdit* edtAllSuccess;
  QTableView* ListView_List;
  // Under the list: the counts of files done and failed so far.
  QLabel* StatusBar_Count;
  // The list's context menu and its two commands; Ctrl+C copies too.
  QMenu* PopupMenu_List;
  QAction* actCopy;
  QAction* actOpenFolder;
  // The height of the status line.
  static constexpr int kStatusHeight = 20;

  // The receiver that a job reports to from its worker thread; everything it is given is
  // applied on this window's thread in the order made, the end notice last.
  mirvane::ReportSink& Sink();

  // The start of an operation: the list emptied, the current folder emptied, the gauge's
  // minimum and then its progress set to 0, the flag "no".
  void ResetForOperation();
  // The header of the operation about to run.
  void SetTitle(const QString& title);
  void SetGaugeMax(int maxValue);
  void SetRootFolder(const QString& folder);
  // The end of an operation: the current folder emptied, the flag "yes".
  void MarkOperationEnded();
  // From ResetForOperation until MarkOperationEnded.
  bool OperationRunning() const { return FDesk->Running(); }
  // The heart of this window: what it shows and the queue from the worker.
  mirvane::desk::ResultDesk& Desk() { return *FDesk; }

  // Rows made on this window's thread, appended as the sink's are.
  void AddResultItems(std::vector<ResultItem>&& rows);

  // What the end notice runs; MarkOperationEnded until the main window sets its own.
  void SetEndOperationHandler(std::function<void()> handler);
  // What a granted close request runs after hiding the window: showing the main window.
  void SetShowMainHandler(std::function<void()> handler);

  ResultListModel& ListModel() { return *FModel; }
  // The texts of the row (0-based) with its number first.
  QStringList RowTexts(int row) const;

  // The selected rows, with a header line, as tab-separated text on the clipboard.
  void CopySelectedRows();
  // Opens the folder of the file of the row shown at row with the desktop's file manager.
  void OpenContainingFolder(int row);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  class Face;
  void FormClose(QCloseEvent* event);
  void ShowListMenu(const QPoint& place);
  QString FolderOfRow(int row) const;
  void OpenFolder(const QString& folder);
  void UpdateStatusLine();
  void LayOut();
  void LayOutColumns();

  std::unique_ptr<Face> FFace;
  std::unique_ptr<mirvane::desk::ResultDesk> FDesk;
  QTimer* FFrame;  // fires the next drain of the desk's queue
  ResultListModel* FModel;
  bool FPlaced = false;
  QString FMenuFolder;              // the folder of the row the context menu was opened on
  std::vector<int> FNaturalWidths;  // of the first six columns, from the fonts
};

// Created at start-up, hidden, and alive until the program ends.
extern TfrmResult* frmResult;
