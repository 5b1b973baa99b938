#include "batch/JobStart.h"

#include <cerrno>

#include "batch/Walk.h"
#include "files/Files.h"
#include "files/FolderFiles.h"

namespace mirvane {
namespace {

constexpr StartMessage kNoneMessage{"", ""};
constexpr StartMessage kNoFolderGivenMessage{"请选择有效的文件目录!", "no folder was given"};
constexpr StartMessage kFolderMissingMessage{"文件目录不存在!", "the folder does not exist"};
constexpr StartMessage kNotAFolderMessage{"文件目录不存在!", "the path is not a folder"};
constexpr StartMessage kNoBackupTreatmentMessage{"请选择针对备份文件的操作类别!",
                                          "choose --restore, --delete or both"};
constexpr StartMessage kFolderBusyMessage{"该目录正在被另一个操作处理,请稍后再试!",
                                   "another operation is working on this folder; try again later"};
constexpr StartMessage kCannotHoldFolderMessage{"无法锁定该目录,操作失败!",
                                         "the folder could not be held; nothing was done"};
constexpr StartMessage kNoHtmlFoundMessage{"文件目录中无[*.htm]或者[*.html]文件,操作失败!",
                                    "the folder holds no *.htm or *.html file; nothing was done"};
constexpr StartMessage kNoBackupFoundMessage{"文件目录中无[*.Bak]文件,操作失败!",
                                      "the folder holds no *.Bak file; nothing was done"};

// Whether anything is at path (a file, a pipe, a device...), a link followed.
bool PathExists(const Text& path) { return LastWriteTime(path).has_value(); }

}  // namespace

const StartMessage& MessageOf(StartCheck check) {
  switch (check) {
    case StartCheck::kReady:
    case StartCheck::kRefusedByCaller:
      return kNoneMessage;
    case StartCheck::kNoFolderGiven:
      return kNoFolderGivenMessage;
    case StartCheck::kFolderMissing:
      return kFolderMissingMessage;
    case StartCheck::kNotAFolder:
      return kNotAFolderMessage;
    case StartCheck::kNoBackupTreatment:
      return kNoBackupTreatmentMessage;
    case StartCheck::kFolderBusy:
      return kFolderBusyMessage;
    case StartCheck::kCannotHoldFolder:
      return kCannotHoldFolderMessage;
    case StartCheck::kNoHtmlFound:
      return kNoHtmlFoundMessage;
    case StartCheck::kNoBackupFound:
      return kNoBackupFoundMessage;
  }
  return kNoneMessage;
}

StartedJob StartFolderJob(const FolderJobStart& start) {
  StartedJob job;
  auto fail = [&job](StartCheck check) {
    job.check = check;
    job.lock.reset();
    return job;
  };
  if (start.folder.empty()) return fail(StartCheck::kNoFolderGiven);
  if (!IsExistingFolder(start.folder)) {
    return fail(PathExists(start.folder) ? StartCheck::kNotAFolder : StartCheck::kFolderMissing);
  }
  const bool backups = start.kind == FolderJobKind::kBackups;
  if (backups && !start.restore && !start.remove) return fail(StartCheck::kNoBackupTreatment);
  if (start.prepare && !start.prepare()) return fail(StartCheck::kRefusedByCaller);
  if (start.hold) {
    FolderLock::State state;
    std::error_code error;
    job.lock = FolderLock::Take(start.folder, state, error);
    if (state == FolderLock::State::kBusy) return fail(StartCheck::kFolderBusy);
    // A job never runs unheld. A folder that may not be read (or is gone meanwhile) would
    // count nothing, and the count's message says so; one that cannot be held for any other
    // reason (no descriptor left...) says that.
    if (!job.lock) {
      if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
          error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
        return fail(backups ? StartCheck::kNoBackupFound : StartCheck::kNoHtmlFound);
      }
      job.error = error;
      return fail(StartCheck::kCannotHoldFolder);
    }
  }
  const int top = job.lock ? job.lock->Descriptor() : -1;
  FileCount = 0;
  if (backups) {
    CountBackupFiles(start.folder, start.includeSubfolders, top,
                     start.pipeline ? start.pipeline->extensions : std::vector<Text>{});
  } else if (start.pipeline) {
    CountFolderJobFiles(start.folder, start.includeSubfolders, *start.pipeline, top);
  } else {
    CountHtmlFiles(start.folder, start.includeSubfolders, top);
  }
  job.count = FileCount;
  // With an output folder a tree without pages is still copied.
  // A tree that may not be read has nothing to copy either: the count's message says so.
  bool copiesTree = !backups && start.pipeline && !start.pipeline->outputPath.empty();
  if (job.count <= 0 && copiesTree && !job.lock) {
    FileHandle folder;
    copiesTree = !OpenFolder(start.folder, folder);
  }
  if (job.count <= 0 && !copiesTree) {
    return fail(backups ? StartCheck::kNoBackupFound : StartCheck::kNoHtmlFound);
  }
  return job;
}

}  // namespace mirvane
