// The main of the test programs that run in the system's code page, as the programs do: on
// Windows the active code page (GetACP) is the one the jobs and the test's own paths use.
#include <gtest/gtest.h>

#include "batch/ProgramCodePage.h"
#include "codec/CodePage.h"

int main(int argc, char** argv) {
  mirvane::SetProgramCodePage(mirvane::CodePageFromLocale());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
