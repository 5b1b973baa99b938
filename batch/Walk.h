#pragma once
// The folder walk and its counting passes.
#include <cstdint>
#include <functional>

#include "codec/Types.h"

namespace mirvane {

// How many files a counting pass found. The caller sets it to 0 before a pass and reads it
// afterwards; the passes only add to it. UI thread only.
extern std::int32_t FileCount;

using FileTest = std::function<bool(const Text& path)>;
using FileAction = std::function<void(const Text& path)>;

// Walks the folder as typed: normalises it, reads its listing, skips "." and "..", descends
// depth-first into each subfolder when includeSubfolders is set, and runs the action on the
// full path (current folder path + name) of every file that passes the test, in the listing's
// order. A link to a folder is never descended into and never handed to the action; a link to
// a file is a file. A folder that cannot be listed contributes nothing. An error that the
// action lets out ends the whole walk.
void WalkFolder(const Text& folder, bool includeSubfolders, const FileTest& test,
                const FileAction& action);

// Add to FileCount the HTML files, respectively the backup files, that a job with the same
// folder and option would meet.
void CountHtmlFiles(const Text& folder, bool includeSubfolders);
void CountBackupFiles(const Text& folder, bool includeSubfolders);

}  // namespace mirvane
