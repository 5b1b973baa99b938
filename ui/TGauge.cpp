#include "ui/TGauge.h"

#include <QPainter>

TGauge::TGauge(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
}

void TGauge::SetMinValue(int value) {
  mirvane::desk::GaugeValues values = FValues;
  mirvane::desk::SetMinValue(values, value);
  Apply(values);
}

void TGauge::SetMaxValue(int value) {
  mirvane::desk::GaugeValues values = FValues;
  mirvane::desk::SetMaxValue(values, value);
  Apply(values);
}

void TGauge::SetProgress(int value) {
  mirvane::desk::GaugeValues values = FValues;
  mirvane::desk::SetProgress(values, value);
  Apply(values);
}

void TGauge::AddProgress(int value) {
  // Summed in 64 bits so that a step past the top of the int range still clamps.
  const long long sum = static_cast<long long>(FValues.progress) + value;
  SetProgress(static_cast<int>(sum > FValues.maxValue   ? FValues.maxValue
                               : sum < FValues.minValue ? FValues.minValue
                                                        : sum));
}

void TGauge::SetValues(int minValue, int maxValue, int progress) {
  Apply(mirvane::desk::GaugeValues{minValue, maxValue, progress});
}

int TGauge::PercentDone() const { return mirvane::desk::PercentDone(FValues); }

void TGauge::Apply(const mirvane::desk::GaugeValues& values) {
  const int before = PercentDone();
  FValues = values;
  if (PercentDone() != before) update();
}

void TGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect outer = rect();
  // Single-line border, then the white ground and the bar inside it.
  painter.setPen(Qt::black);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(outer.adjusted(0, 0, -1, -1));
  const QRect inner = outer.adjusted(1, 1, -1, -1);
  const int percent = PercentDone();
  const int barWidth = static_cast<int>(static_cast<long long>(inner.width()) * percent / 100);
  const QRect bar(inner.left(), inner.top(), barWidth, inner.height());
  const QRect rest(inner.left() + barWidth, inner.top(), inner.width() - barWidth, inner.height());
  painter.fillRect(bar, FForeColor);
  painter.fillRect(rest, FBackColor);

  // The text in the ground colour over the bar and in the bar colour over the ground, so
  // that every part of it stands out against what lies beneath.
  const QString text = QString::asprintf("%d%%", percent);
  painter.setFont(font());
  painter.setClipRect(bar);
  painter.setPen(FBackColor);
  painter.drawText(inner, Qt::AlignCenter, text);
  painter.setClipRect(rest);
  painter.setPen(FForeColor);
  painter.drawText(inner, Qt::AlignCenter, text);
}
