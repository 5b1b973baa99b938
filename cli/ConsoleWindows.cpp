#include <io.h>
#include <windows.h>

#include "cli/Console.h"

namespace mirvane::cli {
namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

bool IsTerminal(int fd) {
  // _isatty also says yes for the NUL device; only a console has a console mode.
  DWORD mode = 0;
  return GetConsoleMode(HandleOf(fd), &mode) != 0;
}

int TerminalWidth(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(HandleOf(fd), &info)) {
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    if (width > 0) return width;
  }
  return 80;
}

CodePage ConsoleCodePage() {
  // The console's output code page where it is one we can write; else (no console, or an
  // OEM code page such as 437 that no page is written in) the active code page.
  const unsigned console = GetConsoleOutputCP();
  if (console == 936 || console == CP_UTF8) return static_cast<CodePage>(console);
  if (console != 0 && Charset::OfCodePage(console)) return static_cast<CodePage>(console);
  return CodePageFromLocale();
}

}  // namespace mirvane::cli
