#include "batch/Exclude.h"

#include <fnmatch.h>

namespace mirvane {
namespace {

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
        matched[i][j] = ::fnmatch(segment.c_str(), path[j - 1].c_str(), FNM_PATHNAME) == 0;
      }
    }
  }
  return matched[p][n] != 0;
}

}  // namespace

bool IsExcluded(const std::vector<Text>& patterns, std::string_view relative, bool isFolder) {
  const std::vector<Text> path = Segments(relative);
  for (const Text& pattern : patterns) {
    const bool foldersOnly = pattern.ends_with('/');
    if (foldersOnly && !isFolder) continue;
    const std::vector<Text> segments = Segments(pattern);
    if (segments.empty()) continue;
    if (MatchSegments(segments, path)) return true;
  }
  return false;
}

std::vector<Text> ParseExcludeLines(std::string_view contents) {
  std::vector<Text> patterns;
  std::size_t start = 0;
  while (start < contents.size()) {
    std::size_t end = contents.find('\n', start);
    if (end == std::string_view::npos) end = contents.size();
    std::string_view line = contents.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty() && line.front() != '#') patterns.emplace_back(line);
    start = end + 1;
  }
  return patterns;
}

}  // namespace mirvane
