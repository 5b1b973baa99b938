#pragma once
// What the folder jobs share among their files and show nobody else: one file's result and
// its row, the entries every job refuses, the walk of the command line's options, the count
// of running jobs, and the run of a worker's whole body.
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>

#include "base/Types.h"
#include "batch/Jobs.h"
#include "batch/Paths.h"
#include "batch/Reasons.h"
#include "batch/Report.h"
#include "batch/Walk.h"
#include "files/FolderFiles.h"

namespace mirvane {

// Counted by RunToEnd and JobCount, for WaitForJobsToEnd (batch/JobStop.cpp).
void CountJobStart();
void CountJobEnd();

// Leaves the walk when a stop was asked for: called before each file and folder is treated.
struct JobStopped {};
void StopIfAsked();

// What one file's work came to.
struct FileResult {
  bool succeeded = false;
  FailureReason reason = FailureReason::kNone;
  Text detail;  // English words beyond the reason's meaning
  std::optional<std::time_t> modified;
  Text charset;
  CharsetSource charsetSource = CharsetSource::kDeclared;
  Text output;
  const char* skipRemark = nullptr;    // set when the page was left alone as it was
  const char* copiedRemark = nullptr;  // set for a link or an excluded path copied as it is
  bool excluded = false;
  Text linkTarget;
  bool ownerChanged = false;  // a file written could not be given its page's owner and group
  bool backupKept = false;    // an earlier backup was kept rather than replaced
  bool alreadyProtected = false;  // an encode met a page that already was a protected page
  bool backupMade = false;    // a backup of the page was written

  void Fail(const std::error_code& error) {
    reason = ReasonOfFileError(error);
    if (reason == FailureReason::kOther && SystemErrorNumber(error) > 0) {
      detail = std::strerror(SystemErrorNumber(error));
    }
  }
};

// The English words of a failed file's row: the reason's meaning and any detail beyond it.
Text FailureWords(const FileResult& result);
// The file's row: its status, remark (a failure's, a skip's, a copy's, or the notes of a
// page done: protected twice, backup kept, owner changed, charset guessed) and reason.
ResultRow RowOf(const Text& path, const FileResult& result, const DateFormats& formats);
// Hands the file's row to the sink.
void Report(ReportSink& sink, const Text& path, const FileResult& result,
            const DateFormats& formats);
// The failure of a page whose backup could not be written: "备份文件失败" and why.
void FailBackup(const std::error_code& error, FileResult& result);
// An entry that is a link or no regular file: touched by nothing, its own time shown.
bool RefusedEntry(const WalkFile& file, FileResult& result);
// A link passed over when the job was asked to skip links: a row that is no failure, with the
// link's own time.
bool SkippedLink(const WalkFile& file, bool skipLinks, FileResult& result);
// Takes up an error that left a file's work as the file's failure (the caller reads the
// file's time when the work had not read it yet). Called only inside a catch block.
void Capture(FileResult& result);
// A folder that the walk could not enter or list, as a failed row.
void ReportFolderFailure(ReportSink& sink, const WalkFailure& failure, const DateFormats& formats);

// Whether the job treats the file as a page: .htm, .html, or an extension it was given.
bool IsPageOf(const PipelineOptions& pipeline, const Text& path);

// The walk of a job with the command line's options: what it tests, what it enters.
struct PipelineWalk {
  FileTest test;
  FolderHooks folders;
};
// With an output tree (copying) every file passes and every folder is walked, the excluded
// ones too: they are copied as they are.
PipelineWalk MakePipelineWalk(const Text& folder, const PipelineOptions& pipeline, bool copying);

// A walk's admission of folders (FolderHooks::admit) that refuses the open folder other under
// any name, so that a walk never enters an output or backup folder, nor the pages' folder of a
// backup folder, whatever mount or name leads there. Nothing when other cannot be told.
std::function<std::error_code(int)> NotTheFolder(int other);

// The path below the top folder (of topLength bytes, normalised), with "/" between its names
// whatever the system's separator, and the folder part of such a path ("sub/", or empty).
Text RelativePath(std::size_t topLength, const Text& path);
Text RelativeFolderPart(const Text& relative);

// Runs a job, releases its lock, and then hands over the end notice, whatever the job did.
// An error that ended the job early is shown as a failed row of its folder, so that the
// windows and the command line's exit status tell that not every file was reached.
template <typename Job>
void RunToEnd(ReportSink& sink, const std::shared_ptr<FolderLock>& lock, const Text& folder,
              const DateFormats& formats, Job&& job) noexcept {
  CountJobStart();
  try {
    job();
  } catch (const JobStopped&) {
    // A stop that was asked for: the rows made so far stand.
  } catch (...) {
    try {
      FileResult result;
      Capture(result);
      Text path = NormalizeFolderPath(folder);
      if (path.size() > 1 && ExtractName(path).empty()) path.pop_back();
      Report(sink, path, result, formats);
    } catch (...) {
      // Not even the row could be made: the end notice still comes.
    }
  }
  if (lock) lock->Release();
  try {
    sink.EndOperation();
  } catch (...) {
  }
  CountJobEnd();
}

// The folder that the job's lock holds open, or -1 when it has none.
inline int TopOf(const std::shared_ptr<FolderLock>& lock) { return lock ? lock->Descriptor() : -1; }

}  // namespace mirvane
