#include <gtest/gtest.h>

#include "batch/Fun.h"
#include "batch/LinkTarget.h"
#include "batch/Paths.h"

namespace mirvane {
namespace {

constexpr auto kWin = PathStyle::Windows;
constexpr auto kPosix = PathStyle::Posix;
constexpr auto kGbk = CodePage::Cp936;

// "昞" in code page 936 is the bytes 0x95 0x5C: its second byte has the code of "\".
const Text kBackslashTrail = "\x95\x5c";

struct Case {
  Text input;
  Text expected;
};

TEST(NormalizeFolderPath, WindowsStyle) {
  const Case cases[] = {
      {"C:\\web", "C:\\web\\"},
      {"C:\\web\\", "C:\\web\\"},
      {"C:/web/site", "C:\\web/site\\"},  // only the first "/" turns
      {"", ""},
      {"   ", "   "},
      {"\t\n ", "\t\n "},
      {" C:\\web ", " C:\\web \\"},  // nothing is trimmed
      {"C:/", "C:\\"},
      // A trailing "\" that is the second byte of a double-byte character ends no folder.
      {"C:\\" + kBackslashTrail, "C:\\" + kBackslashTrail + "\\"},
      {"C:\\" + kBackslashTrail + "\\", "C:\\" + kBackslashTrail + "\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizeFolderPath(c.input, kWin, kGbk), c.expected) << c.input;
  }
  // Every pass turns one more "/".
  EXPECT_EQ(NormalizeFolderPath(NormalizeFolderPath("C:/web/site", kWin, kGbk), kWin, kGbk),
            "C:\\web\\site\\");
}

TEST(NormalizeFolderPath, PosixStyle) {
  const Case cases[] = {
      {"/srv/web", "/srv/web/"},
      {"/srv/web/", "/srv/web/"},
      {"", ""},
      {"   ", "   "},
      {" /srv/web ", " /srv/web /"},
      {"/", "/"},
      {"C:\\web", "C:\\web/"},      // "\" is a name character
      {"web//site", "web//site/"},  // and nothing is replaced
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizeFolderPath(c.input, kPosix), c.expected) << c.input;
  }
}

// Extension, name and folder part of one path.
struct SplitCase {
  Text path;
  Text extension;
  Text name;
  Text folder;
};

TEST(PathSplit, WindowsStyle) {
  const SplitCase cases[] = {
      {"C:\\web\\index.Html", ".Html", "index.Html", "C:\\web\\"},
      {"C:\\web\\a.b\\readme", "", "readme", "C:\\web\\a.b\\"},
      {"C:\\web\\name.", ".", "name.", "C:\\web\\"},
      {"C:\\web\\.htm", ".htm", ".htm", "C:\\web\\"},
      {"C:index.htm", ".htm", "index.htm", "C:"},
      {"a.b:c", "", "c", "a.b:"},
      {"C:\\web/site\\x.htm", ".htm", "x.htm", "C:\\web/site\\"},  // "/" is no separator
      {"index", "", "index", ""},
      // The second byte of a double-byte character is neither separator nor dot.
      {"C:\\web\\" + kBackslashTrail + ".htm", ".htm", kBackslashTrail + ".htm", "C:\\web\\"},
      {"C:\\web\\a.b" + kBackslashTrail, ".b" + kBackslashTrail, "a.b" + kBackslashTrail,
       "C:\\web\\"},
      {"C:\\" + kBackslashTrail + "\\x", "", "x", "C:\\" + kBackslashTrail + "\\"},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(ExtractExtension(c.path, kWin, kGbk), c.extension) << c.path;
    EXPECT_EQ(ExtractName(c.path, kWin, kGbk), c.name) << c.path;
    EXPECT_EQ(ExtractFolderPart(c.path, kWin, kGbk), c.folder) << c.path;
  }
  // Where the code page has no double-byte characters the same byte is a separator.
  const Text path = "C:\\web\\a.b" + kBackslashTrail;
  EXPECT_EQ(ExtractExtension(path, kWin, CodePage::Utf8), "");
  EXPECT_EQ(ExtractName(path, kWin, CodePage::Utf8), "");
}

TEST(PathSplit, PosixStyle) {
  const SplitCase cases[] = {
      {"/srv/web/index.Html", ".Html", "index.Html", "/srv/web/"},
      {"/srv/web/a.b/readme", "", "readme", "/srv/web/a.b/"},
      {"/srv/web/name.", ".", "name.", "/srv/web/"},
      {"/srv/web/.htm", ".htm", ".htm", "/srv/web/"},
      {"/srv/web/a\\b.c:d.htm", ".htm", "a\\b.c:d.htm", "/srv/web/"},
      {"/srv/a.b\\c", ".b\\c", "a.b\\c", "/srv/"},
      {"index", "", "index", ""},
      {"/srv/" + kBackslashTrail + ".htm", ".htm", kBackslashTrail + ".htm", "/srv/"},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(ExtractExtension(c.path, kPosix), c.extension) << c.path;
    EXPECT_EQ(ExtractName(c.path, kPosix), c.name) << c.path;
    EXPECT_EQ(ExtractFolderPart(c.path, kPosix), c.folder) << c.path;
  }
}

TEST(FileTests, HtmlAndBackupNamesInBothStyles) {
  struct NameCase {
    Text name;
    bool html;
    bool backup;
  };
  const NameCase cases[] = {
      {"index.HTM", true, false},     {"index.htm", true, false},
      {"index.Html", true, false},    {".htm", true, false},
      {"index.htm.Bak", false, true}, {"index.htm.BAK", false, true},
      {"notes.bak", false, true},     {"notes.bak1", false, false},
      {"index.shtml", false, false},  {"index.html.txt", false, false},
      {"index.", false, false},       {"index", false, false},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(IsHtmlFile("C:\\web\\" + c.name, kWin, kGbk), c.html) << c.name;
    EXPECT_EQ(IsBackupFile("C:\\web\\" + c.name, kWin, kGbk), c.backup) << c.name;
    EXPECT_EQ(IsHtmlFile("/srv/web/" + c.name, kPosix), c.html) << c.name;
    EXPECT_EQ(IsBackupFile("/srv/web/" + c.name, kPosix), c.backup) << c.name;
  }
  // A folder name's dot is no extension.
  EXPECT_FALSE(IsHtmlFile("C:\\site.htm\\index", kWin, kGbk));
  EXPECT_FALSE(IsHtmlFile("/srv/site.htm/index", kPosix));
}

TEST(CaseFolding, OnlyAsciiLettersChange) {
  const Text mixed = "Ab\xc3\x89z\x95\x5cZ.1";
  EXPECT_EQ(AsciiUpper(mixed), "AB\xc3\x89Z\x95\x5cZ.1");
  EXPECT_EQ(AsciiLower(mixed), "ab\xc3\x89z\x95\x5cz.1");
}

TEST(SlashSeparated, WindowsSeparatorsBecomeSlashesAndTrailBytesStay) {
  EXPECT_EQ(SlashSeparated("news\\old\\a.htm", PathStyle::Windows, CodePage::Cp936),
            "news/old/a.htm");
  // 0x95 0x5C is one character in code page 936: its "\" is no separator.
  EXPECT_EQ(SlashSeparated("\x95\x5C\\a.htm", PathStyle::Windows, CodePage::Cp936),
            "\x95\x5C/a.htm");
  EXPECT_EQ(SlashSeparated("\x95\x5C\\a.htm", PathStyle::Windows, CodePage::Utf8), "\x95//a.htm");
  EXPECT_EQ(SlashSeparated("a\\b/c", PathStyle::Posix, CodePage::Cp936), "a\\b/c");
}

TEST(LeftPart, TakesAtMostCountBytes) {
  EXPECT_EQ(LeftPart("abcdef", 2), "ab");
  EXPECT_EQ(LeftPart("abc", 5), "abc");
  EXPECT_EQ(LeftPart("abc", 3), "abc");
  EXPECT_EQ(LeftPart("abc", 0), "");
  const Text long_text(310, 'x');
  EXPECT_EQ(LeftPart(long_text, 306), Text(306, 'x'));
}

// Where a link leads, read from its text: out of the tree by an absolute target or by ".."
// that climb above the top from the link's folder.
TEST(LinkTarget, StaysInTreeByItsTextAlone) {
  const struct {
    const char* folder;
    const char* target;
    bool inside;
  } cases[] = {
      {"", "style.css", true},          {"", "./a/../b.htm", true},
      {"", "../x", false},              {"_static/", "../style.css", true},
      {"_static/", "../../shared/jquery.js", false},
      {"a/b/", "../../c", true},        {"a/b/", "../../../c", false},
      {"a/", "b/../../../a/x", false},  {"a/", "b//..//../x", true},
      {"", "/usr/share/javascript", false}, {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LinkStaysInTree(c.folder, c.target), c.inside) << c.folder << " " << c.target;
  }
}

}  // namespace
}  // namespace mirvane
