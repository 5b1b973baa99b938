#include "batch/SourceFile.h"

#include <cerrno>

#include "batch/Paths.h"

namespace mirvane {

PathKind KindOfSource(const Text& path, int& error) { return KindOfPath(path, error); }

Text ReadSourceFile(const Text& path) { return ReadWholeFile(path); }

bool TargetFolderMissing(const Text& target) {
  const Text folder = ExtractFolderPart(target);
  if (folder.empty()) return false;  // the current folder
  int error = 0;
  const PathKind kind = KindOfPath(folder, error);
  if (kind == PathKind::kNone) return error == ENOENT || error == ENOTDIR;
  return kind != PathKind::kFolder;
}

}  // namespace mirvane
