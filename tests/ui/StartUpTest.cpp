#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include "ui/StartUp.h"
#include "ui/U_Main.h"
#include "ui/U_Result.h"

namespace {

// Closing the main window ends the event loop, whether the result window is hidden or shown
// with a finished operation in it (one that runs refuses to close, and so holds the program).
TEST(StartUp, ClosingTheMainWindowEndsTheProgram) {
  for (bool resultShown : {false, true}) {
    SCOPED_TRACE(resultShown);
    mirvane::CreateWindows();
    ASSERT_NE(frmMain, nullptr);
    ASSERT_NE(frmResult, nullptr);
    EXPECT_FALSE(frmResult->isVisible());
    frmMain->show();
    if (resultShown) {
      frmResult->MarkOperationEnded();  // shown after an operation, which ended
      frmResult->show();
    }
    bool closed = false;
    QTimer::singleShot(0, [&] { closed = frmMain->close(); });
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [] { QApplication::exit(7); });
    failsafe.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(closed);
    mirvane::DestroyWindows();
  }
}

// Hiding the main window and closing the result window does not end it.
TEST(StartUp, ClosingTheResultWindowDoesNotEndTheProgram) {
  mirvane::CreateWindows();
  frmMain->show();
  frmResult->show();
  frmMain->hide();
  bool stillRunning = false;
  QTimer::singleShot(0, [] { frmResult->close(); });
  QTimer::singleShot(100, [&] {
    stillRunning = true;
    QApplication::exit(3);
  });
  EXPECT_EQ(QApplication::exec(), 3);
  EXPECT_TRUE(stillRunning);
  mirvane::DestroyWindows();
}

}  // namespace
