#pragma once
// The rows of the result list: appended or all removed at once, never edited. The list shows
// them in the order of arrival until the user sorts it by a column; rows that arrive after
// that take their places in the chosen order. Appending costs the same at row 100,000 as at
// row 1 while the list is in arrival order, and one pass over the order per batch when sorted.
#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <ctime>
#include <optional>
#include <vector>

#include "ui/ResultListRules.h"

// Columns 2 to 7 of a row as shown: status, name, extension, folder, date, remark.
using ResultCells = std::array<QString, 6>;

// One row as it arrives: its cells, the exact folder of its file (the folder column is
// lower-cased) and the time its date column shows.
struct ResultItem {
  ResultCells cells;
  QString folderPath;
  std::optional<std::time_t> modified;
};

class ResultListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kColumnCount = 7;
  static constexpr int kNumberColumn = 0;
  static constexpr int kDateColumn = 5;

  explicit ResultListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Sorts by a column (numbers as numbers, dates as dates, texts with their digits read as
  // numbers); a column below 0 brings back the order of arrival.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  // Appends the rows in order; each is numbered with the row count it makes.
  void Append(std::vector<ResultItem>&& rows);
  void Clear();
  // The text of a cell of the row shown at row, column 0 being the number.
  QString Cell(int row, int column) const;
  // The exact folder of the file of the row shown at row.
  QString FolderPath(int row) const;
  // The tab-separated text of the header and the given rows (as shown), in the order shown.
  QString CopyText(std::vector<int> rows) const;
  // The counts of the rows so far.
  const mirvane::StatusCounts& Counts() const { return FCounts; }

 private:
  struct Row {
    int number;
    ResultItem item;
  };
  const Row& Shown(int row) const {
    return FRows[static_cast<std::size_t>(FOrder[static_cast<std::size_t>(row)])];
  }
  // Whether the row at index a (in FRows) comes before the one at b in the chosen order.
  bool Before(int a, int b) const;
  // Puts FOrder into the chosen order, keeping the persistent indexes on their rows.
  template <typename Reorder>
  void Relayout(Reorder reorder);

  std::vector<Row> FRows;   // in the order of arrival
  std::vector<int> FOrder;  // FRows' indexes in the order shown
  int FSortColumn = -1;
  Qt::SortOrder FSortOrder = Qt::AscendingOrder;
  mirvane::StatusCounts FCounts;
};
