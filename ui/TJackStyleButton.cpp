#include "ui/TJackStyleButton.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace mirvane {
namespace {

struct Scheme {
  QColor border;   // outer frame
  QColor faceTop;  // face gradient, top to bottom
  QColor faceBottom;
  QColor hot;    // rim while the mouse is over the button
  QColor focus;  // rim while the button has the focus
};

Scheme SchemeOf(TJackStyle style) {
  switch (style) {
    case TJackStyle::XPHomeStead:
      return {QColor(0x37, 0x62, 0x06), QColor(0xFF, 0xFF, 0xF6), QColor(0xD8, 0xD4, 0xB4),
              QColor(0xF8, 0xB3, 0x30), QColor(0x8D, 0xB2, 0x4E)};
    case TJackStyle::XPMetallic:
      return {QColor(0x4C, 0x4B, 0x5A), QColor(0xFF, 0xFF, 0xFF), QColor(0xCF, 0xCF, 0xDA),
              QColor(0xF8, 0xB3, 0x30), QColor(0x9D, 0x9D, 0xB8)};
    case TJackStyle::XPBlue:
    default:
      return {QColor(0x00, 0x3C, 0x74), QColor(0xFF, 0xFF, 0xFF), QColor(0xD6, 0xD0, 0xC5),
              QColor(0xF8, 0xB3, 0x30), QColor(0x6E, 0x9A, 0xE6)};
  }
}

}  // namespace
}  // namespace mirvane

TJackStyleButton::TJackStyleButton(QWidget* parent) : QPushButton(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAutoDefault(false);
}

TJackStyleButton::TJackStyleButton(const QString& caption, QWidget* parent)
    : TJackStyleButton(parent) {
  setText(caption);
}

void TJackStyleButton::setJackStyle(TJackStyle style) {
  style_ = style;
  update();
}

void TJackStyleButton::keyPressEvent(QKeyEvent* event) {
  // Enter clicks a focused button wherever it stands, not only in a dialog.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    if (!event->isAutoRepeat()) click();
    event->accept();
    return;
  }
  QPushButton::keyPressEvent(event);
}

void TJackStyleButton::enterEvent(QEnterEvent* event) {
  hot_ = true;
  update();
  QPushButton::enterEvent(event);
}

void TJackStyleButton::leaveEvent(QEvent* event) {
  hot_ = false;
  update();
  QPushButton::leaveEvent(event);
}

void TJackStyleButton::paintEvent(QPaintEvent*) {
  const mirvane::Scheme scheme = mirvane::SchemeOf(style_);
  const bool enabled = isEnabled();
  const bool down = isDown();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

  QLinearGradient face(0, 0, 0, height());
  if (!enabled) {
    face.setColorAt(0, QColor(0xF5, 0xF4, 0xEA));
    face.setColorAt(1, QColor(0xF5, 0xF4, 0xEA));
  } else if (down) {
    face.setColorAt(0, scheme.faceBottom);
    face.setColorAt(1, scheme.faceTop);
  } else {
    face.setColorAt(0, scheme.faceTop);
    face.setColorAt(1, scheme.faceBottom);
  }
  p.setPen(QPen(enabled ? scheme.border : QColor(0xC9, 0xC7, 0xBA), 1));
  p.setBrush(face);
  p.drawRoundedRect(outer, 3, 3);

  // A coloured rim shows the mouse over the button or the focus on it.
  if (enabled && !down && (hot_ || hasFocus())) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(hot_ ? scheme.hot : scheme.focus, 2));
    p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 2, 2);
  }

  p.setRenderHint(QPainter::Antialiasing, false);
  QRect textRect = rect();
  if (down) textRect.translate(1, 1);
  p.setPen(enabled ? palette().color(QPalette::Active, QPalette::ButtonText)
                   : QColor(0xA1, 0x9F, 0x8F));
  p.setFont(font());
  p.drawText(textRect, Qt::AlignCenter | Qt::TextShowMnemonic, text());

  if (hasFocus()) {
    QPen dots(QColor(Qt::black), 1, Qt::DotLine);
    p.setPen(dots);
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(3, 3, -4, -4));
  }
}
