// The backup job: each page's backup of a folder or tree restored over its page, deleted, or
// both.
#include <optional>

#include "batch/JobRows.h"
#include "batch/Jobs.h"
#include "batch/OutputTree.h"
#include "batch/Paths.h"
#include "batch/Walk.h"
#include "files/Closer.h"
#include "files/FolderFiles.h"

namespace mirvane {
namespace {

// Where the backups' pages are: beside them (pages null), or in the pages' folder of a backup
// folder, at the backups' relative paths below the folder walked (topLength bytes).
struct PageSide {
  OutputTree* pages;
  std::size_t topLength;
};

// Copies the backup over the page it was made from; the page keeps its own attributes (and
// gains no permission that the backup lacks), or takes the backup's when it is gone.
void RestoreBackup(const WalkFile& file, OpenedFile& backup, const PageSide& side,
                   FileCloser& closer, FileResult& result) {
  // The file test guarantees the four characters of the extension.
  const Text target = file.name.substr(0, file.name.size() - 4);
  int folder = file.folder;
  if (side.pages != nullptr) {
    // The page's folder is never made: a backup of a folder that is gone fails its row.
    if (const std::error_code error = side.pages->FindFolder(
            RelativeFolderPart(RelativePath(side.topLength, file.path)), folder)) {
      result.Fail(error);
      return;
    }
  }
  OpenedFile page;
  std::error_code error = OpenFileAt(folder, target, true, page);
  const OpenedFile* like = &page;
  mode_t mode = page.mode;
  if (error == std::errc::no_such_file_or_directory) {
    like = &backup;
    mode = backup.mode;
    error.clear();
  } else if (!error && page.writeError) {
    // The rename must not get around a page that may not be written.
    error = page.writeError;
  } else if (!error) {
    mode = (page.mode & ~mode_t{0777}) | (page.mode & backup.mode & 0777);
  }
  std::time_t ignored = 0;
  if (!error) {
    error = ReplaceFileAt(
        folder, target, *like, mode, [&](const ByteSink& sink) { sink(backup.bytes); }, ignored,
        &result.ownerChanged);
  }
  // The page comes back with the backup's times, as the page it was copied from had them.
  if (!error) error = KeepTimesAt(folder, target, backup);
  if (error) {
    result.Fail(error);
    return;
  }
  // The replaced page is freed when its last descriptor goes: not on this thread.
  closer.Close(std::move(page.handle));
  result.succeeded = true;
}

// One backup file of the maintenance job.
void TreatBackupFile(const WalkFile& file, bool restore, bool remove, bool skipLinks,
                     const PageSide& side, FileCloser& closer, FileResult& result) {
  if (SkippedLink(file, skipLinks, result) || RefusedEntry(file, result)) return;
  OpenedFile backup;
  if (restore) {
    if (const std::error_code error = ReadFileAt(file.folder, file.name, false, backup)) {
      result.Fail(error);
      if (error != std::errc::no_such_file_or_directory) {
        result.modified = ModifiedAt(file.folder, file.name);
      }
      return;
    }
    result.modified = backup.modified;
    RestoreBackup(file, backup, side, closer, result);
    // A backup whose restore failed may hold the only copy of that content: it stays.
    if (!result.succeeded) return;
  } else {
    result.modified = ModifiedAt(file.folder, file.name);
  }
  if (!remove) return;
  // The deleted backup is freed when its last descriptor goes: one is kept for the closer.
  if (const std::error_code error = RemoveFileAt(file.folder, file.name, backup.handle)) {
    result.Fail(error);
    result.succeeded = false;
    result.detail = restore ? kRestoredNotDeletedDetail : kNotDeletedDetail;
    return;
  }
  closer.Close(std::move(backup.handle));
  result.succeeded = true;
}

}  // namespace

void OperateBackupFiles(const BackupJobOptions& options, ReportSink& sink,
                        const DateFormats& formats, int top) {
  const Text& folder = options.folder;
  const bool restore = options.restore;
  const bool remove = options.remove;
  const bool includeSubfolders = options.includeSubfolders;
  const bool skipLinks = options.skipLinks;
  const std::vector<Text>& extensions = options.extensions;
  FileCloser closer;
  // With a backup folder the pages are in the pages' folder, which is written only under the
  // job's hold, one folder at a time, and never made.
  std::optional<OutputTree> pages;
  FolderHooks hooks;
  if (options.pages) {
    pages.emplace(options.pages->Descriptor(), false, true);
    hooks.entered = [&](int from, const Text& path) {
      (void)pages->Enter(RelativePath(NormalizeFolderPath(folder).size(), path), from);
    };
    hooks.admit = NotTheFolder(options.pages->Descriptor());
  }
  const PageSide side{pages ? &*pages : nullptr, NormalizeFolderPath(folder).size()};
  WalkFolder(
      folder, includeSubfolders,
      [&extensions](const Text& path) { return IsPageBackupFile(path, extensions); },
      [&](const WalkFile& file) {
        StopIfAsked();
        FileResult result;
        try {
          TreatBackupFile(file, restore, remove, skipLinks, side, closer, result);
        } catch (...) {
          Capture(result);
          if (!result.modified) result.modified = ModifiedAt(file.folder, file.name);
        }
        Report(sink, file.path, result, formats);
      },
      [&](const WalkFailure& failure) {
        StopIfAsked();
        ReportFolderFailure(sink, failure, formats);
      },
      top, hooks);
}

void RunBackupJob(const BackupJobOptions& options, ReportSink& sink,
                  const DateFormats& formats) noexcept {
  RunToEnd(sink, options.lock, options.folder, formats, [&] {
    OperateBackupFiles(options, sink, formats, TopOf(options.lock));
  });
}

}  // namespace mirvane
