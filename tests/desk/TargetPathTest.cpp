/*
 * Checks TargetWithSourceExtension, which gives a chosen target path the extension of the source's
 * last name, letter case included, or no extension when the source has none. Tables of cases cover
 * each path style, and separate checks cover names with multi-byte characters. The calls are
 * independent and share no state.
 */
#include <gtest/gtest.h>

#include "desk/TargetPath.h"

namespace mirvane {
namespace {

struct TargetCase {
  const char* chosen;
  const char* source;
  const char* target;
};

TEST(TargetPath, WindowsStyleTakesTheSourceExtension) {
  // Only the last dot of the last name counts: page.tar.gz with a.b.htm gives page.tar.htm, and
  // the dots in my.site and web.old are left alone.
  const TargetCase cases[] = {
      {"E:\\out\\page.htm", "D:\\web\\index.HTML", "E:\\out\\page.HTML"},
      {"E:\\out\\page", "D:\\web\\index.HTML", "E:\\out\\page.HTML"},
      {"E:\\out\\page.htm", "D:\\web\\readme", "E:\\out\\page"},
      {"E:\\my.site\\page", "D:\\web.old\\readme", "E:\\my.site\\page"},
      {"E:page.txt", "D:index.htm", "E:page.htm"},  // ":" ends a drive
      {"E:\\out\\page.tar.gz", "D:\\web\\a.b.htm", "E:\\out\\page.tar.htm"},
      {"E:\\out\\page.", "D:\\web\\index.htm", "E:\\out\\page.htm"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TargetWithSourceExtension(c.chosen, c.source, PathStyle::Windows, CodePage::Cp936),
              c.target)
        << c.chosen << " + " << c.source;
  }
}

TEST(TargetPath, WindowsStyleNeverTakesATrailByteForASeparator) {
  // 0x81 0x5C is one double-byte character in code page 936; its second byte is "\".
  const Text source = "D:\\web\\a.b\x81\x5C";
  // The extension runs from the last dot to the end, so it keeps both bytes of the double-byte
  // character.
  EXPECT_EQ(
      TargetWithSourceExtension("E:\\out\\page.htm", source, PathStyle::Windows, CodePage::Cp936),
      "E:\\out\\page.b\x81\x5C");
  // In UTF-8 the same 0x5C is a separator. The source's last name is then empty, so .htm is
  // dropped and nothing replaces it.
  EXPECT_EQ(
      TargetWithSourceExtension("E:\\out\\page.htm", source, PathStyle::Windows, CodePage::Utf8),
      "E:\\out\\page");
  // Here the chosen path holds the pair: ".y", the character and "z" are one extension, replaced
  // as a whole.
  EXPECT_EQ(TargetWithSourceExtension("E:\\out\\x.y\x81\x5Cz", "D:\\web\\index.htm",
                                      PathStyle::Windows, CodePage::Cp936),
            "E:\\out\\x.htm");
  // A lead byte as the very last byte stands alone.
  EXPECT_EQ(
      TargetWithSourceExtension("E:\\p", "D:\\web\\a.htm\x81", PathStyle::Windows, CodePage::Cp936),
      "E:\\p.htm\x81");
}

TEST(TargetPath, PosixStyleHasOnlySlashAsSeparator) {
  const TargetCase cases[] = {
      {"/out/page.htm", "/web/index.HTML", "/out/page.HTML"},
      {"/out/page", "/web/index.HTML", "/out/page.HTML"},
      {"/out/page.htm", "/web/readme", "/out/page"},
      {"/my.site/page", "/web.old/readme", "/my.site/page"},
      {"/out/a.b\\c", "/web/index.htm", "/out/a.htm"},  // "\" is a name character
      {"/out/page", "/web/x:y.htm", "/out/page.htm"},   // so is ":"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TargetWithSourceExtension(c.chosen, c.source, PathStyle::Posix, CodePage::Utf8),
              c.target)
        << c.chosen << " + " << c.source;
  }
  // UTF-8 names: no byte of a multi-byte character is ASCII.
  EXPECT_EQ(
      TargetWithSourceExtension("/out/页", "/网页.old/首页.Htm", PathStyle::Posix, CodePage::Utf8),
      "/out/页.Htm");
}

}  // namespace
}  // namespace mirvane
