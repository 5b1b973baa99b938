#include "batch/Jobs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <optional>

#include "batch/Exclude.h"
#include "batch/Paths.h"
#include "batch/Reasons.h"
#include "batch/Walk.h"
#include "codec/LineFile.h"
#include "codec/ProtectedPage.h"
#include "files/Closer.h"
#include "files/FolderFiles.h"
#include "files/LinkFiles.h"

namespace mirvane {
namespace {

// Set by RequestJobStop; lock-free, so that a signal handler may set it.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The jobs running now, for WaitForJobsToEnd. Made once and never destroyed: a detached worker
// may still be on its way out of RunToEnd or a JobCount while the program ends.
struct Running {
  std::mutex mutex;
  std::condition_variable changed;
  int jobs = 0;  // guarded by mutex
};
Running& RunningJobs() {
  static Running* const running = new Running;
  return *running;
}
void CountJobStart() {
  Running& running = RunningJobs();
  std::lock_guard hold(running.mutex);
  ++running.jobs;
}
void CountJobEnd() {
  Running& running = RunningJobs();
  std::lock_guard hold(running.mutex);
  --running.jobs;
  running.changed.notify_all();
}

// Leaves the walk when a stop was asked for: called before each file and folder is treated.
struct JobStopped {};
void StopIfAsked() {
  if (stopRequested.load()) throw JobStopped{};
}

// The transform's core: the lines to save from the page's bytes.
using MakeLines = PageOutcome (*)(Text, LineList&, LineList&);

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

  void Fail(const std::error_code& error) {
    reason = ReasonOfFileError(error);
    if (reason == FailureReason::kOther && SystemErrorNumber(error) > 0) {
      detail = std::strerror(SystemErrorNumber(error));
    }
  }
};

// The English words of a failed file's row: the reason's meaning and any detail beyond it.
Text FailureWords(const FileResult& result) {
  const ReasonText& text = TextOf(result.reason);
  Text words = *text.meaning != '\0' ? text.meaning : "failed";
  if (!result.detail.empty()) words += ": " + result.detail;
  return words;
}

void Report(ReportSink& sink, const Text& path, const FileResult& result,
            const DateFormats& formats) {
  const ReasonText& text = TextOf(result.succeeded ? FailureReason::kNone : result.reason);
  const char* remark = text.remark;
  if (result.succeeded && result.skipRemark) remark = result.skipRemark;
  if (result.succeeded && result.copiedRemark) remark = result.copiedRemark;
  ResultRow row = MakeResultRow(path, result.succeeded, remark, result.modified, formats);
  row.output = result.output;
  row.skipped = result.succeeded && result.skipRemark != nullptr;
  row.excluded = result.excluded;
  row.linkTarget = result.linkTarget;
  if (!result.succeeded) {
    row.reason = FailureWords(result);
  } else if (result.backupKept) {
    if (row.remark.empty()) row.remark = kBackupKeptRemark;
    row.reason = kBackupKeptReason;
  } else if (result.ownerChanged) {
    // Done, but the file now belongs to whoever ran the job: said so that it can be put right.
    if (row.remark.empty()) row.remark = kOwnerChangedRemark;
    row.reason = kOwnerChangedReason;
  }
  row.charset = result.charset;
  if (result.succeeded) {
    // A charset guessed from the page's bytes is shown, so that a wrong guess can be seen.
    const CharsetRemark guess = CharsetRemarkOf(result.charsetSource, result.charset);
    if (row.remark.empty()) row.remark = guess.remark;
    row.charsetNote = guess.meaning;
  }
  ReportFile(sink, path, row);
}

// An entry that is a link or no regular file: touched by nothing, its own time shown.
bool RefusedEntry(const WalkFile& file, FileResult& result) {
  if (file.kind == EntryKind::kFile) return false;
  if (file.kind == EntryKind::kUnnamed) {
    // Its name stands in for one that the code page cannot hold: it names no file.
    result.Fail(FileErrc::kNameNotInCodePage);
    return true;
  }
  result.Fail(file.kind == EntryKind::kLink ? FileErrc::kIsSymbolicLink
                                            : FileErrc::kNotRegularFile);
  result.modified = ModifiedAt(file.folder, file.name);
  return true;
}

// A link passed over when the job was asked to skip links: a row that is no failure, with the
// link's own time.
bool SkippedLink(const WalkFile& file, bool skipLinks, FileResult& result) {
  if (!skipLinks || file.kind != EntryKind::kLink) return false;
  result.succeeded = true;
  result.skipRemark = kLinkSkippedRemark;
  result.modified = ModifiedAt(file.folder, file.name);
  return true;
}

// Takes up an error that left a file's work as the file's failure (the caller reads the
// file's time when the work had not read it yet).
void Capture(FileResult& result) {
  result.succeeded = false;
  try {
    throw;
  } catch (const std::bad_alloc&) {
    result.reason = FailureReason::kOutOfMemory;
  } catch (const FileError& error) {
    result.Fail(SystemError(error.error() != 0 ? error.error() : EIO));
  } catch (const std::exception& error) {
    result.reason = FailureReason::kOther;
    result.detail = error.what();
  } catch (...) {
    result.reason = FailureReason::kOther;
  }
}

// The folders of an output tree, made as the walk enters the source's folders. Each is
// opened from the top one name at a time without following a link, so a link planted in an
// existing output folder cannot send a write elsewhere. A folder made here stays open to its
// owner alone while the job writes into it, and gets its source's mode when the job ends.
class OutputTree {
 public:
  OutputTree(int top, bool topMade) : top_(top), topMade_(topMade) {}
  OutputTree(const OutputTree&) = delete;
  OutputTree& operator=(const OutputTree&) = delete;

  // The folder at relative (ending in the separator, empty for the top) is being walked.
  // An existing folder that its owner may not write (a read-only folder that an earlier run
  // made) is opened to the owner for the run and gets its own mode back at the end.
  // Empty, or why the folder cannot be had (its files then fail in their own rows).
  std::error_code Enter(const Text& relative, int source) {
    if (relative.empty()) {
      if (const std::error_code error = IdentifyFolder(source, sourceTop_)) return error;
      sourceKnown_ = true;
      if (topMade_) {
        topMode_ = ModeOf(source);
        topAcl_ = AccessAclOf(source);
      }
    }
    bool created = false;
    if (const std::error_code error = Open(relative, created)) return error;
    const int folder = current_ ? current_.Descriptor() : top_;
    if (created) {
      if (const auto mode = ModeOf(source)) {
        made_.push_back({relative, *mode, AccessAclOf(source)});
      }
    } else if (const auto mode = ModeOf(folder);
               mode && !MayWriteInFolder(folder) && !SetFolderMode(folder, *mode | 0300)) {
      if (relative.empty()) {
        topMode_ = mode;
      } else {
        made_.push_back({relative, *mode, Text()});
      }
    }
    return {};
  }
  // The open output folder for relative, or the error.
  std::error_code FolderFor(const Text& relative, int& folder) {
    bool created = false;
    if (const std::error_code error = Open(relative, created)) return error;
    folder = current_ ? current_.Descriptor() : top_;
    return {};
  }
  // Gives every folder made the mode of its source, the deepest first.
  void Finish() {
    for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
      Text parent = made->relative;
      parent.pop_back();
      const auto slash = parent.rfind('/');
      const Text name = slash == Text::npos ? parent : parent.substr(slash + 1);
      parent = slash == Text::npos ? Text() : parent.substr(0, slash + 1);
      bool created = false;
      if (Open(parent, created, false)) continue;
      FileHandle folder;
      if (OpenSubfolder(current_ ? current_.Descriptor() : top_, name, folder)) continue;
      // Best effort: a folder that keeps the owner-only mode it was made with loses nothing.
      (void)SetFolderMode(folder.get(), made->mode);
      (void)SetFolderAccessAcl(folder.get(), made->acl);
    }
    made_.clear();
    if (topMode_) {
      (void)SetFolderMode(top_, *topMode_);  // best effort, as above
      (void)SetFolderAccessAcl(top_, topAcl_);
    }
    topMode_.reset();
    topAcl_.clear();
  }

 private:
  // A folder made (or opened) for the run, and what it gets at the end: the mode, and the
  // access ACL of its source, so that a group that the source's ACL keeps out is kept out.
  struct Made {
    Text relative;
    mode_t mode;
    Text acl;
  };

  std::error_code Open(const Text& relative, bool& created, bool make = true) {
    created = false;
    if (currentRelative_ && *currentRelative_ == relative) return currentError_;
    current_.Release();
    currentRelative_ = relative;
    currentError_.clear();
    FileHandle folder;
    int at = top_;
    for (std::size_t start = 0; start < relative.size();) {
      const std::size_t slash = relative.find('/', start);
      const Text name = relative.substr(start, slash - start);
      FileHandle next;
      const std::error_code error =
          make ? OpenOrMakeSubfolder(at, name, next, created) : OpenSubfolder(at, name, next);
      if (error) {
        currentError_ = error;
        return error;
      }
      // No folder of the output tree may be the folder that the job reads (another name
      // of it, a bind mount): what is written there would land on the pages themselves.
      FolderIdentity identity;
      if (sourceKnown_ && !IdentifyFolder(next.get(), identity) &&
          identity.device == sourceTop_.device && identity.inode == sourceTop_.inode) {
        currentError_ = FileErrc::kOtherTree;
        return currentError_;
      }
      folder = std::move(next);
      at = folder.get();
      start = slash + 1;
    }
    // Written in only under the job's hold, as the folders it reads.
    if (folder) {
      if (const std::error_code error = HoldFolder(folder, current_)) {
        currentError_ = error;
        return error;
      }
    }
    return {};
  }

  int top_;
  bool topMade_;
  FolderIdentity sourceTop_;  // the folder the job reads
  bool sourceKnown_ = false;
  std::optional<mode_t> topMode_;  // the mode that a top made by the job gets at the end
  Text topAcl_;                    // and its source's access ACL
  FolderHold current_;             // held on currentRelative_ (none for the top)
  std::optional<Text> currentRelative_;
  std::error_code currentError_;
  std::vector<Made> made_;
};

// What one encode or decode job needs besides the file.
struct RewriteJob {
  MakeLines make;
  bool encode;
  LineList& source;
  LineList& page;
  bool makeBackups;
  const PipelineOptions& pipeline;
  OutputTree* output;     // null in place
  std::size_t topLength;  // of the normalised top folder path
  FileCloser& closer;     // closes the files that were replaced
};

// The path below the top folder, with "/" between its names whatever the system's separator.
Text RelativeOf(const RewriteJob& job, const Text& path) {
  return SlashSeparated(std::string_view(path).substr(job.topLength));
}
Text FolderPart(const Text& relative) {
  const auto slash = relative.rfind('/');
  return slash == Text::npos ? Text() : relative.substr(0, slash + 1);
}

// Whether a path relative to the top folder is excluded, by a folder that holds it or itself.
bool InExcludedPart(const PipelineOptions& pipeline, const Text& relative) {
  const std::vector<Text>& patterns = pipeline.excludes;
  if (patterns.empty()) return false;
  for (std::size_t slash = relative.find('/'); slash != Text::npos;
       slash = relative.find('/', slash + 1)) {
    if (IsExcluded(patterns, std::string_view(relative).substr(0, slash), true,
                   pipeline.excludeUse.get())) {
      return true;
    }
  }
  return IsExcluded(patterns, relative, false, pipeline.excludeUse.get());
}

// Whether the job treats the file as a page: .htm, .html, or an extension it was given.
bool IsPageOf(const PipelineOptions& pipeline, const Text& path) {
  return IsPageFile(path, pipeline.extensions);
}

// Whether a page is left alone: it already is what the job makes.
bool LeftAsItIs(const RewriteJob& job, const Text& bytes) {
  return job.pipeline.skipTreated && IsProtectedPage(bytes) == job.encode;
}

// Writes the bytes into the output tree under the page's name; empty or the error.
std::error_code WriteOutput(const RewriteJob& job, const WalkFile& file, const OpenedFile& opened,
                            const ByteProducer& produce, bool keepTimes, FileResult& result) {
  const Text relative = RelativeOf(job, file.path);
  // Shown with the system's separators, as the source path and a copied file's output are.
  result.output = job.pipeline.outputPath + file.path.substr(job.topLength);
  int folder = -1;
  if (const std::error_code error = job.output->FolderFor(FolderPart(relative), folder)) {
    return error;
  }
  if (const std::error_code error = CheckReplaceableAt(folder, file.name)) return error;
  std::time_t modified = 0;
  if (const std::error_code error =
          ReplaceFileAt(folder, file.name, opened, opened.mode, produce, modified)) {
    return error;
  }
  if (keepTimes) return KeepTimesAt(folder, file.name, opened);
  return {};
}

// One HTML file of an encode or decode job.
void RewriteFile(const WalkFile& file, const RewriteJob& job, FileResult& result) {
  if (RefusedEntry(file, result)) return;
  OpenedFile opened;
  if (const std::error_code error =
          ReadFileAt(file.folder, file.name, job.output == nullptr, opened)) {
    result.Fail(error);
    if (error != std::errc::no_such_file_or_directory) {
      result.modified = ModifiedAt(file.folder, file.name);
    }
    return;
  }
  result.modified = opened.modified;
  if (LeftAsItIs(job, opened.bytes)) {
    result.skipRemark = job.encode ? kSkippedProtectedRemark : kSkippedPlainRemark;
    if (job.output != nullptr) {
      // Copied as it is into the output tree.
      if (const std::error_code error = WriteOutput(
              job, file, opened, [&](const ByteSink& sink) { sink(opened.bytes); }, true, result)) {
        result.Fail(error);
        return;
      }
    }
    result.succeeded = true;
    return;
  }
  // A backup already there is never replaced by a page that is already what the job makes
  // (a protected page when encoding, a plain one when decoding): after a second run it would
  // hold the first run's result, and the page from before would be gone from the tree.
  bool writeBackup = job.makeBackups;
  if (writeBackup && IsProtectedPage(opened.bytes) == job.encode) {
    const Text backup = file.name + kBackupSuffix;
    writeBackup =
        !(!CheckReplaceableAt(file.folder, backup) && ModifiedAt(file.folder, backup).has_value());
    result.backupKept = !writeBackup;
  }
  // The result is made before anything is written: a page that the transform refuses keeps
  // its content and its earlier backup alike. The transform takes a copy when a backup is to
  // be written, so that the backup holds exactly the bytes that were rewritten.
  const PageOutcome outcome =
      job.make(writeBackup ? opened.bytes : std::move(opened.bytes), job.source, job.page);
  result.charset = outcome.charset;
  result.charsetSource = outcome.charsetSource;
  if (!outcome.ok()) {
    result.reason = ReasonOfOutcome(outcome);
    return;
  }
  // Without its backup the file keeps its content: the backup may be the only way back. The
  // backup is a copy of the page with its times, as cp -p makes one.
  if (writeBackup) {
    const Text backup = file.name + kBackupSuffix;
    std::error_code error = CheckReplaceableAt(file.folder, backup);
    std::time_t ignored = 0;
    if (!error) {
      bool changed = false;
      error = ReplaceFileAt(
          file.folder, backup, opened, opened.mode,
          [&](const ByteSink& sink) { sink(opened.bytes); }, ignored, &changed);
      result.ownerChanged = changed;
      if (!error) error = KeepTimesAt(file.folder, backup, opened);
    }
    if (error) {
      result.reason = FailureReason::kBackupFailed;
      result.detail = TextOf(ReasonOfFileError(error)).meaning;
      if (ReasonOfFileError(error) == FailureReason::kOther) {
        result.detail = std::strerror(SystemErrorNumber(error));
      }
      return;
    }
    opened.bytes = Text();
  }
  // A page that may not be written still gets its backup, as before any rewrite.
  if (job.output == nullptr && opened.writeError) {
    result.Fail(opened.writeError);
    return;
  }
  const ByteProducer lines = [&](const ByteSink& sink) { WriteLines(job.page, sink); };
  if (job.output != nullptr) {
    if (const std::error_code error = WriteOutput(job, file, opened, lines, false, result)) {
      result.Fail(error);
      return;
    }
    result.succeeded = true;
    return;
  }
  std::time_t modified = 0;
  bool changed = false;
  if (const std::error_code error =
          ReplaceFileAt(file.folder, file.name, opened, opened.mode, lines, modified, &changed)) {
    result.Fail(error);
    return;
  }
  result.ownerChanged = result.ownerChanged || changed;
  // The old file is freed when its last descriptor goes: not on this thread.
  job.closer.Close(std::move(opened.handle));
  result.succeeded = true;
  result.modified = modified;
}

// Any other entry of a job with an output tree, and every excluded one: a regular file is
// copied as it is, and a link is made again as a link with the same target text, never
// followed. Each gets a row that says it was copied (a link, an excluded path, another file);
// any other entry is not copied and gets a failed row.
void CopyOther(const WalkFile& file, const RewriteJob& job, bool excluded, FileResult& result) {
  const bool link = file.kind == EntryKind::kLink;
  if (!link && RefusedEntry(file, result)) return;
  result.excluded = excluded;
  result.output = job.pipeline.outputPath + file.path.substr(job.topLength);
  int folder = -1;
  std::error_code error = job.output->FolderFor(FolderPart(RelativeOf(job, file.path)), folder);
  if (!error) {
    error = link ? CopyLinkAt(file.folder, file.name, folder, result.linkTarget)
                 : CopyFileAt(file.folder, file.name, folder);
  }
  result.modified = ModifiedAt(file.folder, file.name);
  if (error) {
    result.Fail(error);
    return;
  }
  result.succeeded = true;
  result.copiedRemark = link       ? kLinkCopiedRemark
                        : excluded ? kExcludedCopiedRemark
                                   : kCopiedRemark;
}

void ReportFolderFailure(ReportSink& sink, const WalkFailure& failure, const DateFormats& formats) {
  FileResult result;
  result.Fail(failure.error);
  result.modified = failure.modified;
  Report(sink, failure.path, result, formats);
}

// The walk of a job with the command line's options: what it tests, what it enters.
struct PipelineWalk {
  FileTest test;
  FolderHooks folders;
};
// With an output tree (copying) every file passes and every folder is walked, the excluded
// ones too: they are copied as they are.
PipelineWalk MakePipelineWalk(const Text& folder, const PipelineOptions& pipeline, bool copying) {
  const std::size_t topLength = NormalizeFolderPath(folder).size();
  PipelineWalk walk;
  if (copying) {
    walk.test = [](const Text&) { return true; };
    return walk;
  }
  walk.test = [&pipeline, topLength](const Text& path) {
    if (!pipeline.excludes.empty() &&
        IsExcluded(pipeline.excludes, SlashSeparated(std::string_view(path).substr(topLength)),
                   false, pipeline.excludeUse.get())) {
      return false;
    }
    return IsPageOf(pipeline, path);
  };
  if (!pipeline.excludes.empty()) {
    walk.folders.enter = [&pipeline, topLength](const Text& path) {
      return !IsExcluded(pipeline.excludes,
                         SlashSeparated(std::string_view(path).substr(topLength)), true,
                         pipeline.excludeUse.get());
    };
  }
  return walk;
}

// Copies the backup over the page it was made from; the page keeps its own attributes (and
// gains no permission that the backup lacks), or takes the backup's when it is gone.
void RestoreBackup(const WalkFile& file, OpenedFile& backup, FileCloser& closer,
                   FileResult& result) {
  // The file test guarantees the four characters of the extension.
  const Text target = file.name.substr(0, file.name.size() - 4);
  OpenedFile page;
  std::error_code error = OpenFileAt(file.folder, target, true, page);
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
        file.folder, target, *like, mode, [&](const ByteSink& sink) { sink(backup.bytes); },
        ignored, &result.ownerChanged);
  }
  // The page comes back with the backup's times, as the page it was copied from had them.
  if (!error) error = KeepTimesAt(file.folder, target, backup);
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
                     FileCloser& closer, FileResult& result) {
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
    RestoreBackup(file, backup, closer, result);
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
    result.detail = restore ? "restored, but the backup could not be deleted"
                            : "the backup could not be deleted";
    return;
  }
  closer.Close(std::move(backup.handle));
  result.succeeded = true;
}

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

int TopOf(const std::shared_ptr<FolderLock>& lock) { return lock ? lock->Descriptor() : -1; }

}  // namespace

void RequestJobStop() noexcept { stopRequested.store(true); }
bool JobStopRequested() noexcept { return stopRequested.load(); }
void ClearJobStop() noexcept { stopRequested.store(false); }

bool WaitForJobsToEnd(std::chrono::milliseconds limit) {
  Running& running = RunningJobs();
  std::unique_lock hold(running.mutex);
  return running.changed.wait_for(hold, limit, [&] { return running.jobs == 0; });
}

JobCount::JobCount() { CountJobStart(); }
JobCount::~JobCount() { CountJobEnd(); }

void RewriteFolderFiles(const Text& folder, bool encode, LineList& source, LineList& page,
                        bool makeBackups, bool includeSubfolders, const PipelineOptions& pipeline,
                        ReportSink& sink, const DateFormats& formats, int top) {
  std::optional<OutputTree> output;
  if (pipeline.output) output.emplace(pipeline.output->Descriptor(), pipeline.outputMade);
  FileCloser closer;
  const RewriteJob job{encode ? EncodePageLines : DecodePageLines,
                       encode,
                       source,
                       page,
                       makeBackups && !output,
                       pipeline,
                       output ? &*output : nullptr,
                       NormalizeFolderPath(folder).size(),
                       closer};
  PipelineWalk walk = MakePipelineWalk(folder, pipeline, output.has_value());
  if (output) {
    walk.folders.entered = [&](int from, const Text& path) {
      // A folder of the output tree that cannot be made (its name is taken by a file, say)
      // gets a row of its own, which an empty folder would otherwise never have.
      if (const std::error_code error = output->Enter(RelativeOf(job, path), from)) {
        FileResult result;
        result.Fail(error);
        Text shown = path;
        if (shown.size() > 1 && ExtractName(shown).empty()) shown.pop_back();
        result.output =
            job.pipeline.outputPath + shown.substr(std::min(job.topLength, shown.size()));
        result.modified = ModifiedAt(from, ".");
        Report(sink, shown, result, formats);
      }
    };
    // The walk enters no folder that is the output folder under another name.
    FolderIdentity outputTop;
    if (!IdentifyFolder(pipeline.output->Descriptor(), outputTop)) {
      walk.folders.admit = [outputTop](int folder) {
        FolderIdentity identity;
        if (const std::error_code error = IdentifyFolder(folder, identity)) return error;
        return identity.device == outputTop.device && identity.inode == outputTop.inode
                   ? make_error_code(FileErrc::kOtherTree)
                   : std::error_code();
      };
    }
  }
  try {
    WalkFolder(
        folder, includeSubfolders, walk.test,
        [&](const WalkFile& file) {
          StopIfAsked();
          FileResult result;
          try {
            const bool excluded =
                output && InExcludedPart(pipeline, RelativeOf(job, file.path));
            if (SkippedLink(file, pipeline.skipLinks, result)) {
              // Passed over, in place and with an output folder alike.
            } else if (IsPageOf(pipeline, file.path) && !excluded &&
                       !(output && file.kind == EntryKind::kLink)) {
              RewriteFile(file, job, result);
            } else {
              CopyOther(file, job, excluded, result);
            }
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
        top, walk.folders);
  } catch (...) {
    if (output) output->Finish();
    throw;
  }
  if (output) output->Finish();
}

void CountFolderJobFiles(const Text& folder, bool includeSubfolders,
                         const PipelineOptions& pipeline, int top) {
  const bool copying = !pipeline.outputPath.empty();
  const PipelineWalk walk = MakePipelineWalk(folder, pipeline, copying);
  auto add = [] {
    if (FileCount < std::numeric_limits<std::int32_t>::max()) ++FileCount;
  };
  try {
    WalkFolder(
        folder, includeSubfolders, walk.test,
        // In place the walk passes only the pages; with an output tree every entry has a row.
        [&](const WalkFile&) { add(); },
        [&](const WalkFailure&) { add(); }, top, walk.folders);
  } catch (...) {
    // The job will meet the same error and show it in a row of its own.
    add();
  }
}

namespace {

// Fills a planned entry's failure from a file's result.
void PlanFailure(const FileResult& result, PlannedPage& planned) {
  planned.failed = true;
  planned.remark = TextOf(result.reason).remark;
  planned.reason = FailureWords(result);
}

// What the job would do with an entry before reading it: pass a link over, or refuse it.
// True when that decides it.
bool PlanEntry(const WalkFile& file, bool skipLinks, PlannedPage& planned) {
  FileResult result;
  if (SkippedLink(file, skipLinks, result)) {
    planned.skipped = true;
    planned.skipRemark = kLinkSkippedRemark;
    return true;
  }
  if (RefusedEntry(file, result)) {
    PlanFailure(result, planned);
    return true;
  }
  return false;
}

}  // namespace

void PlanFolderJob(const Text& folder, bool encode, bool includeSubfolders,
                   const PipelineOptions& pipeline,
                   const std::function<void(const PlannedPage&)>& page,
                   const FolderFailureAction& failed) {
  const std::size_t topLength = NormalizeFolderPath(folder).size();
  const bool copying = !pipeline.outputPath.empty();
  const PipelineWalk walk = MakePipelineWalk(folder, pipeline, false);
  LineList source, lines;
  WalkFolder(
      folder, includeSubfolders, walk.test,
      [&](const WalkFile& file) {
        PlannedPage planned{file.path};
        if (copying) planned.output = pipeline.outputPath + file.path.substr(topLength);
        // With an output folder a link is made again there, as the job's copy does.
        if ((!copying || pipeline.skipLinks || file.kind != EntryKind::kLink) &&
            !PlanEntry(file, pipeline.skipLinks, planned) && file.kind == EntryKind::kFile) {
          OpenedFile opened;
          FileResult result;
          try {
            if (const std::error_code error =
                    ReadFileAt(file.folder, file.name, !copying, opened)) {
              result.Fail(error);
              PlanFailure(result, planned);
            } else if (pipeline.skipTreated && IsProtectedPage(opened.bytes) == encode) {
              planned.skipped = true;
              planned.skipRemark = encode ? kSkippedProtectedRemark : kSkippedPlainRemark;
            } else {
              const std::error_code writeError = opened.writeError;
              const PageOutcome outcome =
                  (encode ? EncodePageLines : DecodePageLines)(std::move(opened.bytes), source,
                                                               lines);
              if (!outcome.ok()) {
                result.reason = ReasonOfOutcome(outcome);
                PlanFailure(result, planned);
              } else if (!copying && writeError) {
                result.Fail(writeError);
                PlanFailure(result, planned);
              }
            }
          } catch (...) {
            Capture(result);
            PlanFailure(result, planned);
          }
        }
        page(planned);
      },
      failed, -1, walk.folders);
}

void PlanBackupJob(const Text& folder, bool includeSubfolders, bool skipLinks,
                   const std::function<void(const PlannedPage&)>& backup,
                   const FolderFailureAction& failed, const std::vector<Text>& extensions) {
  WalkFolder(
      folder, includeSubfolders,
      [&extensions](const Text& path) { return IsPageBackupFile(path, extensions); },
      [&](const WalkFile& file) {
        PlannedPage planned{file.path};
        PlanEntry(file, skipLinks, planned);
        backup(planned);
      },
      failed);
}

void EncodeFolderFiles(const Text& folder, LineList& source, LineList& page, bool makeBackups,
                       bool includeSubfolders, ReportSink& sink, const DateFormats& formats,
                       int top) {
  RewriteFolderFiles(folder, true, source, page, makeBackups, includeSubfolders, PipelineOptions{},
                     sink, formats, top);
}

void DecodeFolderFiles(const Text& folder, LineList& source, LineList& page, bool makeBackups,
                       bool includeSubfolders, ReportSink& sink, const DateFormats& formats,
                       int top) {
  RewriteFolderFiles(folder, false, source, page, makeBackups, includeSubfolders, PipelineOptions{},
                     sink, formats, top);
}

void OperateBackupFiles(const Text& folder, bool restore, bool remove, bool includeSubfolders,
                        ReportSink& sink, const DateFormats& formats, int top, bool skipLinks,
                        const std::vector<Text>& extensions) {
  FileCloser closer;
  WalkFolder(
      folder, includeSubfolders,
      [&extensions](const Text& path) { return IsPageBackupFile(path, extensions); },
      [&](const WalkFile& file) {
        StopIfAsked();
        FileResult result;
        try {
          TreatBackupFile(file, restore, remove, skipLinks, closer, result);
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
      top);
}

void RunEncodeJob(const FolderJobOptions& options, ReportSink& sink,
                  const DateFormats& formats) noexcept {
  RunToEnd(sink, options.lock, options.folder, formats, [&] {
    LineList source, page;
    RewriteFolderFiles(options.folder, true, source, page, options.makeBackups,
                       options.includeSubfolders, options.pipeline, sink, formats,
                       TopOf(options.lock));
  });
}

void RunDecodeJob(const FolderJobOptions& options, ReportSink& sink,
                  const DateFormats& formats) noexcept {
  RunToEnd(sink, options.lock, options.folder, formats, [&] {
    LineList source, output;
    RewriteFolderFiles(options.folder, false, source, output, options.makeBackups,
                       options.includeSubfolders, options.pipeline, sink, formats,
                       TopOf(options.lock));
  });
}

void RunBackupJob(const BackupJobOptions& options, ReportSink& sink,
                  const DateFormats& formats) noexcept {
  RunToEnd(sink, options.lock, options.folder, formats, [&] {
    OperateBackupFiles(options.folder, options.restore, options.remove, options.includeSubfolders,
                       sink, formats, TopOf(options.lock), options.skipLinks, options.extensions);
  });
}

}  // namespace mirvane
