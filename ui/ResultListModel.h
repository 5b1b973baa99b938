#pragma once
// The result list's rows as a Qt table model: a thin view of the heart's rows
// (desk/ResultRows.h), which hold them, number them and sort them. The model tells the views
// what changed, and keeps the selection on its rows when they move.
#include <QAbstractTableModel>
#include <QString>
#include <vector>

#include "desk/ResultRows.h"

// One row as it arrives (see desk::ResultEntry).
using ResultItem = mirvane::desk::ResultEntry;

class ResultListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kColumnCount = mirvane::desk::kColumnCount;
  static constexpr int kNumberColumn = mirvane::desk::kNumberColumn;
  static constexpr int kDateColumn = mirvane::desk::kDateColumn;

  explicit ResultListModel(mirvane::desk::ResultRows& rows, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Sorts by a column (numbers as numbers, dates as dates, texts with their digits read as
  // numbers); a column below 0 brings back the order of arrival.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  // The rows changed: all removed, appended, or moved after RowsMoving.
  void RowsChanged();
  // Appended rows are about to move up to their places in the chosen order.
  void RowsMoving();

  // The text of a cell of the row shown at row, column 0 being the number.
  QString Cell(int row, int column) const;
  // The exact folder of the file of the row shown at row (the folder column when unknown).
  QString FolderPath(int row) const;
  // The tab-separated text of the header and the given rows (as shown), in the order shown.
  QString CopyText(std::vector<int> rows) const;
  // The counts of the rows so far.
  const mirvane::desk::StatusCounts& Counts() const { return FRows.Counts(); }

 private:
  // Notes the rows of the persistent indexes (the selection, the current row) before a move.
  void BeginMove();
  // Puts the persistent indexes back on their rows after a move.
  void EndMove();

  mirvane::desk::ResultRows& FRows;
  int FShown = 0;  // the row count the views know of
  bool FMoving = false;
  QModelIndexList FBefore;
  std::vector<int> FArrivals;  // of FBefore's rows
};
