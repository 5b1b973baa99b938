#include "files/FolderFiles.h"
#include "files/LinkFiles.h"

namespace mirvane {

// Making a link needs a privilege that a Windows user seldom has, and its target text is a
// reparse point's: links stay out of the output tree there, each with its failed row.
std::error_code CopyLinkAt(int, const Text&, int, Text& target) {
  target.clear();
  return FileErrc::kIsSymbolicLink;
}

std::error_code LinkTargetAt(int, const Text&, Text& target) {
  target.clear();
  return FileErrc::kIsSymbolicLink;
}

}  // namespace mirvane
