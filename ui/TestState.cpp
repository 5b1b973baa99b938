/*
 * Watches the program's windows from inside and reports them as one JSON document. A timer calls
 * Tick, which takes a Snapshot, compares its bytes with the last document written and replaces the
 * file when they differ. Snapshot finds the windows by object name and walks their child widgets,
 * so a control is reported if it has a name and KindOf knows its class. The constructor also
 * installs a walk hook that runs on worker threads, and that hook shares no members with the
 * object.
 */
#include "ui/TestState.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTabWidget>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "batch/Walk.h"
#include "ui/ClickableLabel.h"
#include "ui/TGauge.h"

namespace {

QJsonArray RectArray(const QRect& rect) {
  return QJsonArray{rect.x(), rect.y(), rect.width(), rect.height()};
}

// The kind of a named control, or an empty text for a widget that is none (pages, panels,
// bevels and the toolkit's own parts).
QString KindOf(const QWidget* widget) {
  // The first match wins, so a subclass must be tested before its base class. Subclasses without a
  // line of their own, such as TJackStyleButton, get the kind of their base.
  if (qobject_cast<const TGauge*>(widget)) return QStringLiteral("gauge");
  if (qobject_cast<const QTableView*>(widget)) return QStringLiteral("list");
  if (qobject_cast<const QTabWidget*>(widget)) return QStringLiteral("tab");
  if (qobject_cast<const QPlainTextEdit*>(widget)) return QStringLiteral("memo");
  if (qobject_cast<const QLineEdit*>(widget)) return QStringLiteral("edit");
  if (qobject_cast<const QCheckBox*>(widget)) return QStringLiteral("check");
  if (qobject_cast<const QPushButton*>(widget)) return QStringLiteral("button");
  if (auto* label = qobject_cast<const QLabel*>(widget)) {
    // The picture test stands before the link test, so a clickable label that shows a pixmap, such
    // as imgWebSite, is a "picture" and not a "link".
    if (!label->pixmap().isNull()) return QStringLiteral("picture");
    if (qobject_cast<const TClickableLabel*>(widget)) return QStringLiteral("link");
    return QStringLiteral("static");
  }
  return {};
}

QString TextOf(const QWidget* widget) {
  if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
  if (auto* memo = qobject_cast<const QPlainTextEdit*>(widget)) return memo->toPlainText();
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (auto* tabs = qobject_cast<const QTabWidget*>(widget))
    return tabs->tabText(tabs->currentIndex());
  return {};
}

QJsonObject Control(const QWidget* widget, const QString& kind) {
  QJsonObject control;
  control[QStringLiteral("name")] = widget->objectName();
  control[QStringLiteral("kind")] = kind;
  control[QStringLiteral("text")] = TextOf(widget);
  control[QStringLiteral("enabled")] = widget->isEnabled();
  bool readOnly = false;
  if (auto* edit = qobject_cast<const QLineEdit*>(widget)) readOnly = edit->isReadOnly();
  if (auto* memo = qobject_cast<const QPlainTextEdit*>(widget)) readOnly = memo->isReadOnly();
  control[QStringLiteral("readOnly")] = readOnly;
  auto* box = qobject_cast<const QCheckBox*>(widget);
  control[QStringLiteral("checked")] = box && box->isChecked();
  control[QStringLiteral("visible")] = widget->isVisible();
  // geometry() is relative to the parent widget, so a control inside a panel needs the mapped
  // rectangle below to be found in the window.
  control[QStringLiteral("rect")] = RectArray(widget->geometry());
  // Beyond the shared fields: the place in the window's client area, which a test clicks.
  control[QStringLiteral("client")] =
      RectArray(QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()));
  return control;
}

QJsonObject Gauge(const TGauge* gauge) {
  return QJsonObject{{QStringLiteral("min"), gauge->MinValue()},
                     {QStringLiteral("max"), gauge->MaxValue()},
                     {QStringLiteral("progress"), gauge->Progress()},
                     {QStringLiteral("percent"), gauge->PercentDone()}};
}

QJsonObject List(const QTableView* view) {
  QJsonObject list;
  const QAbstractItemModel* model = view->model();
  QJsonArray columns;
  QJsonArray rows;
  if (model) {
    const int columnCount = model->columnCount();
    for (int column = 0; column < columnCount; ++column)
      columns.append(model->headerData(column, Qt::Horizontal).toString());
    for (int row = 0; row < model->rowCount(); ++row) {
      QJsonArray cells;
      for (int column = 0; column < columnCount; ++column)
        cells.append(model->data(model->index(row, column)).toString());
      rows.append(cells);
    }
  }
  list[QStringLiteral("columns")] = columns;
  const QHeaderView* header = view->horizontalHeader();
  const int sorted = header->sortIndicatorSection();
  // Qt can hold a sort section while the arrow is hidden or after the columns have changed, so the
  // number counts only when shown and in range; -1 means unsorted.
  list[QStringLiteral("sortColumn")] =
      header->isSortIndicatorShown() && model && sorted >= 0 && sorted < model->columnCount()
          ? sorted
          : -1;
  list[QStringLiteral("rows")] = rows;
  QJsonArray selected;
  if (const QItemSelectionModel* selection = view->selectionModel()) {
    std::vector<int> indexes;
    for (const QModelIndex& index : selection->selectedRows()) indexes.push_back(index.row());
    // selectedRows gives no promised order, and an unsorted list could make the same selection
    // look like a change to Tick.
    std::sort(indexes.begin(), indexes.end());
    for (int index : indexes) selected.append(index);
  }
  list[QStringLiteral("selected")] = selected;
  return list;
}

QJsonObject Window(const QWidget* window) {
  QJsonObject entry;
  entry[QStringLiteral("name")] = window->objectName();
  entry[QStringLiteral("title")] = window->windowTitle();
  entry[QStringLiteral("visible")] = window->isVisible();
  // Beyond the shared fields: device pixels per device-independent pixel.
  entry[QStringLiteral("scale")] = window->devicePixelRatioF();
  QJsonArray controls;
  for (const QWidget* child : window->findChildren<QWidget*>()) {
    // The window's own controls only: not those of the dialogs it owns.
    if (child->window() != window || child->objectName().isEmpty() ||
        child->objectName().startsWith(QLatin1String("qt_")))
      continue;
    const QString kind = KindOf(child);
    if (kind.isEmpty()) continue;
    controls.append(Control(child, kind));
    // The tab, gauge and list entries lie on the window itself and are there only when it has such
    // a control; a second gauge or list would replace the first.
    if (auto* tabs = qobject_cast<const QTabWidget*>(child);
        tabs && child->objectName() == QLatin1String("PageControl_Page"))
      entry[QStringLiteral("tab")] = tabs->currentIndex();
    if (auto* gauge = qobject_cast<const TGauge*>(child))
      entry[QStringLiteral("gauge")] = Gauge(gauge);
    if (auto* view = qobject_cast<const QTableView*>(child))
      entry[QStringLiteral("list")] = List(view);
  }
  entry[QStringLiteral("controls")] = controls;
  return entry;
}

QJsonObject Message(const QMessageBox* box) {
  return QJsonObject{
      {QStringLiteral("name"), QStringLiteral("message")},
      {QStringLiteral("title"), box->windowTitle()},
      {QStringLiteral("text"), box->text()},
      {QStringLiteral("icon"), box->icon() == QMessageBox::Warning ? QStringLiteral("warning")
                                                                   : QStringLiteral("information")},
      {QStringLiteral("visible"), box->isVisible()}};
}

}  // namespace

// Must be built on the windows' thread, because the id taken here is the one the hook lets pass.
TestState::TestState(const QString& path, QObject* parent) : QObject(parent), FPath(path) {
  // A folder job's worker waits at each step of its walk after its first while the file
  // PATH.hold stands, so that a test meets a job in the middle of its run however fast the
  // machine is. The windows' thread, whose counting pass walks the same tree, never waits.
  const QString hold = path + QStringLiteral(".hold");
  const std::thread::id windows = std::this_thread::get_id();
  // The captures are copies, so the hook can still run on a worker after this object is gone.
  mirvane::SetWalkHookForTests([hold, windows](const mirvane::Text&) {
    if (std::this_thread::get_id() == windows) return;
    thread_local int steps = 0;  // each job runs on a worker of its own
    // steps goes from 0 to 1 on the first call, which returns without a look at the file; later
    // calls poll it every 10 ms until it is removed.
    if (steps++ == 0) return;
    while (QFileInfo::exists(hold)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  FTimer.setInterval(100);
  connect(&FTimer, &QTimer::timeout, this, &TestState::Tick);
  FTimer.start();
  // A zero delay runs the first Tick as soon as the event loop starts, rather than 100 ms later.
  QTimer::singleShot(0, this, &TestState::Tick);
}

QJsonObject TestState::Snapshot() {
  QJsonArray windows;
  const QWidgetList all = QApplication::topLevelWidgets();
  // The two windows first, in that order, then the open message boxes.
  for (const char* name : {"frmMain", "frmResult"}) {
    // Qt gives the top-level widgets in no fixed order, so a pass per name keeps the output
    // stable. A hidden window is still listed, with "visible" false.
    for (const QWidget* window : all)
      if (window->objectName() == QLatin1String(name)) windows.append(Window(window));
  }
  for (const QWidget* window : all) {
    auto* box = qobject_cast<const QMessageBox*>(window);
    if (box && box->isVisible()) windows.append(Message(box));
  }
  return QJsonObject{{QStringLiteral("windows"), windows}};
}

void TestState::Tick() {
  QJsonObject document = Snapshot();
  // The comparison is made before "seq" is added; with the number inside, each document would
  // differ from the last and be written at every tick.
  const QByteArray state = QJsonDocument(document).toJson(QJsonDocument::Compact);
  if (state == FLast) return;
  document[QStringLiteral("seq")] = FSeq + 1;
  // QSaveFile writes a temporary file beside the target and renames it over the target.
  QSaveFile file(FPath);
  // The first step to fail ends the chain. Without a commit the temporary file is discarded and
  // the reader keeps the previous document.
  const bool written = file.open(QIODevice::WriteOnly) &&
                       file.write(QJsonDocument(document).toJson(QJsonDocument::Compact)) >= 0 &&
                       file.commit();
  if (!written) {
    // Said once; the next tick tries again.
    if (!FFailing)
      qWarning("test state: cannot write %s: %s", qPrintable(FPath), qPrintable(file.errorString()));
    FFailing = true;
    return;
  }
  FFailing = false;
  // Both change only after a commit, so a failed write is tried again with the same number and the
  // file's numbers run 1, 2, 3 without gaps.
  FLast = state;
  ++FSeq;
}

QString TestStatePathFromArguments(int argc, char** argv) {
  static constexpr char kOption[] = "--test-state=";
  for (int i = 1; i < argc; ++i) {
    // sizeof counts the closing zero byte, hence the minus 1: 13 characters are compared and
    // skipped, so "--test-state=/tmp/s.json" gives "/tmp/s.json". The first match wins.
    if (std::strncmp(argv[i], kOption, sizeof kOption - 1) == 0)
      return QFile::decodeName(argv[i] + sizeof kOption - 1);
  }
  return {};
}
