// mirvane-cli: the folder jobs and the single-file transforms of the windows, from a shell.
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/CliRun.h"
#include "cli/Console.h"
#include "codec/CodePage.h"

int main(int argc, char** argv) {
  // Reads the locale (setlocale) for the code page; the console's codeset follows from it.
  // A reader that goes away (mirvane-cli ... | head) must not stop a folder job between two
  // files: writes to it fail quietly and the job runs to its end.
  signal(SIGPIPE, SIG_IGN);
  // Likewise a file size limit (ulimit -f): a write past it fails with its error, which the
  // file's row reports, instead of killing the job halfway through a file.
  signal(SIGXFSZ, SIG_IGN);
  const mirvane::CodePage localePage = mirvane::CodePageFromLocale();
  mirvane::cli::Console console;
  console.progress = mirvane::cli::IsTerminal(STDERR_FILENO);
  console.width = mirvane::cli::TerminalWidth(STDERR_FILENO);
  console.page = mirvane::cli::ConsoleCodePage();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return mirvane::cli::RunCommandLine(arguments, localePage, console);
}
