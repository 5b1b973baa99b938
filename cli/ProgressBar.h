#pragma once
// The progress bar's line as a terminal with or without escape sequences takes it.
#include "base/Types.h"

namespace mirvane::cli {

// Draws the bar over the line before: "\r", the bar and ESC [K (erase to the end of the line)
// where the terminal takes escape sequences; else "\r" and the bar padded with spaces over
// what the bar drawn last took. columns holds the columns of the bar drawn last (a byte of
// the active code page takes one column; a double-byte character two) and is updated.
Text BarDrawing(const Text& bar, bool escapes, int& columns);
// Erases the bar drawn last: "\r" and ESC [K, else "\r", spaces over it and "\r".
Text BarErasing(bool escapes, int& columns);

}  // namespace mirvane::cli
