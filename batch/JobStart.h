#pragma once
// The start of a folder job, as the windows and the command line both make it: the checks in
// their order, the hold on the folder, the counting pass. What happens then (a worker and a
// result window, or rows on a terminal) is the caller's.
#include <cstdint>
#include <functional>
#include <memory>

#include "batch/Jobs.h"
#include "batch/Messages.h"
#include "files/FolderFiles.h"
#include "base/Types.h"

namespace mirvane {

enum class FolderJobKind { kEncode, kDecode, kBackups };

struct FolderJobStart {
  FolderJobKind kind = FolderJobKind::kEncode;
  Text folder;  // as typed
  bool includeSubfolders = false;
  bool restore = false;  // backup jobs
  bool remove = false;
  // Backup jobs of the command line: the backups are in this backup folder (as typed) rather
  // than beside the pages, and are counted there; it is not held here.
  Text backupFolder;
  // False for a dry run: nothing is held, the count still runs.
  bool hold = true;
  // The command line's options; with an output folder (outputPath set) a tree without pages
  // is still started, and the count includes what the job copies.
  const PipelineOptions* pipeline = nullptr;
  // Runs after the checks of the folder and the options and before the hold (the command
  // line checks its output folder there); false ends the start with kRefusedByCaller.
  std::function<bool()> prepare;
};

struct StartedJob {
  StartCheck check = StartCheck::kReady;
  std::shared_ptr<FolderLock> lock;  // the hold, when one was taken
  std::int32_t count = 0;            // what the count found (also left in FileCount)
  std::error_code error;             // the system's error of kCannotHoldFolder
  // The count found nothing in a folder that could be read: an empty tree, rather than one
  // that may not be read (which counts nothing either).
  bool emptyTree = false;
};

// Makes the checks, takes the hold and counts, on the calling thread (the UI thread for the
// windows). A job never runs unheld: a folder that may not be read cannot be held, and gets
// the count's message (it would count nothing); one that cannot be held for any other reason
// (no descriptor left...) gets kCannotHoldFolder.
[[nodiscard]] StartedJob StartFolderJob(const FolderJobStart& start);

}  // namespace mirvane
