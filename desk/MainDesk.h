#pragma once
// The heart of the main window: the File tab's transforms and their messages, the Folder and
// Backup tabs' start sequence (the checks in order, each message with its caption and icon,
// the lock of the controls, the count, the start and end of the worker), and the close
// refused while a job runs. The face reads its controls, calls these, and shows what they ask.
#include "batch/JobStart.h"
#include "batch/Report.h"
#include "desk/Face.h"
#include "desk/ResultDesk.h"
#include "base/Types.h"

namespace mirvane::desk {

// The File tab's edits, as paths (the file system's bytes).
struct FileTabInput {
  Text source;
  Text target;
};

// The Folder tab's controls as they stand at the click.
struct FolderTabInput {
  Text folder;  // the edit's text as typed
  bool backup = false;             // chkBackupFile
  bool includeSubfolders = false;  // chkContainSubFloder
};

// The Backup tab's controls as they stand at the click.
struct BackupTabInput {
  Text folder;
  bool restore = false;            // chkRestoreFile
  bool remove = false;             // chkDeleteFile
  bool includeSubfolders = false;  // chkContainSubBackupFloder
};

class MainDesk {
 public:
  // dates: the date column's formats, which the worker uses (the face's system locale).
  MainDesk(MainFace& face, ResultDesk& result, DateFormats dates);

  // btnEncodeFileClick, btnDecodeFileClick: "来源文件不存在!" when the source is no file, else
  // the transform, then "文件加密成功!"/"好消息" or "文件加密失败!"/"出错了" (解密 alike).
  void EncodeFile(const FileTabInput& input);
  void DecodeFile(const FileTabInput& input);

  // btnEncodeFloderClick, btnDecodeFloderClick, btnOperationBackupFileClick: the checks in
  // order, each failure a message; else lock, reset and fill the result window, show it, hide
  // this one, start the worker. A worker that cannot start ends the operation at once, brings
  // this window back and says "无法启动操作线程!" with "出错了".
  void EncodeFolder(const FolderTabInput& input);
  void DecodeFolder(const FolderTabInput& input);
  void OperateBackups(const BackupTabInput& input);

  // BeginOperation and EndOperation: the lock of the eighteen controls, and the result window's
  // reset and end. EndOperation runs on the job's end notice.
  void BeginOperation();
  void EndOperation();

  // A close request of the main window: refused (false) while a job runs.
  bool CloseRequested() const;
  bool OperationRunning() const;

  // The session ends (a logout that may not be refused): lets a running job finish the file
  // at hand and stop, and waits a while for it, so that no file is left half rewritten. A job
  // that has stopped takes back the request, so that the next one runs to its end.
  static void StopRunningJob();
  // Whether every job has ended (StopRunningJob's wait may have given up on a file that takes
  // longer). A program that ends while one still runs ends its process at once after its
  // windows are gone (std::_Exit): the job is cut short between two of its writes, as a kill
  // would, instead of running on while the program's static objects are torn down under it.
  static bool JobsEnded();

 private:
  void TransformFile(const FileTabInput& input, bool encode);
  void StartFolderTabJob(const FolderTabInput& input, FolderJobKind kind, const char* title);
  void StartJob(const FolderJobStart& start, const char* title, bool makeBackups);
  void SetLocked(bool locked);
  void Say(const char* text, const char* caption, Icon icon);

  MainFace& face_;
  ResultDesk& result_;
  DateFormats dates_;
};

}  // namespace mirvane::desk
