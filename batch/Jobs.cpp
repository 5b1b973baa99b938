#include "batch/Jobs.h"

#include <cstring>
#include <exception>
#include <new>
#include <optional>

#include "batch/Paths.h"
#include "batch/Reasons.h"
#include "batch/Walk.h"
#include "codec/LineFile.h"
#include "codec/ProtectedPage.h"
#include "files/Closer.h"
#include "files/FolderFiles.h"

namespace mirvane {
namespace {

// The transform's core: the lines to save from the page's bytes.
using MakeLines = PageOutcome (*)(Text, LineList&, LineList&);

// What one file's work came to.
struct FileResult {
  bool succeeded = false;
  FailureReason reason = FailureReason::kNone;
  Text detail;  // English words beyond the reason's meaning
  std::optional<std::time_t> modified;
  Text charset;

  void Fail(int error) {
    reason = ReasonOfFileError(error);
    if (reason == FailureReason::kOther && error > 0) detail = std::strerror(error);
  }
};

void Report(ReportSink& sink, const Text& path, const FileResult& result,
            const DateFormats& formats) {
  const ReasonText& text = TextOf(result.succeeded ? FailureReason::kNone : result.reason);
  ResultRow row = MakeResultRow(path, result.succeeded, text.remark, result.modified, formats);
  if (!result.succeeded) {
    row.reason = *text.meaning != '\0' ? text.meaning : "failed";
    if (!result.detail.empty()) row.reason += ": " + result.detail;
  }
  row.charset = result.charset;
  ReportFile(sink, path, row);
}

// An entry that is a link or no regular file: touched by nothing, its own time shown.
bool RefusedEntry(const WalkFile& file, FileResult& result) {
  if (file.kind == EntryKind::kFile) return false;
  result.Fail(file.kind == EntryKind::kLink ? kIsSymbolicLink : kNotRegularFile);
  result.modified = ModifiedAt(file.folder, file.name);
  return true;
}

// Takes up an error that left a file's work as the file's failure.
void Capture(FileResult& result) {
  result.succeeded = false;
  try {
    throw;
  } catch (const std::bad_alloc&) {
    result.reason = FailureReason::kOutOfMemory;
  } catch (const FileError& error) {
    result.Fail(error.error() != 0 ? error.error() : EIO);
  } catch (const std::exception& error) {
    result.reason = FailureReason::kOther;
    result.detail = error.what();
  }
}

// One HTML file of an encode or decode job.
void RewriteFile(const WalkFile& file, MakeLines make, LineList& source, LineList& page,
                 bool makeBackups, FileCloser& closer, FileResult& result) {
  if (RefusedEntry(file, result)) return;
  OpenedFile opened;
  if (const int error = ReadFileAt(file.folder, file.name, true, opened)) {
    result.Fail(error);
    if (error != ENOENT) result.modified = ModifiedAt(file.folder, file.name);
    return;
  }
  result.modified = opened.modified;
  // Without its backup the file keeps its content: the backup may be the only way back.
  if (makeBackups) {
    const Text backup = file.name + kBackupSuffix;
    int error = CheckReplaceableAt(file.folder, backup);
    std::time_t ignored = 0;
    if (error == 0) {
      error = ReplaceFileAt(
          file.folder, backup, opened, opened.mode,
          [&](const ByteSink& sink) { sink(opened.bytes); }, ignored);
    }
    if (error != 0) {
      result.reason = FailureReason::kBackupFailed;
      result.detail = TextOf(ReasonOfFileError(error)).meaning;
      if (ReasonOfFileError(error) == FailureReason::kOther) result.detail = std::strerror(error);
      return;
    }
  }
  if (opened.writeError != 0) {
    result.Fail(opened.writeError);
    return;
  }
  // The transform takes the bytes just read (and copied): the backup holds exactly what was
  // rewritten.
  const PageOutcome outcome = make(std::move(opened.bytes), source, page);
  result.charset = outcome.charset;
  if (!outcome.ok()) {
    result.reason = ReasonOfOutcome(outcome);
    return;
  }
  std::time_t modified = 0;
  if (const int error = ReplaceFileAt(
          file.folder, file.name, opened, opened.mode,
          [&](const ByteSink& sink) { WriteLines(page, sink); }, modified)) {
    result.Fail(error);
    return;
  }
  // The old file is freed when its last descriptor goes: not on this thread.
  closer.Close(std::move(opened.handle));
  result.succeeded = true;
  result.modified = modified;
}

void ReportFolderFailure(ReportSink& sink, const WalkFailure& failure, const DateFormats& formats) {
  FileResult result;
  result.Fail(failure.error);
  result.modified = failure.modified;
  Report(sink, failure.path, result, formats);
}

void RewriteFolderFiles(const Text& folder, MakeLines make, LineList& source, LineList& page,
                        bool makeBackups, bool includeSubfolders, ReportSink& sink,
                        const DateFormats& formats, int top) {
  FileCloser closer;
  WalkFolder(
      folder, includeSubfolders, [](const Text& path) { return IsHtmlFile(path); },
      [&](const WalkFile& file) {
        FileResult result;
        try {
          RewriteFile(file, make, source, page, makeBackups, closer, result);
        } catch (...) {
          Capture(result);
        }
        Report(sink, file.path, result, formats);
      },
      [&](const WalkFailure& failure) { ReportFolderFailure(sink, failure, formats); }, top);
}

// Copies the backup over the page it was made from; the page keeps its own attributes (and
// gains no permission that the backup lacks), or takes the backup's when it is gone.
void RestoreBackup(const WalkFile& file, OpenedFile& backup, FileCloser& closer,
                   FileResult& result) {
  // The file test guarantees the four characters of the extension.
  const Text target = file.name.substr(0, file.name.size() - 4);
  OpenedFile page;
  int error = OpenFileAt(file.folder, target, true, page);
  const OpenedFile* like = &page;
  mode_t mode = page.mode;
  if (error == ENOENT) {
    like = &backup;
    mode = backup.mode;
    error = 0;
  } else if (error == 0 && page.writeError != 0) {
    // The rename must not get around a page that may not be written.
    error = page.writeError;
  } else if (error == 0) {
    mode = (page.mode & ~mode_t{0777}) | (page.mode & backup.mode & 0777);
  }
  std::time_t ignored = 0;
  if (error == 0) {
    error = ReplaceFileAt(
        file.folder, target, *like, mode, [&](const ByteSink& sink) { sink(backup.bytes); },
        ignored);
  }
  if (error != 0) {
    result.Fail(error);
    return;
  }
  // The replaced page is freed when its last descriptor goes: not on this thread.
  closer.Close(std::move(page.handle));
  result.succeeded = true;
}

// One backup file of the maintenance job.
void TreatBackupFile(const WalkFile& file, bool restore, bool remove, FileCloser& closer,
                     FileResult& result) {
  if (RefusedEntry(file, result)) return;
  OpenedFile backup;
  if (restore) {
    if (const int error = ReadFileAt(file.folder, file.name, false, backup)) {
      result.Fail(error);
      if (error != ENOENT) result.modified = ModifiedAt(file.folder, file.name);
      return;
    }
    result.modified = backup.modified;
    RestoreBackup(file, backup, closer, result);
    // A backup whose restore failed may hold the only copy of that content: it stays.
    if (!result.succeeded) return;
  } else {
    result.modified = ModifiedAt(file.folder, file.name);
  }
  if (!remove) return;
  // The deleted backup is freed when its last descriptor goes: one is kept for the closer.
  if (const int error = RemoveFileAt(file.folder, file.name, backup.handle)) {
    result.Fail(error);
    result.succeeded = false;
    result.detail = restore ? "restored, but the backup could not be deleted"
                            : "the backup could not be deleted";
    return;
  }
  closer.Close(std::move(backup.handle));
  result.succeeded = true;
}

// Runs a job, releases its lock, and then hands over the end notice, whatever the job did.
template <typename Job>
void RunToEnd(ReportSink& sink, const std::shared_ptr<FolderLock>& lock, Job&& job) noexcept {
  try {
    job();
  } catch (...) {
    // An error that left the walk ends the job silently; the rows made so far stand.
  }
  if (lock) lock->Release();
  try {
    sink.EndOperation();
  } catch (...) {
  }
}

int TopOf(const std::shared_ptr<FolderLock>& lock) { return lock ? lock->Descriptor() : -1; }

}  // namespace

void EncodeFolderFiles(const Text& folder, LineList& source, LineList& page, bool makeBackups,
                       bool includeSubfolders, ReportSink& sink, const DateFormats& formats,
                       int top) {
  RewriteFolderFiles(folder, EncodePageLines, source, page, makeBackups, includeSubfolders, sink,
                     formats, top);
}

void DecodeFolderFiles(const Text& folder, LineList& source, LineList& page, bool makeBackups,
                       bool includeSubfolders, ReportSink& sink, const DateFormats& formats,
                       int top) {
  RewriteFolderFiles(folder, DecodePageLines, source, page, makeBackups, includeSubfolders, sink,
                     formats, top);
}

void OperateBackupFiles(const Text& folder, bool restore, bool remove, bool includeSubfolders,
                        ReportSink& sink, const DateFormats& formats, int top) {
  FileCloser closer;
  WalkFolder(
      folder, includeSubfolders, [](const Text& path) { return IsPageBackupFile(path); },
      [&](const WalkFile& file) {
        FileResult result;
        try {
          TreatBackupFile(file, restore, remove, closer, result);
        } catch (...) {
          Capture(result);
        }
        Report(sink, file.path, result, formats);
      },
      [&](const WalkFailure& failure) { ReportFolderFailure(sink, failure, formats); }, top);
}

void RunEncodeJob(const FolderJobOptions& options, ReportSink& sink,
                  const DateFormats& formats) noexcept {
  RunToEnd(sink, options.lock, [&] {
    LineList source, page;
    EncodeFolderFiles(options.folder, source, page, options.makeBackups, options.includeSubfolders,
                      sink, formats, TopOf(options.lock));
  });
}

void RunDecodeJob(const FolderJobOptions& options, ReportSink& sink,
                  const DateFormats& formats) noexcept {
  RunToEnd(sink, options.lock, [&] {
    LineList source, output;
    DecodeFolderFiles(options.folder, source, output, options.makeBackups,
                      options.includeSubfolders, sink, formats, TopOf(options.lock));
  });
}

void RunBackupJob(const BackupJobOptions& options, ReportSink& sink,
                  const DateFormats& formats) noexcept {
  RunToEnd(sink, options.lock, [&] {
    OperateBackupFiles(options.folder, options.restore, options.remove, options.includeSubfolders,
                       sink, formats, TopOf(options.lock));
  });
}

}  // namespace mirvane
