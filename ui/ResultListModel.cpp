#include "ui/ResultListModel.h"

#include <algorithm>

namespace mirvane {
namespace {
const char* const kCaptions[ResultListModel::kColumnCount] = {"序号", "状态", "文件名", "扩展名",
                                                              "路径", "日期", "备注"};
const char kFailed[] = "失败";

std::u16string_view View(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}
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
  const Row& r = Shown(row);
  return column == kNumberColumn ? QString::number(r.number)
                                 : r.item.cells[static_cast<std::size_t>(column - 1)];
}

QString ResultListModel::FolderPath(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  return Shown(row).item.folderPath;
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // A cell too narrow for its text shows all of it when the mouse rests on it.
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    QString text = Cell(index.row(), index.column());
    if (role == Qt::ToolTipRole && text.isEmpty()) return {};
    return text;
  }
  return {};
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
  if (role == Qt::DisplayRole) return QString::fromUtf8(mirvane::kCaptions[section]);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  // The first click on a header sorts up, whatever the style's habit.
  if (role == Qt::InitialSortOrderRole) return static_cast<int>(Qt::AscendingOrder);
  return {};
}

Qt::ItemFlags ResultListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

bool ResultListModel::Before(int a, int b) const {
  const Row& x = FRows[static_cast<std::size_t>(a)];
  const Row& y = FRows[static_cast<std::size_t>(b)];
  int order = 0;
  if (FSortColumn == kDateColumn) {
    const auto keyX = mirvane::DateSortKey(x.item.modified);
    const auto keyY = mirvane::DateSortKey(y.item.modified);
    order = keyX < keyY ? -1 : keyX > keyY ? 1 : 0;
  } else if (FSortColumn > kNumberColumn && FSortColumn < kColumnCount) {
    const auto column = static_cast<std::size_t>(FSortColumn - 1);
    order = mirvane::CompareNatural(mirvane::View(x.item.cells[column]),
                                    mirvane::View(y.item.cells[column]));
  }
  // Rows that are equal in the column keep the order in which they arrived.
  if (order == 0) order = x.number < y.number ? -1 : x.number > y.number ? 1 : 0;
  return FSortOrder == Qt::AscendingOrder ? order < 0 : order > 0;
}

template <typename Reorder>
void ResultListModel::Relayout(Reorder reorder) {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // The persistent indexes (the selection, the current row) follow their rows.
  const QModelIndexList before = persistentIndexList();
  std::vector<int> rowsOf;
  rowsOf.reserve(static_cast<std::size_t>(before.size()));
  for (const QModelIndex& index : before)
    rowsOf.push_back(FOrder[static_cast<std::size_t>(index.row())]);
  reorder();
  if (!before.isEmpty()) {
    std::vector<int> shownAt(FRows.size());
    for (std::size_t i = 0; i < FOrder.size(); ++i)
      shownAt[static_cast<std::size_t>(FOrder[i])] = static_cast<int>(i);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
      after << index(shownAt[static_cast<std::size_t>(rowsOf[static_cast<std::size_t>(i)])],
                     before[i].column());
    changePersistentIndexList(before, after);
  }
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ResultListModel::sort(int column, Qt::SortOrder order) {
  FSortColumn = column >= 0 && column < kColumnCount ? column : -1;
  FSortOrder = FSortColumn < 0 ? Qt::AscendingOrder : order;
  if (FRows.empty()) return;
  Relayout([this] {
    // The number breaks every tie, so the order is total and a plain sort gives the same
    // result as a stable one.
    std::sort(FOrder.begin(), FOrder.end(), [this](int a, int b) { return Before(a, b); });
  });
}

void ResultListModel::Append(std::vector<ResultItem>&& rows) {
  if (rows.empty()) return;
  const int first = rowCount();
  const int last = first + static_cast<int>(rows.size()) - 1;
  static const QString failed = QString::fromUtf8(mirvane::kFailed);
  beginInsertRows({}, first, last);
  FRows.reserve(FRows.size() + rows.size());
  FOrder.reserve(FRows.size() + rows.size());
  for (ResultItem& item : rows) {
    const int number = static_cast<int>(FRows.size()) + 1;
    if (item.cells[0] == failed)
      ++FCounts.failed;
    else
      ++FCounts.done;
    FRows.push_back(Row{number, std::move(item)});
  }
  // The new rows go in at the end, already in the chosen order among themselves; when some
  // belong further up, one merge puts them there.
  const std::size_t oldSize = FOrder.size();
  for (int i = first; i <= last; ++i) FOrder.push_back(i);
  const bool sorted = FSortColumn >= 0;
  if (sorted)
    std::sort(FOrder.begin() + static_cast<std::ptrdiff_t>(oldSize), FOrder.end(),
              [this](int a, int b) { return Before(a, b); });
  endInsertRows();
  if (sorted && oldSize > 0 && Before(FOrder[oldSize], FOrder[oldSize - 1])) {
    Relayout([this, oldSize] {
      // Each new row's place among the old ones is found by halving, so a batch costs few
      // comparisons however long the list; then the two runs are laid out in one pass.
      std::vector<int> merged;
      merged.reserve(FOrder.size());
      auto old = FOrder.begin();
      const auto oldEnd = FOrder.begin() + static_cast<std::ptrdiff_t>(oldSize);
      for (auto added = oldEnd; added != FOrder.end(); ++added) {
        const auto place =
            std::upper_bound(old, oldEnd, *added, [this](int a, int b) { return Before(a, b); });
        merged.insert(merged.end(), old, place);
        merged.push_back(*added);
        old = place;
      }
      merged.insert(merged.end(), old, oldEnd);
      FOrder.swap(merged);
    });
  }
}

void ResultListModel::Clear() {
  FCounts = {};
  if (FRows.empty()) return;
  beginResetModel();
  FRows.clear();
  FRows.shrink_to_fit();
  FOrder.clear();
  FOrder.shrink_to_fit();
  endResetModel();
}

QString ResultListModel::CopyText(std::vector<int> rows) const {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::u16string out;
  std::vector<std::u16string_view> cells(kColumnCount);
  std::vector<QString> header(kColumnCount);
  for (int column = 0; column < kColumnCount; ++column) {
    header[static_cast<std::size_t>(column)] = QString::fromUtf8(mirvane::kCaptions[column]);
    cells[static_cast<std::size_t>(column)] =
        mirvane::View(header[static_cast<std::size_t>(column)]);
  }
  mirvane::AppendCopyLine(out, cells);
  for (int row : rows) {
    if (row < 0 || row >= rowCount()) continue;
    const Row& r = Shown(row);
    const QString number = QString::number(r.number);
    cells[0] = mirvane::View(number);
    for (std::size_t column = 1; column < kColumnCount; ++column)
      cells[column] = mirvane::View(r.item.cells[column - 1]);
    mirvane::AppendCopyLine(out, cells);
  }
  return QString::fromStdU16String(out);
}
