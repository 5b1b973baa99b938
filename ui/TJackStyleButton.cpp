/*
 * A push button that paints itself entirely, taking its colours from the scheme of style_, without
 * calling the base class to paint. Mouse enter and leave set hot_ and request a repaint;
 * paintEvent() then combines hot_ with the enabled, pressed and focus states and draws from back
 * to front: face and border, rim, caption, focus dots.
 */
#include "ui/TJackStyleButton.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace mirvane {
namespace {

QColor ColourOf(desk::Rgb colour) { return QColor(colour.red, colour.green, colour.blue); }

}  // namespace
}  // namespace mirvane

TJackStyleButton::TJackStyleButton(QWidget* parent) : QPushButton(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // keyPressEvent() handles Enter for the focused button, so it need not become a dialog's default
  // button to react to it.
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
    // Holding the key down clicks once, and the repeats are swallowed. The keypad's Enter carries
    // KeypadModifier, which the test above masks out.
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
  const mirvane::desk::JackScheme scheme = mirvane::desk::JackSchemeOf(style_);
  const bool enabled = isEnabled();
  const bool down = isDown();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

  QLinearGradient face(0, 0, 0, height());
  if (!enabled) {
    face.setColorAt(0, mirvane::ColourOf(mirvane::desk::kDisabledFace));
    face.setColorAt(1, mirvane::ColourOf(mirvane::desk::kDisabledFace));
  } else if (down) {
    // Swapping the two ends of the gradient makes the face look pressed in.
    face.setColorAt(0, mirvane::ColourOf(scheme.faceBottom));
    face.setColorAt(1, mirvane::ColourOf(scheme.faceTop));
  } else {
    face.setColorAt(0, mirvane::ColourOf(scheme.faceTop));
    face.setColorAt(1, mirvane::ColourOf(scheme.faceBottom));
  }
  p.setPen(QPen(enabled ? mirvane::ColourOf(scheme.border)
                        : mirvane::ColourOf(mirvane::desk::kDisabledBorder),
                1));
  p.setBrush(face);
  p.drawRoundedRect(outer, 3, 3);

  // A coloured rim shows the mouse over the button or the focus on it.
  if (enabled && !down && (hot_ || hasFocus())) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(hot_ ? mirvane::ColourOf(scheme.hot) : mirvane::ColourOf(scheme.focus), 2));
    p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 2, 2);
  }

  p.setRenderHint(QPainter::Antialiasing, false);
  QRect textRect = rect();
  if (down) textRect.translate(1, 1);
  // The Active group is named outright so that the caption keeps its colour in an inactive window.
  p.setPen(enabled ? palette().color(QPalette::Active, QPalette::ButtonText)
                   : mirvane::ColourOf(mirvane::desk::kDisabledText));
  p.setFont(font());
  p.drawText(textRect, Qt::AlignCenter | Qt::TextShowMnemonic, text());

  if (hasFocus()) {
    QPen dots(QColor(Qt::black), 1, Qt::DotLine);
    p.setPen(dots);
    p.setBrush(Qt::NoBrush);
    // drawRect reaches one pixel past the given width and height, so -4 here matches the 3 on the
    // other sides: on a button 80 wide the dots run from x 3 to 76.
    p.drawRect(rect().adjusted(3, 3, -4, -4));
  }
}
