/*
 * Paints the program icon and the banner with QPainter. IconColours() is the one table of icon
 * colours, and C() looks a colour up in it by its enumerator. MakeBannerPicture() calls
 * MakeProgramIcon() and scales the result into its left end, so a change to the icon shows in the
 * banner too.
 */
#include "ui/Pictures.h"

#include <QFont>
#include <QPainter>
#include <QPolygon>

#include "base/Product.h"

namespace mirvane {
namespace {

// The standard sixteen-colour palette.
enum Colour {
  Black,
  Maroon,
  Green,
  Olive,
  Navy,
  Purple,
  Teal,
  Silver,
  Gray,
  Red,
  Lime,
  Yellow,
  Blue,
  Fuchsia,
  Aqua,
  White
};

// The enumerator is the index into IconColours(), so both must keep the same order: Yellow is 11
// and picks qRgb(255, 255, 0).
QColor C(Colour c) { return QColor::fromRgb(IconColours()[c]); }

}  // namespace

QVector<QRgb> IconColours() {
  return {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
          qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
          qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
          qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
}

QImage MakeProgramIcon() {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  // Smoothing would blend edge pixels into colours outside IconColours().
  p.setRenderHint(QPainter::Antialiasing, false);

  // A sheet of paper with a folded corner.
  const QPolygon sheet({QPoint(4, 1), QPoint(19, 1), QPoint(25, 7), QPoint(25, 28), QPoint(4, 28)});
  p.setPen(C(Black));
  p.setBrush(C(White));
  p.drawPolygon(sheet);
  p.setBrush(C(Silver));
  p.drawPolygon(QPolygon({QPoint(19, 1), QPoint(19, 7), QPoint(25, 7)}));

  // Markup on it: "<>" and lines of text.
  p.setPen(C(Blue));
  p.drawLine(9, 5, 7, 7);
  p.drawLine(7, 7, 9, 9);
  p.drawLine(12, 5, 14, 7);
  p.drawLine(14, 7, 12, 9);
  p.fillRect(7, 12, 14, 2, C(Navy));
  p.fillRect(7, 16, 10, 2, C(Teal));
  p.fillRect(7, 20, 8, 2, C(Navy));
  p.fillRect(7, 24, 6, 2, C(Teal));

  // A padlock in front of the sheet.
  p.setPen(C(Gray));
  p.setBrush(Qt::NoBrush);
  p.drawRect(19, 13, 7, 8);
  p.setPen(C(Black));
  p.drawRect(18, 12, 9, 9);
  p.setPen(C(Silver));
  p.drawLine(20, 14, 20, 19);
  p.drawLine(25, 14, 25, 19);
  p.setPen(C(Black));
  p.setBrush(C(Yellow));
  // With a one-pixel pen drawRect covers one pixel more than the given size: this body spans x 15
  // to 30 and y 19 to 30, so the olive lines at 29 lie just inside its outline.
  p.drawRect(15, 19, 15, 11);
  p.setPen(C(Olive));
  p.drawLine(16, 29, 29, 29);
  p.drawLine(29, 20, 29, 29);
  p.fillRect(21, 22, 3, 3, C(Black));
  p.fillRect(22, 25, 1, 3, C(Black));
  p.end();
  return image;
}

QPixmap MakeBannerPicture() {
  QPixmap banner(180, 30);
  banner.fill(Qt::transparent);
  QPainter p(&banner);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);

  QLinearGradient back(0, 0, 180, 0);
  back.setColorAt(0, QColor(0x00, 0x2A, 0x6E));
  back.setColorAt(1, QColor(0x3A, 0x7B, 0xD5));
  p.setPen(QColor(0x00, 0x1C, 0x4C));
  p.setBrush(back);
  // The half-pixel inset centres the outline on whole pixels, which keeps its straight edges
  // sharp.
  p.drawRoundedRect(QRectF(0.5, 0.5, 179, 29), 4, 4);

  p.drawImage(QRect(4, 3, 24, 24), MakeProgramIcon());

  QFont font(QStringLiteral("DejaVu Sans"));
  font.setBold(true);
  font.setPixelSize(12);
  p.setFont(font);
  p.setPen(Qt::white);
  // The scheme goes first, then every remaining slash, so a path after the host would run into its
  // name.
  const QString site = QString::fromUtf8(kWebAddress)
                           .remove(QStringLiteral("https://"))
                           .remove(QStringLiteral("http://"))
                           .remove(QLatin1Char('/'));
  p.drawText(QRect(32, 0, 146, 30), Qt::AlignVCenter | Qt::AlignLeft, site);
  p.end();
  return banner;
}

}  // namespace mirvane
