// Writes the maker's banner, as the Qt windows draw it, as the bitmap of mirvane.exe's resources:
//   mirvane_banner FILE  writes FILE, a 32-bit bottom-up BMP with premultiplied alpha, so that
// the Win32 About tab blends its rounded corners onto any background.
// Run with QT_QPA_PLATFORM=offscreen; the result is kept as win32/banner.bmp.
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <cstdio>

#include "packaging/windows/LittleEndian.h"
#include "ui/Pictures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mirvane_banner FILE\n");
    return 2;
  }
  QGuiApplication application(argc, argv);
  const QImage banner =
      mirvane::MakeBannerPicture().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const unsigned width = static_cast<unsigned>(banner.width());
  const unsigned height = static_cast<unsigned>(banner.height());
  const unsigned pixels = width * height * 4;
  QByteArray out;
  // BITMAPFILEHEADER, then BITMAPINFOHEADER (40 bytes): 32 bits a pixel, no compression.
  out.append("BM");
  mirvane::AppendDword(out, 14 + 40 + pixels);
  mirvane::AppendDword(out, 0);
  mirvane::AppendDword(out, 14 + 40);
  mirvane::AppendDword(out, 40);
  mirvane::AppendDword(out, width);
  mirvane::AppendDword(out, height);  // bottom-up
  mirvane::AppendWord(out, 1);
  mirvane::AppendWord(out, 32);
  mirvane::AppendDword(out, 0);  // BI_RGB
  mirvane::AppendDword(out, pixels);
  mirvane::AppendDword(out, 3780);  // 96 dots per inch
  mirvane::AppendDword(out, 3780);
  mirvane::AppendDword(out, 0);
  mirvane::AppendDword(out, 0);
  for (int y = static_cast<int>(height) - 1; y >= 0; --y) {
    const auto* line = reinterpret_cast<const QRgb*>(banner.constScanLine(y));
    for (unsigned x = 0; x < width; ++x) {
      // Blue, green, red, alpha.
      out.append(static_cast<char>(qBlue(line[x])));
      out.append(static_cast<char>(qGreen(line[x])));
      out.append(static_cast<char>(qRed(line[x])));
      out.append(static_cast<char>(qAlpha(line[x])));
    }
  }
  QFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size()) {
    std::fprintf(stderr, "mirvane_banner: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
