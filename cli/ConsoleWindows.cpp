#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "cli/Console.h"

namespace mirvane::cli {
namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The console whose mode was changed, and its mode before.
HANDLE changedConsole = INVALID_HANDLE_VALUE;
DWORD oldMode = 0;

void PutBackMode() {
  if (changedConsole != INVALID_HANDLE_VALUE) SetConsoleMode(changedConsole, oldMode);
}

// Ctrl+C, Ctrl+Break and a closed console end the program without its exit handlers: the mode
// goes back first, and the default handling goes on.
BOOL WINAPI PutBackModeOnControl(DWORD) {
  PutBackMode();
  return FALSE;
}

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

bool WriteToConsole(std::FILE* stream, std::u16string_view text) {
  const HANDLE console = HandleOf(_fileno(stream));
  DWORD mode = 0;
  if (!GetConsoleMode(console, &mode)) return false;
  // What the stream holds goes first, so the order stays as written.
  std::fflush(stream);
  // In pieces that the console takes at once; a surrogate pair is never cut.
  constexpr std::size_t kPiece = 8192;
  while (!text.empty()) {
    std::size_t size = std::min(text.size(), kPiece);
    if (size < text.size() && text[size - 1] >= 0xD800 && text[size - 1] <= 0xDBFF) --size;
    DWORD written = 0;
    if (!WriteConsoleW(console, text.data(), static_cast<DWORD>(size), &written, nullptr) ||
        written == 0) {
      return false;
    }
    text.remove_prefix(std::min<std::size_t>(written, text.size()));
  }
  return true;
}

bool EnableEscapes(int fd) {
  const HANDLE console = HandleOf(fd);
  DWORD mode = 0;
  if (!GetConsoleMode(console, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  if (!SetConsoleMode(console, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
    return false;
  if (changedConsole == INVALID_HANDLE_VALUE) {
    changedConsole = console;
    oldMode = mode;
    std::atexit(PutBackMode);
    SetConsoleCtrlHandler(PutBackModeOnControl, TRUE);
  }
  return true;
}

}  // namespace mirvane::cli
