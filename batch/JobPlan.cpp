// The counting pass of the encode and decode jobs, and the plans of a dry run.
#include <cstdint>
#include <limits>

#include "batch/BackupRule.h"
#include "batch/JobRows.h"
#include "batch/Jobs.h"
#include "batch/Walk.h"
#include "codec/LineFile.h"
#include "codec/ProtectedPage.h"
#include "files/FolderFiles.h"
#include "files/LinkFiles.h"

namespace mirvane {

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

// What the plan of an encode or decode job needs besides the file.
struct PagePlan {
  bool encode;
  bool makeBackups;
  bool inPlace;
  bool skipTreated;
  LineList& source;
  LineList& lines;
};

// What the job's work on a page would come to (RewriteFile, step by step), told without
// writing anything.
void PlanPage(const WalkFile& file, const PagePlan& plan, FileResult& result) {
  if (RefusedEntry(file, result)) return;
  OpenedFile opened;
  if (const std::error_code error = PeekFileAt(file.folder, file.name, plan.inPlace, opened)) {
    result.Fail(error);
    if (error != std::errc::no_such_file_or_directory) {
      result.modified = ModifiedAt(file.folder, file.name);
    }
    return;
  }
  result.modified = opened.modified;
  const bool wasProtected = IsProtectedPage(opened.bytes);
  if (plan.skipTreated && wasProtected == plan.encode) {
    result.skipRemark = plan.encode ? kSkippedProtectedRemark : kSkippedPlainRemark;
    result.succeeded = true;
    return;
  }
  result.alreadyProtected = plan.encode && wasProtected;
  const Text backup = file.name + kBackupSuffix;
  bool writeBackup = plan.makeBackups;
  std::error_code backupError;
  if (writeBackup) {
    bool keep = false;
    backupError = KeepsEarlierBackup(opened.bytes, file.folder, backup, keep);
    writeBackup = !keep;
    result.backupKept = keep && !backupError;
  }
  const PageOutcome outcome = (plan.encode ? EncodePageLines : DecodePageLines)(
      std::move(opened.bytes), plan.source, plan.lines);
  result.charset = outcome.charset;
  result.charsetSource = outcome.charsetSource;
  if (!outcome.ok()) {
    result.reason = ReasonOfOutcome(outcome);
    return;
  }
  if (writeBackup) {
    if (!backupError) backupError = PredictReplaceAt(file.folder, backup, false);
    if (backupError) {
      FailBackup(backupError, result);
      return;
    }
  }
  if (plan.inPlace) {
    std::error_code error = opened.writeError;
    if (!error) error = PredictReplaceAt(file.folder, file.name, false);
    if (error) {
      result.Fail(error);
      return;
    }
    // The page written again (and its backup) would belong to whoever runs the job.
    result.ownerChanged = !WouldKeepOwner(file.folder, opened);
  }
  result.succeeded = true;
}

// A link that the job would make again in the output tree (CopyOther).
void PlanLinkCopy(const WalkFile& file, FileResult& result) {
  const std::error_code error = ReadLinkAt(file.folder, file.name, result.linkTarget);
  result.modified = ModifiedAt(file.folder, file.name);
  if (error) {
    result.Fail(error);
    return;
  }
  result.succeeded = true;
  result.copiedRemark = kLinkCopiedRemark;
}

// What the backup job's work on a backup would come to (TreatBackupFile), told without
// writing anything.
void PlanBackup(const WalkFile& file, const BackupJobOptions& options, FileResult& result) {
  if (SkippedLink(file, options.skipLinks, result) || RefusedEntry(file, result)) return;
  if (options.restore) {
    OpenedFile backup;
    if (const std::error_code error = PeekFileAt(file.folder, file.name, false, backup)) {
      result.Fail(error);
      if (error != std::errc::no_such_file_or_directory) {
        result.modified = ModifiedAt(file.folder, file.name);
      }
      return;
    }
    result.modified = backup.modified;
    // The file test guarantees the four characters of the extension.
    const Text target = file.name.substr(0, file.name.size() - 4);
    // Opened for reading and never read: its owner and group, and what it is.
    OpenedFile page;
    std::error_code error = OpenFileAt(file.folder, target, false, page);
    const OpenedFile* like = &page;
    if (error == std::errc::no_such_file_or_directory) {
      like = &backup;
      error.clear();
    }
    if (!error) error = PredictReplaceAt(file.folder, target, like == &page);
    if (error) {
      result.Fail(error);
      return;
    }
    result.ownerChanged = !WouldKeepOwner(file.folder, *like);
    result.succeeded = true;
  } else {
    result.modified = ModifiedAt(file.folder, file.name);
  }
  if (!options.remove) return;
  if (const std::error_code error = PredictReplaceAt(file.folder, file.name, false)) {
    result.Fail(error);
    result.succeeded = false;
    result.detail = options.restore ? kRestoredNotDeletedDetail : kNotDeletedDetail;
    return;
  }
  result.succeeded = true;
}

}  // namespace

void PlanFolderJob(const FolderJobOptions& options, bool encode,
                   const std::function<void(const PlannedPage&)>& page,
                   const FolderFailureAction& failed, const DateFormats& formats) {
  const PipelineOptions& pipeline = options.pipeline;
  const std::size_t topLength = NormalizeFolderPath(options.folder).size();
  const bool copying = !pipeline.outputPath.empty();
  const PipelineWalk walk = MakePipelineWalk(options.folder, pipeline, false);
  LineList source, lines;
  const PagePlan plan{
      encode, options.makeBackups && !copying, !copying, pipeline.skipTreated, source, lines};
  WalkFolder(
      options.folder, options.includeSubfolders, walk.test,
      [&](const WalkFile& file) {
        PlannedPage planned{file.path};
        if (copying) planned.output = pipeline.outputPath + file.path.substr(topLength);
        FileResult result;
        try {
          if (SkippedLink(file, pipeline.skipLinks, result)) {
            // Passed over, in place and with an output folder alike.
          } else if (copying && file.kind == EntryKind::kLink) {
            // Made again in the output tree as a link.
            result.output = planned.output;
            PlanLinkCopy(file, result);
          } else {
            PlanPage(file, plan, result);
            if (copying && result.succeeded) result.output = planned.output;
          }
        } catch (...) {
          Capture(result);
          if (!result.modified) result.modified = ModifiedAt(file.folder, file.name);
        }
        planned.row = RowOf(file.path, result, formats);
        page(planned);
      },
      failed, -1, walk.folders);
}

void PlanBackupJob(const BackupJobOptions& options,
                   const std::function<void(const PlannedPage&)>& backup,
                   const FolderFailureAction& failed, const DateFormats& formats) {
  const std::vector<Text>& extensions = options.extensions;
  WalkFolder(
      options.folder, options.includeSubfolders,
      [&extensions](const Text& path) { return IsPageBackupFile(path, extensions); },
      [&](const WalkFile& file) {
        PlannedPage planned{file.path};
        FileResult result;
        try {
          PlanBackup(file, options, result);
        } catch (...) {
          Capture(result);
          if (!result.modified) result.modified = ModifiedAt(file.folder, file.name);
        }
        planned.row = RowOf(file.path, result, formats);
        backup(planned);
      },
      failed);
}

}  // namespace mirvane
