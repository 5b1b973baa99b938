#include <gtest/gtest.h>

#include "batch/Exclude.h"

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

}  // namespace
}  // namespace mirvane
