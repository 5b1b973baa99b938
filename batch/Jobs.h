#pragma once
// The folder jobs: batch encode and decode in place, and the backup maintenance job.
#include "batch/Report.h"
#include "codec/Types.h"

namespace mirvane {

// Appended to a file's full path to name its backup copy.
inline constexpr char kBackupSuffix[] = ".Bak";
// The remark of a file that was left alone because its backup copy could not be made.
inline constexpr char kBackupFailedRemark[] = "备份文件失败";

// Encode (decode) every HTML file of the folder, and with includeSubfolders of the whole tree
// below it, in place, reporting each file to sink. With makeBackups each file is first copied
// to its path + ".Bak" (atomically, overwriting an earlier backup); when that copy fails the
// file is not rewritten and its row says so. source and page are the transform's work lists.
// An error outside a file's own work (in the walk, or from the sink) leaves the function.
void EncodeFolderFiles(const Text& folder, LineList& source, LineList& page, bool makeBackups,
                       bool includeSubfolders, ReportSink& sink,
                       const DateFormats& formats = kPlainDateFormats);
void DecodeFolderFiles(const Text& folder, LineList& source, LineList& page, bool makeBackups,
                       bool includeSubfolders, ReportSink& sink,
                       const DateFormats& formats = kPlainDateFormats);

// For every backup file (extension ".BAK" in any case) of the folder or its tree: with restore,
// copy it over its path less the last four characters; with remove, delete it. A backup whose
// restore failed is kept. With restore the row tells whether the restore copy was made; with
// remove alone it tells whether the backup was deleted. The row's date is the backup's own.
void OperateBackupFiles(const Text& folder, bool restore, bool remove, bool includeSubfolders,
                        ReportSink& sink, const DateFormats& formats = kPlainDateFormats);

// The options a job is started with.
struct FolderJobOptions {
  Text folder;  // as typed
  bool makeBackups = false;
  bool includeSubfolders = false;
};
struct BackupJobOptions {
  Text folder;  // as typed
  bool restore = false;
  bool remove = false;
  bool includeSubfolders = false;
};

// A worker's whole body: runs the job, and however it ends, calls sink.EndOperation() exactly
// once, last. Nothing leaves these functions.
void RunEncodeJob(const FolderJobOptions& options, ReportSink& sink,
                  const DateFormats& formats = kPlainDateFormats) noexcept;
void RunDecodeJob(const FolderJobOptions& options, ReportSink& sink,
                  const DateFormats& formats = kPlainDateFormats) noexcept;
void RunBackupJob(const BackupJobOptions& options, ReportSink& sink,
                  const DateFormats& formats = kPlainDateFormats) noexcept;

}  // namespace mirvane
