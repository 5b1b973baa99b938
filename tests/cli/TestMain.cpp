#include <gtest/gtest.h>
#include <stdlib.h>

#include "batch/ProgramCodePage.h"
#include "codec/CodePage.h"

int main(int argc, char** argv) {
#ifdef _WIN32
  // The programs under test inherit this process's code page (Wine takes it from the locale
  // it starts in); the library's side of each comparison runs in the same.
  mirvane::SetProgramCodePage(mirvane::CodePageFromLocale());
#else
  // The programs under test run in the C.UTF-8 locale; the library's side of each comparison
  // runs in the same, so that code page and date formats agree.
  setenv("LC_ALL", "C.UTF-8", 1);
  mirvane::SetProgramCodePage(mirvane::CodePage::Utf8);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
