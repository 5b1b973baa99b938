// Saves a picture of each of the main window's tabs into the folder given as the argument.
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QTabWidget>

#include "ui/U_Main.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
  QDir().mkpath(folder);

  TfrmMain window;
  window.show();
  const char* names[] = {"main-file", "main-folder", "main-backup", "main-help", "main-about"};
  for (int page = 0; page < 5; ++page) {
    window.PageControl_Page->setCurrentIndex(page);
    QApplication::processEvents();
    const QString path = QDir(folder).filePath(QLatin1String(names[page]) + QLatin1String(".png"));
    if (!window.grab().save(path)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
    std::printf("%s\n", qPrintable(path));
  }
  return 0;
}
