#pragma once
// The folder jobs: batch encode and decode in place, and the backup maintenance job.
#include <functional>
#include <memory>
#include <vector>

#include "batch/Exclude.h"
#include "batch/JobStop.h"
#include "batch/Messages.h"
#include "batch/Report.h"
#include "batch/Walk.h"
#include "base/Types.h"
#include "files/FolderFiles.h"

namespace mirvane {

// Appended to a file's full path to name its backup copy.
inline constexpr char kBackupSuffix[] = ".Bak";

// What a job with an output folder tells beside its rows, for the command line's notices at
// the end: filled by the job, read once it has ended.
struct OutputNotes {
  // Subfolders of the folder that were not copied: the job did not include subfolders.
  int subfoldersLeftOut = 0;
  // The links made again as links whose target leads out of the tree (an absolute one, or one
  // whose ".." climb above the folder) or to nothing: in the output tree they lead elsewhere,
  // or nowhere.
  struct Link {
    Text path;              // as the rows name it
    Text target;            // its target text
    bool dangling = false;  // it leads to nothing
  };
  std::vector<Link> linksOut;
};

// What the command line adds to an encode or decode job; the windows leave it empty.
struct PipelineOptions {
  // Patterns of paths relative to the folder (batch/Exclude.h) that the job leaves alone:
  // in place no row, no count, not descended; with an output folder each file of them is
  // copied there as it is, with a row that says so.
  std::vector<Text> excludes;
  // Marks the patterns of excludes that matched a path, when set (sized as excludes).
  std::shared_ptr<ExcludeUse> excludeUse;
  // Extensions treated as pages besides .htm and .html, with their dot, in any case (".shtml").
  std::vector<Text> extensions;
  // Encoding: a page that already is a protected page is left alone; decoding: a page that
  // is not one. Its row reads "完成" with a remark that says so.
  bool skipTreated = false;
  // A link is passed over with a row that reads "完成" and says so, in place and with an
  // output folder alike, instead of failing (in place) or being made again (output).
  bool skipLinks = false;
  // When set, the folder is left as it is and the result tree is written to this open
  // folder: every page that the job treats transformed, at the same relative path, every
  // other file copied with its bytes, mode and times; folders are made as needed, with their
  // source's mode. A link is made there again as a link with the same target text, never
  // followed, and gets a row that says so (on Windows it is left out with a failed row).
  std::shared_ptr<FolderLock> output;
  Text outputPath;          // that folder as the rows name it, ending in the separator
  bool outputMade = false;  // the job made that folder: it gets the folder's mode at the end
  // With an output folder, a link whose target leads out of the tree (and to something) is
  // copied as what it leads to, as rsync's --copy-unsafe-links has it: a file with its bytes,
  // mode and times, a folder with its content (links inside it made again as links). Its row
  // says so. Links inside the tree stay links; no link is followed without this.
  bool copyUnsafeLinks = false;
  // Filled with what the job tells beside its rows, when set.
  std::shared_ptr<OutputNotes> notes;
  // When set, an in-place job with makeBackups writes each page's backup into this open
  // folder at the page's relative path and name (sub/page.html.Bak) instead of beside the
  // page, with the same rules; its folders are made as needed, each with its source's mode at
  // the end. Read only from the backup folder and written only there, relative to its open
  // folders, following no link.
  std::shared_ptr<FolderLock> backupFolder;
  bool backupFolderMade = false;  // the job made that folder: it gets the folder's mode too
};

// The options a job is started with.
// lock, when set, holds the folder: the job walks the folder it holds and releases it at the
// end, before the end notice.
struct FolderJobOptions {
  Text folder;  // as typed
  bool makeBackups = false;
  bool includeSubfolders = false;
  std::shared_ptr<FolderLock> lock;
  PipelineOptions pipeline;
};
struct BackupJobOptions {
  Text folder;  // as typed
  bool restore = false;
  bool remove = false;
  bool includeSubfolders = false;
  std::shared_ptr<FolderLock> lock;
  bool skipLinks = false;
  std::vector<Text> extensions;  // of pages besides .htm and .html, whose backups are treated
  // When set, folder is a backup folder (PipelineOptions::backupFolder) and this open folder
  // the pages' folder: each backup restores over the page at its relative path (less ".Bak")
  // there, opened from this folder one name at a time without following a link, under the
  // job's hold; a page's folder that is missing is not made, and the backup's row fails.
  std::shared_ptr<FolderLock> pages;
};

// Encode (decode) every HTML file of the folder, and with includeSubfolders of the whole tree
// below it, in place, reporting each file to sink. With makeBackups each file is first copied
// to its path + ".Bak" (atomically, with the page's mode, owner, group, extended attributes and
// times), or with the pipeline's backup folder to that path there; an earlier backup is
// replaced unless it holds fewer protection layers than the page (batch/BackupRule.h), when it
// is kept and the row says so. When that copy fails, or the backup name is taken by a link, a
// folder or anything but a regular file, the file is not rewritten and its row says so. A page that is a link, or no regular file, is not touched: its row says why. Every
// read, write, rename and removal is made relative to the open folder and follows no link.
// A subfolder that cannot be opened or listed gets a failed row of its own. source and page
// are the transform's work lists. An error outside a file's own work (in the walk, or from
// the sink) leaves the function. top, when >= 0, is the folder already open (and locked);
// options.lock is not read here. The command line's options.pipeline applies (makeBackups
// must be false with an output folder).
void EncodeFolderFiles(const FolderJobOptions& options, LineList& source, LineList& page,
                       ReportSink& sink, const DateFormats& formats = kPlainDateFormats,
                       int top = -1);
void DecodeFolderFiles(const FolderJobOptions& options, LineList& source, LineList& page,
                       ReportSink& sink, const DateFormats& formats = kPlainDateFormats,
                       int top = -1);
// Either of them, as encode says.
void RewriteFolderFiles(const FolderJobOptions& options, bool encode, LineList& source,
                        LineList& page, ReportSink& sink,
                        const DateFormats& formats = kPlainDateFormats, int top = -1);

// Adds to FileCount the rows that such a job would report, as the counting passes do: its
// pages, with an output folder (outputPath set) also its links and other entries that are no
// regular files, and every subfolder that cannot be walked.
void CountFolderJobFiles(const Text& folder, bool includeSubfolders,
                         const PipelineOptions& pipeline, int top = -1);

// What such a job would do with each page, for a dry run. Nothing is written, and nothing
// changes that anyone could see: each page is read for reading only, without moving its
// access time (PeekFileAt), and what a write would meet is found without one. Every page is
// read and transformed in memory, so that each plan holds the row that the job would report,
// with its status, remark, reason and charset: a link or other entry refused, a page that
// cannot be read, that the transform refuses, or (in place) that may not be written or
// replaced; with makeBackups a backup that could not be written ("备份文件失败" and why: its
// name taken by a link or a folder, an immutable file, a read-only mount) or that would be
// kept; a page protected a second time; an owner that would change. What only a write can
// tell (a full disk) is not foreseen. With an output folder the pages are planned (and the
// links named like them); in place the pages alone. A subfolder that the job could not walk
// goes to failed.
struct PlannedPage {
  const Text& path;
  Text output;    // where the result would go with an output folder; empty in place
  ResultRow row;  // the row that the job would report; its date is the file's own now
  bool failed() const { return row.status == kFailedStatus; }
};
void PlanFolderJob(const FolderJobOptions& options, bool encode,
                   const std::function<void(const PlannedPage&)>& page,
                   const FolderFailureAction& failed = nullptr,
                   const DateFormats& formats = kPlainDateFormats);
// The same for the backup job: each backup file, with the row that the job would report: a
// link refused (or passed over with skipLinks) or no regular file, a restore that would fail
// (a backup that cannot be read, a page that may not be replaced) and a deletion that would
// (a folder that may not be written, an immutable backup...).
void PlanBackupJob(const BackupJobOptions& options,
                   const std::function<void(const PlannedPage&)>& backup,
                   const FolderFailureAction& failed = nullptr,
                   const DateFormats& formats = kPlainDateFormats);

// For every backup file of the pages (NAME.htm.Bak, NAME.html.Bak in any case; other .bak
// files are left alone) of the folder or its tree: with restore, copy it over its path less
// the last four characters; with remove, delete it. A backup whose restore failed is kept.
// The row fails when the restore or the deletion fails, with the reason. A backup that is a
// link or no regular file, or a page that is one, is not touched. The restored page keeps the
// mode, owner, group and extended attributes of the page it replaces (with no permission that
// the backup lacks), or takes the backup's when the page is gone. The row's date is the
// backup's own.
// With skipLinks a backup that is a link is passed over with a row that is no failure. The
// backups of the files with extensions (".shtml") are treated too. With options.pages the
// folder is a backup folder, and each backup restores over the page at its relative path in
// the pages' folder. top, when >= 0, is the
// folder already open (and locked); options.lock is not read here.
void OperateBackupFiles(const BackupJobOptions& options, ReportSink& sink,
                        const DateFormats& formats = kPlainDateFormats, int top = -1);

// A worker's whole body: runs the job, and however it ends, releases the lock and calls
// sink.EndOperation() exactly once, last. Nothing leaves these functions.
void RunEncodeJob(const FolderJobOptions& options, ReportSink& sink,
                  const DateFormats& formats = kPlainDateFormats) noexcept;
void RunDecodeJob(const FolderJobOptions& options, ReportSink& sink,
                  const DateFormats& formats = kPlainDateFormats) noexcept;
void RunBackupJob(const BackupJobOptions& options, ReportSink& sink,
                  const DateFormats& formats = kPlainDateFormats) noexcept;

}  // namespace mirvane
