#pragma once
// The program's modal dialogs behind one seam each: message boxes, the file dialogs and the
// folder picker. Each shows the real dialog unless a handler has been installed (tests
// install handlers that record the request and answer it without blocking).
#include <QString>
#include <functional>

class QFileDialog;
class QWidget;

namespace mirvane {

enum class MessageIcon { Information, Warning };

// A modal message box owned by owner, with one OK button; returns when it is closed.
void ShowMessage(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon);

// Shows a configured file dialog modally. Returns the chosen full path, or an empty text
// when the user cancels.
QString RunFileDialog(QFileDialog& dialog);

// The folder picker: a modal folder chooser owned by owner, with the given title, file-system
// folders only and a field in which a folder name can be typed. Returns the chosen folder's
// path as the system gives it, or an empty text when the user cancels. It opens in start when
// that is a folder, else in the home folder.
QString BrowseForFolder(QWidget* owner, const QString& title, const QString& start = {});

// The folder where a picker opens for a path: the path itself when it is a folder, else the
// nearest folder above it that exists; empty for an empty path or when none exists. A
// relative path is taken from the working folder.
QString NearestFolder(const QString& path);

using MessageHandler = std::function<void(QWidget* owner, const QString& text,
                                          const QString& caption, MessageIcon icon)>;
using FileDialogHandler = std::function<QString(QFileDialog& dialog)>;
using FolderHandler =
    std::function<QString(QWidget* owner, const QString& title, const QString& start)>;

// Install a handler in place of the real dialog; an empty handler brings the real one back.
// Each returns the handler it replaces.
MessageHandler SetMessageHandler(MessageHandler handler);
FileDialogHandler SetFileDialogHandler(FileDialogHandler handler);
FolderHandler SetFolderHandler(FolderHandler handler);

}  // namespace mirvane
