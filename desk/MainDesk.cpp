#include "desk/MainDesk.h"

#include <chrono>
#include <memory>

#include "batch/Jobs.h"
#include "batch/Messages.h"
#include "batch/PageFiles.h"
#include "batch/U_Thread_DecodeFloder.h"
#include "batch/U_Thread_EncodeFloder.h"
#include "batch/U_Thread_OperationBackupFile.h"
#include "codec/ProtectedPage.h"
#include "desk/Worker.h"
#include "files/Files.h"

namespace mirvane::desk {

MainDesk::MainDesk(MainFace& face, ResultDesk& result, DateFormats dates)
    : face_(face), result_(result), dates_(dates) {}

void MainDesk::Say(const char* text, const char* caption, Icon icon) {
  face_.ShowMessage(Notice{text, caption, icon});
}

void MainDesk::EncodeFile(const FileTabInput& input) { TransformFile(input, true); }

void MainDesk::DecodeFile(const FileTabInput& input) { TransformFile(input, false); }

void MainDesk::TransformFile(const FileTabInput& input, bool encode) {
  if (!IsExistingFile(input.source)) {
    Say(kSourceMissing.text, "提示", Icon::kInformation);
    return;
  }
  bool done = false;
  {
    // The work lists go before the message shows: a large page is not kept meanwhile.
    LineList source;
    LineList page;
    done = encode ? EncodeHtmlFile(source, page, input.source, input.target)
                  : DecodeHtmlFile(source, page, input.source, input.target);
  }
  if (done)
    Say(encode ? kEncoded.text : kDecoded.text, "好消息", Icon::kInformation);
  else
    Say(encode ? kEncodeFailed.text : kDecodeFailed.text, "出错了", Icon::kWarning);
}

void MainDesk::EncodeFolder(const FolderTabInput& input) {
  StartFolderTabJob(input, FolderJobKind::kEncode, "加密html文件");
}

void MainDesk::DecodeFolder(const FolderTabInput& input) {
  StartFolderTabJob(input, FolderJobKind::kDecode, "解密html文件");
}

void MainDesk::StartFolderTabJob(const FolderTabInput& input, FolderJobKind kind,
                                 const char* title) {
  FolderJobStart start;
  start.kind = kind;
  start.folder = input.folder;
  start.includeSubfolders = input.includeSubfolders;
  StartJob(start, title, input.backup);
}

void MainDesk::OperateBackups(const BackupTabInput& input) {
  FolderJobStart start;
  start.kind = FolderJobKind::kBackups;
  start.folder = input.folder;
  start.includeSubfolders = input.includeSubfolders;
  start.restore = input.restore;
  start.remove = input.remove;
  StartJob(start, "操作备份文件", false);
}

void MainDesk::StartJob(const FolderJobStart& start, const char* title, bool makeBackups) {
  const StartedJob job = StartFolderJob(start);
  if (job.check == StartCheck::kCannotHoldFolder) {
    Say(MessageOf(job.check).text, "出错了", Icon::kWarning);
    return;
  }
  if (job.check != StartCheck::kReady) {
    Say(MessageOf(job.check).text, "提示", Icon::kInformation);
    return;
  }
  BeginOperation();
  result_.SetHeader(title, job.count, start.folder);
  result_.Show(true);
  face_.ShowMainWindow(false);
  // The worker releases the hold when its job ends, before its end notice. It shares the
  // result window's receiver, which outlives that window if the job does; it counts as a
  // running job from the start (StopRunningJob waits for it).
  const std::shared_ptr<ReportSink> sink = result_.JobSink();
  bool started = false;
  if (start.kind == FolderJobKind::kBackups) {
    started = StartWorker(Thread_OperationBackupFile(
        {start.folder, start.restore, start.remove, start.includeSubfolders, job.lock}, sink,
        dates_));
  } else {
    const FolderJobOptions options{start.folder, makeBackups, start.includeSubfolders, job.lock};
    if (start.kind == FolderJobKind::kEncode)
      started = StartWorker(Thread_EncodeFloder(options, sink, dates_));
    else
      started = StartWorker(Thread_DecodeFloder(options, sink, dates_));
  }
  if (started) return;
  EndOperation();
  result_.Show(false);
  face_.ShowMainWindow(true);
  Say(kCannotStartThread.text, "出错了", Icon::kWarning);
}

void MainDesk::SetLocked(bool locked) {
  for (const Control control : kLockOrder) face_.SetLocked(control, locked);
}

void MainDesk::BeginOperation() {
  SetLocked(true);
  result_.Reset();
  // The result window hands the job's end notice back here, and shows this window again
  // when it is closed after the end.
  result_.SetEndHandler([this] { EndOperation(); });
  result_.SetClosedHandler([this] { face_.ShowMainWindow(true); });
}

void MainDesk::EndOperation() {
  SetLocked(false);
  result_.MarkEnded();
}

// The program never ends while a job runs: it would stop between a file's two halves.
bool MainDesk::CloseRequested() const { return !OperationRunning(); }

bool MainDesk::OperationRunning() const { return result_.Running(); }

void MainDesk::StopRunningJob() {
  RequestJobStop();
  if (WaitForJobsToEnd(std::chrono::seconds(60))) ClearJobStop();
}

bool MainDesk::JobsEnded() { return WaitForJobsToEnd(std::chrono::milliseconds(0)); }

}  // namespace mirvane::desk
