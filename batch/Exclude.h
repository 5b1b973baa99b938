#pragma once
// The paths of a tree that a folder job leaves alone: patterns read as a .gitignore file's,
// matched against a path relative to the job's top folder.
#include <atomic>
#include <string_view>
#include <vector>

#include "base/Types.h"

namespace mirvane {

// Which patterns of a list have matched a path so far, by their place in the list; shared by
// the walks of one run, which may be on different threads.
struct ExcludeUse {
  explicit ExcludeUse(std::size_t patterns) : matched(patterns) {}
  std::vector<std::atomic<bool>> matched;
};

// The patterns are read as git reads the lines of a .gitignore file, the last one that matches
// deciding: a leading "!" takes the path back in ("\!" is a "!"); a trailing "/" makes the
// pattern match folders only; a pattern with no other "/" matches a name at any depth
// ("*.tmp" in every folder), one with a "/" at its start or in its middle is anchored to the
// top folder ("/index.htm", "news/*.htm"). The rest is matched segment by segment against
// the relative path ("css/site.css"): "*", "?" and "[...]" never cross a "/" (fnmatch's rules
// with FNM_PATHNAME, on the characters of the active code page, the same on every system); a
// segment "**" stands for any number of segments (at least one when it ends the pattern, so
// "drafts/**" is everything inside drafts). A path inside an excluded folder is the caller's
// to leave alone: a walk does not enter an excluded folder, so nothing can take a file of it
// back, as in git. With use, each pattern that matched the path is marked there.
bool IsExcluded(const std::vector<Text>& patterns, std::string_view relative, bool isFolder,
                ExcludeUse* use = nullptr);

// The same patterns read once, for a job that matches every path of a tree against them: each
// pattern's rule and characters are made when the list is, and each path is read into its
// names' characters once, whatever the number of patterns.
class ExcludeRules {
 public:
  ExcludeRules() = default;
  explicit ExcludeRules(const std::vector<Text>& patterns);

  bool empty() const { return rules_.empty(); }
  // As IsExcluded with the patterns the rules were made of.
  [[nodiscard]] bool Excluded(std::string_view relative, bool isFolder,
                              ExcludeUse* use = nullptr) const;
  // Whether a file is left alone: a folder that holds it is excluded, or the file itself.
  [[nodiscard]] bool InExcludedPart(std::string_view relative, ExcludeUse* use = nullptr) const;

 private:
  // One name's pattern, with the characters that every name it matches begins and ends with
  // (those before the first and after the last "*", "?", "[", "]" or "\\"), by which most names
  // are passed over without being matched.
  struct NamePattern {
    WideText text;
    WideText head;
    WideText tail;
    bool any = false;  // "**"
  };
  struct Rule {
    std::size_t index = 0;  // of its pattern in the list, for ExcludeUse
    bool negated = false;
    bool foldersOnly = false;
    bool anywhere = false;     // matched against the last name alone
    bool anySegments = false;  // one of its segments is "**"
    std::vector<NamePattern> segments;  // for anywhere, the one name's
  };
  static NamePattern MakeNamePattern(WideText text);
  static bool Matches(const NamePattern& pattern, const WideText& name);
  static bool MatchesSegments(const Rule& rule, const std::vector<WideText>& path,
                              std::size_t count);
  // Decides for the first count names of path (a folder or not), marking use.
  bool Decide(const std::vector<WideText>& path, std::size_t count, bool isFolder,
              ExcludeUse* use) const;

  std::vector<Rule> rules_;
};

// The patterns of an exclude file, as git reads a .gitignore file: one a line; empty lines
// and lines that begin with "#" are skipped ("\#" begins a pattern with "#"); spaces at the
// end of a line are dropped unless the last is escaped with "\"; a CR before the line break
// and a UTF-8 byte-order mark at the start are dropped.
std::vector<Text> ParseExcludeLines(std::string_view contents);

}  // namespace mirvane
