/*
 * Judges a link by counting folder levels over its text alone, so no file system call is made and
 * a target that leads to nothing is judged like any other.
 */
#include "batch/LinkTarget.h"

#include <cstddef>

#include "batch/Paths.h"

namespace mirvane {
namespace {

bool IsSeparator(char c) {
  return c == '/' || (kNativePathStyle == PathStyle::Windows && c == '\\');
}

// The names of a path, separators of any number between them.
template <typename Each>
void ForEachName(std::string_view path, Each&& each) {
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end > start) each(path.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

bool LinkStaysInTree(std::string_view folder, std::string_view target) {
  if (target.empty() || IsSeparator(target.front())) return false;
  if (kNativePathStyle == PathStyle::Windows && target.size() >= 2 && target[1] == ':') {
    return false;
  }
  long depth = 0;
  ForEachName(folder, [&](std::string_view) { ++depth; });
  bool inside = true;
  ForEachName(target, [&](std::string_view name) {
    if (name == ".") return;
    if (name == "..") {
      // The verdict sticks once the depth goes below zero, since later names can raise it again:
      // from "a/", "../../t/x" runs 1, 0, -1, 0, 1 and is still outside.
      if (--depth < 0) inside = false;
      return;
    }
    ++depth;
  });
  return inside;
}

}  // namespace mirvane
