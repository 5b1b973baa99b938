#pragma once
// The terminal that mirvane-cli writes to: the one platform detail of the command line.
#include "codec/CodePage.h"

namespace mirvane::cli {

// True when the descriptor is a terminal.
bool IsTerminal(int fd);
// The terminal's width in columns; 80 when it cannot be had.
int TerminalWidth(int fd);
// The code page of the terminal's texts. On POSIX systems from the locale that
// setlocale(LC_ALL, "") chose: 936 for the GB family of codesets (GB2312, GBK, GB18030,
// CP936), UTF-8 for every other, the plain "C" locale included, whose terminals are UTF-8 in
// practice. On Windows the console's output code page, or the active code page where there
// is no console or its code page is one we do not write.
CodePage ConsoleCodePage();

}  // namespace mirvane::cli
