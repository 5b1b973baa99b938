// mirvane-cli: the folder jobs and the single-file transforms of the windows, from a shell.
#include <stdio.h>

#include <new>
#include <string>
#include <vector>

#include "batch/Messages.h"
#include "cli/CliFormat.h"
#include "cli/CliRun.h"
#include "cli/Console.h"
#include "cli/StopSignals.h"
#include "codec/CharsetDetect.h"
#include "codec/CodePage.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// Wide command lines and their conversion.
#include <shellapi.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

#ifndef _WIN32
// A standard stream that was closed (mirvane-cli ... >&-) is given /dev/null opened the other
// way round: no file or folder that the program opens can take its number, where rows and
// messages would be written into it, and a write to it (a read of standard input) still fails
// with EBADF, as with the stream closed.
void KeepStandardStreamsTaken() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}
#endif

#ifdef _WIN32
// The arguments in the active code page, read from the wide command line: the C runtime's own
// argv would put a best-fit look-alike (or "?") where a character has no bytes, and so name
// another file. Such an argument is refused instead; false then, with its place in bad.
bool ArgumentsOf(mirvane::CodePage page, std::vector<std::string>& arguments, int& bad) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return false;
  bool ok = true;
  for (int i = 1; i < count && ok; ++i) {
    const std::u16string_view argument(reinterpret_cast<const char16_t*>(wide[i]));
    const auto text = mirvane::ToTextExactly(argument, mirvane::Charset::Of(page));
    if (text) {
      arguments.push_back(*text);
    } else {
      ok = false;
      bad = i;
    }
  }
  LocalFree(wide);
  return ok;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
  KeepStandardStreamsTaken();  // before anything is opened
#endif
  const mirvane::CodePage localePage = mirvane::CodePageFromLocale();
  // The charset an undeclared page falls back to when its bytes tell too little.
  mirvane::SetLocaleLegacyCharset(mirvane::LegacyCharsetFromLocale());
  mirvane::cli::Console console;
#ifdef _WIN32
  (void)argc;
  (void)argv;
  // Rows and reports are written as they are, line breaks included, as on every system.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // A console is written in UTF-16, so that every character shows whatever its code page; the
  // bar's escape sequences need its virtual terminal processing, else spaces erase the bar.
  console.outConsole = mirvane::cli::IsTerminal(_fileno(stdout));
  console.errConsole = mirvane::cli::IsTerminal(_fileno(stderr));
  console.progress = console.errConsole;
  console.outTerminal = console.outConsole;
  console.escapes = console.progress && mirvane::cli::EnableEscapes(_fileno(stderr));
  console.width = mirvane::cli::TerminalWidth(_fileno(stderr));
  console.page = mirvane::cli::ConsoleCodePage();
  std::vector<std::string> arguments;
  int bad = 0;
  if (!ArgumentsOf(localePage, arguments, bad)) {
    std::fprintf(stderr, "mirvane-cli: argument %d has characters that code page %u cannot hold\n",
                 bad, static_cast<unsigned>(localePage));
    return 2;
  }
#else
  // Reads the locale (setlocale) for the code page; the console's codeset follows from it.
  // A reader that goes away (mirvane-cli ... | head) must not stop a folder job between two
  // files: writes to it fail quietly and the job runs to its end; the program then ends by
  // SIGPIPE, below, as a pipeline expects.
  signal(SIGPIPE, SIG_IGN);
  // Likewise a file size limit (ulimit -f): a write past it fails with its error, which the
  // file's row reports, instead of killing the job halfway through a file.
  signal(SIGXFSZ, SIG_IGN);
  console.progress = mirvane::cli::IsTerminal(STDERR_FILENO);
  console.outTerminal = mirvane::cli::IsTerminal(STDOUT_FILENO);
  console.width = mirvane::cli::TerminalWidth(STDERR_FILENO);
  console.page = mirvane::cli::ConsoleCodePage();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
#endif
  // SIGINT, SIGTERM and SIGHUP let the file at hand be finished: no partial file is left.
  mirvane::cli::CatchStopSignals();
  int status = 0;
  try {
    status = mirvane::cli::RunCommandLine(arguments, localePage, console);
  } catch (const std::bad_alloc&) {
    // Whatever ran out of memory outside a file's own work: said as a file's failure says it,
    // not by an abort. Nothing half-written is left: every file is written atomically.
    const mirvane::ReasonText& text = mirvane::TextOf(mirvane::FailureReason::kOutOfMemory);
    const std::string line = "mirvane-cli: " +
                             mirvane::cli::ConsoleText(text.remark, console.page) + " (" +
                             text.meaning + ")\n";
    std::fputs(line.c_str(), stderr);
    return 1;
  }
  if (status == mirvane::cli::kReaderGone) {
#ifdef _WIN32
    // No signal tells a Windows pipeline that its reader left: every file succeeded.
    return 0;
#else
    std::fflush(stderr);
    signal(SIGPIPE, SIG_DFL);
    raise(SIGPIPE);
#endif
  }
  return status;
}
