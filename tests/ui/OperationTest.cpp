// The Folder and Backup tabs end to end on real folders: the checks and their messages, the
// lock around a running job, the result window's rows and gauge, and a second operation.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <functional>
#include <vector>

#include "batch/Walk.h"
#include "codec/CodePage.h"
#include "files/FolderFiles.h"
#include "tests/support/ScopedCodePage.h"
#include "tests/ui/MessageRecorder.h"
#include "ui/Dialogs.h"
#include "ui/TGauge.h"
#include "ui/TJackStyleButton.h"
#include "ui/U_Main.h"
#include "ui/U_Result.h"
#include "desk/Worker.h"

namespace {

using mirvane::MessageIcon;

// Gives each test an empty temporary folder, new windows, recorded message boxes and a folder
// picker that answers without showing a dialog. The tests click the real buttons and then read the
// windows and the files on disk.
class Operation : public testing::Test {
 protected:
  // As a member it is made before SetUp and destroyed after TearDown, so the windows and their
  // jobs live entirely within it.
  const mirvane::test::ScopedCodePage codePage{mirvane::CodePage::Utf8};
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    previousFolder = mirvane::SetFolderHandler(
        [this](QWidget* owner, const QString& title, const QString& start) {
          pickerOwners.push_back(owner);
          pickerTitles.push_back(title);
          pickerStarts.push_back(start);
          return pickerAnswer;
        });
    // These are the program's own global pointers and not members, because the two windows and the
    // helpers below reach each other through them.
    frmMain = new TfrmMain;
    frmResult = new TfrmResult;
    frmMain->show();
  }
  void TearDown() override {
    // A job still running would report into a window that is gone.
    EXPECT_TRUE(QTest::qWaitFor([] { return !frmResult->OperationRunning(); }, 20000));
    // Reports that the worker had already queued are delivered now, while both windows still exist
    // to receive them.
    QApplication::processEvents();
    delete frmResult;
    delete frmMain;
    frmResult = nullptr;
    frmMain = nullptr;
    mirvane::SetFolderHandler(previousFolder);
    // Clears the hook that a test may have set; otherwise later tests could not start their worker
    // either.
    mirvane::desk::SetWorkerHook({});
  }

 public:
  // Public from here on, because the arrange functions of the check cases get a plain Operation&
  // and call Path() through it, which protected access would not allow.
  QString Path(const QString& name) const { return root.filePath(name); }
  void Write(const QString& name,
             const QByteArray& bytes = "<html>\r\n<body>page</body>\r\n</html>\r\n") {
    // Creates the folders on the way to the file, so a name such as "Sub/Deeper/c.htm" needs no
    // preparation.
    QDir().mkpath(QFileInfo(Path(name)).path());
    QFile file(Path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // A file that cannot be opened reads as empty, just like an empty one. Tests that need to know a
  // file is gone ask QFile::exists.
  QByteArray Read(const QString& name) const {
    QFile file(Path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // The field turns to "yes" when an operation has ended, whether or not it did its work. A
  // timeout here leaves only this helper, so the calling test goes on to its own checks.
  void WaitForEnd() {
    ASSERT_TRUE(QTest::qWaitFor([] { return frmResult->edtAllSuccess->text() == "yes"; }, 20000));
  }
  // The eighteen controls of the lock, in order.
  std::vector<QWidget*> LockedControls() const {
    // Six controls from each of the File, Folder and Backup tabs: a running job locks all three
    // tabs, not only the one it was started from.
    TfrmMain& w = *frmMain;
    return {w.btnBrowseSource,
            w.btnBrowseTarget,
            w.btnEncodeFile,
            w.btnDecodeFile,
            w.edtSourceFile,
            w.edtTargetFile,
            w.btnEncodeFloder,
            w.btnDecodeFloder,
            w.btnBrowseFloder,
            w.chkBackupFile,
            w.chkContainSubFloder,
            w.edtSourceFloder,
            w.btnBrowseBackupFloder,
            w.btnOperationBackupFile,
            w.chkRestoreFile,
            w.chkDeleteFile,
            w.chkContainSubBackupFloder,
            w.edtBackupFloder};
  }
  // The lock has two forms. Edits become read-only but stay enabled, while buttons and check boxes
  // are disabled, so the two kinds need opposite checks.
  void ExpectLocked(bool locked) {
    for (QWidget* control : LockedControls()) {
      if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        EXPECT_EQ(edit->isReadOnly(), locked) << edit->objectName().toStdString();
        EXPECT_TRUE(edit->isEnabled()) << edit->objectName().toStdString();
      } else {
        EXPECT_EQ(control->isEnabled(), !locked) << control->objectName().toStdString();
      }
    }
  }
  // The tests rely on column 0 for the running number, 1 for the outcome, 2 for the file name and
  // 4 for the folder.
  QStringList Column(int column) const {
    QStringList texts;
    for (int row = 0; row < frmResult->ListModel().rowCount(); ++row)
      texts << frmResult->RowTexts(row)[column];
    return texts;
  }

  QTemporaryDir root;
  MessageRecorder recorder;
  // A shorter name for the recorder's list. It has to be declared after the recorder, as members
  // are initialised in the order of their declaration.
  std::vector<RecordedMessage>& messages = recorder.messages;
  std::vector<QWidget*> pickerOwners;
  QStringList pickerTitles;
  QStringList pickerStarts;
  QString pickerAnswer;
  mirvane::FolderHandler previousFolder;
};

// One way to have an operation refused: the state of the tab, the button to click and the one
// message expected.
struct CheckCase {
  const char* what;
  std::function<void(Operation&)> arrange;  // fills the tab
  const char* button;
  const char* message;
};

TEST_F(Operation, ChecksStopWithTheirMessageAndChangeNothing) {
  const char* kNoFolder = "请选择有效的文件目录!";
  const char* kMissing = "文件目录不存在!";
  const char* kNoHtml = "文件目录中无[*.htm]或者[*.html]文件,操作失败!";
  const char* kNoBak = "文件目录中无[*.Bak]文件,操作失败!";
  // The top folder itself holds neither a page nor a copy; both lie in "sub". A search without
  // subfolders therefore finds nothing, though the files exist.
  Write("only.txt");
  Write("sub/page.htm");
  Write("sub/page.htm.Bak");
  const QString top = root.path();
  // The cases also fix the order of the checks. With an empty edit and no option ticked, the
  // message is about the folder, so the folder is looked at before the options.
  const std::vector<CheckCase> cases = {
      {"encode, empty edit", [](Operation&) {}, "btnEncodeFloder", kNoFolder},
      {"decode, empty edit", [](Operation&) {}, "btnDecodeFloder", kNoFolder},
      {"backup, empty edit and no option", [](Operation&) {}, "btnOperationBackupFile", kNoFolder},
      {"encode, missing folder",
       [&](Operation&) { frmMain->edtSourceFloder->setText(top + "/none"); }, "btnEncodeFloder",
       kMissing},
      {"decode, a file as folder",
       [&](Operation& t) { frmMain->edtSourceFloder->setText(t.Path("only.txt")); },
       "btnDecodeFloder", kMissing},
      {"backup, a file as folder",
       [&](Operation& t) {
         frmMain->edtBackupFloder->setText(t.Path("only.txt"));
         // An option is ticked so that the folder is the only thing left to object to.
         frmMain->chkRestoreFile->setChecked(true);
       },
       "btnOperationBackupFile", kMissing},
      {"backup, no option ticked",
       [&](Operation&) {
         frmMain->edtBackupFloder->setText(top);
         // The subfolder box widens the search but is no operation of its own, so ticking it alone
         // must still bring up the message about the missing choice.
         frmMain->chkContainSubBackupFloder->setChecked(true);
       },
       "btnOperationBackupFile", "请选择针对备份文件的操作类别!"},
      {"encode, pages only in a subfolder, without subfolders",
       [&](Operation&) { frmMain->edtSourceFloder->setText(top); }, "btnEncodeFloder", kNoHtml},
      {"decode, nothing at all below",
       [&](Operation& t) {
         // With subfolders included, the search has to go down into "deeper" and come back with
         // nothing, which must end in the same message as an unsuitable top folder.
         QDir().mkpath(t.Path("empty/deeper"));
         frmMain->edtSourceFloder->setText(t.Path("empty"));
         frmMain->chkContainSubFloder->setChecked(true);
       },
       "btnDecodeFloder", kNoHtml},
      {"backup, copies only in a subfolder, without subfolders",
       [&](Operation&) {
         frmMain->edtBackupFloder->setText(top);
         frmMain->chkDeleteFile->setChecked(true);
       },
       "btnOperationBackupFile", kNoBak},
  };
  for (const CheckCase& c : cases) {
    // The cases share one window, so each starts from empty edits and cleared boxes, and its
    // arrange function sets only what it needs.
    for (QLineEdit* edit : {frmMain->edtSourceFloder, frmMain->edtBackupFloder}) edit->clear();
    for (QCheckBox* box : frmMain->findChildren<QCheckBox*>()) box->setChecked(false);
    c.arrange(*this);
    Click(frmMain->findChild<QPushButton*>(c.button));
    // Fatal, since the lines below read messages[0]. The list is cleared after each case, so one
    // message per case is expected, not a running total.
    ASSERT_EQ(messages.size(), 1u) << c.what;
    EXPECT_EQ(messages[0].owner, frmMain) << c.what;
    EXPECT_EQ(messages[0].text, QString::fromUtf8(c.message)) << c.what;
    EXPECT_EQ(messages[0].caption, "提示") << c.what;
    EXPECT_EQ(messages[0].icon, MessageIcon::Information) << c.what;
    messages.clear();
    EXPECT_TRUE(frmMain->isVisible()) << c.what;
    EXPECT_FALSE(frmResult->isVisible()) << c.what;
    // "no" and the short title are what the result window shows before its first operation; a
    // started encode would have changed the title to "加密html文件". A refused operation must leave
    // that window untouched.
    EXPECT_EQ(frmResult->edtAllSuccess->text(), "no") << c.what;
    EXPECT_EQ(frmResult->lblTitle->text(), "加密") << c.what;
    ExpectLocked(false);
  }
  EXPECT_EQ(Read("sub/page.htm"), "<html>\r\n<body>page</body>\r\n</html>\r\n");
}

// A folder that another job holds is refused after the checks and before the count; once a
// job of ours ends, the folder is free again.
TEST_F(Operation, AFolderThatAnotherJobHoldsIsRefused) {
  const char* kBusy = "该目录正在被另一个操作处理,请稍后再试!";
  const QByteArray page = "<html>\r\n<body>page</body>\r\n</html>\r\n";
  Write("page.htm", page);
  Write("empty/x.txt");
  // The lock takes the path as bytes, so the name is converted to the encoding of the file system
  // first.
  const mirvane::Text top = QFile::encodeName(root.path()).toStdString();
  mirvane::FolderLock::State state;
  std::error_code error;
  // The test plays the other job by holding the lock itself, so a folder must be refused even when
  // the holder is in the same process.
  auto held = mirvane::FolderLock::Take(top, state, error);
  ASSERT_TRUE(held);
  struct Attempt {
    QString folder;
    const char* button;
    const char* message;
  };
  const std::vector<Attempt> attempts = {
      {root.path(), "btnEncodeFloder", kBusy},
      {root.path(), "btnDecodeFloder", kBusy},
      {root.path(), "btnOperationBackupFile", kBusy},
      {Path("empty"), "btnEncodeFloder", kBusy},  // inside the held folder, before the count
      {Path("missing"), "btnEncodeFloder", "文件目录不存在!"},  // after the checks
  };
  // Both edits are filled and an option is ticked on each pass, so one loop serves the buttons of
  // both tabs. The folder has no backup copies, so the busy message for the backup button also
  // shows that the lock is tried before the files are counted.
  for (const Attempt& a : attempts) {
    frmMain->edtSourceFloder->setText(a.folder);
    frmMain->edtBackupFloder->setText(a.folder);
    frmMain->chkRestoreFile->setChecked(true);
    Click(frmMain->findChild<QPushButton*>(a.button));
    ASSERT_EQ(messages.size(), 1u) << a.button;
    EXPECT_EQ(messages[0].text, QString::fromUtf8(a.message)) << a.button;
    EXPECT_EQ(messages[0].caption, "提示");
    messages.clear();
    EXPECT_FALSE(frmResult->isVisible());
    ExpectLocked(false);
  }
  EXPECT_EQ(Read("page.htm"), page);
  // The same folder and button must work once the lock is given up, which shows that the refusals
  // came from the lock alone.
  held->Release();
  frmMain->edtSourceFloder->setText(root.path());
  Click(frmMain->btnEncodeFloder);
  WaitForEnd();
  EXPECT_NE(Read("page.htm"), page);
  // Taking the lock succeeds only if the finished job has let go of it.
  EXPECT_TRUE(mirvane::FolderLock::Take(top, state, error));
}

TEST_F(Operation, AnEncodeLocksRunsReportsAndUnlocks) {
  Write("a.htm");
  Write("Sub/B.HTML");
  Write("Sub/skip.txt");
  Write("Sub/Deeper/c.htm");
  // The result window must show the folder as the user typed it, so no separator may be added
  // there.
  const QString typed = root.path();  // without a trailing separator
  frmMain->PageControl_Page->setCurrentIndex(1);
  frmMain->edtSourceFloder->setText(typed);
  frmMain->chkContainSubFloder->setChecked(true);
  frmMain->chkBackupFile->setChecked(true);
  Click(frmMain->btnEncodeFloder);

  // Nothing the worker hands over is applied before this thread's loop turns again.
  EXPECT_TRUE(messages.empty());
  // The test has not returned to the event loop since the click, so these checks see the state
  // that the click itself set up, however fast the worker is.
  ExpectLocked(true);
  EXPECT_FALSE(frmMain->isVisible());
  EXPECT_TRUE(frmResult->isVisible());
  EXPECT_EQ(frmResult->edtAllSuccess->text(), "no");
  EXPECT_EQ(frmResult->lblTitle->text(), "加密html文件");
  // Three pages are counted across the levels: a.htm, Sub/B.HTML and Sub/Deeper/c.htm. The
  // extension matches in either case and skip.txt is left out.
  EXPECT_EQ(frmResult->Gauge_Progress->MaxValue(), 3);
  EXPECT_EQ(frmResult->Gauge_Progress->Progress(), 0);
  EXPECT_EQ(frmResult->edtRootFloder->text(), typed);
  EXPECT_EQ(frmResult->ListModel().rowCount(), 0);
  EXPECT_FALSE(frmResult->close());  // refused while the job runs
  EXPECT_FALSE(frmMain->close());    // and so is quitting
  EXPECT_TRUE(frmResult->isVisible());

  WaitForEnd();
  ExpectLocked(false);
  EXPECT_FALSE(frmMain->isVisible());  // until the result window is closed
  EXPECT_EQ(frmResult->edtCurrentFloder->text(), "");
  EXPECT_EQ(frmResult->Gauge_Progress->PercentDone(), 100);
  EXPECT_EQ(Column(0), QStringList({"1", "2", "3"}));
  EXPECT_EQ(Column(1), QStringList({"完成", "完成", "完成"}));
  // Sorted, because the order in which the folders are visited is not part of what is tested. The
  // list shows names in lower case, so B.HTML appears as b.html.
  QStringList names = Column(2);
  names.sort();
  EXPECT_EQ(names, QStringList({"a.htm", "b.html", "c.htm"}));
  for (const QString& folder : Column(4))
    EXPECT_TRUE(folder.startsWith(typed.toLower())) << folder.toStdString();
  // The page has changed while its copy has not. The exact check on the copy is needed too,
  // because Read() would give an empty text for a missing copy and the two would still differ.
  EXPECT_NE(Read("Sub/B.HTML"), Read("Sub/B.HTML.Bak"));
  EXPECT_EQ(Read("Sub/B.HTML.Bak"), "<html>\r\n<body>page</body>\r\n</html>\r\n");

  EXPECT_TRUE(frmResult->close());
  EXPECT_FALSE(frmResult->isVisible());
  EXPECT_TRUE(frmMain->isVisible());
  EXPECT_EQ(frmMain->PageControl_Page->currentIndex(), 1);
  EXPECT_EQ(frmResult->ListModel().rowCount(), 3);  // kept until the next operation

  // A second operation, a decode of the top folder only, starts with an empty list.
  frmMain->chkContainSubFloder->setChecked(false);
  // Without subfolders only a.htm counts, so the gauge goes to 1 and numbering restarts at 1. The
  // three rows of the encode must be gone at once, before the worker reports anything.
  Click(frmMain->btnDecodeFloder);
  EXPECT_EQ(frmResult->ListModel().rowCount(), 0);
  EXPECT_EQ(frmResult->edtCurrentFloder->text(), "");
  EXPECT_EQ(frmResult->lblTitle->text(), "解密html文件");
  EXPECT_EQ(frmResult->Gauge_Progress->MaxValue(), 1);
  WaitForEnd();
  EXPECT_EQ(Column(0), QStringList({"1"}));
  EXPECT_EQ(Column(2), QStringList({"a.htm"}));
  // Encoding and then decoding gives back the original bytes, line ends included.
  EXPECT_EQ(Read("a.htm"), "<html>\r\n<body>page</body>\r\n</html>\r\n");
}

// A request to quit while a job runs is refused; once the job has ended it is granted.
TEST_F(Operation, QuittingWaitsForTheJobToEnd) {
  Write("a.htm");
  frmMain->edtSourceFloder->setText(root.path());
  Click(frmMain->btnEncodeFloder);
  bool runningWhenAsked = false;
  // Runs on the first turn of the loop started below. The flag proves that the job was still
  // running when quitting was asked for; had it ended, the refusal would not have been tested.
  QTimer::singleShot(0, [&] {
    runningWhenAsked = frmResult->OperationRunning();
    QApplication::quit();
  });
  // The code 7 tells the two ways out apart. A granted quit would end the loop with 0; a refused
  // one leaves it running until this timer ends it with 7.
  QTimer::singleShot(500, [] { QApplication::exit(7); });
  EXPECT_EQ(QApplication::exec(), 7);
  EXPECT_TRUE(runningWhenAsked);
  EXPECT_TRUE(frmResult->isVisible());

  WaitForEnd();
  QTimer::singleShot(0, [] { QApplication::quit(); });
  // A local timer and not a static single shot: it dies with the test, so after the expected quick
  // exit it cannot fire later and end the loop of another test.
  QTimer failsafe;
  failsafe.setSingleShot(true);
  QObject::connect(&failsafe, &QTimer::timeout, [] { QApplication::exit(7); });
  failsafe.start(5000);
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(frmResult->isVisible());
}

TEST_F(Operation, TheBackupJobRestoresAndDeletes) {
  Write("x.htm", "new");
  Write("x.htm.Bak", "old");
  // This copy has no page beside it and an extension in capitals. Restoring must find it all the
  // same and create y.htm from it.
  Write("Sub/y.htm.BAK", "copy");
  frmMain->edtBackupFloder->setText(root.path() + "/");
  frmMain->chkRestoreFile->setChecked(true);
  frmMain->chkDeleteFile->setChecked(true);
  frmMain->chkContainSubBackupFloder->setChecked(true);
  Click(frmMain->btnOperationBackupFile);
  ExpectLocked(true);
  EXPECT_EQ(frmResult->lblTitle->text(), "操作备份文件");
  // One step for each backup copy, not for each option: two copies with both restoring and
  // deleting still make 2.
  EXPECT_EQ(frmResult->Gauge_Progress->MaxValue(), 2);
  EXPECT_EQ(frmResult->edtRootFloder->text(), root.path() + "/");
  WaitForEnd();
  ExpectLocked(false);
  EXPECT_EQ(Column(0), QStringList({"1", "2"}));
  // "new" has been replaced by "old", and both copies are gone below. With both options ticked, a
  // copy must be restored before it is deleted, or its content would be lost.
  EXPECT_EQ(Read("x.htm"), "old");
  EXPECT_EQ(Read("Sub/y.htm"), "copy");
  EXPECT_FALSE(QFile::exists(Path("x.htm.Bak")));
  EXPECT_FALSE(QFile::exists(Path("Sub/y.htm.BAK")));
}

TEST_F(Operation, TheBrowseButtonsFillTheirEditWithANormalisedFolder) {
  // The two tabs must behave alike, so the same three answers are played through each button:
  // cancelled, a folder without a final separator, and the root.
  for (auto [button, edit] :
       {std::pair{frmMain->btnBrowseFloder, frmMain->edtSourceFloder},
        std::pair{frmMain->btnBrowseBackupFloder, frmMain->edtBackupFloder}}) {
    edit->setText("kept");
    pickerAnswer = "";
    Click(button);
    EXPECT_EQ(edit->text(), "kept");  // cancelled
    pickerAnswer = "/srv/web";
    Click(button);
    EXPECT_EQ(edit->text(), "/srv/web/");
    pickerAnswer = "/";
    Click(button);
    // The root already ends in a separator and must not become "//".
    EXPECT_EQ(edit->text(), "/");
  }
  // Two buttons with three clicks each; a cancelled dialog counts as well, since it was opened.
  ASSERT_EQ(pickerTitles.size(), 6);
  for (const QString& title : pickerTitles) EXPECT_EQ(title, "请选择需要操作的目录:");
  for (QWidget* owner : pickerOwners) EXPECT_EQ(owner, frmMain);
  EXPECT_TRUE(messages.empty());
}

// The pickers open where the edit's text points, else where the last choice was made.
TEST_F(Operation, TheFolderPickerOpensWhereTheEditPointsOrTheLastChoiceWasMade) {
  ASSERT_TRUE(QDir(root.path()).mkpath("Site/Sub"));
  QLineEdit* source = frmMain->edtSourceFloder;
  QLineEdit* backup = frmMain->edtBackupFloder;
  // With an empty answer the picker is only opened and cancelled, so the starting folder can be
  // observed without a choice being remembered.
  pickerAnswer = "";
  Click(frmMain->btnBrowseFloder);  // nothing to go on: the picker's own default
  source->setText(Path("Site/Sub"));
  Click(frmMain->btnBrowseFloder);
  source->setText(Path("Site/Gone/deeper/"));  // the nearest folder that exists
  Click(frmMain->btnBrowseFloder);
  pickerAnswer = Path("Site");
  // The edit is emptied before each click on the backup button, so its text cannot supply the
  // starting folder and only the remembered choice can.
  backup->setText("");
  Click(frmMain->btnBrowseBackupFloder);  // chosen here...
  backup->setText("");
  pickerAnswer = "";
  Click(frmMain->btnBrowseBackupFloder);  // ...and opened there next time
  source->setText("");
  Click(frmMain->btnBrowseFloder);
  // One entry per click. The fourth is still empty, so the cancelled pickers before it left
  // nothing behind. The last one opens at Site although that was chosen on the other tab: the two
  // share one memory.
  EXPECT_EQ(pickerStarts,
            QStringList({"", Path("Site/Sub"), Path("Site"), "", Path("Site"), Path("Site")}));
}

TEST_F(Operation, AWorkerThatCannotStartEndsTheOperationAtOnce) {
  Write("a.htm");
  // The system refuses the thread.
  mirvane::desk::SetWorkerHook([] { return false; });
  frmMain->edtSourceFloder->setText(root.path());
  Click(frmMain->btnEncodeFloder);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "无法启动操作线程!");
  EXPECT_EQ(messages[0].caption, "出错了");
  EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
  EXPECT_TRUE(frmMain->isVisible());
  EXPECT_FALSE(frmResult->isVisible());
  // "yes" stands for ended, not for success. The operation must be closed off like a finished one,
  // with the controls unlocked and the main window back, or the user would be left with a locked
  // program.
  EXPECT_EQ(frmResult->edtAllSuccess->text(), "yes");
  ExpectLocked(false);
  EXPECT_EQ(Read("a.htm"), "<html>\r\n<body>page</body>\r\n</html>\r\n");
}

}  // namespace
