#pragma once
// The push button of the main window: a QPushButton that paints its own face in one of three
// XP-like colour schemes. Clicks by mouse, Space, and Enter while it has the focus.
#include <QPushButton>

#include "desk/JackStyle.h"

using TJackStyle = mirvane::desk::TJackStyle;

class TJackStyleButton : public QPushButton {
  Q_OBJECT
 public:
  explicit TJackStyleButton(QWidget* parent = nullptr);
  TJackStyleButton(const QString& caption, QWidget* parent);

  TJackStyle jackStyle() const { return style_; }
  void setJackStyle(TJackStyle style);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  TJackStyle style_ = TJackStyle::XPBlue;
  bool hot_ = false;
};
