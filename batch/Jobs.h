#pragma once
// The folder jobs: batch encode and decode in place, and the backup maintenance job.
#include <memory>

#include "batch/Report.h"
#include "codec/Types.h"
#include "files/FolderFiles.h"

namespace mirvane {

// Appended to a file's full path to name its backup copy.
inline constexpr char kBackupSuffix[] = ".Bak";
// The remark of a file that was left alone because its backup copy could not be made.
inline constexpr char kBackupFailedRemark[] = "备份文件失败";

// Encode (decode) every HTML file of the folder, and with includeSubfolders of the whole tree
// below it, in place, reporting each file to sink. With makeBackups each file is first copied
// to its path + ".Bak" (atomically, overwriting an earlier backup, with the page's mode, owner,
// group and extended attributes); when that copy fails, or the backup name is taken by a
// link, a folder or anything but a regular file, the file is not rewritten and its row says
// so. A page that is a link, or no regular file, is not touched: its row says why. Every
// read, write, rename and removal is made relative to the open folder and follows no link.
// A subfolder that cannot be opened or listed gets a failed row of its own. source and page
// are the transform's work lists. An error outside a file's own work (in the walk, or from
// the sink) leaves the function. top, when >= 0, is the folder already open (and locked).
void EncodeFolderFiles(const Text& folder, LineList& source, LineList& page, bool makeBackups,
                       bool includeSubfolders, ReportSink& sink,
                       const DateFormats& formats = kPlainDateFormats, int top = -1);
void DecodeFolderFiles(const Text& folder, LineList& source, LineList& page, bool makeBackups,
                       bool includeSubfolders, ReportSink& sink,
                       const DateFormats& formats = kPlainDateFormats, int top = -1);

// For every backup file of the pages (NAME.htm.Bak, NAME.html.Bak in any case; other .bak
// files are left alone) of the folder or its tree: with restore, copy it over its path less
// the last four characters; with remove, delete it. A backup whose restore failed is kept.
// The row fails when the restore or the deletion fails, with the reason. A backup that is a
// link or no regular file, or a page that is one, is not touched. The restored page keeps the
// mode, owner, group and extended attributes of the page it replaces (with no permission that
// the backup lacks), or takes the backup's when the page is gone. The row's date is the
// backup's own.
void OperateBackupFiles(const Text& folder, bool restore, bool remove, bool includeSubfolders,
                        ReportSink& sink, const DateFormats& formats = kPlainDateFormats,
                        int top = -1);

// The options a job is started with.
// lock, when set, holds the folder: the job walks the folder it holds and releases it at the
// end, before the end notice.
struct FolderJobOptions {
  Text folder;  // as typed
  bool makeBackups = false;
  bool includeSubfolders = false;
  std::shared_ptr<FolderLock> lock;
};
struct BackupJobOptions {
  Text folder;  // as typed
  bool restore = false;
  bool remove = false;
  bool includeSubfolders = false;
  std::shared_ptr<FolderLock> lock;
};

// A worker's whole body: runs the job, and however it ends, releases the lock and calls
// sink.EndOperation() exactly once, last. Nothing leaves these functions.
void RunEncodeJob(const FolderJobOptions& options, ReportSink& sink,
                  const DateFormats& formats = kPlainDateFormats) noexcept;
void RunDecodeJob(const FolderJobOptions& options, ReportSink& sink,
                  const DateFormats& formats = kPlainDateFormats) noexcept;
void RunBackupJob(const BackupJobOptions& options, ReportSink& sink,
                  const DateFormats& formats = kPlainDateFormats) noexcept;

}  // namespace mirvane
