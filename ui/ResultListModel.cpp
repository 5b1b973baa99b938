#include "ui/ResultListModel.h"

namespace mirvane {
namespace {
const char* const kCaptions[ResultListModel::kColumnCount] = {"序号", "状态", "文件名", "扩展名",
                                                              "路径", "日期", "备注"};
}  // namespace
}  // namespace mirvane

ResultListModel::ResultListModel(QObject* parent) : QAbstractTableModel(parent) {}

int ResultListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QString ResultListModel::Cell(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0 || column >= kColumnCount) return {};
  const Row& r = FRows[static_cast<std::size_t>(row)];
  return column == 0 ? QString::number(r.number) : r.cells[static_cast<std::size_t>(column - 1)];
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  return Cell(index.row(), index.column());
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
  if (role == Qt::DisplayRole) return QString::fromUtf8(mirvane::kCaptions[section]);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags ResultListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void ResultListModel::Append(std::vector<ResultCells>&& rows) {
  if (rows.empty()) return;
  const int first = rowCount();
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  for (ResultCells& cells : rows) {
    const int number = static_cast<int>(FRows.size()) + 1;
    FRows.push_back(Row{number, std::move(cells)});
  }
  endInsertRows();
}

void ResultListModel::Clear() {
  if (FRows.empty()) return;
  beginResetModel();
  FRows.clear();
  FRows.shrink_to_fit();
  endResetModel();
}
