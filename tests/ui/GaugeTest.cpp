/*
 * Drives a TGauge through its setters and checks that minimum, maximum, progress and percentage
 * stay consistent, then looks at what it paints. The first tests read only the numbers and never
 * show the widget. The later ones count paint events while the progress runs, and grab the widget
 * as an image to examine its pixels. Every test builds its own gauge, so none depends on another.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <climits>

#include "ui/TGauge.h"

namespace {

TEST(Gauge, StartsEmptyOnAHundred) {
  TGauge gauge;
  EXPECT_EQ(gauge.MinValue(), 0);
  EXPECT_EQ(gauge.MaxValue(), 100);
  EXPECT_EQ(gauge.Progress(), 0);
  EXPECT_EQ(gauge.PercentDone(), 0);
}

TEST(Gauge, PercentageIsTruncated) {
  TGauge gauge;
  gauge.SetMaxValue(3);
  // One step of three is 33.3% and two are 66.7%; the fraction is dropped, so the second gives 66
  // and not 67.
  const int expected[] = {0, 33, 66, 100};
  for (int step = 0; step <= 3; ++step) {
    gauge.SetProgress(step);
    EXPECT_EQ(gauge.PercentDone(), expected[step]) << "after " << step << " steps";
  }
}

// A starting range and progress, at most one change after them, and the four values expected at
// the end.
struct ClampCase {
  const char* what;
  int minValue, maxValue, progress;  // set in this order
  int then;                          // 0: nothing, 1: SetMinValue(arg), 2: SetMaxValue(arg)
  int arg;
  int wantMin, wantMax, wantProgress, wantPercent;
};

TEST(Gauge, ClampingRules) {
  // With the minimum raised to 5, progress 8 of 5 to 10 is 3 * 100 / 5 = 60%. An empty range
  // counts as 0%, as there is nothing to divide by. INT_MAX is odd, so its truncated half lies
  // just under 50% and gives 49; multiplying it by 100 would not fit an int.
  const ClampCase cases[] = {
      {"progress above the maximum", 0, 3, 5, 0, 0, 0, 3, 3, 100},
      {"progress below the minimum", 10, 20, 4, 0, 0, 10, 20, 10, 0},
      {"minimum raised above the progress", 0, 10, 2, 1, 5, 5, 10, 5, 0},
      {"minimum raised below the progress", 0, 10, 8, 1, 5, 5, 10, 8, 60},
      {"maximum lowered below the progress", 0, 10, 8, 2, 4, 0, 4, 4, 100},
      {"maximum raised over the progress", 0, 10, 8, 2, 40, 0, 40, 8, 20},
      {"empty range", 5, 5, 5, 0, 0, 5, 5, 5, 0},
      {"no overflow near the top of the range", 0, INT_MAX, INT_MAX / 2, 0, 0, 0, INT_MAX,
       INT_MAX / 2, 49},
      {"negative range", -200, -100, -150, 0, 0, -200, -100, -150, 50},
  };
  for (const ClampCase& c : cases) {
    TGauge gauge;
    // In the negative row the maximum becomes -100 while the minimum is still 0, yet both must be
    // as asked once the minimum follows.
    gauge.SetMaxValue(c.maxValue);
    gauge.SetMinValue(c.minValue);
    gauge.SetProgress(c.progress);
    if (c.then == 1) gauge.SetMinValue(c.arg);
    if (c.then == 2) gauge.SetMaxValue(c.arg);
    EXPECT_EQ(gauge.MinValue(), c.wantMin) << c.what;
    EXPECT_EQ(gauge.MaxValue(), c.wantMax) << c.what;
    EXPECT_EQ(gauge.Progress(), c.wantProgress) << c.what;
    EXPECT_EQ(gauge.PercentDone(), c.wantPercent) << c.what;
  }
}

TEST(Gauge, StepsPastTheMaximumStayThere) {
  TGauge gauge;
  gauge.SetMaxValue(2);
  for (int i = 0; i < 5; ++i) gauge.AddProgress(1);
  EXPECT_EQ(gauge.Progress(), 2);
  EXPECT_EQ(gauge.PercentDone(), 100);
  gauge.SetMaxValue(INT_MAX);
  gauge.SetProgress(INT_MAX);
  // A plain int addition would overflow here; the progress has to stay at the maximum.
  gauge.AddProgress(1);
  EXPECT_EQ(gauge.Progress(), INT_MAX);
}

class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // False passes the event on, so the gauge still paints while it is counted.
    return false;
  }
};

TEST(Gauge, RedrawsOnlyWhenThePercentageChanges) {
  TGauge gauge;
  gauge.resize(600, 20);
  gauge.SetMaxValue(1000);
  gauge.show();
  QApplication::processEvents();
  PaintCounter counter;
  // Installed after the first events are processed, so that the paints of showing the window are
  // not counted.
  gauge.installEventFilter(&counter);
  for (int step = 1; step <= 1000; ++step) {
    gauge.AddProgress(1);
    // Qt merges pending updates into one paint, so each step's events are handled before the next
    // step.
    QApplication::processEvents();
  }
  EXPECT_EQ(counter.paints, 100);  // once per whole percent, not once per step
  gauge.SetProgress(1000);         // unchanged: no redraw
  gauge.SetMaxValue(2000);         // 50%: one redraw
  QApplication::processEvents();
  EXPECT_EQ(counter.paints, 101);
}

// Text strokes are smoothed, so they are told by their tint rather than an exact colour.
bool LightOnNavy(QRgb p) { return qRed(p) > 0x60 && qBlue(p) >= qRed(p); }
// White fails on its red and grey on its equal channels, while pure navy (red 0, blue 0x80)
// passes.
bool NavyOnWhite(QRgb p) { return qRed(p) < 0xC0 && qBlue(p) > qRed(p) + 0x20; }

template <class Test>
int CountPixels(const QImage& image, QRect area, Test test) {
  int count = 0;
  // The right and bottom of a QRect are its last pixels inside, hence the <=.
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (test(image.pixel(x, y))) ++count;
  return count;
}

TEST(Gauge, DrawsTheBarAndInvertedText) {
  TGauge gauge;
  // Less a border of one pixel, 200 by 18 pixels remain: x from 1 to 100 is the left half, 101 to
  // 200 the right.
  gauge.resize(202, 20);
  const QRgb navy = qRgb(0, 0, 0x80), white = qRgb(255, 255, 255);
  const QRect left(1, 1, 100, 18), right(101, 1, 100, 18);

  gauge.SetProgress(50);  // 50%: the bar fills the left half exactly
  QImage half = gauge.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(half.pixel(0, 0), qRgb(0, 0, 0));  // the border
  // Both points lie near the ends, clear of the text in the middle, so they show the plain fill.
  EXPECT_EQ(half.pixel(5, 10), navy);
  EXPECT_EQ(half.pixel(196, 10), white);
  // The text "50%" straddles the middle: white strokes on the bar, navy strokes beside it.
  EXPECT_GT(CountPixels(half, left, LightOnNavy), 0);
  EXPECT_GT(CountPixels(half, right, NavyOnWhite), 0);

  gauge.SetProgress(0);
  QImage empty = gauge.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(empty.pixel(5, 10), white);                                 // no bar at 0%
  EXPECT_GT(CountPixels(empty, QRect(60, 1, 80, 18), NavyOnWhite), 0);  // "0%" drawn over white
}

}  // namespace
