// The encode and decode jobs: each page of a folder or tree rewritten in place (with its
// backup) or into an output tree, the other entries of an output tree copied.
#include <algorithm>
#include <optional>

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
  std::size_t topLength;  // of the normalised top folder path
  FileCloser& closer;     // closes the files that were replaced
  int sourceTop = -1;     // the folder read, open (with an output tree)
};

// The path below the top folder, with "/" between its names whatever the system's separator.
Text RelativeOf(const RewriteJob& job, const Text& path) {
  return SlashSeparated(std::string_view(path).substr(job.topLength));
}
Text FolderPart(const Text& relative) {
  const auto slash = relative.rfind('/');
  return slash == Text::npos ? Text() : relative.substr(0, slash + 1);
}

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
  // A backup already there is never replaced by a page that is already what the job makes
  // (a protected page when encoding, a plain one when decoding): after a second run it would
  // hold the first run's result, and the page from before would be gone from the tree.
  bool writeBackup = job.makeBackups;
  if (writeBackup &&
      KeepsEarlierBackup(opened.bytes, file.folder, file.name + kBackupSuffix, job.encode)) {
    writeBackup = false;
    result.backupKept = true;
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
      FailBackup(error, result);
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
  FileCloser closer;
  RewriteJob job{encode ? EncodePageLines : DecodePageLines,
                 encode,
                 source,
                 page,
                 makeBackups && !output,
                 pipeline,
                 output ? &*output : nullptr,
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
    if (output) output->Finish();
    throw;
  }
  if (output) output->Finish();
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
