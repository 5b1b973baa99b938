#pragma once
// A horizontal progress gauge: a navy bar over a white ground with the whole percentage,
// truncated, drawn centred over both parts in inverted colours.
#include <QColor>
#include <QWidget>

#include "desk/Gauge.h"

class TGauge : public QWidget {
  Q_OBJECT
 public:
  explicit TGauge(QWidget* parent = nullptr);

  int MinValue() const { return FValues.minValue; }
  int MaxValue() const { return FValues.maxValue; }
  int Progress() const { return FValues.progress; }

  // Raising the minimum above the progress raises the progress with it.
  void SetMinValue(int value);
  // Lowering the maximum below the progress lowers the progress with it.
  void SetMaxValue(int value);
  // Stored clamped into [MinValue, MaxValue].
  void SetProgress(int value);
  void AddProgress(int value);
  // The three values at once, as the result window's heart reports them.
  void SetValues(int minValue, int maxValue, int progress);

  // (Progress - MinValue) * 100 / (MaxValue - MinValue), truncated; 0 for an empty range.
  int PercentDone() const;

  QColor ForeColor() const { return FForeColor; }
  QColor BackColor() const { return FBackColor; }

  QSize sizeHint() const override { return {100, 20}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Applies a change of the values and redraws only when the percentage moved.
  void Apply(const mirvane::desk::GaugeValues& values);

  mirvane::desk::GaugeValues FValues;
  QColor FForeColor{Qt::darkBlue};  // navy
  QColor FBackColor{Qt::white};
};
