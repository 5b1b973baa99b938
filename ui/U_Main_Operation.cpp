// The Folder and Backup tabs' handlers and the lock around a folder operation.
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSessionManager>
#include <chrono>
#include <memory>

#include "batch/Jobs.h"
#include "batch/Paths.h"
#include "ui/QtDateText.h"
#include "desk/MainDesk.h"
#include "ui/Dialogs.h"
#include "ui/QtText.h"
#include "ui/TJackStyleButton.h"
#include "ui/U_Main.h"
#include "ui/U_Result.h"

using mirvane::MessageIcon;

namespace mirvane {
namespace {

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

// What the heart asks of the main window, done with its widgets.
class MainFace final : public desk::MainFace {
 public:
  explicit MainFace(TfrmMain& window) : w(window) {}

  void ShowMessage(const desk::Notice& notice) override {
    mirvane::ShowMessage(&w, TextToQString(notice.text), TextToQString(notice.caption),
                         notice.icon == desk::Icon::kWarning ? MessageIcon::Warning
                                                             : MessageIcon::Information);
  }
  // Buttons and check boxes by their enabled state, edits by being read-only (they stay
  // enabled, so their text can be copied).
  void SetLocked(desk::Control control, bool locked) override {
    QWidget* widget = Widget(control);
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
      edit->setReadOnly(locked);
    else
      widget->setEnabled(!locked);
  }
  void ShowMainWindow(bool shown) override { w.setVisible(shown); }

 private:
  QWidget* Widget(desk::Control control) const {
    using desk::Control;
    switch (control) {
      case Control::btnBrowseSource: return w.btnBrowseSource;
      case Control::btnBrowseTarget: return w.btnBrowseTarget;
      case Control::btnEncodeFile: return w.btnEncodeFile;
      case Control::btnDecodeFile: return w.btnDecodeFile;
      case Control::edtSourceFile: return w.edtSourceFile;
      case Control::edtTargetFile: return w.edtTargetFile;
      case Control::btnEncodeFloder: return w.btnEncodeFloder;
      case Control::btnDecodeFloder: return w.btnDecodeFloder;
      case Control::btnBrowseFloder: return w.btnBrowseFloder;
      case Control::chkBackupFile: return w.chkBackupFile;
      case Control::chkContainSubFloder: return w.chkContainSubFloder;
      case Control::edtSourceFloder: return w.edtSourceFloder;
      case Control::btnBrowseBackupFloder: return w.btnBrowseBackupFloder;
      case Control::btnOperationBackupFile: return w.btnOperationBackupFile;
      case Control::chkRestoreFile: return w.chkRestoreFile;
      case Control::chkDeleteFile: return w.chkDeleteFile;
      case Control::chkContainSubBackupFloder: return w.chkContainSubBackupFloder;
      case Control::edtBackupFloder: return w.edtBackupFloder;
    }
    return nullptr;
  }

  TfrmMain& w;
};

// The result window's heart while there is no result window: nothing to show.
desk::ResultDesk& Standby() {
  class NoFace final : public desk::ResultFace {
    void ShowResultWindow(bool) override {}
    void ShowTitle(const Text&) override {}
    void ShowRootFolder(const Text&) override {}
    void ShowCurrentFolder(const Text&) override {}
    void ShowGauge(std::int32_t, std::int32_t, std::int32_t) override {}
    void ShowFlag(const char*) override {}
    void RowsChanged() override {}
    void Wake() override {}
  };
  static NoFace face;
  static desk::ResultDesk desk(face, [](const Text& path) { return PathToQString(path).toStdU16String(); });
  return desk;
}

bool OperationRunning() { return frmResult && frmResult->OperationRunning(); }

// Lets a running job finish the file at hand and stop, so that the program can end with no
// temporary file left.
void StopRunningJob() { desk::MainDesk::StopRunningJob(); }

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

}  // namespace
}  // namespace mirvane

void TfrmMain::btnBrowseFloderClick() { mirvane::BrowseInto(this, edtSourceFloder); }

void TfrmMain::btnBrowseBackupFloderClick() { mirvane::BrowseInto(this, edtBackupFloder); }

void TfrmMain::btnEncodeFloderClick() {
  mirvane::RefuseLogoutWhileRunning();
  Desk().EncodeFolder({mirvane::QStringToPath(edtSourceFloder->text()), chkBackupFile->isChecked(),
                       chkContainSubFloder->isChecked()});
}

void TfrmMain::btnDecodeFloderClick() {
  mirvane::RefuseLogoutWhileRunning();
  Desk().DecodeFolder({mirvane::QStringToPath(edtSourceFloder->text()), chkBackupFile->isChecked(),
                       chkContainSubFloder->isChecked()});
}

void TfrmMain::btnOperationBackupFileClick() {
  mirvane::RefuseLogoutWhileRunning();
  Desk().OperateBackups({mirvane::QStringToPath(edtBackupFloder->text()),
                         chkRestoreFile->isChecked(), chkDeleteFile->isChecked(),
                         chkContainSubBackupFloder->isChecked()});
}

mirvane::desk::MainDesk& TfrmMain::Desk() {
  // Made with the result window of the moment, which start-up (and a test) makes after this
  // one; the File tab works without one.
  mirvane::desk::ResultDesk& result = frmResult ? frmResult->Desk() : mirvane::Standby();
  if (!desk_ || deskResult_ != &result) {
    if (!face_) face_ = std::make_shared<mirvane::MainFace>(*this);
    deskResult_ = &result;
    desk_ = std::make_shared<mirvane::desk::MainDesk>(*face_, *deskResult_, mirvane::QtDateFormats());
  }
  return *desk_;
}

void TfrmMain::BeginOperation() {
  Desk().BeginOperation();
  mirvane::RefuseLogoutWhileRunning();
}

void TfrmMain::EndOperation() { Desk().EndOperation(); }

void TfrmMain::closeEvent(QCloseEvent* event) {
  // The program never ends while a job runs: it would stop between a file's two halves.
  if (mirvane::OperationRunning())
    event->ignore();
  else
    QWidget::closeEvent(event);
}
