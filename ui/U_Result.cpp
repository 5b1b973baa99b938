#include "ui/U_Result.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTableView>

#include "ui/ResultSink.h"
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

}  // namespace
}  // namespace mirvane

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

  FModel = new ResultListModel(this);
  ListView_List = new QTableView(this);
  ListView_List->setObjectName("ListView_List");
  ListView_List->setFont(controlFont);
  ListView_List->setModel(FModel);
  ListView_List->setShowGrid(true);
  ListView_List->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView_List->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView_List->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView_List->setSortingEnabled(false);
  ListView_List->setContextMenuPolicy(Qt::NoContextMenu);
  ListView_List->setWordWrap(false);
  ListView_List->setCornerButtonEnabled(false);
  ListView_List->setTabKeyNavigation(false);
  // Rows of one fixed height, so that a new row never makes the view measure the others.
  QHeaderView* rows = ListView_List->verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(QFontMetrics(controlFont).height() + 4);
  QHeaderView* columns = ListView_List->horizontalHeader();
  columns->setSectionsClickable(false);
  columns->setSortIndicatorShown(false);
  columns->setStretchLastSection(false);
  columns->setHighlightSections(false);
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  columns->setSectionResizeMode(QHeaderView::Interactive);
  const int widths[ResultListModel::kColumnCount] = {50, 50, 150, 55, 250, 120, 400};
  for (int column = 0; column < ResultListModel::kColumnCount; ++column)
    ListView_List->setColumnWidth(column, widths[column]);

  // Focus: the root folder, the current folder, the list; nothing else takes it.
  Panel1->setFocusPolicy(Qt::NoFocus);
  edtRootFloder->setFocusPolicy(Qt::StrongFocus);
  edtCurrentFloder->setFocusPolicy(Qt::StrongFocus);
  ListView_List->setFocusPolicy(Qt::StrongFocus);
  setTabOrder(edtRootFloder, edtCurrentFloder);
  setTabOrder(edtCurrentFloder, ListView_List);

  FSink = std::make_unique<ResultSink>(*this);
  FEndOperation = [this] { MarkOperationEnded(); };
}

TfrmResult::~TfrmResult() = default;

mirvane::ReportSink& TfrmResult::Sink() { return *FSink; }

void TfrmResult::ResetForOperation() {
  FModel->Clear();
  edtCurrentFloder->setText(QString());
  Gauge_Progress->SetMinValue(0);
  Gauge_Progress->SetProgress(0);
  edtAllSuccess->setText(QStringLiteral("no"));
  FRunning = true;
}

void TfrmResult::SetTitle(const QString& title) {
  lblTitle->setText(title);
  lblTitle->adjustSize();
}

void TfrmResult::SetGaugeMax(int maxValue) { Gauge_Progress->SetMaxValue(maxValue); }

void TfrmResult::SetRootFolder(const QString& folder) { edtRootFloder->setText(folder); }

void TfrmResult::MarkOperationEnded() {
  edtCurrentFloder->setText(QString());
  edtAllSuccess->setText(QStringLiteral("yes"));
  FRunning = false;
}

void TfrmResult::SetCurrentFolder(const QString& folder) {
  if (edtCurrentFloder->text() != folder) edtCurrentFloder->setText(folder);
}

void TfrmResult::StepProgress() { Gauge_Progress->AddProgress(1); }

void TfrmResult::AddResultItem(const ResultCells& cells) { FModel->Append({cells}); }

void TfrmResult::AddResultItems(std::vector<ResultCells>&& rows) {
  FModel->Append(std::move(rows));
}

void TfrmResult::OperationEnded() {
  if (FEndOperation) FEndOperation();
}

void TfrmResult::SetEndOperationHandler(std::function<void()> handler) {
  FEndOperation = std::move(handler);
}

void TfrmResult::SetShowMainHandler(std::function<void()> handler) {
  FShowMain = std::move(handler);
}

QStringList TfrmResult::RowTexts(int row) const {
  QStringList texts;
  for (int column = 0; column < ResultListModel::kColumnCount; ++column)
    texts << FModel->Cell(row, column);
  return texts;
}

void TfrmResult::closeEvent(QCloseEvent* event) { FormClose(event); }

void TfrmResult::FormClose(QCloseEvent* event) {
  // Closing is allowed only once the operation has ended; a refusal is silent.
  if (edtAllSuccess->text() != QLatin1String("yes")) {
    event->ignore();
    return;
  }
  // The main window is shown before this one goes, so the program never finds itself
  // without a visible window and quits.
  if (FShowMain) FShowMain();
  event->accept();
}

void TfrmResult::resizeEvent(QResizeEvent* event) {
  // The panel keeps its height across the top; the list takes the rest.
  Panel1->setGeometry(0, 0, width(), kPanelHeight);
  ListView_List->setGeometry(0, kPanelHeight, width(), qMax(0, height() - kPanelHeight));
  QWidget::resizeEvent(event);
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
