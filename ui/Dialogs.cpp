/*
 * Shows messages, file dialogs and folder dialogs, or passes the call to a handler installed in
 * their place. The three handlers are process-wide, and one that is set takes over the whole call,
 * so no dialog appears. Each setter returns the handler it replaces, which lets a caller put it
 * back later. A cancelled dialog gives an empty string.
 */
#include "ui/Dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <utility>

namespace mirvane {
namespace {

// A local static is constructed on first use, so a handler can be set even during static
// initialisation. It starts empty, which means the real dialog is used.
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

// Climbs until a folder exists: for /srv/gone/a.htm without /srv/gone the result is /srv. A root
// is its own parent, which ends the loop.
QString NearestFolder(const QString& path) {
  if (path.isEmpty()) return QString();
  QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  while (!QFileInfo(folder).isDir()) {
    const QString above = QFileInfo(folder).path();
    if (above == folder) return QString();
    folder = above;
  }
  return folder;
}

QString BrowseForFolder(QWidget* owner, const QString& title, const QString& start) {
  if (folderHandler()) return folderHandler()(owner, title, start);
  // A start that is empty or not an existing folder is replaced by the home folder.
  QString folder = QFileInfo(start).isDir() ? start : QString();
  if (folder.isEmpty()) folder = QDir::homePath();
  QFileDialog dialog(owner, title, folder);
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
