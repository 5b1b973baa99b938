#include "ui/TGauge.h"

#include <QPainter>

TGauge::TGauge(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
}

void TGauge::SetMinValue(int value) {
  Apply(value, FMaxValue, FCurValue < value ? value : FCurValue);
}

void TGauge::SetMaxValue(int value) {
  Apply(FMinValue, value, FCurValue > value ? value : FCurValue);
}

void TGauge::SetProgress(int value) {
  if (value > FMaxValue) value = FMaxValue;
  if (value < FMinValue) value = FMinValue;
  Apply(FMinValue, FMaxValue, value);
}

void TGauge::AddProgress(int value) {
  // Summed in 64 bits so that a step past the top of the int range still clamps.
  const long long sum = static_cast<long long>(FCurValue) + value;
  SetProgress(static_cast<int>(sum > FMaxValue ? FMaxValue : sum < FMinValue ? FMinValue : sum));
}

int TGauge::PercentDone() const {
  // 64-bit arithmetic: (Progress - MinValue) * 100 overflows 32 bits for large counts.
  const long long range = static_cast<long long>(FMaxValue) - FMinValue;
  if (range <= 0) return 0;
  const long long done = static_cast<long long>(FCurValue) - FMinValue;
  return static_cast<int>(done * 100 / range);
}

void TGauge::Apply(int minValue, int maxValue, int progress) {
  const int before = PercentDone();
  FMinValue = minValue;
  FMaxValue = maxValue;
  FCurValue = progress;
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
