#pragma once
// A static text or picture that reports a click: pressed and released with the left button
// over it.
#include <QLabel>

class TClickableLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};
