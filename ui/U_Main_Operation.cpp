// The Folder and Backup tabs' handlers and the lock around a folder operation.
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSessionManager>
#include <QThread>
#include <chrono>
#include <initializer_list>
#include <memory>

#include "batch/Jobs.h"
#include "batch/Paths.h"
#include "batch/U_Thread_DecodeFloder.h"
#include "batch/U_Thread_EncodeFloder.h"
#include "batch/U_Thread_OperationBackupFile.h"
#include "batch/Walk.h"
#include "files/Files.h"
#include "files/FolderFiles.h"
#include "ui/Dialogs.h"
#include "ui/QtText.h"
#include "ui/TJackStyleButton.h"
#include "ui/U_Main.h"
#include "ui/U_Result.h"
#include "ui/Workers.h"

using mirvane::MessageIcon;

namespace mirvane {
namespace {

void Hint(TfrmMain* owner, const char* text) {
  mirvane::ShowMessage(owner, QString::fromUtf8(text), QStringLiteral("提示"),
                       MessageIcon::Information);
}

// Fills the edit with the chosen folder, made to end in a separator; a cancelled picker
// leaves it as it was.
// The picker opens where the edit's text points, else where the last choice was made.
void BrowseInto(TfrmMain* owner, QLineEdit* edit) {
  const QString path = mirvane::BrowseForFolder(owner, QStringLiteral("请选择需要操作的目录:"),
                                                owner->PickerStart(edit->text()));
  if (path.isEmpty()) return;
  owner->RememberPick(path);
  edit->setText(mirvane::PathToQString(mirvane::NormalizeFolderPath(mirvane::QStringToPath(path))));
}

// The first two checks of every start handler, on its folder edit's text as typed.
bool FolderIsUsable(TfrmMain* owner, const QString& text) {
  if (text.isEmpty()) {
    Hint(owner, "请选择有效的文件目录!");
    return false;
  }
  if (!mirvane::IsExistingFolder(mirvane::QStringToPath(text))) {
    Hint(owner, "文件目录不存在!");
    return false;
  }
  return true;
}

// Locks or unlocks the eighteen controls, in this order: buttons and check boxes by their
// enabled state, edits by being read-only (they stay enabled, so their text can be copied).
void SetLocked(TfrmMain& w, bool locked) {
  for (QWidget* control : std::initializer_list<QWidget*>{
           w.btnBrowseSource, w.btnBrowseTarget, w.btnEncodeFile, w.btnDecodeFile, w.edtSourceFile,
           w.edtTargetFile, w.btnEncodeFloder, w.btnDecodeFloder, w.btnBrowseFloder,
           w.chkBackupFile, w.chkContainSubFloder, w.edtSourceFloder, w.btnBrowseBackupFloder,
           w.btnOperationBackupFile, w.chkRestoreFile, w.chkDeleteFile, w.chkContainSubBackupFloder,
           w.edtBackupFloder}) {
    if (auto* edit = qobject_cast<QLineEdit*>(control))
      edit->setReadOnly(locked);
    else
      control->setEnabled(!locked);
  }
}

bool OperationRunning() { return frmResult && frmResult->OperationRunning(); }

// Lets a running job finish the file at hand and stop, so that the program can end with no
// temporary file left; waits for it a while. A job that has stopped takes back the request,
// so that the next one runs to its end.
void StopRunningJob() {
  mirvane::RequestJobStop();
  if (mirvane::WaitForJobsToEnd(std::chrono::seconds(60))) mirvane::ClearJobStop();
}

// A desktop that logs out asks first; while a job runs the answer is no. A logout that may
// not be refused, or the program quitting, stops the job after the file at hand.
void RefuseLogoutWhileRunning() {
  static bool connected = false;
  if (connected) return;
  connected = true;
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp, [](QSessionManager& manager) {
    if (!OperationRunning()) return;
    if (manager.allowsInteraction()) {
      manager.cancel();
    } else {
      StopRunningJob();
    }
  });
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { StopRunningJob(); });
}

// Fills the result window's header, shows it in place of the main window and starts the
// worker. A worker that cannot be started ends the operation at once and brings the main
// window back with a message.
void RunOperation(TfrmMain& w, const QString& title, const QString& folderText, QThread* worker) {
  frmResult->SetTitle(title);
  frmResult->SetGaugeMax(mirvane::FileCount);
  frmResult->SetRootFolder(folderText);
  frmResult->show();
  w.hide();
  // The worker deletes itself when it has finished; nothing keeps or waits for it.
  if (mirvane::StartWorker(worker)) return;
  w.EndOperation();
  frmResult->hide();
  w.show();
  mirvane::ShowMessage(&w, QStringLiteral("无法启动操作线程!"), QStringLiteral("出错了"),
                       MessageIcon::Warning);
}

// Takes the folder's lock for a job, after the checks and before the counting pass. False,
// with a message, when another job holds it. A folder that cannot be opened gives no lock;
// its counting pass then finds nothing and says so.
bool LockFolder(TfrmMain* owner, const mirvane::Text& folder,
                std::shared_ptr<mirvane::FolderLock>& lock) {
  mirvane::FolderLock::State state;
  int error = 0;
  lock = mirvane::FolderLock::Take(folder, state, error);
  if (state != mirvane::FolderLock::State::kBusy) return true;
  Hint(owner, "该目录正在被另一个操作处理,请稍后再试!");
  return false;
}

int TopOf(const std::shared_ptr<mirvane::FolderLock>& lock) {
  return lock ? lock->Descriptor() : -1;
}

void StartFolderJob(TfrmMain& w, bool encode) {
  const QString text = w.edtSourceFloder->text();
  if (!FolderIsUsable(&w, text)) return;
  const mirvane::Text folder = mirvane::QStringToPath(text);
  std::shared_ptr<mirvane::FolderLock> lock;
  if (!LockFolder(&w, folder, lock)) return;
  const bool includeSubfolders = w.chkContainSubFloder->isChecked();
  mirvane::FileCount = 0;
  mirvane::CountHtmlFiles(folder, includeSubfolders, TopOf(lock));
  if (mirvane::FileCount <= 0) {
    Hint(&w, "文件目录中无[*.htm]或者[*.html]文件,操作失败!");
    return;
  }
  w.BeginOperation();
  // The worker releases the lock when its job ends, before its end notice.
  const mirvane::FolderJobOptions options{folder, w.chkBackupFile->isChecked(), includeSubfolders,
                                          lock};
  if (encode)
    RunOperation(w, QStringLiteral("加密html文件"), text,
                 new Thread_EncodeFloder(options, &frmResult->Sink()));
  else
    RunOperation(w, QStringLiteral("解密html文件"), text,
                 new Thread_DecodeFloder(options, &frmResult->Sink()));
}

}  // namespace
}  // namespace mirvane

void TfrmMain::btnBrowseFloderClick() { mirvane::BrowseInto(this, edtSourceFloder); }

void TfrmMain::btnBrowseBackupFloderClick() { mirvane::BrowseInto(this, edtBackupFloder); }

void TfrmMain::btnEncodeFloderClick() { mirvane::StartFolderJob(*this, true); }

void TfrmMain::btnDecodeFloderClick() { mirvane::StartFolderJob(*this, false); }

void TfrmMain::btnOperationBackupFileClick() {
  const QString text = edtBackupFloder->text();
  if (!mirvane::FolderIsUsable(this, text)) return;
  if (!chkRestoreFile->isChecked() && !chkDeleteFile->isChecked()) {
    mirvane::Hint(this, "请选择针对备份文件的操作类别!");
    return;
  }
  const mirvane::Text folder = mirvane::QStringToPath(text);
  std::shared_ptr<mirvane::FolderLock> lock;
  if (!mirvane::LockFolder(this, folder, lock)) return;
  const bool includeSubfolders = chkContainSubBackupFloder->isChecked();
  mirvane::FileCount = 0;
  mirvane::CountBackupFiles(folder, includeSubfolders, mirvane::TopOf(lock));
  if (mirvane::FileCount <= 0) {
    mirvane::Hint(this, "文件目录中无[*.Bak]文件,操作失败!");
    return;
  }
  BeginOperation();
  const mirvane::BackupJobOptions options{folder, chkRestoreFile->isChecked(),
                                          chkDeleteFile->isChecked(), includeSubfolders, lock};
  mirvane::RunOperation(*this, QStringLiteral("操作备份文件"), text,
                        new Thread_OperationBackupFile(options, &frmResult->Sink()));
}

void TfrmMain::BeginOperation() {
  mirvane::SetLocked(*this, true);
  frmResult->ResetForOperation();
  // The result window hands the job's end notice back here, and shows this window again
  // when it is closed after the end.
  frmResult->SetEndOperationHandler([this] { EndOperation(); });
  frmResult->SetShowMainHandler([this] { show(); });
  mirvane::RefuseLogoutWhileRunning();
}

void TfrmMain::EndOperation() {
  mirvane::SetLocked(*this, false);
  frmResult->MarkOperationEnded();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // The program never ends while a job runs: it would stop between a file's two halves.
  if (mirvane::OperationRunning())
    event->ignore();
  else
    QWidget::closeEvent(event);
}
