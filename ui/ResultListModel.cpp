/*
 * Presents FRows to Qt views and announces its changes to them. FRows may already have changed
 * when RowsChanged() is called, so the model answers from FShown, the count last announced, until
 * the matching signal is sent. A reordering runs between BeginMove() and EndMove(): sort() makes
 * both calls itself, while for a move made elsewhere RowsMoving() comes first and RowsChanged()
 * finishes it.
 */
#include "ui/ResultListModel.h"

ResultListModel::ResultListModel(mirvane::desk::ResultRows& rows, QObject* parent)
    : QAbstractTableModel(parent), FRows(rows), FShown(rows.Count()) {}

int ResultListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FShown;
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QString ResultListModel::Cell(int row, int column) const {
  if (row < 0 || row >= FShown) return {};
  return QString::fromStdU16String(FRows.Cell(row, column));
}

QString ResultListModel::FolderPath(int row) const {
  if (row < 0 || row >= FShown) return {};
  return QString::fromStdU16String(FRows.FolderOf(row));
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
  if (role == Qt::DisplayRole)
    return QString::fromUtf8(mirvane::desk::kColumnHeaders[static_cast<std::size_t>(section)]);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  // The first click on a header sorts up, whatever the style's habit.
  if (role == Qt::InitialSortOrderRole) return static_cast<int>(Qt::AscendingOrder);
  return {};
}

Qt::ItemFlags ResultListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// Arrival indexes survive a reordering while row numbers do not, so each persistent index is noted
// by its row's arrival index. This must run before FRows reorders, as afterwards ArrivalIndex()
// would answer for the new order.
void ResultListModel::BeginMove() {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  FBefore = persistentIndexList();
  FArrivals.clear();
  FArrivals.reserve(static_cast<std::size_t>(FBefore.size()));
  for (const QModelIndex& index : FBefore) FArrivals.push_back(FRows.ArrivalIndex(index.row()));
  FMoving = true;
}

void ResultListModel::EndMove() {
  FMoving = false;
  if (!FBefore.isEmpty()) {
    QModelIndexList after;
    after.reserve(FBefore.size());
    // If the row shown at 2 arrived as number 7 and now stands at 5, its index goes from row 2 to
    // row 5 in the same column.
    for (qsizetype i = 0; i < FBefore.size(); ++i)
      after << index(FRows.ShownIndex(FArrivals[static_cast<std::size_t>(i)]),
                     FBefore[i].column());
    changePersistentIndexList(FBefore, after);
  }
  FBefore.clear();
  FArrivals.clear();
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ResultListModel::sort(int column, Qt::SortOrder order) {
  if (FShown == 0) {
    FRows.Sort(column, order == Qt::AscendingOrder);
    return;
  }
  BeginMove();
  FRows.Sort(column, order == Qt::AscendingOrder);
  EndMove();
}

void ResultListModel::RowsMoving() { BeginMove(); }

void ResultListModel::RowsChanged() {
  const int count = FRows.Count();
  if (FMoving) {
    // Only the order is updated here: FShown stays as it is, so a move must not add or remove
    // rows.
    EndMove();
  } else if (count < FShown) {
    // A reset invalidates the persistent indexes, so the selection goes too.
    beginResetModel();
    FShown = count;
    endResetModel();
  } else if (count > FShown) {
    // The new rows stand at the end until a move puts them in their places.
    beginInsertRows({}, FShown, count - 1);
    // The last row announced above is inclusive: growing from 3 rows to 5 announces rows 3 to 4.
    FShown = count;
    endInsertRows();
  }
}

QString ResultListModel::CopyText(std::vector<int> rows) const {
  return QString::fromStdU16String(FRows.CopyText(std::move(rows)));
}
