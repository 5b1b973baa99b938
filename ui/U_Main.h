#pragma once
// The main window: a fixed-size window whose client area is a page control with five tabs
// (File, Folder, Backup, Help, About). The File tab's handlers live in U_Main.cpp; the Folder
// and Backup tabs' handlers and the operation lock in U_Main_Operation.cpp.
#include <QString>
#include <QWidget>
#include <memory>

#include "base/Types.h"

class QCheckBox;
class QCloseEvent;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class TClickableLabel;
class TJackStyleButton;
namespace mirvane::desk {
class MainDesk;
class MainFace;
class ResultDesk;
}  // namespace mirvane::desk

class TfrmMain : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  // The page control and its pages, in the order of the tabs.
  QTabWidget* PageControl_Page = nullptr;
  QWidget* TabSheet1 = nullptr;  // File
  QWidget* TabSheet2 = nullptr;  // Folder
  QWidget* TabSheet3 = nullptr;  // Backup
  QWidget* TabSheet4 = nullptr;  // Help
  QWidget* TabSheet5 = nullptr;  // About

  // File tab.
  QFrame* Panel2 = nullptr;
  QFrame* Bevel1 = nullptr;
  QLabel* StaticText1 = nullptr;
  QLineEdit* edtSourceFile = nullptr;
  TJackStyleButton* btnBrowseSource = nullptr;
  QLabel* StaticText2 = nullptr;
  QLineEdit* edtTargetFile = nullptr;
  TJackStyleButton* btnBrowseTarget = nullptr;
  TJackStyleButton* btnEncodeFile = nullptr;
  TJackStyleButton* btnDecodeFile = nullptr;

  // Folder tab.
  QFrame* Panel3 = nullptr;
  QFrame* Bevel3 = nullptr;
  QLabel* StaticText9 = nullptr;
  QLineEdit* edtSourceFloder = nullptr;
  TJackStyleButton* btnBrowseFloder = nullptr;
  QCheckBox* chkBackupFile = nullptr;
  QCheckBox* chkContainSubFloder = nullptr;
  TJackStyleButton* btnEncodeFloder = nullptr;
  TJackStyleButton* btnDecodeFloder = nullptr;

  // Backup tab.
  QFrame* Panel4 = nullptr;
  QFrame* Bevel4 = nullptr;
  QLabel* StaticText10 = nullptr;
  QLineEdit* edtBackupFloder = nullptr;
  TJackStyleButton* btnBrowseBackupFloder = nullptr;
  QCheckBox* chkRestoreFile = nullptr;
  QCheckBox* chkDeleteFile = nullptr;
  QCheckBox* chkContainSubBackupFloder = nullptr;
  TJackStyleButton* btnOperationBackupFile = nullptr;

  // Help tab.
  QFrame* Bevel5 = nullptr;
  QPlainTextEdit* Memo_Help = nullptr;

  // About tab.
  QFrame* Panel1 = nullptr;
  QFrame* Bevel2 = nullptr;
  TClickableLabel* imgWebSite = nullptr;
  QLabel* Image_Icon = nullptr;
  QLabel* StaticText7 = nullptr;
  QLabel* StaticText8 = nullptr;
  QLabel* StaticText3 = nullptr;
  QLabel* StaticText11 = nullptr;
  QLabel* StaticText4 = nullptr;
  QLabel* StaticText5 = nullptr;
  TClickableLabel* lblWebSite = nullptr;
  QLabel* StaticText6 = nullptr;
  TClickableLabel* lblEMail = nullptr;

  // The open-file and save-file dialogs of the File tab, owned by the window.
  QFileDialog* odgFile = nullptr;
  QFileDialog* sdgFile = nullptr;

  // Lock and unlock the window's controls around a folder operation (U_Main_Operation.cpp).
  void BeginOperation();
  void EndOperation();
  // The heart of this window, with the result window's (U_Main_Operation.cpp).
  mirvane::desk::MainDesk& Desk();

 public slots:
  void FormCreate();
  void btnBrowseSourceClick();
  void btnBrowseTargetClick();
  void btnEncodeFileClick();
  void btnDecodeFileClick();
  void btnBrowseFloderClick();
  void btnEncodeFloderClick();
  void btnDecodeFloderClick();
  void btnBrowseBackupFloderClick();
  void btnOperationBackupFileClick();
  void lblWebSiteClick();
  void lblEMailClick();
  void imgWebSiteClick();

  // Where a file or folder picker opens: where the edit's text points (the folder it names, or
  // the nearest folder above it that exists), else where the last choice in any picker was
  // made; empty when neither is known.
  QString PickerStart(const QString& editText) const;
  // Notes a path chosen in a picker.
  void RememberPick(const QString& chosen);

 protected:
  // Refused while a folder operation runs (U_Main_Operation.cpp).
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateFileTab();
  void CreateFolderTab();
  void CreateBackupTab();
  void CreateHelpTab();
  void CreateAboutTab();
  void CreateFileDialogs();
  QString ChooseFile(QFileDialog& dialog, const QString& editText, QString& lastChosen);

  QString odgLastPath_;  // the full path last chosen in each dialog
  QString sdgLastPath_;
  QString lastPickedFolder_;  // the folder of the last choice in any picker
  std::shared_ptr<mirvane::desk::MainFace> face_;
  std::shared_ptr<mirvane::desk::MainDesk> desk_;
  mirvane::desk::ResultDesk* deskResult_ = nullptr;  // the result window's heart desk_ uses
};

// The main window: created first at start-up, alive until the program ends.
extern TfrmMain* frmMain;
