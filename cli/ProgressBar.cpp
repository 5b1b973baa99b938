/*
 * Builds the strings that redraw or wipe the bar, sharing the caller's columns count between
 * calls.
 */
#include "cli/ProgressBar.h"

#include <algorithm>

namespace mirvane::cli {

Text BarDrawing(const Text& bar, bool escapes, int& columns) {
  const int shown = static_cast<int>(bar.size());
  Text line = "\r" + bar;
  if (escapes) {
    line += "\033[K";
  } else {
    // After 30 columns, a bar of 25 gets five spaces; a longer one none.
    line.append(static_cast<std::size_t>(std::max(0, columns - shown)), ' ');
  }
  columns = shown;
  return line;
}

Text BarErasing(bool escapes, int& columns) {
  const int shown = columns;
  columns = 0;
  if (escapes) return "\r\033[K";
  return "\r" + Text(static_cast<std::size_t>(shown), ' ') + "\r";
}

}  // namespace mirvane::cli
