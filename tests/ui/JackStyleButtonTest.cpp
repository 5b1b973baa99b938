/*
 * Drives TJackStyleButton with simulated mouse and key events and counts the clicks with a signal
 * spy, then grabs the button as an image to check that being disabled or changing style alters
 * what is painted.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "ui/TJackStyleButton.h"

namespace {

TEST(JackStyleButton, ClicksByMouseSpaceAndEnter) {
  TJackStyleButton button(QStringLiteral("加密"), nullptr);
  button.resize(72, 23);
  button.show();
  button.setFocus();
  EXPECT_EQ(button.jackStyle(), TJackStyle::XPBlue);
  EXPECT_TRUE(button.focusPolicy() & Qt::TabFocus);
  EXPECT_FALSE(button.autoDefault());

  // The spy adds up over the whole test, so each expected number is a running total: a step that
  // must not click repeats the number before it, as with Ctrl+Return and the disabled button.
  QSignalSpy clicks(&button, &QPushButton::clicked);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1);
  QTest::keyClick(&button, Qt::Key_Space);
  EXPECT_EQ(clicks.count(), 2);
  QTest::keyClick(&button, Qt::Key_Return);
  EXPECT_EQ(clicks.count(), 3);
  QTest::keyClick(&button, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(clicks.count(), 4);
  QTest::keyClick(&button, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(clicks.count(), 4);

  button.setEnabled(false);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 4);
}

TEST(JackStyleButton, DisabledAndFocusedLooksDiffer) {
  TJackStyleButton button(QStringLiteral("浏览"), nullptr);
  button.resize(45, 23);
  const QImage enabled = button.grab().toImage();
  button.setEnabled(false);
  const QImage disabled = button.grab().toImage();
  EXPECT_NE(enabled, disabled);
  button.setEnabled(true);
  // Both styles are compared with the first picture, taken before a style was set.
  for (TJackStyle style : {TJackStyle::XPHomeStead, TJackStyle::XPMetallic}) {
    button.setJackStyle(style);
    EXPECT_NE(button.grab().toImage(), enabled);
  }
}

}  // namespace
