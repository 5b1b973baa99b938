#pragma once
// The folder walk and its counting passes.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include "base/Types.h"
#include "files/FolderFiles.h"

namespace mirvane {

// How many files a counting pass found. The caller sets it to 0 before a pass and reads it
// afterwards; the passes only add to it. UI thread only.
extern std::int32_t FileCount;

// A file that the walk hands to its action: the open folder that holds it, its name there,
// its path as the rows show it (current folder path + name) and what the listing says it is
// (a file, a link or another kind of entry; never a folder).
struct WalkFile {
  int folder;
  const Text& name;
  const Text& path;
  EntryKind kind;
};
// A subfolder that could not be opened or listed: its path (current folder path + name, no
// separator after it), why (a result of files/FolderFiles.h) and its own time when known.
struct WalkFailure {
  const Text& path;
  std::error_code error;
  std::optional<std::time_t> modified;
};

using FileTest = std::function<bool(const Text& path)>;
using FileAction = std::function<void(const WalkFile& file)>;
using FolderFailureAction = std::function<void(const WalkFailure& failure)>;

// Walks the folder as typed: normalises it, opens it (a link that names the folder itself is
// followed: the user named it), lists it in the byte order of the names, and for each entry
// in that order: descends depth-first into a subfolder when includeSubfolders is set, or runs
// the action on an entry whose full path passes the test. Each subfolder is opened relative
// to its parent without following a link, so a folder swapped for a link is never entered;
// one that cannot be opened or listed, or that another job holds (FolderLock), goes to
// failed, and the walk goes on. Links are never followed: a link that passes the test goes
// to the action as a link. A top folder that is missing, no folder or may not be read
// contributes nothing; one that cannot be opened or listed for any other reason (no memory,
// no descriptor left...) goes to failed. The walk keeps a bounded number of folders open, so
// the depth of a tree is limited by nothing but the file system: a deeper folder is opened
// again from the nearest open one, name by name, and one that is no longer where the walk
// left it goes to failed with kFolderMoved, its remaining entries untouched. An error that
// the action lets out ends the whole walk. With top >= 0 the walk starts from that open
// folder (the folder as typed still gives the paths).
void WalkFolder(const Text& folder, bool includeSubfolders, const FileTest& test,
                const FileAction& action, const FolderFailureAction& failed = nullptr,
                int top = -1);

// What a walk may also be told, for jobs that leave parts of a tree alone or mirror it.
struct FolderHooks {
  // Whether a subfolder (its path: current folder path + name, no separator after it) is
  // walked at all; one that is not gets nothing, not even a failure.
  FileTest enter;
  // Told of every folder that is walked, the top one included, with its open descriptor and
  // its path (ending in the separator), before any of its entries.
  std::function<void(int folder, const Text& path)> entered;
  // Asked of every subfolder once it is open and before it is listed: an error refuses it,
  // and it goes to failed with that error.
  std::function<std::error_code(int folder)> admit;
  // Told of each subfolder of the top folder that is not walked because includeSubfolders is
  // not set (its path: the top folder path + name).
  std::function<void(const Text& path)> passedOver;
};
void WalkFolder(const Text& folder, bool includeSubfolders, const FileTest& test,
                const FileAction& action, const FolderFailureAction& failed, int top,
                const FolderHooks& folders);

// Add to FileCount what a job with the same folder and option would report: the HTML files,
// respectively the program's own backups (a .Bak file whose name without it is an HTML
// file), and every folder that goes to the walk's failed. An error that ends the pass counts
// as the one failed row that the job will then give; nothing leaves these functions but
// what the action itself lets out.
void CountHtmlFiles(const Text& folder, bool includeSubfolders, int top = -1);
void CountBackupFiles(const Text& folder, bool includeSubfolders, int top = -1);
// The backups of the files with extensions (".shtml") count too.
void CountBackupFiles(const Text& folder, bool includeSubfolders, int top,
                      const std::vector<Text>& extensions);

// For tests: called with the path of each subfolder before it is opened and of each file
// before it is handed to the action, so that a test can change the tree at that moment.
using WalkHook = std::function<void(const Text& path)>;
void SetWalkHookForTests(WalkHook hook);

}  // namespace mirvane
