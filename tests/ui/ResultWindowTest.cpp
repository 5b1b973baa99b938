/*
 * Drives the result window through real Qt events and compares its widgets, list and clipboard
 * with fixed texts. Reports go in through the window's sink, from a worker thread or from the test
 * itself, and are applied as the event loop turns, so tests wait for edtAllSuccess to read "yes"
 * or for a row count before they look. Other tests hand finished rows to AddResultItems, which are
 * in the list when it returns. Both fixtures start each test with a new window, and the second
 * also shows and activates it.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolTip>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "ui/QtDateText.h"
#include "batch/Report.h"
#include "tests/ui/MessageRecorder.h"
#include "ui/TGauge.h"
#include "ui/U_Result.h"

namespace {

// A finished file's report as a job sends it. The texts are UTF-8, and the first six fields reach
// the list unchanged in columns 1 to 5, behind the running number.
mirvane::ResultRow Row(const std::string& name) {
  return {"完成", name, ".htm", "/srv/web/", "2024-01-02 03:04:06", "", "", "", ""};
}

// GoogleTest builds a new fixture for each test, so no rows, flags or handlers carry over from one
// window to the next.
class ResultWindow : public ::testing::Test {
 protected:
  std::unique_ptr<TfrmResult> window = std::make_unique<TfrmResult>();
};

// Checks the window before it is shown or used: captions, fixed geometry, list settings and menu,
// all as the constructor leaves them.
TEST_F(ResultWindow, IsCreatedAsLaidOut) {
  TfrmResult& w = *window;
  EXPECT_EQ(w.windowTitle(), "Mirvane");
  EXPECT_FALSE(w.isVisible());
  const Qt::WindowFlags flags = w.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);

  // findChild searches by object name, so a control must carry its name as a QObject and not just
  // be reachable through the member of that name.
  for (const char* name :
       {"Panel1", "StaticText2", "lblTitle", "StaticText9", "edtRootFloder", "StaticText1",
        "edtCurrentFloder", "StaticText3", "Gauge_Progress", "edtAllSuccess", "ListView_List"})
    EXPECT_NE(w.findChild<QWidget*>(name), nullptr) << name;

  EXPECT_EQ(w.lblTitle->text(), "加密");
  EXPECT_EQ(w.StaticText2->text(), "操作类型:");
  EXPECT_EQ(w.StaticText9->text(), "文件目录:");
  EXPECT_EQ(w.StaticText1->text(), "当前目录:");
  EXPECT_EQ(w.StaticText3->text(), "操作进度:");
  EXPECT_EQ(w.edtAllSuccess->text(), "no");
  EXPECT_TRUE(w.edtAllSuccess->isHidden());
  EXPECT_TRUE(w.edtRootFloder->isReadOnly());
  EXPECT_TRUE(w.edtCurrentFloder->isReadOnly());
  EXPECT_EQ(w.edtRootFloder->geometry(), QRect(75, 31, 600, 24));
  EXPECT_EQ(w.edtCurrentFloder->geometry(), QRect(75, 57, 600, 24));
  EXPECT_EQ(w.Gauge_Progress->geometry(), QRect(75, 84, 600, 20));
  EXPECT_EQ(w.Gauge_Progress->MaxValue(), 100);

  // The model has one column more than a row has cells, because the running number comes first.
  QTableView* list = w.ListView_List;
  const char* captions[] = {"序号", "状态", "文件名", "扩展名", "路径", "日期", "备注"};
  ASSERT_EQ(list->model()->columnCount(), 7);
  for (int column = 0; column < 7; ++column)
    EXPECT_EQ(list->model()->headerData(column, Qt::Horizontal).toString(), captions[column]);
  EXPECT_EQ(list->model()->rowCount(), 0);
  EXPECT_TRUE(list->showGrid());
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
  // Sortable by a click on a header, but in the order of arrival until then.
  EXPECT_TRUE(list->isSortingEnabled());
  EXPECT_TRUE(list->horizontalHeader()->sectionsClickable());
  // Section -1 means that no column is the sort key. With a real section here, QTableView would
  // sort by it as soon as sorting is enabled.
  EXPECT_EQ(list->horizontalHeader()->sortIndicatorSection(), -1);
  EXPECT_EQ(w.StatusBar_Count->text(), "完成: 0 个文件    失败: 0 个文件");
  // The list compares action pointers, so both the identity and the order of the menu entries
  // count.
  EXPECT_EQ(w.PopupMenu_List->actions(), QList<QAction*>({w.actCopy, w.actOpenFolder}));
  EXPECT_EQ(w.actCopy->text(), "复制");
  EXPECT_EQ(w.actOpenFolder->text(), "打开所在文件夹");
}

TEST_F(ResultWindow, OpensCentredOnTheScreen) {
  window->show();
  const QRect screen = window->screen()->availableGeometry();
  // pos() is the corner of the window's frame, so the outer size has to go with it, not the client
  // size. The centres may differ by 1 because halving an odd width or height loses half a pixel.
  const QRect outer(window->pos(), QSize(TfrmResult::kOuterWidth, TfrmResult::kOuterHeight));
  EXPECT_LE(std::abs(outer.center().x() - screen.center().x()), 1);
  EXPECT_LE(std::abs(outer.center().y() - screen.center().y()), 1);
}

// The hidden edtAllSuccess text is the flag that decides: close() returns false and leaves the
// window up while it reads "no". The handler that brings back the main window must run on the
// close that succeeds, not on the two refused ones.
TEST_F(ResultWindow, CloseIsRefusedUntilTheOperationHasEnded) {
  int mainShown = 0;
  window->SetShowMainHandler([&] { ++mainShown; });
  window->show();
  // Before any operation the flag reads "no", and while one runs too.
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible());
  window->ResetForOperation();
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->edtAllSuccess->text(), "no");
  EXPECT_EQ(mainShown, 0);

  window->MarkOperationEnded();
  EXPECT_EQ(window->edtAllSuccess->text(), "yes");
  EXPECT_TRUE(window->close());
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(mainShown, 1);
  EXPECT_EQ(window->edtAllSuccess->text(), "yes");  // hidden, not reset
}

TEST_F(ResultWindow, ResizingChangesOnlyTheList) {
  window->show();
  QApplication::processEvents();
  QList<QRect> before;
  const QList<QWidget*> header = window->Panel1->findChildren<QWidget*>();
  // Child geometry is relative to Panel1, so these rectangles stay equal as long as nothing inside
  // the panel is moved or stretched.
  for (QWidget* control : header) before << control->geometry();
  EXPECT_EQ(window->Panel1->geometry(), QRect(0, 0, window->width(), 123));
  // The status line keeps its height under the list.
  EXPECT_EQ(window->ListView_List->geometry(),
            QRect(0, 123, window->width(), window->height() - 123 - 20));
  EXPECT_EQ(window->StatusBar_Count->geometry(),
            QRect(0, window->height() - 20, window->width(), 20));

  // One size is roomy and one is tight. At a height of 200 the list gets 200 - 123 - 20 = 57
  // pixels, and the panel and the status line must still keep their heights.
  for (QSize size : {QSize(1000, 700), QSize(500, 200)}) {
    window->resize(size);
    QApplication::processEvents();
    EXPECT_EQ(window->Panel1->height(), 123);
    EXPECT_EQ(window->ListView_List->geometry(),
              QRect(0, 123, size.width(), size.height() - 123 - 20));
    EXPECT_EQ(window->StatusBar_Count->geometry(), QRect(0, size.height() - 20, size.width(), 20));
    for (int i = 0; i < header.size(); ++i)
      EXPECT_EQ(header[i]->geometry(), before[i]) << header[i]->objectName().toStdString();
  }
}

// Tab goes round a closed ring of three stops. Each key is sent to whichever widget has the focus
// at that moment, so a wrong stop also shows in the steps after it.
TEST_F(ResultWindow, FocusMovesFromRootToCurrentToList) {
  window->show();
  QApplication::setActiveWindow(window.get());
  // Without an active window QApplication::focusWidget() can be null, and the key clicks below
  // would have no target.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  window->edtRootFloder->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), window->edtCurrentFloder);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), window->ListView_List);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), window->edtRootFloder);
}

// A job on a real worker thread: every report arrives, in order, and the end notice last.
TEST_F(ResultWindow, ReportsFromAWorkerArriveInOrderWithTheEndLast) {
  constexpr int kFiles = 2000;
  window->ResetForOperation();
  // The job makes 2000 steps against a maximum of 1999, so the last step must leave the gauge at
  // its maximum and not beyond it.
  window->SetGaugeMax(kFiles - 1);  // one file more than counted
  int rowsAtEnd = -1, progressAtEnd = -1;
  QString folderAtEnd;
  // The values are taken inside the handler, before the operation is marked as ended. They show
  // that every row, step and folder had been applied by the time the end notice was handled.
  window->SetEndOperationHandler([&] {
    rowsAtEnd = window->ListModel().rowCount();
    progressAtEnd = window->Gauge_Progress->Progress();
    folderAtEnd = window->edtCurrentFloder->text();
    window->MarkOperationEnded();
  });
  QStringList folders;  // the current folder as it stood when each row arrived
  // With the window as context the lambda runs in the window's thread, directly during the
  // insertion, so it sees the folder exactly as it stood when the rows came in.
  QObject::connect(&window->ListModel(), &QAbstractItemModel::rowsInserted, window.get(),
                   [&](const QModelIndex&, int first, int last) {
                     for (int row = first; row <= last; ++row)
                       folders << window->edtCurrentFloder->text();
                   });

  mirvane::ReportSink& sink = window->Sink();
  std::unique_ptr<QThread> worker(QThread::create([&sink] {
    for (int i = 0; i < kFiles; ++i) {
      // The folder changes every 100 files, so file 1999 lies in d19, which is the folder expected
      // at the end.
      sink.CurrentFolder("/srv/web/d" + std::to_string(i / 100) + "/");
      sink.ProgressStep();
      sink.AddResultItem(Row("f" + std::to_string(i) + ".htm"));
    }
    sink.EndOperation();
  }));
  worker->start();
  // Waiting turns the event loop, which applies the queued reports. The flag is the last thing the
  // handler sets, so "yes" means the values above have been captured.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->edtAllSuccess->text() == "yes"; }, 20000));
  // The thread must have finished before its unique_ptr goes out of scope, since destroying a
  // running QThread aborts the program.
  worker->wait();
  QApplication::processEvents();

  EXPECT_EQ(rowsAtEnd, kFiles);
  EXPECT_EQ(progressAtEnd, kFiles - 1);
  EXPECT_EQ(window->Gauge_Progress->PercentDone(), 100);
  EXPECT_EQ(folderAtEnd, "/srv/web/d19/");
  // The handler still saw the last folder, but once the end has been dealt with the field is
  // empty.
  EXPECT_EQ(window->edtCurrentFloder->text(), "");
  ASSERT_EQ(window->ListModel().rowCount(), kFiles);
  for (int i = 0; i < kFiles; ++i) {
    const QStringList row = window->RowTexts(i);
    // Numbers count from 1 in order of arrival, so row i shows i + 1 next to the name sent as
    // number i.
    ASSERT_EQ(row[0], QString::number(i + 1));
    ASSERT_EQ(row[2], QString("f%1.htm").arg(i));
  }
  EXPECT_EQ(window->RowTexts(0),
            QStringList({"1", "完成", "f0.htm", ".htm", "/srv/web/", "2024-01-02 03:04:06", ""}));
  // Rows are appended in batches, but never before the folder of the last one in the batch
  // was set.
  ASSERT_EQ(folders.size(), kFiles);
  EXPECT_EQ(folders.back(), "/srv/web/d19/");
}

// A backlog far longer than one turn's share is applied over several turns of the event loop,
// still in order, so the window keeps answering meanwhile.
TEST_F(ResultWindow, ALongBacklogLeavesTheEventLoopTurning) {
  constexpr int kFiles = 60000;
  window->ResetForOperation();
  window->SetGaugeMax(kFiles);
  mirvane::ReportSink& sink = window->Sink();
  // A fast machine applies the whole backlog within one drain's time; with none, each drain
  // applies one share.
  window->Desk().SetDrainMillis(0);
  // The test itself sends the reports, and the event loop does not turn meanwhile, so all 60000
  // files are waiting before the first row is inserted.
  for (int i = 0; i < kFiles; ++i) {
    sink.CurrentFolder("/d/");
    sink.ProgressStep();
    sink.AddResultItem(Row("f" + std::to_string(i) + ".htm"));
  }
  sink.EndOperation();
  // Once the first rows are in, the next turn of the loop must come before the last ones.
  int rowsWhenTimerRan = -1;
  // The first insertion starts a zero timer, which fires on a later turn of the loop and notes how
  // many rows there are by then. The step from -1 to 0 keeps later insertions from starting
  // another.
  QObject::connect(&window->ListModel(), &QAbstractItemModel::rowsInserted, window.get(), [&] {
    if (rowsWhenTimerRan == -1) {
      rowsWhenTimerRan = 0;
      QTimer::singleShot(0, window.get(),
                         [&] { rowsWhenTimerRan = window->ListModel().rowCount(); });
    }
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->edtAllSuccess->text() == "yes"; }, 20000));
  // A count above 0 and below 60000 means that the loop got back to other events between two
  // shares of the backlog.
  EXPECT_GT(rowsWhenTimerRan, 0);
  EXPECT_LT(rowsWhenTimerRan, kFiles);
  ASSERT_EQ(window->ListModel().rowCount(), kFiles);
  // A sample of 61 rows, from 0 to 59820, is enough to reveal a lost or swapped stretch without
  // reading all 60000.
  for (int i = 0; i < kFiles; i += 997)
    ASSERT_EQ(window->RowTexts(i)[2], QString("f%1.htm").arg(i));
  EXPECT_EQ(window->Gauge_Progress->PercentDone(), 100);
}

// Covers what the end of an operation leaves in the window and what ResetForOperation clears: the
// list, the folder, the gauge position and the flag, but not the title, the root folder or the
// gauge's maximum.
TEST_F(ResultWindow, ANewOperationStartsEmptyAndNumbersFromOne) {
  mirvane::ReportSink& sink = window->Sink();
  window->SetGaugeMax(12);
  for (int i = 0; i < 12; ++i) {
    sink.CurrentFolder("/a/");
    sink.ProgressStep();
    sink.AddResultItem(Row("x.htm"));
  }
  sink.EndOperation();
  // No end handler is set here, and the flag still turns to "yes" by itself.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->edtAllSuccess->text() == "yes"; }, 5000));
  EXPECT_EQ(window->RowTexts(11)[0], "12");
  EXPECT_FALSE(window->OperationRunning());
  window->SetTitle("解密html文件");
  window->SetRootFolder("/a");

  // Finished: the list, title, root folder and gauge stay; only the current folder is empty.
  EXPECT_EQ(window->ListModel().rowCount(), 12);
  EXPECT_EQ(window->Gauge_Progress->PercentDone(), 100);
  EXPECT_EQ(window->edtCurrentFloder->text(), "");

  window->ResetForOperation();
  EXPECT_EQ(window->ListModel().rowCount(), 0);
  EXPECT_EQ(window->edtCurrentFloder->text(), "");
  EXPECT_EQ(window->Gauge_Progress->Progress(), 0);
  EXPECT_EQ(window->Gauge_Progress->MinValue(), 0);
  EXPECT_EQ(window->edtAllSuccess->text(), "no");
  EXPECT_TRUE(window->OperationRunning());
  EXPECT_EQ(window->lblTitle->text(), "解密html文件");
  EXPECT_EQ(window->edtRootFloder->text(), "/a");

  sink.CurrentFolder("/b/");
  sink.ProgressStep();
  sink.AddResultItem(Row("y.htm"));
  // The second operation is not ended, so the test waits for the row itself and not for the flag.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->ListModel().rowCount() == 1; }, 5000));
  EXPECT_EQ(window->RowTexts(0)[0], "1");
  EXPECT_EQ(window->edtCurrentFloder->text(), "/b/");
  // The maximum of 12 outlives the reset, and 1 * 100 / 12 = 8.33 is shown as 8.
  EXPECT_EQ(window->Gauge_Progress->PercentDone(), 8);  // 1 of 12
}

// Rows given straight to the window: status, name, date text with its time, remark; the exact
// folder is /srv/Web/ for all.
ResultItem Item(const char* status, const char* name, const char* date,
                std::optional<std::time_t> time, const char* remark = "") {
  // The cells are status, name, extension, path, date and remark, so cell n appears in column n +
  // 1. The path cell is in lower case while the folder path keeps its capitals.
  auto text = [](const char* utf8) { return QString::fromUtf8(utf8).toStdU16String(); };
  return {{text(status), text(name), u".htm", u"/srv/web/", text(date), text(remark)},
          u"/srv/Web/",
          time};
}

// Adds what mouse and keyboard tests need: a window that is visible and active. If activation
// fails, the assertion in SetUp keeps the test body from running.
class ResultList : public ResultWindow {
 protected:
  void SetUp() override {
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  // Reads a column from top to bottom in the order now shown, so it reflects the sorting.
  QStringList Column(int column) const {
    QStringList texts;
    for (int row = 0; row < window->ListModel().rowCount(); ++row)
      texts << window->ListModel().Cell(row, column);
    return texts;
  }
  void ClickHeader(int column) {
    // The header's mouse events go to its viewport, and sectionViewportPosition gives the
    // section's left edge there; 5 pixels further right is inside the section.
    QHeaderView* header = window->ListView_List->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    QApplication::processEvents();
  }
  // Empty parts are dropped, so a line break at the end of the copied text does not count as
  // another line.
  QStringList Lines(const QString& text) const { return text.split('\n', Qt::SkipEmptyParts); }
};

TEST_F(ResultList, AHeaderClickSortsAndASecondReverses) {
  // Day-first dates, so their texts and their times sort differently.
  std::vector<ResultItem> items = {
      Item("完成", "f10.htm", "1/10/2024 0:00:02", 1727740802),
      Item("失败", "f9.htm", "30/9/2024 23:00:00", 1727737200, "denied"),
      Item("完成", "f100.htm", "", std::nullopt),
  };
  // Nine rows with equal names and times one second apart bring the list to 12, enough for numbers
  // of two digits.
  for (int i = 0; i < 9; ++i) items.push_back(Item("完成", "g.htm", "2/1/1990", 631238400 + i));
  window->AddResultItems(std::move(items));

  ClickHeader(2);
  // Digits in names compare as numbers: 9 < 10 < 100, where plain text order would put f10.htm and
  // f100.htm before f9.htm.
  EXPECT_EQ(Column(2).mid(0, 4), QStringList({"f9.htm", "f10.htm", "f100.htm", "g.htm"}));
  ClickHeader(2);
  // The nine g.htm rows now fill rows 0 to 8, so the part from row 8 on begins with the last of
  // them.
  EXPECT_EQ(Column(2).mid(8), QStringList({"g.htm", "f100.htm", "f10.htm", "f9.htm"}));
  ClickHeader(5);  // undated first, then by time
  // Row 3 has no time and comes first, followed by the 1990 rows from number 4 on. Row 2 is an
  // hour older than row 1 and so precedes it, although the text "1/10/2024" would sort before
  // "30/9/2024".
  EXPECT_EQ(Column(0).mid(0, 3), QStringList({"3", "4", "5"}));
  EXPECT_EQ(Column(0).mid(10), QStringList({"2", "1"}));
  ClickHeader(0);
  ClickHeader(0);  // numbers as numbers: 12 before 2
  EXPECT_EQ(Column(0).mid(0, 4), QStringList({"12", "11", "10", "9"}));
  EXPECT_EQ(window->ListView_List->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
  // RowTexts takes the position as shown: with the numbers running down from 12, position 10 holds
  // number 2.
  EXPECT_EQ(window->RowTexts(10), QStringList({"2", "失败", "f9.htm", ".htm", "/srv/web/",
                                               "30/9/2024 23:00:00", "denied"}));
}

// While sorted, the rows that a job reports take their places, and a selected row stays
// selected wherever it moves.
TEST_F(ResultList, RowsArrivingDuringAJobKeepTheChosenOrder) {
  window->ResetForOperation();
  window->AddResultItems({Item("完成", "m500.htm", "", std::nullopt)});
  ClickHeader(2);
  ClickHeader(2);  // names, downwards
  // This row has number 1, and the check at the end finds it again by that number, because its
  // position changes as rows arrive.
  window->ListView_List->selectRow(0);
  constexpr int kFiles = 3000;
  mirvane::ReportSink& sink = window->Sink();
  std::unique_ptr<QThread> worker(QThread::create([&sink] {
    for (int i = 0; i < kFiles; ++i) {
      // Names in a scrambled order, some before and some after the first row.
      const int n = (i * 7919) % kFiles;
      sink.CurrentFolder("/srv/web/");
      sink.ProgressStep();
      sink.AddResultItem(Row("m" + std::to_string(n) + ".htm"));
    }
    sink.EndOperation();
  }));
  worker->start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->edtAllSuccess->text() == "yes"; }, 20000));
  worker->wait();

  const QStringList names = Column(2);
  ASSERT_EQ(names.size(), kFiles + 1);
  for (int row = 1; row < names.size(); ++row) {
    const std::u16string above = names[row - 1].toStdU16String();
    // Equal neighbours are allowed, since m500.htm occurs twice: once from the start and once from
    // the job.
    ASSERT_GE(mirvane::desk::CompareNatural(above, names[row].toStdU16String()), 0) << row;
  }
  EXPECT_EQ(names.first(), "m2999.htm");
  const QModelIndexList selected = window->ListView_List->selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(window->ListModel().Cell(selected[0].row(), 0), "1");
}

TEST_F(ResultList, CtrlAAndCtrlCCopyTheRowsAsShownWithAHeader) {
  window->AddResultItems({Item("完成", "b.htm", "2024/1/2", 1704153600),
                          Item("失败", "a.htm", "2024/1/3", 1704240000, "no\tway"),
                          Item("完成", "c.htm", "2024/1/4", 1704326400)});
  // Sorting by name puts a.htm with number 2 on top, so the copied lines come as 2, 1, 3 and show
  // that the copy follows the view and not the arrival.
  ClickHeader(2);
  QGuiApplication::clipboard()->setText("before");
  window->ListView_List->setFocus();
  QTest::keyClick(window->ListView_List, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");  // nothing selected
  QTest::keyClick(window->ListView_List, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(window->ListView_List, Qt::Key_C, Qt::ControlModifier);
  // The remark with a tab in it is quoted, because a bare tab would split it into two columns when
  // pasted. An empty remark still leaves its tab at the end of the line.
  EXPECT_EQ(Lines(QGuiApplication::clipboard()->text()),
            QStringList({"序号\t状态\t文件名\t扩展名\t路径\t日期\t备注",
                         "2\t失败\ta.htm\t.htm\t/srv/web/\t2024/1/3\t\"no\tway\"",
                         "1\t完成\tb.htm\t.htm\t/srv/web/\t2024/1/2\t",
                         "3\t完成\tc.htm\t.htm\t/srv/web/\t2024/1/4\t"}));

  // ClearAndSelect replaces the selection left by Ctrl+A, so the menu action copies the header and
  // one row, which makes two lines.
  window->ListView_List->selectionModel()->select(
      window->ListModel().index(2, 0),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  window->actCopy->trigger();
  EXPECT_EQ(Lines(QGuiApplication::clipboard()->text()).size(), 2);
}

// A plain QTableView moves within the row on Home and End. Here both keys must change the row, and
// the selection must go along with the current cell.
TEST_F(ResultList, HomeAndEndGoToTheFirstAndTheLastRow) {
  std::vector<ResultItem> items;
  for (int i = 0; i < 40; ++i) items.push_back(Item("完成", "p.htm", "", std::nullopt));
  window->AddResultItems(std::move(items));
  QTableView* list = window->ListView_List;
  list->setFocus();
  list->setCurrentIndex(window->ListModel().index(5, 2));
  QTest::keyClick(list, Qt::Key_End);
  EXPECT_EQ(list->currentIndex().row(), 39);
  // value(0) gives an invalid index with row -1 if nothing is selected, so the check fails without
  // reading past the end of the list.
  EXPECT_EQ(list->selectionModel()->selectedRows().value(0).row(), 39);
  QTest::keyClick(list, Qt::Key_Home);
  EXPECT_EQ(list->currentIndex().row(), 0);
  EXPECT_EQ(list->selectionModel()->selectedRows().value(0).row(), 0);
}

// Only a cell that its column cuts off has a tip, and the tip is its whole text.
TEST_F(ResultList, ACutOffCellShowsItsWholeTextAsATip) {
  const QString path = "/srv/web/a/very/long/folder/name/that/no/column/of/forty/pixels/holds/";
  window->AddResultItems({{{u"完成", u"a.htm", u".htm", path.toStdU16String(), u"", u""},
                           path.toStdU16String(),
                           std::nullopt}});
  QTableView* list = window->ListView_List;
  list->setColumnWidth(4, 40);
  list->setColumnWidth(3, 200);
  // Sends the tooltip event straight to the viewport, at the middle of the cell, so the test needs
  // neither a real mouse nor the usual hover delay. A tip that stays up is read after the full 600
  // ms.
  auto tipOver = [&](int column) {
    const QPoint at = list->visualRect(window->ListModel().index(0, column)).center();
    QHelpEvent event(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    // A tip that goes fades out first.
    static_cast<void>(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 600));
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  EXPECT_EQ(tipOver(3), "");
  EXPECT_EQ(tipOver(4), path);
  EXPECT_EQ(tipOver(3), "");  // the tip goes when the mouse rests on a whole cell
  list->setColumnWidth(4, 1000);
  EXPECT_EQ(tipOver(4), "");
}

// The URL handler is called by slot name through the meta-object system. This is why the class has
// Q_OBJECT, and why the .moc file is included at the end.
class FolderRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls << url; }
};

TEST_F(ResultList, TheContextMenuOpensTheFileSExactFolder) {
  QTemporaryDir root;
  ASSERT_TRUE(QDir(root.path()).mkpath("Site/MixedCase"));
  const QString folder = root.filePath("Site/MixedCase") + "/";
  ResultItem there = Item("完成", "page.html", "", std::nullopt);
  // The list shows the path in lower case, which names another folder on a case-sensitive file
  // system. Opening must therefore go by folderPath.
  there.cells[3] = folder.toLower().toStdU16String();
  there.folderPath = folder.toStdU16String();
  ResultItem gone = Item("失败", "old.htm", "", std::nullopt);
  // This folder is never created, so opening it has to end in a message and not in a URL.
  gone.folderPath = root.filePath("Gone/").toStdU16String();
  window->AddResultItems({there, gone});

  FolderRecorder recorder;
  QDesktopServices::setUrlHandler("file", &recorder, "open");
  MessageRecorder messages;
  QTableView* list = window->ListView_List;
  auto openMenuOn = [&](int row) {
    const QPoint place = list->visualRect(list->model()->index(row, 2)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, place, list->viewport()->mapToGlobal(place));
    // The menu has to open without blocking; if it ran its own event loop, sendEvent would not
    // return for the checks that follow.
    QApplication::sendEvent(list->viewport(), &event);
    EXPECT_TRUE(window->PopupMenu_List->isVisible());
    EXPECT_TRUE(window->actOpenFolder->isEnabled());
    // The right click also selects the row under it, which ties the menu's actions to that row.
    EXPECT_TRUE(list->selectionModel()->isRowSelected(row, {}));
  };
  openMenuOn(0);
  window->actOpenFolder->trigger();
  window->PopupMenu_List->hide();
  openMenuOn(1);
  window->actOpenFolder->trigger();
  window->PopupMenu_List->hide();
  // The handler applies to the whole process, so it is removed before other tests run.
  QDesktopServices::unsetUrlHandler("file");

  // One URL for two attempts: the existing folder in its exact case, without the trailing slash.
  EXPECT_EQ(recorder.urls, QList<QUrl>({QUrl::fromLocalFile(root.filePath("Site/MixedCase"))}));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].text, "文件目录不存在!");
  EXPECT_EQ(messages.messages[0].caption, "提示");
}

TEST_F(ResultList, TheStatusLineCountsDoneAndFailedAsRowsArrive) {
  window->ResetForOperation();
  mirvane::ReportSink& sink = window->Sink();
  mirvane::ResultRow failed = Row("x.htm");
  // The status text decides which of the two counts a row goes into.
  failed.status = "失败";
  sink.AddResultItem(Row("a.htm"));
  sink.AddResultItem(failed);
  // The operation is still running here, so these counts are shown while rows arrive and not just
  // at the end.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->ListModel().rowCount() == 2; }, 5000));
  EXPECT_EQ(window->StatusBar_Count->text(), "完成: 1 个文件    失败: 1 个文件");
  sink.AddResultItem(Row("b.htm"));
  sink.EndOperation();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->edtAllSuccess->text() == "yes"; }, 5000));
  EXPECT_EQ(window->StatusBar_Count->text(), "完成: 2 个文件    失败: 1 个文件");
  window->ResetForOperation();
  EXPECT_EQ(window->StatusBar_Count->text(), "完成: 0 个文件    失败: 0 个文件");
}

// At the default size every column is in view, a date is not cut and the remark column has
// room; a wider window gives the remark, the name and the folder more.
TEST_F(ResultList, TheColumnsFitTheWindowAndTheRemarkTakesWhatIsLeft) {
  // Month, day, hour, minute and second all have two digits, which makes the date text a long one.
  // tm_mon counts from 0, so 11 is December.
  std::tm late{};
  late.tm_year = 2026 - 1900;
  late.tm_mon = 11;
  late.tm_mday = 28;
  late.tm_hour = 22;
  late.tm_min = 58;
  late.tm_sec = 58;
  const QString date = QString::fromUtf8(mirvane::DateColumnText(late, mirvane::QtDateFormats()));
  std::vector<ResultItem> items;
  for (int i = 0; i < 100; ++i) items.push_back(Item("完成", "page.htm", "", 0));
  // Cell 4 is the date, shown in column 5. The other 99 rows have an empty date text.
  items[0].cells[4] = date.toStdU16String();
  window->AddResultItems(std::move(items));
  QApplication::processEvents();

  QTableView* list = window->ListView_List;
  auto total = [&] {
    int sum = 0;
    for (int column = 0; column < 7; ++column) sum += list->columnWidth(column);
    return sum;
  };
  const QFontMetrics metrics(list->font());
  // The column must hold the date as measured in the list's own font, with 8 pixels to spare.
  EXPECT_GE(list->columnWidth(5), metrics.horizontalAdvance(date) + 8);
  EXPECT_GE(list->columnWidth(6), 120);
  // The viewport's width leaves out a vertical scroll bar, so the columns have to fit beside one
  // when it is there.
  EXPECT_LE(total(), list->viewport()->width());
  EXPECT_FALSE(list->horizontalScrollBar()->isVisible());

  const int remark = list->columnWidth(6), name = list->columnWidth(2);
  window->resize(1200, 600);
  QApplication::processEvents();
  EXPECT_GT(list->columnWidth(6), remark + 200);
  EXPECT_GT(list->columnWidth(2), name);
  EXPECT_LE(total(), list->viewport()->width());
  // Together with the line above, this means the columns fill the viewport to within 2 pixels.
  EXPECT_GE(total(), list->viewport()->width() - 2);
}

}  // namespace

#include "ResultWindowTest.moc"
