// Saves a picture of each of the main window's tabs, and one of the result window after a
// batch encode of a small sample site, into the folder given as the argument.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <cstdio>

#include "batch/ProgramCodePage.h"
#include "codec/CodePage.h"
#include "ui/StartUp.h"
#include "ui/TJackStyleButton.h"
#include "ui/U_Main.h"
#include "ui/U_Result.h"

namespace {

bool Save(QWidget& window, const QString& folder, const char* name) {
  const QString path = QDir(folder).filePath(QLatin1String(name) + QLatin1String(".png"));
  if (!window.grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

// A small site to encode: pages at the top and in two levels of subfolders, and a file that
// is no page.
QString MakeSampleSite() {
  const QString site = QDir::temp().filePath(QStringLiteral("mirvane-site"));
  QDir(site).removeRecursively();
  const char* files[] = {"index.htm",        "about.htm",      "contact.html",
                         "news/2024.htm",    "news/List.HTML", "news/old/archive.htm",
                         "images/readme.txt"};
  for (const char* name : files) {
    const QString path = QDir(site).filePath(QLatin1String(name));
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
      file.write("<html>\r\n<body>Mirvane</body>\r\n</html>\r\n");
  }
  return site;
}

}  // namespace

int main(int argc, char** argv) {
  mirvane::SetProgramCodePage(mirvane::CodePageFromLocale());
  QApplication application(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
  QDir().mkpath(folder);

  mirvane::CreateWindows();
  TfrmMain& window = *frmMain;
  window.show();
  const char* names[] = {"main-file", "main-folder", "main-backup", "main-help", "main-about"};
  for (int page = 0; page < 5; ++page) {
    window.PageControl_Page->setCurrentIndex(page);
    QApplication::processEvents();
    if (!Save(window, folder, names[page])) return 1;
  }

  // A batch encode from the Folder tab, as a user starts it.
  const QString site = MakeSampleSite();
  window.PageControl_Page->setCurrentIndex(1);
  window.edtSourceFloder->setText(QDir::toNativeSeparators(site));
  window.chkBackupFile->setChecked(true);
  window.chkContainSubFloder->setChecked(true);
  window.btnEncodeFloder->click();
  while (frmResult->edtAllSuccess->text() != QLatin1String("yes")) {
    QApplication::processEvents();
    QThread::msleep(5);
  }
  // Sorted by the name column, as a click on its header does.
  frmResult->ListView_List->sortByColumn(2, Qt::AscendingOrder);
  QApplication::processEvents();
  const bool saved = Save(*frmResult, folder, "result-batch");
  QThread::msleep(50);  // the finished worker is gone before the windows are
  QApplication::processEvents();
  QDir(site).removeRecursively();
  mirvane::DestroyWindows();
  return saved ? 0 : 1;
}
