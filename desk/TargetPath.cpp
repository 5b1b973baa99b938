/*
 * Builds the target path by cutting one suffix and appending another.
 */
#include "desk/TargetPath.h"

namespace mirvane {

Text TargetWithSourceExtension(const Text& chosen, const Text& source, PathStyle style,
                               CodePage page) {
  const Text own = ExtractExtension(chosen, style, page);
  // Cutting by length removes only the last extension: "a.tar.gz" with source "b.txt" gives
  // "a.tar.txt".
  return chosen.substr(0, chosen.size() - own.size()) + ExtractExtension(source, style, page);
}

}  // namespace mirvane
