#include "batch/JobStart.h"

#include <cerrno>

#include "batch/Paths.h"
#include "batch/Walk.h"
#include "files/Files.h"
#include "files/FolderFiles.h"

namespace mirvane {
namespace {

// Whether anything is at path (a file, a pipe, a device...), a link followed. A separator at
// its end asks for a folder, which a file is not; the file is still there ("page.htm/"). (A
// "\" that ends a double-byte character is none.)
bool PathExists(const Text& path) {
  Text bare = path;
  while (bare.size() > 1 &&
         (bare.back() == '/' || (bare.back() == '\\' && ExtractName(bare).empty()))) {
    bare.pop_back();
  }
  return LastWriteTime(bare).has_value();
}

}  // namespace

StartedJob StartFolderJob(const FolderJobStart& start) {
  StartedJob job;
  auto fail = [&job](StartCheck check) {
    job.check = check;
    job.lock.reset();
    return job;
  };
  if (start.folder.empty()) return fail(StartCheck::kNoFolderGiven);
  if (!IsExistingFolder(start.folder)) {
    return fail(PathExists(start.folder) ? StartCheck::kNotAFolder : StartCheck::kFolderMissing);
  }
  const bool backups = start.kind == FolderJobKind::kBackups;
  if (backups && !start.restore && !start.remove) return fail(StartCheck::kNoBackupTreatment);
  if (start.prepare && !start.prepare()) return fail(StartCheck::kRefusedByCaller);
  if (start.hold) {
    FolderLock::State state;
    std::error_code error;
    job.lock = FolderLock::Take(start.folder, state, error);
    if (state == FolderLock::State::kBusy) return fail(StartCheck::kFolderBusy);
    // A job never runs unheld. A folder that may not be read (or is gone meanwhile) would
    // count nothing, and the count's message says so; one that cannot be held for any other
    // reason (no descriptor left...) says that.
    if (!job.lock) {
      if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
          error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
        return fail(backups ? StartCheck::kNoBackupFound : StartCheck::kNoHtmlFound);
      }
      job.error = error;
      return fail(StartCheck::kCannotHoldFolder);
    }
  }
  // The backups of a backup folder are counted there, by its path.
  const bool elsewhere = backups && !start.backupFolder.empty();
  const Text& counted = elsewhere ? start.backupFolder : start.folder;
  const int top = job.lock && !elsewhere ? job.lock->Descriptor() : -1;
  FileCount = 0;
  if (backups) {
    CountBackupFiles(counted, start.includeSubfolders, top,
                     start.pipeline ? start.pipeline->extensions : std::vector<Text>{});
  } else if (start.pipeline) {
    CountFolderJobFiles(start.folder, start.includeSubfolders, *start.pipeline, top);
  } else {
    CountHtmlFiles(start.folder, start.includeSubfolders, top);
  }
  job.count = FileCount;
  if (job.count <= 0) {
    // A folder held could be read; one that was not held (a dry run) is opened to tell.
    FileHandle folder;
    job.emptyTree = top >= 0 || !OpenFolder(counted, folder);
  }
  // With an output folder a tree without pages is still copied.
  // A tree that may not be read has nothing to copy either: the count's message says so.
  const bool copiesTree = !backups && start.pipeline && !start.pipeline->outputPath.empty() &&
                          (job.count > 0 || job.emptyTree);
  if (job.count <= 0 && !copiesTree) {
    return fail(backups ? StartCheck::kNoBackupFound : StartCheck::kNoHtmlFound);
  }
  return job;
}

}  // namespace mirvane
