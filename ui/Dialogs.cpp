#include "ui/Dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>
#include <utility>

namespace mirvane {
namespace {

MessageHandler& messageHandler() {
  static MessageHandler handler;
  return handler;
}
FileDialogHandler& fileDialogHandler() {
  static FileDialogHandler handler;
  return handler;
}
FolderHandler& folderHandler() {
  static FolderHandler handler;
  return handler;
}

}  // namespace

void ShowMessage(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon) {
  if (messageHandler()) {
    messageHandler()(owner, text, caption, icon);
    return;
  }
  QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::Information,
                  caption, text, QMessageBox::Ok, owner);
  box.exec();
}

QString RunFileDialog(QFileDialog& dialog) {
  if (fileDialogHandler()) return fileDialogHandler()(dialog);
  if (dialog.exec() != QDialog::Accepted) return QString();
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? QString() : QDir::toNativeSeparators(chosen.first());
}

QString BrowseForFolder(QWidget* owner, const QString& title) {
  if (folderHandler()) return folderHandler()(owner, title);
  // The desktop stands for the top of the namespace; no folder is selected at first.
  QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (!QDir(start).exists()) start = QDir::homePath();
  QFileDialog dialog(owner, title, start);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (dialog.exec() != QDialog::Accepted) return QString();
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return QString();
  // Without a trailing separator, except at the root.
  return QDir::toNativeSeparators(QDir::cleanPath(chosen.first()));
}

MessageHandler SetMessageHandler(MessageHandler handler) {
  return std::exchange(messageHandler(), std::move(handler));
}
FileDialogHandler SetFileDialogHandler(FileDialogHandler handler) {
  return std::exchange(fileDialogHandler(), std::move(handler));
}
FolderHandler SetFolderHandler(FolderHandler handler) {
  return std::exchange(folderHandler(), std::move(handler));
}

}  // namespace mirvane
