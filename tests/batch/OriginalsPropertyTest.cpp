// No order of the windows' folder operations loses a page's original (the property of
// tests/support/OriginalsProperty.h), run through the jobs as the windows start them.
#include <gtest/gtest.h>

#include <vector>

#include "batch/JobStart.h"
#include "batch/Jobs.h"
#include "tests/support/OriginalsProperty.h"
#include "tests/support/RecordingSink.h"
#include "tests/support/ScopedCodePage.h"

namespace mirvane {
namespace {

using test::SiteOp;
using test::SiteStep;

// One step as the windows take it: the start (checks, hold, count), then the job to its end.
// A dry run, which the windows do not have, is the plan of the job, which writes nothing.
void RunAsTheWindows(const Text& folder, const SiteStep& step) {
  FolderJobStart start;
  start.kind = step.op == SiteOp::kEncode   ? FolderJobKind::kEncode
               : step.op == SiteOp::kDecode ? FolderJobKind::kDecode
                                            : FolderJobKind::kBackups;
  start.folder = folder;
  start.includeSubfolders = step.recursive;
  start.restore = step.op == SiteOp::kRestore || step.op == SiteOp::kRestoreDelete;
  start.remove = step.op == SiteOp::kDelete || step.op == SiteOp::kRestoreDelete;
  start.hold = !step.dryRun;
  const StartedJob started = StartFolderJob(start);
  if (started.check != StartCheck::kReady) return;
  if (step.dryRun) {
    const auto planned = [](const PlannedPage&) {};
    if (step.Rewrites()) {
      PlanFolderJob({.folder = folder, .makeBackups = step.backups, .includeSubfolders = step.recursive},
                    step.op == SiteOp::kEncode, planned);
    } else {
      PlanBackupJob({.folder = folder,
                     .restore = start.restore,
                     .remove = start.remove,
                     .includeSubfolders = step.recursive},
                    planned);
    }
    return;
  }
  test::RecordingSink sink;
  const FolderJobOptions options{folder, step.backups, step.recursive, started.lock};
  switch (step.op) {
    case SiteOp::kEncode:
      RunEncodeJob(options, sink);
      break;
    case SiteOp::kDecode:
      RunDecodeJob(options, sink);
      break;
    default:
      RunBackupJob({folder, start.restore, start.remove, step.recursive, started.lock}, sink);
      break;
  }
  ASSERT_TRUE(test::IsReportsThenOneEnd(sink.events()));
}

TEST(Originals, NoSequenceOfTheWindowsOperationsLosesAPagesOriginal) {
  test::ScopedCodePage page(CodePage::Cp936);
  const std::vector<std::uint32_t> seeds = test::PropertySeeds(1, 16, {1, 5, 12});
  int changed = 0;
  for (const std::uint32_t seed : seeds) {
    test::TempTree tree;
    const std::string failure = test::CheckOriginalsKept(
        tree.root(), seed, test::RandomSteps(seed, 20),
        [&](const Text& relative) { return tree / relative + ".Bak"; },
        [&](const SiteStep& step) { RunAsTheWindows(tree.root(), step); }, {}, changed);
    ASSERT_EQ(failure, "");
  }
  // The steps did work: most of them changed files.
  EXPECT_GT(changed, static_cast<int>(seeds.size()) * 20 / 3);
}

}  // namespace
}  // namespace mirvane
