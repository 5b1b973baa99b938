// Start-up: the code page, the application, the main window, the result window (hidden),
// and the event loop until the main window is closed.
#include <signal.h>

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QPixmap>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "batch/ProgramCodePage.h"
#include "codec/CharsetDetect.h"
#include "codec/CodePage.h"
#include "desk/MainDesk.h"
#include "ui/Pictures.h"
#include "ui/StartUp.h"
#include "ui/TestState.h"
#include "ui/U_Main.h"

int main(int argc, char** argv) {
  // A file size limit (ulimit -f) makes a write past it fail with its error, which the file's
  // row reports, instead of killing the program halfway through a file.
  signal(SIGXFSZ, SIG_IGN);
  // Qt switches LC_CTYPE to UTF-8 as it starts, so the locale is read first.
  mirvane::SetProgramCodePage(mirvane::CodePageFromLocale());
  // The charset an undeclared page falls back to when its bytes tell too little.
  mirvane::SetLocaleLegacyCharset(mirvane::LegacyCharsetFromLocale());

  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Mirvane"));
  QApplication::setWindowIcon(QIcon(QPixmap::fromImage(mirvane::MakeProgramIcon())));
  // The interface is Chinese, so are the toolkit's own texts (dialog buttons and labels).
  QTranslator toolkitTexts;
  if (toolkitTexts.load(QStringLiteral("qtbase_zh_CN"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&toolkitTexts);
  }

  mirvane::CreateWindows();
  frmMain->show();
  // The test mode: the windows' state written to a file for tests that drive them.
  std::unique_ptr<TestState> testState;
  if (const QString path = TestStatePathFromArguments(argc, argv); !path.isEmpty())
    testState = std::make_unique<TestState>(path);
  const int status = application.exec();
  testState.reset();
  mirvane::DestroyWindows();
  // A job that did not stop in time (quitting waits a while for the file at hand) reports into
  // nothing now; the process ends under it at once rather than tearing down what it still uses.
  if (!mirvane::desk::MainDesk::JobsEnded()) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
