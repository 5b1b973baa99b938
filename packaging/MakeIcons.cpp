// Writes the program icon as PNG files for the desktop's icon theme:
//   mirvane_icons FOLDER SIZE...  makes FOLDER/<SIZE>x<SIZE>/apps/mirvane.png for each size.
// The 32 x 32 drawing is scaled by nearest neighbour, so every size keeps its sixteen colours.
#include <QDir>
#include <QImage>
#include <QString>
#include <cstdio>

#include "ui/Pictures.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: mirvane_icons FOLDER SIZE...\n");
    return 2;
  }
  const QString root = QString::fromLocal8Bit(argv[1]);
  const QImage icon = mirvane::MakeProgramIcon();
  for (int i = 2; i < argc; ++i) {
    bool ok = false;
    const int size = QString::fromLatin1(argv[i]).toInt(&ok);
    if (!ok || size <= 0) {
      std::fprintf(stderr, "mirvane_icons: not a size: %s\n", argv[i]);
      return 2;
    }
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
    const QImage scaled = icon.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (!QDir().mkpath(folder) || !scaled.save(folder + QStringLiteral("/mirvane.png"), "PNG")) {
      std::fprintf(stderr, "mirvane_icons: cannot write %s/mirvane.png\n", qPrintable(folder));
      return 1;
    }
  }
  return 0;
}
