#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <memory>

#include "batch/Report.h"
#include "ui/ResultSink.h"
#include "ui/TGauge.h"
#include "ui/U_Result.h"

namespace {

mirvane::ResultRow Row(const std::string& name) {
  return {"完成", name, ".htm", "/srv/web/", "2024-01-02 03:04:06", "", "", "", ""};
}

class ResultWindow : public ::testing::Test {
 protected:
  std::unique_ptr<TfrmResult> window = std::make_unique<TfrmResult>();
};

TEST_F(ResultWindow, IsCreatedAsLaidOut) {
  TfrmResult& w = *window;
  EXPECT_EQ(w.windowTitle(), "Mirvane");
  EXPECT_FALSE(w.isVisible());
  const Qt::WindowFlags flags = w.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);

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

  QTableView* list = w.ListView_List;
  const char* captions[] = {"序号", "状态", "文件名", "扩展名", "路径", "日期", "备注"};
  const int widths[] = {50, 50, 150, 55, 250, 120, 400};
  ASSERT_EQ(list->model()->columnCount(), 7);
  for (int column = 0; column < 7; ++column) {
    EXPECT_EQ(list->model()->headerData(column, Qt::Horizontal).toString(), captions[column]);
    EXPECT_EQ(list->columnWidth(column), widths[column]) << column;
  }
  EXPECT_EQ(list->model()->rowCount(), 0);
  EXPECT_TRUE(list->showGrid());
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_FALSE(list->isSortingEnabled());
}

TEST_F(ResultWindow, OpensCentredOnTheScreen) {
  window->show();
  const QRect screen = window->screen()->availableGeometry();
  const QRect outer(window->pos(), QSize(TfrmResult::kOuterWidth, TfrmResult::kOuterHeight));
  EXPECT_LE(std::abs(outer.center().x() - screen.center().x()), 1);
  EXPECT_LE(std::abs(outer.center().y() - screen.center().y()), 1);
}

TEST_F(ResultWindow, CloseIsRefusedUntilTheFlagReadsYes) {
  int mainShown = 0;
  window->SetShowMainHandler([&] { ++mainShown; });
  window->show();
  for (const char* flag : {"no", "Yes", "yes ", ""}) {
    window->edtAllSuccess->setText(flag);
    EXPECT_FALSE(window->close()) << flag;
    EXPECT_TRUE(window->isVisible()) << flag;
  }
  EXPECT_EQ(mainShown, 0);

  window->edtAllSuccess->setText("yes");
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
  for (QWidget* control : header) before << control->geometry();
  EXPECT_EQ(window->Panel1->geometry(), QRect(0, 0, window->width(), 123));
  EXPECT_EQ(window->ListView_List->geometry(),
            QRect(0, 123, window->width(), window->height() - 123));

  for (QSize size : {QSize(1000, 700), QSize(500, 200)}) {
    window->resize(size);
    QApplication::processEvents();
    EXPECT_EQ(window->Panel1->height(), 123);
    EXPECT_EQ(window->ListView_List->geometry(), QRect(0, 123, size.width(), size.height() - 123));
    for (int i = 0; i < header.size(); ++i)
      EXPECT_EQ(header[i]->geometry(), before[i]) << header[i]->objectName().toStdString();
  }
}

TEST_F(ResultWindow, FocusMovesFromRootToCurrentToList) {
  window->show();
  QApplication::setActiveWindow(window.get());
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
  window->SetGaugeMax(kFiles - 1);  // one file more than counted
  int rowsAtEnd = -1, progressAtEnd = -1;
  QString folderAtEnd;
  window->SetEndOperationHandler([&] {
    rowsAtEnd = window->ListModel().rowCount();
    progressAtEnd = window->Gauge_Progress->Progress();
    folderAtEnd = window->edtCurrentFloder->text();
    window->MarkOperationEnded();
  });
  QStringList folders;  // the current folder as it stood when each row arrived
  QObject::connect(&window->ListModel(), &QAbstractItemModel::rowsInserted, window.get(),
                   [&](const QModelIndex&, int first, int last) {
                     for (int row = first; row <= last; ++row)
                       folders << window->edtCurrentFloder->text();
                   });

  mirvane::ReportSink& sink = window->Sink();
  std::unique_ptr<QThread> worker(QThread::create([&sink] {
    for (int i = 0; i < kFiles; ++i) {
      sink.CurrentFolder("/srv/web/d" + std::to_string(i / 100) + "/");
      sink.ProgressStep();
      sink.AddResultItem(Row("f" + std::to_string(i) + ".htm"));
    }
    sink.EndOperation();
  }));
  worker->start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->edtAllSuccess->text() == "yes"; }, 20000));
  worker->wait();
  QApplication::processEvents();

  EXPECT_EQ(rowsAtEnd, kFiles);
  EXPECT_EQ(progressAtEnd, kFiles - 1);
  EXPECT_EQ(window->Gauge_Progress->PercentDone(), 100);
  EXPECT_EQ(folderAtEnd, "/srv/web/d19/");
  EXPECT_EQ(window->edtCurrentFloder->text(), "");
  ASSERT_EQ(window->ListModel().rowCount(), kFiles);
  for (int i = 0; i < kFiles; ++i) {
    const QStringList row = window->RowTexts(i);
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
  static_cast<ResultSink&>(sink).SetDrainMillis(0);
  for (int i = 0; i < kFiles; ++i) {
    sink.CurrentFolder("/d/");
    sink.ProgressStep();
    sink.AddResultItem(Row("f" + std::to_string(i) + ".htm"));
  }
  sink.EndOperation();
  // Once the first rows are in, the next turn of the loop must come before the last ones.
  int rowsWhenTimerRan = -1;
  QObject::connect(&window->ListModel(), &QAbstractItemModel::rowsInserted, window.get(), [&] {
    if (rowsWhenTimerRan == -1) {
      rowsWhenTimerRan = 0;
      QTimer::singleShot(0, window.get(),
                         [&] { rowsWhenTimerRan = window->ListModel().rowCount(); });
    }
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->edtAllSuccess->text() == "yes"; }, 20000));
  EXPECT_GT(rowsWhenTimerRan, 0);
  EXPECT_LT(rowsWhenTimerRan, kFiles);
  ASSERT_EQ(window->ListModel().rowCount(), kFiles);
  for (int i = 0; i < kFiles; i += 997)
    ASSERT_EQ(window->RowTexts(i)[2], QString("f%1.htm").arg(i));
  EXPECT_EQ(window->Gauge_Progress->PercentDone(), 100);
}

TEST_F(ResultWindow, ANewOperationStartsEmptyAndNumbersFromOne) {
  mirvane::ReportSink& sink = window->Sink();
  window->SetGaugeMax(12);
  for (int i = 0; i < 12; ++i) {
    sink.CurrentFolder("/a/");
    sink.ProgressStep();
    sink.AddResultItem(Row("x.htm"));
  }
  sink.EndOperation();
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->ListModel().rowCount() == 1; }, 5000));
  EXPECT_EQ(window->RowTexts(0)[0], "1");
  EXPECT_EQ(window->edtCurrentFloder->text(), "/b/");
  EXPECT_EQ(window->Gauge_Progress->PercentDone(), 8);  // 1 of 12
}

}  // namespace
