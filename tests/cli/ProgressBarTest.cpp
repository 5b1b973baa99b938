// The progress bar's line with and without the terminal's escape sequences.
#include <gtest/gtest.h>

#include "cli/ProgressBar.h"

namespace mirvane::cli {
namespace {

TEST(ProgressBar, TheBarIsErasedWithEscapesOrWithSpacesOverWhatItTook) {
  int columns = 0;
  EXPECT_EQ(BarDrawing("[##..] 2/4 web", true, columns), "\r[##..] 2/4 web\033[K");
  EXPECT_EQ(BarErasing(true, columns), "\r\033[K");

  // Without escapes a shorter bar blanks the rest of the longer one before it, and erasing
  // blanks the bar drawn last; nothing else of the line is touched.
  columns = 0;
  EXPECT_EQ(BarDrawing("[#...] 1/4 web/long", false, columns), "\r[#...] 1/4 web/long");
  EXPECT_EQ(BarDrawing("[##..] 2/4 web", false, columns), "\r[##..] 2/4 web     ");
  EXPECT_EQ(BarDrawing("[###.] 3/4 web/longer", false, columns), "\r[###.] 3/4 web/longer");
  EXPECT_EQ(BarErasing(false, columns), "\r" + Text(21, ' ') + "\r");
}

}  // namespace
}  // namespace mirvane::cli
