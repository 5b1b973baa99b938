// The encode and decode jobs: each page of a folder or tree rewritten in place (with its
// backup) or into an output tree, the other entries of an output tree copied.
#include <algorithm>
#include <optional>

#include "batch/BackupRule.h"
#include "batch/Exclude.h"
#include "batch/JobRows.h"
#include "batch/Jobs.h"
#include "batch/LinkTarget.h"
#include "batch/OutputTree.h"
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

// The transform's core: the lines to save from the page's bytes.
using MakeLines = PageOutcome (*)(Text, LineList&, LineList&);

// What one encode or decode job needs besides the file.
struct RewriteJob {
  MakeLines make;
  bool encode;
  LineList& source;
  LineList& page;
  bool makeBackups;
  const PipelineOptions& pipeline;
  OutputTree* output;     // null in place
  OutputTree* backups;    // the backup folder's tree; null when backups lie beside the pages
  std::size_t topLength;  // of the normalised top folder path
  FileCloser& closer;     // closes the files that were replaced
  int sourceTop = -1;     // the folder read, open (with an output tree)
};

// The path below the top folder, with "/" between its names whatever the system's separator.
Text RelativeOf(const RewriteJob& job, const Text& path) {
  return RelativePath(job.topLength, path);
}
Text FolderPart(const Text& relative) { return RelativeFolderPart(relative); }

// Writes the bytes into the output tree under the page's name; empty or the error.
[[nodiscard]] std::error_code WriteOutput(const RewriteJob& job, const WalkFile& file, const OpenedFile& opened,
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

// Opens the folder that holds (or is to hold) a page's backup: the page's own, or with a backup
// folder the folder at the page's relative path there, made as needed when make is set (else
// ENOENT when it is missing).
[[nodiscard]] std::error_code BackupFolderOf(const RewriteJob& job, const WalkFile& file,
                                             bool make, int& folder) {
  if (job.backups == nullptr) {
    folder = file.folder;
    return {};
  }
  const Text part = FolderPart(RelativeOf(job, file.path));
  return make ? job.backups->FolderFor(part, folder) : job.backups->FindFolder(part, folder);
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
  const bool wasProtected = IsProtectedPage(opened.bytes);
  // A page that already is what the job makes is left alone when the job was asked so.
  if (job.pipeline.skipTreated && wasProtected == job.encode) {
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
  // Protected again, which its row says.
  result.alreadyProtected = job.encode && wasProtected;
  // A backup already there is never replaced by a page further from the page from before
  // (one with more protection layers: encoded again, or decoded once after a second encode),
  // or it would hold an earlier run's result and the page from before would be gone. What
  // keeps it from being told (a link in its place, a backup that cannot be read) fails the
  // backup, once the page is known to be one that the transform takes.
  bool writeBackup = job.makeBackups;
  std::error_code backupError;
  const Text backup = file.name + kBackupSuffix;
  if (writeBackup) {
    int folder = -1;
    bool keep = false;
    backupError = BackupFolderOf(job, file, false, folder);
    if (backupError == std::errc::no_such_file_or_directory) {
      backupError.clear();  // no folder of the backup folder yet, so no backup there either
    } else if (!backupError) {
      backupError = KeepsEarlierBackup(opened.bytes, folder, backup, keep);
    }
    writeBackup = !keep;
    result.backupKept = keep && !backupError;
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
    int folder = -1;
    std::error_code& error = backupError;
    if (!error) error = BackupFolderOf(job, file, true, folder);
    if (!error) error = CheckReplaceableAt(folder, backup);
    std::time_t ignored = 0;
    if (!error) {
      bool changed = false;
      error = ReplaceFileAt(
          folder, backup, opened, opened.mode,
          [&](const ByteSink& sink) { sink(opened.bytes); }, ignored, &changed);
      result.ownerChanged = changed;
      if (!error) error = KeepTimesAt(folder, backup, opened);
    }
    if (error) {
      result.backupKept = false;
      FailBackup(error, result);
      return;
    }
    result.backupMade = true;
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

// A link of the tree into the output folder to: made again as a link with the same target
// text, never followed; or, when it leads out of the tree to something and the job was asked
// to, copied as what it leads to (referent says so). A link made again that leads out of the
// tree or to nothing is noted: its copy does not reach what the link reached.
std::error_code CopyLink(const WalkFile& file, const RewriteJob& job, int to, FileResult& result,
                         bool& referent) {
  referent = false;
  Text target;
  if (const std::error_code error = ReadLinkAt(file.folder, file.name, target)) {
    // Where links cannot be read (Windows) the copy says why.
    return CopyLinkAt(file.folder, file.name, to, result.linkTarget);
  }
  const bool inside = LinkStaysInTree(FolderPart(RelativeOf(job, file.path)), target);
  const bool leads = LinkLeadsSomewhere(file.folder, file.name);
  if (!inside && leads && job.pipeline.copyUnsafeLinks) {
    result.linkTarget = target;
    referent = true;
    return CopyLinkReferentAt(file.folder, file.name, to, job.sourceTop,
                              job.pipeline.output->Descriptor());
  }
  const std::error_code error = CopyLinkAt(file.folder, file.name, to, result.linkTarget);
  if (!error && (!inside || !leads) && job.pipeline.notes) {
    job.pipeline.notes->linksOut.push_back({file.path, result.linkTarget, !leads});
  }
  return error;
}

// Any other entry of a job with an output tree, and every excluded one: a regular file is
// copied as it is, and a link as CopyLink copies it. Each gets a row that says it was copied
// (a link, one copied as what it leads to, an excluded path, another file); any other entry
// is not copied and gets a failed row.
void CopyOther(const WalkFile& file, const RewriteJob& job, bool excluded, FileResult& result) {
  const bool link = file.kind == EntryKind::kLink;
  if (!link && RefusedEntry(file, result)) return;
  result.excluded = excluded;
  result.output = job.pipeline.outputPath + file.path.substr(job.topLength);
  int folder = -1;
  bool referent = false;
  std::error_code error = job.output->FolderFor(FolderPart(RelativeOf(job, file.path)), folder);
  if (!error) {
    error = link ? CopyLink(file, job, folder, result, referent)
                 : CopyFileAt(file.folder, file.name, folder);
  }
  result.modified = ModifiedAt(file.folder, file.name);
  if (error) {
    result.Fail(error);
    if (referent && error == FileErrc::kOtherTree) {
      result.detail = "the link leads to a folder that holds the folder or the output folder, "
                      "or lies in the output folder";
    }
    return;
  }
  result.succeeded = true;
  result.copiedRemark = referent   ? kLinkReferentCopiedRemark
                        : link     ? kLinkCopiedRemark
                        : excluded ? kExcludedCopiedRemark
                                   : kCopiedRemark;
}

}  // namespace

void RewriteFolderFiles(const FolderJobOptions& options, bool encode, LineList& source,
                        LineList& page, ReportSink& sink, const DateFormats& formats, int top) {
  const Text& folder = options.folder;
  const bool makeBackups = options.makeBackups;
  const bool includeSubfolders = options.includeSubfolders;
  const PipelineOptions& pipeline = options.pipeline;
  std::optional<OutputTree> output;
  if (pipeline.output) output.emplace(pipeline.output->Descriptor(), pipeline.outputMade);
  // A backup folder's folders are made as backups go there.
  std::optional<OutputTree> backups;
  if (pipeline.backupFolder && makeBackups && !output) {
    backups.emplace(pipeline.backupFolder->Descriptor(), pipeline.backupFolderMade, true);
  }
  FileCloser closer;
  RewriteJob job{encode ? EncodePageLines : DecodePageLines,
                 encode,
                 source,
                 page,
                 makeBackups && !output,
                 pipeline,
                 output ? &*output : nullptr,
                 backups ? &*backups : nullptr,
                 NormalizeFolderPath(folder).size(),
                 closer};
  // A description of its own of the folder read, for as long as the job runs; closed so that
  // the job's hold on it stays marked.
  FileHandle sourceTop;
  struct TopCloser {
    FileHandle& folder;
    ~TopCloser() { CloseFolder(folder); }
  } topCloser{sourceTop};
  PipelineWalk walk = MakePipelineWalk(folder, pipeline, output.has_value());
  // What an output tree copies as it is: read once for the job.
  const ExcludeRules excludes(output ? pipeline.excludes : std::vector<Text>{});
  if (output) {
    walk.folders.entered = [&](int from, const Text& path) {
      if (!sourceTop && !ReopenFolder(from, sourceTop)) job.sourceTop = sourceTop.get();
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
    // The subfolders that a run without its subfolders leaves out of the output tree.
    if (pipeline.notes) {
      walk.folders.passedOver = [&pipeline](const Text&) { ++pipeline.notes->subfoldersLeftOut; };
    }
    walk.folders.admit = NotTheFolder(pipeline.output->Descriptor());
  } else if (backups) {
    walk.folders.entered = [&](int from, const Text& path) {
      (void)backups->Enter(RelativeOf(job, path), from);  // notes the folder's mode only
    };
    walk.folders.admit = NotTheFolder(pipeline.backupFolder->Descriptor());
  }
  const auto finish = [&] {
    if (output) output->Finish();
    if (backups) backups->Finish();
  };
  try {
    WalkFolder(
        folder, includeSubfolders, walk.test,
        [&](const WalkFile& file) {
          StopIfAsked();
          FileResult result;
          try {
            const bool excluded =
                !excludes.empty() &&
                excludes.InExcludedPart(RelativeOf(job, file.path), pipeline.excludeUse.get());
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
    finish();
    throw;
  }
  finish();
}

void EncodeFolderFiles(const FolderJobOptions& options, LineList& source, LineList& page,
                       ReportSink& sink, const DateFormats& formats, int top) {
  RewriteFolderFiles(options, true, source, page, sink, formats, top);
}

void DecodeFolderFiles(const FolderJobOptions& options, LineList& source, LineList& page,
                       ReportSink& sink, const DateFormats& formats, int top) {
  RewriteFolderFiles(options, false, source, page, sink, formats, top);
}

void RunEncodeJob(const FolderJobOptions& options, ReportSink& sink,
                  const DateFormats& formats) noexcept {
  RunToEnd(sink, options.lock, options.folder, formats, [&] {
    LineList source, page;
    RewriteFolderFiles(options, true, source, page, sink, formats, TopOf(options.lock));
  });
}

void RunDecodeJob(const FolderJobOptions& options, ReportSink& sink,
                  const DateFormats& formats) noexcept {
  RunToEnd(sink, options.lock, options.folder, formats, [&] {
    LineList source, output;
    RewriteFolderFiles(options, false, source, output, sink, formats, TopOf(options.lock));
  });
}

}  // namespace mirvane
