#pragma once
// Where a job with an output folder may write: the output folder lies neither inside the folder
// that the job reads nor around it, told by the folders' names and by what the folders are
// (device and inode, and their places in their file system, so that a bind mount or a second
// name does not get around it). The texts returned are the command line's usage errors, about
// its FOLDER and its output folder.
#include <memory>
#include <optional>

#include "base/Types.h"
#include "files/FolderFiles.h"

namespace mirvane {

// Checks the output folder against the folder: neither may lie inside the other. A usage
// error's text when they overlap, which names it by role ("output folder", or "backup folder"
// for a folder of backups, which the same rules keep apart from the pages).
// folderPath and outputPath are as typed; nothing is made.
[[nodiscard]] std::optional<Text> CheckOutput(const Text& folderPath, const Text& outputPath,
                                              const char* role = "output folder");

// A folder that the job reads besides FOLDER (the backup folder of a backup job): a usage
// error's text, naming it by role, when nothing or no folder is at path.
[[nodiscard]] std::optional<Text> CheckExistingFolder(const Text& path, const char* role);

// Whether the output folder overlaps the folder by what they are: the folder is opened, and
// the output, or the nearest folder of its path that exists, compared with it going up from
// each side. True when it cannot be told; false when the folder cannot be opened (the start's
// own checks say why). Nothing is made.
[[nodiscard]] bool OutputOverlapsFolderPath(const Text& outputPath, const Text& folderPath);

// Opens and locks the output folder, making it first when it is missing, and checks again
// that what was opened lies apart from the folder. A usage error's text when it cannot be had.
// folderTop is the folder open (and held) by the job, -1 when none is. On success output holds
// the output folder's lock and created says whether it was made here; on failure output is
// empty (a folder made may remain, outside the folder). Without make, an output folder that
// is missing is not made, and that is the error.
[[nodiscard]] std::optional<Text> TakeOutput(const Text& folderPath, const Text& outputPath,
                                             int folderTop, std::shared_ptr<FolderLock>& output,
                                             bool& created, const char* role = "output folder",
                                             bool make = true);

}  // namespace mirvane
