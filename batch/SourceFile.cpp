#include "batch/SourceFile.h"

#include <cerrno>

#include "batch/Paths.h"

namespace mirvane {

PathKind KindOfSource(const Text& path, int& error) { return KindOfPath(path, error); }

Text ReadSourceFile(const Text& path) { return ReadWholeFile(path); }

bool TargetFolderMissing(const Text& target) {
  // A "/" separates folders on every system (on Windows too, where the path rules of the
  // rows know "\\" alone).
  Text folder = ExtractFolderPart(target);
  if (const std::size_t slash = target.rfind('/'); slash != Text::npos && slash >= folder.size()) {
    folder = target.substr(0, slash + 1);
  }
  if (folder.empty()) return false;  // the current folder
  int error = 0;
  const PathKind kind = KindOfPath(folder, error);
  if (kind == PathKind::kNone) return error == ENOENT || error == ENOTDIR;
  return kind != PathKind::kFolder;
}

}  // namespace mirvane
