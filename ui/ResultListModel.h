#pragma once
// The rows of the result list: appended at the end or all removed at once, never edited.
// Appending costs the same at row 100,000 as at row 1.
#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <vector>

// Columns 2 to 7 of a row as shown: status, name, extension, folder, date, remark.
using ResultCells = std::array<QString, 6>;

class ResultListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kColumnCount = 7;

  explicit ResultListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Appends the rows in order; each is numbered with the row count it makes.
  void Append(std::vector<ResultCells>&& rows);
  void Clear();
  // The text of a cell, column 0 being the number.
  QString Cell(int row, int column) const;

 private:
  struct Row {
    int number;
    ResultCells cells;
  };
  std::vector<Row> FRows;
};
