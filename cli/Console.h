#pragma once
// The terminal that mirvane-cli writes to: the one platform detail of the command line.
#include <cstdio>
#include <string_view>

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

// Writes UTF-16 text to the console that stream is, after what the stream holds already, so
// that every character shows whatever the console's code page. False where stream is no
// console that takes UTF-16 (always on POSIX systems, whose terminals take bytes) or the
// console did not take the text.
bool WriteToConsole(std::FILE* stream, std::u16string_view text);
// Lets the terminal that fd is take escape sequences (ESC [K erases to the end of the line).
// On Windows it turns on the console's virtual terminal processing, and the console's old
// mode is put back when the program ends; false where the console cannot (older consoles).
// POSIX terminals take them as they are.
bool EnableEscapes(int fd);

}  // namespace mirvane::cli
