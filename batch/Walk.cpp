#include "batch/Walk.h"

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

// How many folders of the current branch stay open; deeper ones are closed while their
// subfolders are walked and opened again through ".." when the walk comes back.
constexpr std::size_t kOpenLevels = 32;

struct Level {
  FileHandle folder;
  FolderIdentity identity;  // set when folder is closed for a deeper level
  Text path;                // ends in the separator
  std::vector<FolderEntry> entries;
  std::size_t next = 0;
};

// Reports a subfolder that cannot be walked, with its own time read without following it.
void FailFolder(const FolderFailureAction& failed, int parent, const Text& parentPath,
                const Text& name, int error) {
  if (failed) failed(WalkFailure{parentPath + name, error, ModifiedAt(parent, name)});
}

// The path of a folder as a failed row names it: without the separator at its end (the
// system's one: a "\" that ends a double-byte character stays).
Text WithoutSeparator(Text path) {
  if (path.size() > 1 && ExtractName(path).empty()) path.pop_back();
  return path;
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
  std::vector<Level> levels;
  levels.emplace_back();
  Level& first = levels.back();
  first.path = NormalizeFolderPath(folder);
  const int opened =
      top >= 0 ? ReopenFolder(top, first.folder) : OpenFolder(first.path, first.folder);
  if (opened != 0 || ListFolder(first.folder.get(), first.entries) != 0) return;
  if (folders.entered) folders.entered(first.folder.get(), first.path);

  const WalkHook& hook = Hook();
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.entries.size()) {
      if (levels.size() >= 2 && !levels[levels.size() - 2].folder) {
        // Back to a folder that was closed on the way down: open it again through "..", and
        // only if it is still the folder that was left.
        Level& parent = levels[levels.size() - 2];
        if (const int error =
                OpenParentFolder(level.folder.get(), parent.identity, parent.folder)) {
          if (failed) failed(WalkFailure{WithoutSeparator(parent.path), error, std::nullopt});
          parent.next = parent.entries.size();
        }
      }
      levels.pop_back();
      continue;
    }
    const FolderEntry& entry = level.entries[level.next++];
    if (entry.kind == EntryKind::kUnnamedFolder) {
      // A folder whose name the code page cannot hold cannot be opened by that name.
      if (includeSubfolders) {
        if (failed) failed(WalkFailure{level.path + entry.name, kNameNotInCodePage, std::nullopt});
      }
      continue;
    }
    if (entry.kind == EntryKind::kFolder) {
      // Each subfolder entry passes the current folder path through the normaliser again.
      // In Windows style that turns one more "/" of a typed path into "\" per entry, so files
      // met after a subfolder entry carry the more normalised path; in Posix style it
      // changes nothing.
      level.path = NormalizeFolderPath(level.path);
      if (!includeSubfolders) continue;
      if (folders.enter && !folders.enter(level.path + entry.name)) continue;
      if (hook) hook(level.path + entry.name);
      Level child;
      int error = OpenSubfolder(level.folder.get(), entry.name, child.folder);
      if (error == 0) error = ListFolder(child.folder.get(), child.entries);
      if (error != 0) {
        FailFolder(failed, level.folder.get(), level.path, entry.name, error);
        continue;
      }
      child.path = NormalizeFolderPath(level.path + entry.name);
      if (levels.size() >= kOpenLevels) {
        // Deep down: the parent is closed and remembered by its identity.
        if (const int identified = IdentifyFolder(level.folder.get(), level.identity)) {
          FailFolder(failed, level.folder.get(), level.path, entry.name, identified);
          continue;
        }
        level.folder.Reset();
      }
      levels.push_back(std::move(child));  // level is not used after this
      if (folders.entered) folders.entered(levels.back().folder.get(), levels.back().path);
      continue;
    }
    Text path = level.path + entry.name;
    if (!test(path)) continue;
    if (hook) hook(path);
    action(WalkFile{level.folder.get(), entry.name, path, entry.kind});
  }
}

namespace {

void CountFiles(const Text& folder, bool includeSubfolders, const FileTest& test, int top) {
  auto add = [] {
    if (FileCount < std::numeric_limits<std::int32_t>::max()) ++FileCount;
  };
  WalkFolder(
      folder, includeSubfolders, test, [&](const WalkFile&) { add(); },
      [&](const WalkFailure&) { add(); }, top);
}

}  // namespace

void CountHtmlFiles(const Text& folder, bool includeSubfolders, int top) {
  CountFiles(
      folder, includeSubfolders, [](const Text& path) { return IsHtmlFile(path); }, top);
}

void CountBackupFiles(const Text& folder, bool includeSubfolders, int top) {
  CountFiles(
      folder, includeSubfolders, [](const Text& path) { return IsPageBackupFile(path); }, top);
}

}  // namespace mirvane
