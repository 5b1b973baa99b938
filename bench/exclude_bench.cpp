// Times the exclude patterns of a folder job: 300 patterns of a site's ignore file over the
// relative paths of 100,000 files, each path decided as a job's walk decides it. Against, in
// the same run, the matcher before the patterns were compiled (kept below as it was: each
// pattern read again and both sides converted for every path) and what a user would run
// instead, git check-ignore on the same lines and paths.
//   exclude_bench [paths] [patterns]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "batch/Exclude.h"
#include "codec/CodePage.h"

namespace baseline {

using mirvane::ExcludeUse;
using mirvane::Text;
using mirvane::ToWide;

namespace {

// The class name of "[:name:]" in a bracket expression holds c (ASCII classes only).
bool InClass(std::u16string_view name, char16_t c) {
  const bool alpha = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  const bool digit = c >= u'0' && c <= u'9';
  if (name == u"alpha") return alpha;
  if (name == u"digit") return digit;
  if (name == u"alnum") return alpha || digit;
  if (name == u"upper") return c >= u'A' && c <= u'Z';
  if (name == u"lower") return c >= u'a' && c <= u'z';
  if (name == u"space") return c == u' ' || (c >= u'\t' && c <= u'\r');
  if (name == u"blank") return c == u' ' || c == u'\t';
  if (name == u"punct") return c > 0x20 && c < 0x7F && !alpha && !digit;
  if (name == u"xdigit") return digit || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
  if (name == u"cntrl") return c < 0x20 || c == 0x7F;
  if (name == u"print") return c >= 0x20 && c < 0x7F;
  if (name == u"graph") return c > 0x20 && c < 0x7F;
  return false;
}

// Matches the bracket expression that starts after "[" at p. Sets end to the position after
// its "]"; false when the expression is not closed (then "[" is an ordinary character).
bool MatchBracket(std::u16string_view pattern, std::size_t p, char16_t c, bool& matched,
                  std::size_t& end) {
  bool negated = false;
  if (p < pattern.size() && (pattern[p] == u'!' || pattern[p] == u'^')) {
    negated = true;
    ++p;
  }
  bool found = false;
  bool first = true;
  while (p < pattern.size()) {
    char16_t low = pattern[p];
    if (low == u']' && !first) {
      matched = found != negated;
      end = p + 1;
      return true;
    }
    first = false;
    if (low == u'[' && p + 1 < pattern.size() && pattern[p + 1] == u':') {
      const std::size_t close = pattern.find(u":]", p + 2);
      if (close != std::u16string_view::npos) {
        found = found || InClass(pattern.substr(p + 2, close - p - 2), c);
        p = close + 2;
        continue;
      }
    }
    if (low == u'\\' && p + 1 < pattern.size()) low = pattern[++p];
    ++p;
    char16_t high = low;
    if (p + 1 < pattern.size() && pattern[p] == u'-' && pattern[p + 1] != u']') {
      high = pattern[p + 1];
      p += 2;
      if (high == u'\\' && p < pattern.size()) high = pattern[p++];
    }
    if (c >= low && c <= high) found = true;
  }
  return false;
}

// A shell pattern against one name, as fnmatch reads it without flags: "*" any run, "?" any
// one character, "[...]" one character of a set ("!" or "^" negates, ranges, ASCII
// "[:classes:]"), "\\" takes the next character as it is. Characters, not bytes: both sides
// are read in the active code page, so that "?" takes a whole double-byte character.
bool MatchName(std::u16string_view pattern, std::u16string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starP = std::u16string_view::npos;  // after the last "*", to go back to
  std::size_t starN = 0;
  while (n < name.size()) {
    if (p < pattern.size()) {
      const char16_t c = pattern[p];
      if (c == u'*') {
        starP = ++p;
        starN = n;
        continue;
      }
      if (c == u'?') {
        ++p;
        ++n;
        continue;
      }
      if (c == u'[') {
        bool matched = false;
        std::size_t end = 0;
        if (MatchBracket(pattern, p + 1, name[n], matched, end)) {
          if (matched) {
            p = end;
            ++n;
            continue;
          }
        } else if (name[n] == u'[') {
          ++p;
          ++n;
          continue;
        }
      } else {
        const std::size_t at = c == u'\\' && p + 1 < pattern.size() ? p + 1 : p;
        if (pattern[at] == name[n]) {
          p = at + 1;
          ++n;
          continue;
        }
      }
    }
    if (starP == std::u16string_view::npos) return false;
    p = starP;
    n = ++starN;
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

std::vector<Text> Segments(std::string_view path) {
  std::vector<Text> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) segments.emplace_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

// Whether the pattern's segments match the path's segments, all of them. matched[i][j]: the
// first i pattern segments match the first j path segments.
bool MatchSegments(const std::vector<Text>& pattern, const std::vector<Text>& path) {
  const std::size_t p = pattern.size();
  const std::size_t n = path.size();
  std::vector<std::vector<char>> matched(p + 1, std::vector<char>(n + 1, 0));
  matched[0][0] = 1;
  for (std::size_t i = 1; i <= p; ++i) {
    const Text& segment = pattern[i - 1];
    const bool any = segment == "**";
    const bool last = i == p;
    for (std::size_t j = 0; j <= n; ++j) {
      if (any) {
        // Zero segments (not at the end), or one more segment than some shorter match.
        matched[i][j] =
            (!last && matched[i - 1][j]) || (j > 0 && (matched[i - 1][j - 1] || matched[i][j - 1]));
      } else if (j > 0 && matched[i - 1][j - 1]) {
        matched[i][j] = MatchName(ToWide(segment), ToWide(path[j - 1]));
      }
    }
  }
  return matched[p][n] != 0;
}

// A pattern as it is matched: what it must match, and how.
struct Rule {
  std::string_view body;
  bool negated = false;
  bool foldersOnly = false;
  bool anywhere = false;  // no "/" but a trailing one: matched against the last name
};

Rule ReadRule(std::string_view pattern) {
  Rule rule;
  if (pattern.starts_with('!')) {
    rule.negated = true;
    pattern.remove_prefix(1);
  }
  if (pattern.ends_with('/')) {
    rule.foldersOnly = true;
    while (pattern.ends_with('/')) pattern.remove_suffix(1);
  }
  rule.anywhere = pattern.find('/') == std::string_view::npos;
  if (pattern.starts_with('/')) pattern.remove_prefix(1);
  rule.body = pattern;
  return rule;
}

bool Matches(const Rule& rule, const std::vector<Text>& path) {
  if (rule.body.empty() || path.empty()) return false;
  if (rule.anywhere) return MatchName(ToWide(rule.body), ToWide(path.back()));
  return MatchSegments(Segments(rule.body), path);
}

}  // namespace

bool IsExcluded(const std::vector<Text>& patterns, std::string_view relative, bool isFolder,
                ExcludeUse* use) {
  if (patterns.empty()) return false;
  const std::vector<Text> path = Segments(relative);
  bool excluded = false;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const Rule rule = ReadRule(patterns[i]);
    if (rule.foldersOnly && !isFolder) continue;
    if (!Matches(rule, path)) continue;
    excluded = !rule.negated;
    if (use != nullptr && i < use->matched.size()) use->matched[i].store(true);
  }
  return excluded;
}

}  // namespace baseline

namespace {

using mirvane::Text;

// The lines of a site's ignore file: extensions anywhere, anchored files and folders, folders
// at any depth, "**" paths, classes, and a few taken back in.
std::vector<Text> MakePatterns(int count) {
  std::vector<Text> patterns;
  for (int i = 0; patterns.size() < static_cast<std::size_t>(count); ++i) {
    const Text n = std::to_string(i);
    switch (i % 8) {
      case 0: patterns.push_back("*.tmp" + n); break;
      case 1: patterns.push_back("/news/" + n + "/old-" + n + ".htm"); break;
      case 2: patterns.push_back("cache" + n + "/"); break;
      case 3: patterns.push_back("assets/**/*.psd" + n); break;
      case 4: patterns.push_back("drafts" + n + "/**"); break;
      case 5: patterns.push_back("[Tt]humbs" + n + ".db"); break;
      case 6: patterns.push_back("**/build" + n + "/*.log"); break;
      case 7: patterns.push_back("!keep-" + n + ".htm"); break;
    }
  }
  return patterns;
}

// The relative paths of a site's files, one to four folders deep.
std::vector<Text> MakePaths(int count) {
  std::vector<Text> paths;
  paths.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    Text path;
    const int depth = i % 4;
    if (depth >= 1) path += "news/" + std::to_string(i % 50) + "/";
    if (depth >= 2) path += "section" + std::to_string(i % 7) + "/";
    if (depth >= 3) path += "assets/img/";
    // Some of them excluded: left-overs of an editor, a draft folder.
    if (i % 13 == 0) path = "drafts4/" + path;
    path += (i % 5 == 0 ? "page-" : "article-") + std::to_string(i) +
            (i % 11 == 0  ? ".tmp" + std::to_string(8 * (i % 37))
             : i % 3 == 0 ? ".htm"
             : i % 3 == 1 ? ".html"
                          : ".png");
    paths.push_back(path);
  }
  return paths;
}

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int pathCount = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int patternCount = argc > 2 ? std::atoi(argv[2]) : 300;
  mirvane::SetActiveCodePage(mirvane::CodePage::Utf8);
  const std::vector<Text> patterns = MakePatterns(patternCount);
  const std::vector<Text> paths = MakePaths(pathCount);
  std::printf("%d paths, %d patterns\n", pathCount, patternCount);

  long compiledHits = 0;
  const double compiled = Seconds([&] {
    mirvane::ExcludeUse use(patterns.size());
    const mirvane::ExcludeRules rules(patterns);
    for (const Text& path : paths) compiledHits += rules.Excluded(path, false, &use);
  });
  std::printf("compiled once:          %8.3f s  (%.1f ns a pattern a path; %ld excluded)\n",
              compiled, compiled * 1e9 / (double(pathCount) * patternCount), compiledHits);

  long baselineHits = 0;
  const double before = Seconds([&] {
    mirvane::ExcludeUse use(patterns.size());
    for (const Text& path : paths)
      baselineHits += baseline::IsExcluded(patterns, path, false, &use);
  });
  std::printf("read for every path:    %8.3f s  (%.1f ns a pattern a path)\n", before,
              before * 1e9 / (double(pathCount) * patternCount));
  if (baselineHits != compiledHits) {
    std::fprintf(stderr, "the matchers disagree: %ld and %ld paths excluded\n", baselineHits,
                 compiledHits);
    return 1;
  }

  // git check-ignore reads the same lines and the same paths on standard input.
  double git = -1;
  if (std::system("git --version >/dev/null 2>&1") == 0) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("exclude-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
      std::ofstream ignore(dir / ".gitignore");
      for (const Text& pattern : patterns) ignore << pattern << "\n";
      std::ofstream list(dir / "paths");
      for (const Text& path : paths) list << path << "\n";
    }
    const Text command = "cd '" + dir.string() + "' && git init -q . && git check-ignore " +
                         "--no-index --stdin <paths >/dev/null";
    bool ran = false;
    // It ends with 1 where no path is ignored.
    git = Seconds([&] {
      const int status = std::system(command.c_str());
      ran = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) <= 1;
    });
    if (!ran) git = -1;
    std::filesystem::remove_all(dir);
    if (git > 0) std::printf("git check-ignore:       %8.3f s\n", git);
  }
  std::printf("compiled against before: %.1f times as fast\n", before / compiled);
  if (git > 0) std::printf("compiled against git:    %.1f times as fast\n", git / compiled);
  return 0;
}
