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
#include <cstring>
#include <memory>

#include "batch/ProgramCodePage.h"
#include "codec/CharsetDetect.h"
#include "codec/CodePage.h"
#include "desk/MainDesk.h"
#include "ui/Pictures.h"
#include "ui/StartUp.h"
#include "ui/TestState.h"
#include "ui/U_Main.h"

namespace {

// Whether the windows have a display to open on: an X or a Wayland display, or a platform that
// was asked for by name (QT_QPA_PLATFORM, -platform). Without one the toolkit would abort.
bool HasDisplay(int argc, char** argv) {
#ifdef __linux__
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strncmp(argv[i], "-platform=", 10) == 0)
      return true;
  }
  return false;
#else
  (void)argc;
  (void)argv;
  return true;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay(argc, argv)) {
    std::fputs(
        "mirvane: the windows need a desktop, and no display was found (neither DISPLAY nor\n"
        "WAYLAND_DISPLAY is set). On a server, in a container or over SSH, use the command\n"
        "line, which does the same work:\n"
        "  mirvane-cli --help\n"
        "  mirvane-cli encode-folder --recursive --backup-dir /srv/www-backups /srv/www\n",
        stderr);
    return 1;
  }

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
