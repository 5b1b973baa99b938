#include <gtest/gtest.h>
#include <stdlib.h>

#include "codec/CodePage.h"

// The programs under test run in the C.UTF-8 locale; the library's side of each comparison
// runs in the same, so that code page and date formats agree.
int main(int argc, char** argv) {
  setenv("LC_ALL", "C.UTF-8", 1);
  mirvane::SetActiveCodePage(mirvane::CodePage::Utf8);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
