// The counting pass of the encode and decode jobs, and the plans of a dry run.
#include <cstdint>
#include <limits>

#include "batch/JobRows.h"
#include "batch/Jobs.h"
#include "batch/Walk.h"
#include "codec/LineFile.h"
#include "codec/ProtectedPage.h"
#include "files/FolderFiles.h"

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

}  // namespace mirvane
