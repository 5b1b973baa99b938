/*
 * Checks how bytes are cut into a list of lines and how such a list is written back. Each cutting
 * case runs twice, on bytes in memory and through a file, against the same expected lines; further
 * tests cover very long lines, the saved form and the errors raised. Cutting accepts CR, LF and CR
 * LF, while saving writes CR LF alone.
 */
#include <gtest/gtest.h>

#include "batch/PageFiles.h"
#include "codec/LineFile.h"
#include "tests/support/Files.h"

using namespace mirvane;
using namespace mirvane::test;
using namespace std::string_literals;

TEST(LineFile, CutsAtEveryKindOfBreakAndEndsAtNul) {
  struct Case {
    std::string text;
    LineList lines;
  };
  // LF followed by CR is two breaks, so "a\n\rb" has an empty line in the middle, while a break at
  // the very end opens no further line.
  const Case cases[] = {
      {"", {}},
      {"\0abc"s, {}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\n", {"a"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\r\n\r\n", {"", ""}},
      {"a\0b\nc"s, {"a"}},
      {"one line longer than eight bytes\rand\nmore",
       {"one line longer than eight bytes", "and", "more"}},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    EXPECT_EQ(SplitLines(c.text), c.lines);
    WriteBytes(folder / "page", c.text);
    // Starts non-empty so that a load which appended instead of replacing would fail.
    LineList loaded = {"left over"};
    LoadLineList(folder / "page", loaded);
    EXPECT_EQ(loaded, c.lines);
  }
}

TEST(LineFile, LoadsAFileThatIsMostlyOneLongLine) {
  TempFolder folder;
  const std::string longLine(50 << 20, 'x');
  WriteBytes(folder / "one", longLine);
  LineList lines;
  LoadLineList(folder / "one", lines);
  ASSERT_EQ(lines.size(), 1u);
  // Compared inside EXPECT_TRUE so that a mismatch does not print 50 MiB of text.
  EXPECT_TRUE(lines[0] == longLine);

  const std::string middle = std::string(1000, 'm') + "end";
  WriteBytes(folder / "page", "head\r\n\n" + middle + "\rtail\r\n");
  LoadLineList(folder / "page", lines);
  EXPECT_EQ(lines, (LineList{"head", "", middle, "tail"}));
}

TEST(LineFile, SavesEveryLineWithCrLf) {
  TempFolder folder;
  SaveLineList(folder / "empty", {});
  EXPECT_EQ(ReadBytes(folder / "empty"), "");
  // A NUL inside a line is written as it is, although cutting the same bytes would end there.
  SaveLineList(folder / "page", {"a", "", "b\0c"s});
  EXPECT_EQ(ReadBytes(folder / "page"), "a\r\n\r\nb\0c\r\n"s);
}

TEST(LineFile, FailuresRaiseFileError) {
  TempFolder folder;
  LineList lines;
  EXPECT_THROW(LoadLineList(folder / "missing", lines), FileError);
  EXPECT_THROW(LoadLineList(folder.path(), lines), FileError);
  EXPECT_THROW(SaveLineList(folder / "no/such/folder", {"a"}), FileError);
}
