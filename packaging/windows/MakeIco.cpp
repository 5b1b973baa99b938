// Writes the program icon as a Windows icon file for the .exe resources:
//   mirvane_ico FILE  writes FILE with the 16, 32, 48 and 256 pixel images, each a PNG.
// The 32 x 32 drawing is scaled by nearest neighbour, as for the icon theme, so every size
// keeps its sixteen colours.
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QList>
#include <QString>
#include <cstdio>

#include "packaging/windows/LittleEndian.h"
#include "ui/Pictures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mirvane_ico FILE\n");
    return 2;
  }
  const QImage icon = mirvane::MakeProgramIcon();
  const QList<int> sizes = {16, 32, 48, 256};
  QList<QByteArray> images;
  for (const int size : sizes) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    icon.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .convertToFormat(QImage::Format_ARGB32)
        .save(&buffer, "PNG");
    images.append(png);
  }
  // The icon directory, one entry per image, then the images.
  QByteArray out;
  mirvane::AppendWord(out, 0);
  mirvane::AppendWord(out, 1);  // an icon
  mirvane::AppendWord(out, static_cast<unsigned>(sizes.size()));
  unsigned offset = 6 + 16 * static_cast<unsigned>(sizes.size());
  for (qsizetype i = 0; i < sizes.size(); ++i) {
    const int size = sizes[i];
    out.append(static_cast<char>(size >= 256 ? 0 : size));  // 0 stands for 256
    out.append(static_cast<char>(size >= 256 ? 0 : size));
    out.append('\0');  // no palette
    out.append('\0');
    mirvane::AppendWord(out, 1);   // planes
    mirvane::AppendWord(out, 32);  // bits per pixel
    mirvane::AppendDword(out, static_cast<unsigned>(images[i].size()));
    mirvane::AppendDword(out, offset);
    offset += static_cast<unsigned>(images[i].size());
  }
  for (const QByteArray& image : images) out.append(image);
  QFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.flush()) {
    std::fprintf(stderr, "mirvane_ico: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
