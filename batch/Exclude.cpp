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

// The names of a relative path, in the code page's characters ("/" between them; empty names
// are none).
std::vector<WideText> Names(std::string_view path) {
  std::vector<WideText> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) names.push_back(ToWide(path.substr(start, end - start)));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return names;
}

bool IsSpecial(char16_t c) {
  return c == u'*' || c == u'?' || c == u'[' || c == u']' || c == u'\\';
}

}  // namespace

ExcludeRules::NamePattern ExcludeRules::MakeNamePattern(WideText text) {
  NamePattern pattern;
  pattern.any = text == u"**";
  std::size_t head = 0;
  while (head < text.size() && !IsSpecial(text[head])) ++head;
  std::size_t tail = text.size();
  while (tail > head && !IsSpecial(text[tail - 1])) --tail;
  pattern.head = text.substr(0, head);
  // A pattern without a special character is its tail alone: the name itself.
  pattern.tail = head == text.size() ? WideText() : text.substr(tail);
  pattern.text = std::move(text);
  return pattern;
}

bool ExcludeRules::Matches(const NamePattern& pattern, const WideText& name) {
  if (pattern.head.size() == pattern.text.size()) return name == pattern.text;
  if (name.size() < pattern.head.size() + pattern.tail.size() ||
      name.compare(0, pattern.head.size(), pattern.head) != 0 ||
      name.compare(name.size() - pattern.tail.size(), pattern.tail.size(), pattern.tail) != 0) {
    return false;
  }
  return MatchName(pattern.text, name);
}

// Whether the rule's segments match the first count names of path, all of them. Without a
// "**" segment name i goes with segment i; with one, cell [i][j] tells whether the first i
// segments match the first j names.
bool ExcludeRules::MatchesSegments(const Rule& rule, const std::vector<WideText>& path,
                                   std::size_t count) {
  const std::vector<NamePattern>& segments = rule.segments;
  const std::size_t p = segments.size();
  if (!rule.anySegments) {
    if (p != count) return false;
    for (std::size_t i = 0; i < p; ++i) {
      if (!Matches(segments[i], path[i])) return false;
    }
    return true;
  }
  // A first or last segment that is no "**" takes the first or last name.
  if (!segments.front().any && !Matches(segments.front(), path.front())) return false;
  if (!segments.back().any && !Matches(segments.back(), path[count - 1])) return false;
  const std::size_t width = count + 1;
  std::vector<char> matched((p + 1) * width, 0);
  matched[0] = 1;
  for (std::size_t i = 1; i <= p; ++i) {
    const NamePattern& segment = segments[i - 1];
    const bool last = i == p;
    for (std::size_t j = 0; j <= count; ++j) {
      char& cell = matched[i * width + j];
      if (segment.any) {
        // Zero names (not at the end), or one more name than some shorter match.
        cell = (!last && matched[(i - 1) * width + j]) ||
               (j > 0 && (matched[(i - 1) * width + j - 1] || matched[i * width + j - 1]));
      } else if (j > 0 && matched[(i - 1) * width + j - 1]) {
        cell = Matches(segment, path[j - 1]);
      }
    }
  }
  return matched[p * width + count] != 0;
}

ExcludeRules::ExcludeRules(const std::vector<Text>& patterns) {
  rules_.reserve(patterns.size());
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    std::string_view pattern = patterns[i];
    Rule rule;
    rule.index = i;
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
    if (pattern.empty()) continue;  // matches nothing
    if (rule.anywhere) {
      rule.segments.push_back(MakeNamePattern(ToWide(pattern)));
    } else {
      for (WideText& name : Names(pattern)) {
        rule.segments.push_back(MakeNamePattern(std::move(name)));
        rule.anySegments = rule.anySegments || rule.segments.back().any;
      }
    }
    rules_.push_back(std::move(rule));
  }
}

bool ExcludeRules::Decide(const std::vector<WideText>& path, std::size_t count, bool isFolder,
                          ExcludeUse* use) const {
  if (count == 0) return false;
  bool excluded = false;
  for (const Rule& rule : rules_) {
    if (rule.foldersOnly && !isFolder) continue;
    const bool matches = rule.anywhere ? Matches(rule.segments.front(), path[count - 1])
                                       : MatchesSegments(rule, path, count);
    if (!matches) continue;
    excluded = !rule.negated;
    if (use != nullptr && rule.index < use->matched.size()) {
      use->matched[rule.index].store(true);
    }
  }
  return excluded;
}

bool ExcludeRules::Excluded(std::string_view relative, bool isFolder, ExcludeUse* use) const {
  if (rules_.empty()) return false;
  const std::vector<WideText> path = Names(relative);
  return Decide(path, path.size(), isFolder, use);
}

bool ExcludeRules::InExcludedPart(std::string_view relative, ExcludeUse* use) const {
  if (rules_.empty()) return false;
  const std::vector<WideText> path = Names(relative);
  for (std::size_t folders = 1; folders < path.size(); ++folders) {
    if (Decide(path, folders, true, use)) return true;
  }
  return Decide(path, path.size(), false, use);
}

bool IsExcluded(const std::vector<Text>& patterns, std::string_view relative, bool isFolder,
                ExcludeUse* use) {
  if (patterns.empty()) return false;
  return ExcludeRules(patterns).Excluded(relative, isFolder, use);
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
