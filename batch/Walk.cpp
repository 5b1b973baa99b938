#include "batch/Walk.h"

#include <cerrno>
#include <limits>
#include <utility>
#include <vector>

#include "batch/Paths.h"

namespace mirvane {

std::int32_t FileCount = 0;

namespace {

WalkHook& Hook() {
  static WalkHook hook;
  return hook;
}

// How many folders of the current branch a walk that holds nothing keeps open; deeper ones
// are closed while their subfolders are walked and opened again when the walk comes back.
constexpr std::size_t kOpenLevels = 32;

struct Level {
  FileHandle folder;        // closed for a deeper level; unused when held
  int borrowed = -1;        // the job's held top, listed through the hold's own descriptor
  FolderHold hold;          // the job's hold while the walk is in the folder or below it
  FolderIdentity identity;  // to know the folder again when it is opened anew
  Text name;                // its name in the level above; empty for the top
  Text path;                // ends in the separator
  std::vector<FolderEntry> entries;
  std::size_t next = 0;

  Level() = default;
  Level(Level&&) noexcept = default;
  Level& operator=(Level&&) noexcept = default;
  // Closed through CloseFolder, which puts back the marker of a hold of this process (the
  // job's hold of its top) that the close drops.
  ~Level() { Close(); }

  int Descriptor() const {
    return hold ? hold.Descriptor() : borrowed >= 0 ? borrowed : folder.get();
  }
  bool IsOpen() const { return Descriptor() >= 0; }
  void Close() {
    hold.Release();
    CloseFolder(folder);
    borrowed = -1;
  }
};

// Opens a held level's folder under the job's hold (when the walk holds) or as it is.
[[nodiscard]] std::error_code Keep(FileHandle& opened, bool holds, Level& level) {
  if (!holds) {
    level.folder = std::move(opened);
    return {};
  }
  return HoldFolder(opened, level.hold);
}

// Reports a subfolder that cannot be walked, with its own time read without following it.
void FailFolder(const FolderFailureAction& failed, int parent, const Text& parentPath,
                const Text& name, std::error_code error) {
  if (failed) failed(WalkFailure{parentPath + name, error, ModifiedAt(parent, name)});
}

// The path of a folder as a failed row names it: without the separator at its end (the
// system's one: a "\" that ends a double-byte character stays).
Text WithoutSeparator(Text path) {
  if (path.size() > 1 && ExtractName(path).empty()) path.pop_back();
  return path;
}

// An error of the top folder that leaves nothing to walk: the folder is missing, is none,
// or may not be read.
bool NothingToWalk(const std::error_code& error) {
  return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
         error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

bool SameFolder(const FolderIdentity& a, const FolderIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

// Opens the closed level at index again: from the nearest open level above it, one name at a
// time without following a link, each folder checked to be the one that was left there.
// Empty, FileErrc::kFolderMoved, or the error.
[[nodiscard]] std::error_code ReopenLevel(std::vector<Level>& levels, std::size_t index, bool holds) {
  std::size_t open = index;
  while (open > 0 && !levels[open].IsOpen()) --open;
  if (!levels[open].IsOpen()) return SystemError(EBADF);
  if (open == index) return {};
  FileHandle at;
  int folder = levels[open].Descriptor();
  for (std::size_t level = open + 1; level <= index; ++level) {
    FileHandle next;
    std::error_code error = OpenSubfolder(folder, levels[level].name, next);
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
        error == FileErrc::kIsSymbolicLink) {
      error = FileErrc::kFolderMoved;
    }
    FolderIdentity identity;
    if (!error) error = IdentifyFolder(next.get(), identity);
    if (!error && !SameFolder(identity, levels[level].identity)) error = FileErrc::kFolderMoved;
    CloseFolder(at);
    if (error) {
      CloseFolder(next);
      return error;
    }
    at = std::move(next);
    folder = at.get();
  }
  return Keep(at, holds, levels[index]);
}

}  // namespace

void SetWalkHookForTests(WalkHook hook) { Hook() = std::move(hook); }

void WalkFolder(const Text& folder, bool includeSubfolders, const FileTest& test,
                const FileAction& action, const FolderFailureAction& failed, int top) {
  WalkFolder(folder, includeSubfolders, test, action, failed, top, FolderHooks{});
}

void WalkFolder(const Text& folder, bool includeSubfolders, const FileTest& test,
                const FileAction& action, const FolderFailureAction& failed, int top,
                const FolderHooks& folders) {
  // A job's walk (one given its held top) holds each subfolder while it is in it or below it.
  const bool holds = top >= 0;
  std::vector<Level> levels;
  levels.emplace_back();
  Level& first = levels.back();
  first.path = NormalizeFolderPath(folder);
  // A job's held top is listed through the hold's own descriptor: the close of a second one
  // would drop the hold's marker for a moment, in which a second job could take the folder.
  std::error_code opened;
  if (top >= 0) {
    first.borrowed = top;
  } else {
    opened = OpenFolder(first.path, first.folder);
  }
  if (!opened) opened = IdentifyFolder(first.Descriptor(), first.identity);
  if (!opened) opened = ListFolder(first.Descriptor(), first.entries);
  if (opened) {
    // The row carries the folder's own time: from what is open of it, else from its path.
    std::optional<std::time_t> modified;
    if (!NothingToWalk(opened) && failed) {
      modified = first.folder ? ModifiedAt(first.folder.get(), ".")
                 : top >= 0   ? ModifiedAt(top, ".")
                              : LastWriteTime(first.path);
    }
    CloseFolder(first.folder);
    if (!NothingToWalk(opened) && failed) {
      failed(WalkFailure{WithoutSeparator(first.path), opened, modified});
    }
    return;
  }
  if (folders.entered) folders.entered(first.Descriptor(), first.path);

  const WalkHook& hook = Hook();
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.entries.size()) {
      levels.pop_back();
      // Back to a folder that was closed on the way down: opened again only when entries of
      // it are left, and only if it is still the folder that was left, where it was left.
      if (!levels.empty() && !levels.back().IsOpen() &&
          levels.back().next < levels.back().entries.size()) {
        if (const std::error_code error = ReopenLevel(levels, levels.size() - 1, holds)) {
          Level& parent = levels.back();
          // Its own time, read in the folder above when that one is open.
          std::optional<std::time_t> modified;
          if (levels.size() > 1 && levels[levels.size() - 2].IsOpen()) {
            modified = ModifiedAt(levels[levels.size() - 2].Descriptor(), parent.name);
          }
          if (failed) failed(WalkFailure{WithoutSeparator(parent.path), error, modified});
          parent.next = parent.entries.size();
        }
      }
      continue;
    }
    const FolderEntry& entry = level.entries[level.next++];
    if (entry.kind == EntryKind::kUnnamedFolder) {
      // A folder whose name the code page cannot hold cannot be opened by that name.
      if (includeSubfolders) {
        if (failed)
          failed(WalkFailure{level.path + entry.name, FileErrc::kNameNotInCodePage, std::nullopt});
      } else if (folders.passedOver) {
        folders.passedOver(level.path + entry.name);
      }
      continue;
    }
    if (entry.kind == EntryKind::kFolder) {
      // Each subfolder entry passes the current folder path through the normaliser again.
      // In Windows style that turns one more "/" of a typed path into "\" per entry, so files
      // met after a subfolder entry carry the more normalised path; in Posix style it
      // changes nothing.
      level.path = NormalizeFolderPath(level.path);
      if (!includeSubfolders) {
        if (folders.passedOver) folders.passedOver(level.path + entry.name);
        continue;
      }
      if (folders.enter && !folders.enter(level.path + entry.name)) continue;
      if (hook) hook(level.path + entry.name);
      Level child;
      child.name = entry.name;
      FileHandle opening;
      std::error_code error = OpenSubfolder(level.Descriptor(), entry.name, opening);
      if (!error) error = IdentifyFolder(opening.get(), child.identity);
      if (!error && folders.admit) error = folders.admit(opening.get());
      // A walk that holds nothing (a dry run) still shows a folder that a job holds as the
      // job would meet it.
      if (!error && !holds && HeldByAJob(opening.get())) error = FileErrc::kFolderBusy;
      // Held from before its listing until the walk leaves it.
      if (!error) error = Keep(opening, holds, child);
      if (!error) error = ListFolder(child.Descriptor(), child.entries);
      if (error) {
        CloseFolder(opening);
        child.Close();
        FailFolder(failed, level.Descriptor(), level.path, entry.name, error);
        continue;
      }
      child.path = NormalizeFolderPath(level.path + entry.name);
      // Deep down, a walk that holds nothing closes the parent, known again by its name and
      // identity. A job's walk keeps each folder of its branch held (a descriptor a level):
      // a folder let go would be free for a second job that reaches it by another name (a
      // bind mount, a rename), which would rewrite the pages done there or still to do.
      // Deeper than the descriptors go, a folder gets a failed row for want of them.
      if (!holds && levels.size() >= kOpenLevels) level.Close();
      levels.push_back(std::move(child));  // level is not used after this
      if (folders.entered) folders.entered(levels.back().Descriptor(), levels.back().path);
      continue;
    }
    Text path = level.path + entry.name;
    if (!test(path)) continue;
    if (hook) hook(path);
    // A close elsewhere in this process may have dropped the hold's marker.
    if (level.hold) level.hold.Mark();
    action(WalkFile{level.Descriptor(), entry.name, path, entry.kind});
  }
}

namespace {

void CountFiles(const Text& folder, bool includeSubfolders, const FileTest& test, int top) {
  auto add = [] {
    if (FileCount < std::numeric_limits<std::int32_t>::max()) ++FileCount;
  };
  try {
    WalkFolder(
        folder, includeSubfolders, test, [&](const WalkFile&) { add(); },
        [&](const WalkFailure&) { add(); }, top);
  } catch (...) {
    // The job will meet the same error and show it in a row of its own.
    add();
  }
}

}  // namespace

void CountHtmlFiles(const Text& folder, bool includeSubfolders, int top) {
  CountFiles(
      folder, includeSubfolders, [](const Text& path) { return IsHtmlFile(path); }, top);
}

void CountBackupFiles(const Text& folder, bool includeSubfolders, int top) {
  CountBackupFiles(folder, includeSubfolders, top, {});
}

void CountBackupFiles(const Text& folder, bool includeSubfolders, int top,
                      const std::vector<Text>& extensions) {
  CountFiles(
      folder, includeSubfolders,
      [&extensions](const Text& path) { return IsPageBackupFile(path, extensions); }, top);
}

}  // namespace mirvane
