#include <gtest/gtest.h>

#include "batch/Exclude.h"
#include "tests/support/ScopedCodePage.h"

#ifndef _WIN32
#include <fnmatch.h>
#endif

namespace mirvane {
namespace {

struct ExcludeCase {
  const char* pattern;
  const char* path;
  bool isFolder;
  bool excluded;
};

TEST(Exclude, MatchesRelativePathsSegmentBySegment) {
  const ExcludeCase cases[] = {
      {"*.htm", "index.htm", false, true},
      {"*.htm", "news/index.htm", false, false},  // "*" never crosses a "/"
      {"news/*.htm", "news/a.htm", false, true},
      {"news/*.htm", "news/old/a.htm", false, false},
      {"**/*.htm", "index.htm", false, true},  // "**" may stand for no segment
      {"**/*.htm", "a/b/c/index.htm", false, true},
      {"news/**", "news", true, false},  // a closing "**" is what lies inside
      {"news/**", "news/a.htm", false, true},
      {"news/**", "news/old/a.htm", false, true},
      {"a/**/z.htm", "a/z.htm", false, true},
      {"a/**/z.htm", "a/b/c/z.htm", false, true},
      {"a/**/z.htm", "b/z.htm", false, false},
      {"drafts/", "drafts", true, true},  // a trailing "/" is for folders only
      {"drafts/", "drafts", false, false},
      {"/drafts", "drafts", false, true},  // a leading "/" changes nothing
      {"p?ge.htm", "page.htm", false, true},
      {"[ab].htm", "b.htm", false, true},
      {"[ab].htm", "c.htm", false, false},
      {"*", ".hidden", false, true},  // dot files are not special
      {"\\*.htm", "*.htm", false, true},
      {"\\*.htm", "a.htm", false, false},
      {"", "a.htm", false, false},
  };
  for (const ExcludeCase& c : cases) {
    EXPECT_EQ(IsExcluded({c.pattern}, c.path, c.isFolder), c.excluded)
        << c.pattern << " on " << c.path << (c.isFolder ? "/" : "");
  }
}

TEST(Exclude, AnyPatternOfTheListExcludes) {
  const std::vector<Text> patterns{"*.tmp", "build/"};
  EXPECT_TRUE(IsExcluded(patterns, "x.tmp", false));
  EXPECT_TRUE(IsExcluded(patterns, "build", true));
  EXPECT_FALSE(IsExcluded(patterns, "index.htm", false));
  EXPECT_FALSE(IsExcluded({}, "index.htm", false));
}

TEST(Exclude, ExcludeFileLines) {
  EXPECT_EQ(ParseExcludeLines("# generated\r\n*.tmp\r\n\r\nbuild/\n#x\nlast"),
            (std::vector<Text>{"*.tmp", "build/", "last"}));
  EXPECT_TRUE(ParseExcludeLines("").empty());
}

// The matcher reads patterns as fnmatch does, and on the characters of the code page: "?" and a
// bracket take a whole double-byte character.
TEST(Exclude, PatternsWithinOneName) {
  const ExcludeCase cases[] = {
      {"[!ab].htm", "c.htm", false, true},      {"[!ab].htm", "a.htm", false, false},
      {"[^ab].htm", "c.htm", false, true},      {"[a-c]x", "bx", false, true},
      {"[a-c]x", "dx", false, false},           {"[]]x", "]x", false, true},
      {"[!]]x", "]x", false, false},            {"[[:digit:]]*", "7up", false, true},
      {"[[:digit:]]*", "up", false, false},     {"[[:upper:]].htm", "A.htm", false, true},
      {"*a*b*c", "xaxxbxxc", false, true},      {"*a*b*c", "xaxxbxxcx", false, false},
      {"[ab", "[ab", false, true},              {"a\\?", "a?", false, true},
      {"a\\?", "ab", false, false},             {"**.htm", "index.htm", false, true},
      {"*", "", false, false},
  };
  for (const ExcludeCase& c : cases) {
    EXPECT_EQ(IsExcluded({c.pattern}, c.path, c.isFolder), c.excluded)
        << c.pattern << " on " << c.path;
#ifndef _WIN32
    if (*c.path != '\0' && std::string_view(c.pattern).find("**") == std::string_view::npos) {
      EXPECT_EQ(::fnmatch(c.pattern, c.path, FNM_PATHNAME) == 0, c.excluded)
          << "fnmatch reads " << c.pattern << " on " << c.path << " otherwise";
    }
#endif
  }
  {
    test::ScopedCodePage page(CodePage::Cp936);
    EXPECT_TRUE(IsExcluded({"?.htm"}, "\xD6\xD0.htm", false));  // one character, two bytes
    EXPECT_TRUE(IsExcluded({"[\xD6\xD0\xCE\xC4].htm"}, "\xCE\xC4.htm", false));
  }
  {
    test::ScopedCodePage page(CodePage::Utf8);
    EXPECT_TRUE(IsExcluded({"?.htm"}, "\xE4\xB8\xAD.htm", false));
    EXPECT_FALSE(IsExcluded({"??.htm"}, "\xE4\xB8\xAD.htm", false));
  }
}

}  // namespace
}  // namespace mirvane
