/*
 * Scans a path once from left to right for its extension, and builds the target by joining the
 * chosen path, cut at that point, to what the same scan finds in the source.
 */
#include "ui/TargetPath.h"

#include <cstddef>

namespace mirvane {
namespace {

bool IsSeparator(char c, PathStyle style) {
  return style == PathStyle::Windows ? (c == '\\' || c == ':') : c == '/';
}

// Position of the extension's dot, or npos.
std::size_t ExtensionStart(const Text& path, PathStyle style, CodePage page) {
  std::size_t dot = Text::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (style == PathStyle::Windows && IsLeadByte(static_cast<unsigned char>(c), page) &&
        i + 1 < path.size()) {
      ++i;  // the trail byte belongs to this character
    } else if (c == '.') {
      dot = i;
    } else if (IsSeparator(c, style)) {
      // A dot in a folder name does not count: "a.b/c" ends with npos.
      dot = Text::npos;
    }
  }
  return dot;
}

}  // namespace

Text FileExtension(const Text& path, PathStyle style, CodePage page) {
  const std::size_t dot = ExtensionStart(path, style, page);
  return dot == Text::npos ? Text() : path.substr(dot);
}

Text TargetWithSourceExtension(const Text& chosen, const Text& source, PathStyle style, CodePage page) {
  const std::size_t dot = ExtensionStart(chosen, style, page);
  // With npos substr keeps the whole path, so "out" and "a.htm" give "out.htm".
  return chosen.substr(0, dot) + FileExtension(source, style, page);
}

}  // namespace mirvane
