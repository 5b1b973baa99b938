#include "batch/OutputTarget.h"


#include "batch/Paths.h"
#include "files/Files.h"

namespace mirvane {
namespace {

// Whether one of two resolved paths lies inside the other, or they are the same.
// The system's folder separator: "/", or "\" on Windows.
constexpr char kSeparator = kNativePathStyle == PathStyle::Windows ? '\\' : '/';

bool Overlap(const Text& a, const Text& b) {
  // A folder path ends at a whole character, so the byte after it starts the next one.
  auto inside = [](const Text& inner, const Text& outer) {
    if (inner == outer) return true;
    if (outer.empty() || inner.size() <= outer.size() || inner.compare(0, outer.size(), outer) != 0)
      return false;
    return outer.back() == kSeparator || inner[outer.size()] == kSeparator;  // a root, or a name
  };
  return inside(a, b) || inside(b, a);
}

// The folder that holds path (a resolved path); nothing for a root ("/", or "C:\").
std::optional<Text> ParentOf(const Text& path) {
  Text parent = ExtractFolderPart(path);
  if (parent.empty() || parent == path) return std::nullopt;
  // Its separator goes, unless it is the root's own.
  const bool root = parent.size() == 1 || (kNativePathStyle == PathStyle::Windows &&
                                           parent.size() >= 2 && parent[parent.size() - 2] == ':');
  if (!root && parent.back() == kSeparator) parent.pop_back();
  return parent;
}

// Whether the open folder is the folder open as folderTop or lies below it. Names are not
// enough: the same folder may be reached by two (a bind mount). True when it cannot be told.
bool LiesWithin(int folder, int folderTop) {
  FolderIdentity top;
  bool within = true;
  if (folderTop < 0 || IdentifyFolder(folderTop, top) || FolderLiesWithin(folder, top, within)) {
    return true;
  }
  return within;
}

// Whether the output folder and the folder open as folderTop overlap by what they are rather
// than by their names: the output, or the nearest folder of its path that exists (where its
// making would start), is compared with the folder going up from each side by device and
// inode, and by their places in their file system (a bind mount shows a folder at a second
// place, where ".." leads elsewhere). True when it cannot be told.
bool OutputOverlapsFolder(const Text& outputPath, int folderTop) {
  std::optional<Text> path = ResolvedPath(outputPath);
  if (!path || folderTop < 0) return true;
  for (bool itself = true;; itself = false) {
    FileHandle existing;
    if (!OpenFolder(*path, existing)) {
      if (LiesWithin(existing.get(), folderTop) ||
          FolderHolds(folderTop, existing.get()).value_or(false)) {
        return true;
      }
      // Only an output that exists already can hold the folder.
      return itself && (LiesWithin(folderTop, existing.get()) ||
                        FolderHolds(existing.get(), folderTop).value_or(false));
    }
    path = ParentOf(*path);
    if (!path) return true;
  }
}

}  // namespace

std::optional<Text> CheckOutput(const Text& folderPath, const Text& outputPath,
                                const char* role) {
  const std::optional<Text> folder = ResolvedPath(folderPath);
  const std::optional<Text> target = ResolvedPath(outputPath);
  if (!folder || !target) return Text("cannot resolve the ") + role + " '" + outputPath + "'";
  if (Overlap(*folder, *target)) {
    return Text("the ") + role + " '" + outputPath +
           "' must lie neither inside FOLDER nor around it";
  }
  return std::nullopt;
}

std::optional<Text> TakeOutput(const Text& folderPath, const Text& outputPath, int folderTop,
                               std::shared_ptr<FolderLock>& output, bool& created,
                               const char* role, bool make) {
  const Text overlap =
      Text("the ") + role + " '" + outputPath + "' must lie neither inside FOLDER nor around it";
  // Nothing is made inside the folder.
  if (OutputOverlapsFolder(outputPath, folderTop)) return overlap;
  created = false;
  if (make) {
    FileHandle made;
    if (const std::error_code error = OpenOrMakeFolder(outputPath, made, created)) {
      return Text("cannot make the ") + role + " '" + outputPath + "': " + error.message();
    }
  }
  FolderLock::State state;
  std::error_code error;
  output = FolderLock::Take(outputPath, state, error);
  if (state == FolderLock::State::kBusy) {
    return Text("the ") + role + " '" + outputPath + "' is being written by another operation";
  }
  if (!output) {
    return Text("cannot open the ") + role + " '" + outputPath + "': " + error.message();
  }
  // What was opened is what was checked: a name swapped in between is caught here.
  const std::optional<Text> folder = ResolvedPath(folderPath);
  const std::optional<Text> opened = ResolvedPathOf(output->Descriptor());
  if (!folder || !opened || Overlap(*folder, *opened) ||
      LiesWithin(output->Descriptor(), folderTop) || LiesWithin(folderTop, output->Descriptor()) ||
      FolderHolds(output->Descriptor(), folderTop).value_or(false) ||
      FolderHolds(folderTop, output->Descriptor()).value_or(false)) {
    output.reset();
    return overlap;
  }
  return std::nullopt;
}

std::optional<Text> CheckExistingFolder(const Text& path, const char* role) {
  if (IsExistingFolder(path)) return std::nullopt;
  return Text("the ") + role + " '" + path + "' " +
         (LastWriteTime(path) ? "is not a folder" : "does not exist");
}

bool OutputOverlapsFolderPath(const Text& outputPath, const Text& folderPath) {
  FileHandle folder;
  return !OpenFolder(folderPath, folder) && OutputOverlapsFolder(outputPath, folder.get());
}

}  // namespace mirvane
