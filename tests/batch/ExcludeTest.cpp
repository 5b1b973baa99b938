#include <gtest/gtest.h>

#include "batch/Exclude.h"
#include "tests/support/Files.h"
#include "tests/support/ScopedCodePage.h"

#include <cstdio>
#include <cstdlib>
#include <set>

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
      {"*.htm", "news/index.htm", false, true},  // no "/": a name at any depth
      {"news", "a/news", true, true},
      {"news/", "a/b/news", true, true},         // a trailing "/" alone does not anchor
      {"/index.htm", "news/index.htm", false, false},  // a leading "/" anchors
      {"/index.htm", "index.htm", false, true},
      {"news/*.htm", "x/news/a.htm", false, false},     // so does a "/" in the middle
      {"*/a.htm", "x/y/a.htm", false, false},           // "*" never crosses a "/"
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
      {"/drafts", "drafts", false, true},
      {"\\!x.htm", "!x.htm", false, true},  // an escaped "!" is a character
      {"\\#x", "#x", false, true},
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

TEST(Exclude, TheLastPatternThatMatchesDecides) {
  const std::vector<Text> patterns{"*.htm", "!keep.htm", "old/keep.htm"};
  EXPECT_TRUE(IsExcluded(patterns, "a.htm", false));
  EXPECT_FALSE(IsExcluded(patterns, "news/keep.htm", false));
  EXPECT_TRUE(IsExcluded(patterns, "old/keep.htm", false));
  EXPECT_FALSE(IsExcluded({"!a.htm"}, "a.htm", false));

  // Each pattern that matched a path is marked; a later one that decides does not unmark it.
  ExcludeUse use(patterns.size());
  EXPECT_FALSE(IsExcluded(patterns, "news/keep.htm", false, &use));
  EXPECT_TRUE(use.matched[0].load());
  EXPECT_TRUE(use.matched[1].load());
  EXPECT_FALSE(use.matched[2].load());
}

// A job reads its list once and asks of each file whether a folder on its way, or the file,
// is excluded: a file taken back is still left alone inside an excluded folder, as in git.
TEST(Exclude, ARuleListReadOnceDecidesEveryFileOnItsWay) {
  const std::vector<Text> patterns{"drafts/", "*.tmp", "!keep.tmp", "unused/"};
  const ExcludeRules rules(patterns);
  ExcludeUse use(patterns.size());
  const std::pair<const char*, bool> cases[] = {
      {"index.htm", false},       {"a/b/x.tmp", true},        {"a/keep.tmp", false},
      {"drafts/keep.tmp", true},  {"news/drafts/a.htm", true}, {"drafts", false},
      {"news/drafts.htm", false},
  };
  for (const auto& [path, excluded] : cases) {
    EXPECT_EQ(rules.InExcludedPart(path, &use), excluded) << path;
  }
  EXPECT_TRUE(rules.Excluded("news/drafts", true));
  EXPECT_TRUE(use.matched[0].load() && use.matched[1].load() && use.matched[2].load());
  EXPECT_FALSE(use.matched[3].load());
  EXPECT_TRUE(ExcludeRules().empty());
  EXPECT_FALSE(ExcludeRules().InExcludedPart("a/b.tmp"));
}

TEST(Exclude, ExcludeFileLines) {
  EXPECT_EQ(ParseExcludeLines("# generated\r\n*.tmp\r\n\r\nbuild/\n#x\nlast"),
            (std::vector<Text>{"*.tmp", "build/", "last"}));
  EXPECT_TRUE(ParseExcludeLines("").empty());
  // Spaces at the end go, but an escaped one; a line of spaces is empty; "\#" is a pattern;
  // a byte-order mark is no part of the first pattern.
  EXPECT_EQ(ParseExcludeLines("\xEF\xBB\xBF" "a.htm  \nb\\  \n   \n\\#c\n d\n"),
            (std::vector<Text>{"a.htm", "b\\ ", "\\#c", " d"}));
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
      {"*", "", false, false},                  {"ab*ba", "aba", false, false},
      {"ab*ba", "abba", false, true},           {"x\\*", "x*", false, true},
      {"x\\*", "xy", false, false},             {"\\[a]", "[a]", false, true},
      {"a]b", "a]b", false, true},              {"index.htm", "index.html", false, false},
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

#ifndef _WIN32
// The patterns against git's own reading of a .gitignore file with the same lines, on a tree
// of files and folders: every path, folders too, excluded by both or by neither. A path inside
// an excluded folder is excluded, as a walk that does not enter the folder leaves it.
TEST(Exclude, AgreesWithGitCheckIgnore) {
  if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
  const std::vector<std::pair<Text, bool>> tree{
      {"index.htm", false},        {"a.htm", false},          {"keep.htm", false},
      {"news", true},              {"news/index.htm", false}, {"news/keep.htm", false},
      {"news/old", true},          {"news/old/a.htm", false}, {"news/old/b.txt", false},
      {"drafts", true},            {"drafts/keep.htm", false}, {"drafts/sub", true},
      {"drafts/sub/x.htm", false}, {"a", true},               {"a/b", true},
      {"a/b/c", true},             {"a/b/c/z.htm", false},    {"a/z.htm", false},
      {"css", true},               {"css/site.css", false},   {"news.htm", false},
      {"x y.htm", false},          {"#tag.htm", false},       {"!bang.htm", false},
      {"sp.htm ", false},          {"old", false},
  };
  const std::vector<std::vector<Text>> patternSets{
      {"*.htm"},
      {"/index.htm"},
      {"news/"},
      {"old/"},
      {"old"},
      {"news/*.htm"},
      {"*.htm", "!keep.htm"},
      {"drafts/", "!drafts/keep.htm"},
      {"drafts/*", "!drafts/keep.htm"},
      {"**/z.htm"},
      {"a/**/z.htm"},
      {"a/**"},
      {"**/old"},
      {"news/**/*.htm"},
      {"*/index.htm"},
      {"/*/*.htm"},
      {"[a-c]*"},
      {"?.htm"},
      {"css", "!css/site.css"},
      {"x\\ y.htm"},
      {"\\#tag.htm", "\\!bang.htm"},
      {"sp.htm\\ "},
      {"*", "!*/", "!*.htm"},
      {"news/old/", "!news/old/a.htm"},
      {"a/b/"},
      {"b/c"},
  };
  for (const std::vector<Text>& patterns : patternSets) {
    test::TempTree root;
    Text ignore;
    for (const Text& pattern : patterns) ignore += pattern + "\n";
    root.Write(".gitignore", ignore);
    Text paths;
    for (const auto& [path, folder] : tree) {
      if (folder) {
        root.MakeFolder(path);
      } else {
        root.Write(path, "x");
      }
      paths += " '" + path + "'";
    }
    ASSERT_EQ(std::system(("git init -q '" + root.root() + "'").c_str()), 0);
    const Text command = "cd '" + root.root() + "' && git check-ignore --no-index" + paths;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<Text> ignored;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      Text path = line;
      if (!path.empty() && path.back() == '\n') path.pop_back();
      ignored.insert(path);
    }
    ::pclose(pipe);
    // Our reading: the lines as an exclude file gives them; a folder on the way, then the path.
    const std::vector<Text> read = ParseExcludeLines(ignore);
    for (const auto& [path, folder] : tree) {
      bool excluded = false;
      for (std::size_t slash = path.find('/'); slash != Text::npos && !excluded;
           slash = path.find('/', slash + 1)) {
        excluded = IsExcluded(read, path.substr(0, slash), true);
      }
      excluded = excluded || IsExcluded(read, path, folder);
      EXPECT_EQ(excluded, ignored.count(path) == 1) << "'" << ignore << "' on " << path;
    }
  }
}
#endif

}  // namespace
}  // namespace mirvane
