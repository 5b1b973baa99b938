#include "ui/U_Result.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include "ui/QtDateText.h"
#include "ui/Dialogs.h"
#include "ui/QtText.h"
#include "ui/TGauge.h"
#include "ui/UiFonts.h"

TfrmResult* frmResult = nullptr;

namespace mirvane {
namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, QRect place) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(name);
  label->setGeometry(place);
  return label;
}

QLineEdit* MakeFolderEdit(QWidget* parent, const char* name, QRect place) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setGeometry(place);
  edit->setReadOnly(true);
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));  // silver
  edit->setPalette(palette);
  return edit;
}

// The natural widths of the first six columns in the list's font and the system locale's
// date formats.
std::vector<int> NaturalWidths(const QFontMetrics& metrics) {
  return desk::NaturalColumnWidths(
      [&](const std::string& text) {
        return metrics.horizontalAdvance(QString::fromStdString(text));
      },
      QtDateFormats(), [](int length) { return length; });
}

std::u16string PathToUtf16(const Text& path) { return PathToQString(path).toStdU16String(); }

// The list as the system's report list behaves: Home and End go to the first and the last row,
// and a cell cut off by its column shows its whole text when the mouse rests on it (a cell that
// shows all of its text has no tip).
class ResultTable final : public QTableView {
 public:
  using QTableView::QTableView;

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
    if (action == MoveHome || action == MoveEnd) modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(action, modifiers);
  }

  bool viewportEvent(QEvent* event) override {
    if (event->type() == QEvent::ToolTip) {
      const auto* help = static_cast<QHelpEvent*>(event);
      const QModelIndex index = indexAt(help->pos());
      if (index.isValid() && !CutOff(index)) {
        QToolTip::hideText();
        return true;
      }
    }
    return QTableView::viewportEvent(event);
  }

 private:
  bool CutOff(const QModelIndex& index) const {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    return itemDelegateForIndex(index)->sizeHint(option, index).width() > option.rect.width();
  }
};

}  // namespace
}  // namespace mirvane

// What the heart asks of this window, done with its widgets.
class TfrmResult::Face final : public mirvane::desk::ResultFace {
 public:
  explicit Face(TfrmResult& window) : w(window) {}

  void ShowResultWindow(bool shown) override { w.setVisible(shown); }
  void ShowTitle(const mirvane::Text& title) override {
    w.lblTitle->setText(mirvane::TextToQString(title));
    w.lblTitle->adjustSize();
  }
  void ShowRootFolder(const mirvane::Text& folder) override {
    w.edtRootFloder->setText(mirvane::PathToQString(folder));
  }
  void ShowCurrentFolder(const mirvane::Text& folder) override {
    const QString text = mirvane::PathToQString(folder);
    if (w.edtCurrentFloder->text() != text) w.edtCurrentFloder->setText(text);
  }
  void ShowGauge(std::int32_t minValue, std::int32_t maxValue, std::int32_t progress) override {
    w.Gauge_Progress->SetValues(minValue, maxValue, progress);
  }
  void ShowFlag(const char* flag) override { w.edtAllSuccess->setText(QString::fromUtf8(flag)); }
  void RowsChanged() override { w.FModel->RowsChanged(); }
  void RowsMoving() override { w.FModel->RowsMoving(); }
  void Wake() override {
    // From the worker thread: the drain runs one frame later on the window's thread.
    QMetaObject::invokeMethod(w.FFrame, qOverload<>(&QTimer::start), Qt::QueuedConnection);
  }
  void DrainLater() override {
    // A zero timer runs once the events already queued (input, painting) have been handled.
    QTimer::singleShot(0, &w, [this] { w.FDesk->Drain(); });
  }

 private:
  TfrmResult& w;
};

TfrmResult::TfrmResult(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("frmResult");
  setWindowTitle("Mirvane");
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFont(mirvane::WindowFont());
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  resize(kClientWidth, kClientHeight);

  const QFont controlFont = mirvane::ControlFont();

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setLineWidth(1);

  StaticText2 = mirvane::MakeLabel(Panel1, "StaticText2", "操作类型:", {12, 10, 59, 20});
  lblTitle = mirvane::MakeLabel(Panel1, "lblTitle", "加密", {75, 10, 0, 20});
  StaticText9 = mirvane::MakeLabel(Panel1, "StaticText9", "文件目录:", {12, 36, 59, 20});
  edtRootFloder = mirvane::MakeFolderEdit(Panel1, "edtRootFloder", {75, 31, 600, 24});
  StaticText1 = mirvane::MakeLabel(Panel1, "StaticText1", "当前目录:", {12, 62, 59, 20});
  edtCurrentFloder = mirvane::MakeFolderEdit(Panel1, "edtCurrentFloder", {75, 57, 600, 24});
  StaticText3 = mirvane::MakeLabel(Panel1, "StaticText3", "操作进度:", {12, 87, 59, 20});

  Gauge_Progress = new TGauge(Panel1);
  Gauge_Progress->setObjectName("Gauge_Progress");
  Gauge_Progress->setGeometry(75, 84, 600, 20);

  edtAllSuccess = new QLineEdit(QStringLiteral("no"), Panel1);
  edtAllSuccess->setObjectName("edtAllSuccess");
  edtAllSuccess->setGeometry(404, 5, 121, 21);
  edtAllSuccess->setVisible(false);

  for (QLabel* label : {StaticText2, lblTitle, StaticText9, StaticText1, StaticText3})
    label->setFont(controlFont);
  edtRootFloder->setFont(controlFont);
  edtCurrentFloder->setFont(controlFont);
  lblTitle->adjustSize();

  FFace = std::make_unique<Face>(*this);
  FDesk = std::make_unique<mirvane::desk::ResultDesk>(*FFace, mirvane::PathToUtf16);
  FFrame = new QTimer(this);
  FFrame->setSingleShot(true);
  FFrame->setInterval(mirvane::desk::ResultDesk::kFrameMillis);
  connect(FFrame, &QTimer::timeout, this, [this] { FDesk->Drain(); });
  FModel = new ResultListModel(FDesk->Rows(), this);
  ListView_List = new mirvane::ResultTable(this);
  ListView_List->setObjectName("ListView_List");
  ListView_List->setFont(controlFont);
  ListView_List->setModel(FModel);
  ListView_List->setShowGrid(true);
  ListView_List->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView_List->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView_List->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView_List->setContextMenuPolicy(Qt::CustomContextMenu);
  ListView_List->setWordWrap(false);
  ListView_List->setCornerButtonEnabled(false);
  ListView_List->setTabKeyNavigation(false);
  // Rows of one fixed height, so that a new row never makes the view measure the others.
  QHeaderView* rows = ListView_List->verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(QFontMetrics(controlFont).height() + 4);
  QHeaderView* columns = ListView_List->horizontalHeader();
  // A click on a header sorts by its column, the next click on it the other way round. The
  // list starts in the order of arrival, with no sort mark.
  columns->setSectionsClickable(true);
  columns->setSortIndicatorShown(true);
  columns->setSortIndicator(-1, Qt::AscendingOrder);
  ListView_List->setSortingEnabled(true);
  columns->setStretchLastSection(false);
  columns->setHighlightSections(false);
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  columns->setSectionResizeMode(QHeaderView::Interactive);
  FNaturalWidths = mirvane::NaturalWidths(QFontMetrics(controlFont));

  StatusBar_Count = new QLabel(this);
  StatusBar_Count->setObjectName("StatusBar_Count");
  StatusBar_Count->setFont(controlFont);
  StatusBar_Count->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  StatusBar_Count->setIndent(4);
  UpdateStatusLine();

  actCopy = new QAction(QStringLiteral("复制"), this);
  actCopy->setObjectName("actCopy");
  actCopy->setShortcut(QKeySequence::Copy);
  actCopy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  ListView_List->addAction(actCopy);
  connect(actCopy, &QAction::triggered, this, &TfrmResult::CopySelectedRows);
  actOpenFolder = new QAction(QStringLiteral("打开所在文件夹"), this);
  actOpenFolder->setObjectName("actOpenFolder");
  connect(actOpenFolder, &QAction::triggered, this, [this] { OpenFolder(FMenuFolder); });
  PopupMenu_List = new QMenu(this);
  PopupMenu_List->setObjectName("PopupMenu_List");
  PopupMenu_List->setFont(controlFont);
  PopupMenu_List->addAction(actCopy);
  PopupMenu_List->addAction(actOpenFolder);
  connect(ListView_List, &QWidget::customContextMenuRequested, this, &TfrmResult::ShowListMenu);
  connect(FModel, &QAbstractItemModel::rowsInserted, this, &TfrmResult::UpdateStatusLine);
  connect(FModel, &QAbstractItemModel::modelReset, this, &TfrmResult::UpdateStatusLine);

  // Focus: the root folder, the current folder, the list; nothing else takes it.
  Panel1->setFocusPolicy(Qt::NoFocus);
  edtRootFloder->setFocusPolicy(Qt::StrongFocus);
  edtCurrentFloder->setFocusPolicy(Qt::StrongFocus);
  ListView_List->setFocusPolicy(Qt::StrongFocus);
  setTabOrder(edtRootFloder, edtCurrentFloder);
  setTabOrder(edtCurrentFloder, ListView_List);

  LayOut();
}

TfrmResult::~TfrmResult() {
  // The list goes before the heart that holds its rows.
  delete ListView_List;
  delete FModel;
}

mirvane::ReportSink& TfrmResult::Sink() { return FDesk->Sink(); }

void TfrmResult::ResetForOperation() { FDesk->Reset(); }

void TfrmResult::SetTitle(const QString& title) {
  FDesk->SetHeader(title.toUtf8().toStdString(), FDesk->Gauge().maxValue, FDesk->RootFolder());
}

void TfrmResult::SetGaugeMax(int maxValue) {
  FDesk->SetHeader(FDesk->Title(), maxValue, FDesk->RootFolder());
}

void TfrmResult::SetRootFolder(const QString& folder) {
  FDesk->SetHeader(FDesk->Title(), FDesk->Gauge().maxValue, mirvane::QStringToPath(folder));
}

void TfrmResult::MarkOperationEnded() { FDesk->MarkEnded(); }

void TfrmResult::AddResultItems(std::vector<ResultItem>&& rows) { FDesk->AddRows(std::move(rows)); }

void TfrmResult::SetEndOperationHandler(std::function<void()> handler) {
  FDesk->SetEndHandler(std::move(handler));
}

void TfrmResult::SetShowMainHandler(std::function<void()> handler) {
  FDesk->SetClosedHandler(std::move(handler));
}

QStringList TfrmResult::RowTexts(int row) const {
  QStringList texts;
  for (int column = 0; column < ResultListModel::kColumnCount; ++column)
    texts << FModel->Cell(row, column);
  return texts;
}

void TfrmResult::CopySelectedRows() {
  std::vector<int> rows;
  for (const QItemSelectionRange& range : ListView_List->selectionModel()->selection())
    for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
  if (rows.empty()) return;
  QGuiApplication::clipboard()->setText(FModel->CopyText(std::move(rows)));
}

QString TfrmResult::FolderOfRow(int row) const { return FModel->FolderPath(row); }

void TfrmResult::OpenContainingFolder(int row) {
  if (row >= 0 && row < FModel->rowCount()) OpenFolder(FolderOfRow(row));
}

void TfrmResult::OpenFolder(const QString& folder) {
  if (folder.isEmpty()) return;
  if (!QFileInfo(folder).isDir()) {
    mirvane::ShowMessage(this, QStringLiteral("文件目录不存在!"), QStringLiteral("提示"),
                         mirvane::MessageIcon::Information);
    return;
  }
  // Handed to the desktop as a file address, never through a shell.
  QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(folder).absolutePath()));
}

void TfrmResult::ShowListMenu(const QPoint& place) {
  // The row under the mouse, else (the menu key) the current row.
  QModelIndex index = ListView_List->indexAt(place);
  if (!index.isValid()) index = ListView_List->currentIndex();
  // The folder is taken now: rows that arrive meanwhile may move the row.
  FMenuFolder = index.isValid() ? FolderOfRow(index.row()) : QString();
  if (index.isValid() && !ListView_List->selectionModel()->isRowSelected(index.row(), {}))
    ListView_List->selectionModel()->select(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  actCopy->setEnabled(ListView_List->selectionModel()->hasSelection());
  actOpenFolder->setEnabled(index.isValid());
  PopupMenu_List->popup(ListView_List->viewport()->mapToGlobal(place));
}

void TfrmResult::UpdateStatusLine() {
  StatusBar_Count->setText(QString::fromStdString(mirvane::desk::StatusLineText(FModel->Counts())));
}

void TfrmResult::LayOutColumns() {
  // The rows' width with a vertical scroll bar, so the columns stay put when it comes.
  const int width = ListView_List->width() - 2 * ListView_List->frameWidth() -
                    ListView_List->verticalScrollBar()->sizeHint().width();
  const std::vector<int> widths =
      mirvane::desk::ColumnWidths(width, FNaturalWidths, mirvane::desk::kRemarkMinimum);
  for (int column = 0; column < ResultListModel::kColumnCount; ++column)
    ListView_List->setColumnWidth(column, widths[static_cast<std::size_t>(column)]);
}

void TfrmResult::closeEvent(QCloseEvent* event) { FormClose(event); }

void TfrmResult::FormClose(QCloseEvent* event) {
  // Closing is allowed only once the operation has ended; a refusal is silent. A granted
  // close hides this window and shows the main one before the close ends, so the program
  // never finds itself without a visible window and quits.
  if (FDesk->CloseRequested())
    event->accept();
  else
    event->ignore();
}

void TfrmResult::resizeEvent(QResizeEvent* event) {
  LayOut();
  QWidget::resizeEvent(event);
}

void TfrmResult::LayOut() {
  // The panel keeps its height across the top, the status line its height at the bottom; the
  // list takes the rest, and its columns share the width.
  Panel1->setGeometry(0, 0, width(), kPanelHeight);
  const int listHeight = qMax(0, height() - kPanelHeight - kStatusHeight);
  ListView_List->setGeometry(0, kPanelHeight, width(), listHeight);
  StatusBar_Count->setGeometry(0, kPanelHeight + listHeight, width(), kStatusHeight);
  LayOutColumns();
}

void TfrmResult::showEvent(QShowEvent* event) {
  // Centred on the screen the first time it opens; later it opens where the user left it.
  if (!FPlaced && !event->spontaneous()) {
    FPlaced = true;
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
      QRect outer(0, 0, kOuterWidth, kOuterHeight);
      outer.moveCenter(screen->availableGeometry().center());
      move(outer.topLeft());
    }
  }
  QWidget::showEvent(event);
}
