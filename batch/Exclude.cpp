#include "batch/Exclude.h"

#include "codec/CodePage.h"

namespace mirvane {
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

namespace {

// Drops the spaces at the end of a line, but one escaped with "\\" and those before it.
std::string_view TrimTrailingSpaces(std::string_view line) {
  std::size_t keep = 0;  // the length up to the last character that is no bare space
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') continue;
    if (line[i] == '\\') {
      if (++i == line.size()) return line;  // a backslash at the very end: kept as it is
    }
    keep = i + 1;
  }
  return line.substr(0, keep);
}

}  // namespace

std::vector<Text> ParseExcludeLines(std::string_view contents) {
  std::vector<Text> patterns;
  if (contents.starts_with("\xEF\xBB\xBF")) contents.remove_prefix(3);
  std::size_t start = 0;
  while (start < contents.size()) {
    std::size_t end = contents.find('\n', start);
    if (end == std::string_view::npos) end = contents.size();
    std::string_view line = contents.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.starts_with('#')) line = TrimTrailingSpaces(line);
    if (!line.empty() && line.front() != '#') patterns.emplace_back(line);
    start = end + 1;
  }
  return patterns;
}

}  // namespace mirvane
