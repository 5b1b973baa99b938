#include "batch/Walk.h"

#include <limits>

#include "batch/Paths.h"
#include "codec/Files.h"

namespace mirvane {

std::int32_t FileCount = 0;

namespace {

void WalkLevel(Text current, bool includeSubfolders, const FileTest& test,
               const FileAction& action) {
  // The level's listing is read whole before anything below it runs, so a deep tree holds
  // no open listing per level, and nothing is left open when an action's error passes up.
  const auto entries = ListFolder(current);
  if (!entries) return;
  for (const FolderEntry& entry : *entries) {
    if (entry.name == "." || entry.name == "..") continue;
    if (entry.isFolder) {
      // Each subfolder entry passes the current folder path through the normaliser again.
      // In Windows style that turns one more "/" of a typed path into "\" per entry, so files
      // met after a subfolder entry carry the more normalised path; in Posix style it
      // changes nothing.
      current = NormalizeFolderPath(current);
      if (includeSubfolders) {
        WalkLevel(NormalizeFolderPath(current + entry.name), includeSubfolders, test, action);
      }
      continue;
    }
    Text path = current + entry.name;
    if (!test(path)) continue;
    // A link to a folder is neither walked nor a file: no cycle of links and no link out of
    // the tree can lead the walk anywhere. An entry that the listing gives as a regular file
    // cannot be one; only the others are asked.
    if (!entry.isPlainFile && IsExistingFolder(path)) continue;
    action(path);
  }
}

void CountFiles(const Text& folder, bool includeSubfolders, const FileTest& test) {
  WalkFolder(folder, includeSubfolders, test, [](const Text&) {
    if (FileCount < std::numeric_limits<std::int32_t>::max()) ++FileCount;
  });
}

}  // namespace

void WalkFolder(const Text& folder, bool includeSubfolders, const FileTest& test,
                const FileAction& action) {
  WalkLevel(NormalizeFolderPath(folder), includeSubfolders, test, action);
}

void CountHtmlFiles(const Text& folder, bool includeSubfolders) {
  CountFiles(folder, includeSubfolders, [](const Text& path) { return IsHtmlFile(path); });
}

void CountBackupFiles(const Text& folder, bool includeSubfolders) {
  CountFiles(folder, includeSubfolders, [](const Text& path) { return IsBackupFile(path); });
}

}  // namespace mirvane
