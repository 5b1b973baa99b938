// The File tab's handlers with real files, answering the dialogs through the seams.
#include <gtest/gtest.h>

#include <QAbstractProxyModel>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <vector>

#include "codec/CodePage.h"
#include "tests/support/ScopedCodePage.h"
#include "tests/ui/MessageRecorder.h"
#include "tests/ui/QtPrinters.h"
#include "ui/Dialogs.h"
#include "ui/TJackStyleButton.h"
#include "ui/U_Main.h"

namespace {

using mirvane::MessageIcon;

// Each test gets its own main window, temporary folder, message log and queue of dialog answers.
// The members are built from the top down and destroyed from the bottom up: the code page is UTF-8
// before the window is built and is put back only after the window is gone, and the folder
// outlives the window too.
class FileTab : public testing::Test {
 protected:
  const mirvane::test::ScopedCodePage codePage{mirvane::CodePage::Utf8};
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    // Stands in for running a file dialog. It notes what the dialog was about to open with before
    // it takes an answer, so the notes show the starting state and not the choice. With no answer
    // queued it returns a null string, which the handlers take as a cancel.
    previousFile = mirvane::SetFileDialogHandler([this](QFileDialog& dialog) {
      dialogs.push_back(&dialog);
      startedWith.push_back(dialog.selectedFiles().value(0));
      startedIn.push_back(dialog.directory().absolutePath());
      if (answers.empty()) return QString();
      const QString answer = answers.front();
      answers.pop_front();
      return answer;
    });
    window.show();
  }
  // The handler captures this fixture, so it must be replaced before the fixture is destroyed.
  void TearDown() override { mirvane::SetFileDialogHandler(previousFile); }

  QString Path(const QString& name) const { return folder.filePath(name); }
  void Write(const QString& name, const QByteArray& bytes) {
    QFile file(Path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QByteArray Read(const QString& path) const {
    QFile file(path);
    // A file that cannot be opened reads as empty, so a comparison with a page then fails instead
    // of stopping the test.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // The one message the last action showed.
  void ExpectMessage(const QString& text, const QString& caption, MessageIcon icon) {
    // Exactly one message is required, so a silent handler fails here as well as one that speaks
    // twice. The list is emptied at the end, which lets the next action in the same test be
    // counted from zero.
    ASSERT_EQ(messages.size(), 1u) << text.toStdString();
    EXPECT_EQ(messages[0].owner, &window);
    EXPECT_EQ(messages[0].text, text);
    EXPECT_EQ(messages[0].caption, caption);
    EXPECT_EQ(messages[0].icon, icon);
    messages.clear();
  }

  // The lines end in CR LF, as a decode writes them, so the round trips can compare exact bytes.
  // The Chinese text makes the result depend on the UTF-8 code page set above.
  const QString kPage = QStringLiteral("<html>\r\n<body>网页 page</body>\r\n</html>\r\n");
  QTemporaryDir folder;
  TfrmMain window;
  MessageRecorder recorder;
  // A reference into the recorder, which therefore has to be declared before it.
  std::vector<RecordedMessage>& messages = recorder.messages;
  // One entry for each dialog opened, in order; the same index in startedWith and startedIn tells
  // of the same opening.
  std::vector<QFileDialog*> dialogs;
  QStringList startedWith;
  QStringList startedIn;
  // Taken from the front, one for each dialog; a null string in the queue is a cancel followed by
  // further answers.
  std::deque<QString> answers;
  mirvane::FileDialogHandler previousFile;
};

TEST_F(FileTab, SourceThatIsNoFileStopsEveryHandler) {
  QDir(folder.path()).mkdir("sub");
  // No name, a folder and a missing file: the folder shows that a path which merely exists is not
  // enough.
  for (const QString& source : {QString(), Path("sub"), Path("missing.htm")}) {
    SCOPED_TRACE(source.toStdString());
    window.edtSourceFile->setText(source);
    window.edtTargetFile->setText(Path("out.htm"));
    Click(window.btnEncodeFile);
    ExpectMessage("来源文件不存在!", "提示", MessageIcon::Information);
    Click(window.btnDecodeFile);
    ExpectMessage("来源文件不存在!", "提示", MessageIcon::Information);
    // Browsing for a target also needs a valid source, since the chosen path takes its extension
    // from the source.
    Click(window.btnBrowseTarget);
    ExpectMessage("请选择有效的来源文件!", "提示", MessageIcon::Information);
    EXPECT_TRUE(dialogs.empty());  // the save dialog is not shown
    EXPECT_EQ(window.edtSourceFile->text(), source);
    EXPECT_EQ(window.edtTargetFile->text(), Path("out.htm"));
  }
  EXPECT_FALSE(QFile::exists(Path("out.htm")));
}

TEST_F(FileTab, TargetThatCannotBeWrittenFails) {
  Write("index.htm", kPage.toUtf8());
  window.edtSourceFile->setText(Path("index.htm"));
  // An empty target, and one in a folder that does not exist. The source is a real file here, so
  // the handlers get past the source check and report a failure instead.
  for (const QString& target : {QString(), Path("nowhere/out.htm")}) {
    SCOPED_TRACE(target.toStdString());
    window.edtTargetFile->setText(target);
    Click(window.btnEncodeFile);
    ExpectMessage("文件加密失败!", "出错了", MessageIcon::Warning);
    Click(window.btnDecodeFile);
    ExpectMessage("文件解密失败!", "出错了", MessageIcon::Warning);
    EXPECT_EQ(window.edtTargetFile->text(), target);
  }
  EXPECT_FALSE(QFileInfo::exists(Path("nowhere")));  // no folder is created
  EXPECT_EQ(Read(Path("index.htm")), kPage.toUtf8());
}

TEST_F(FileTab, EncodeThenDecodeGivesThePageBack) {
  Write("index.htm", kPage.toUtf8());
  window.edtSourceFile->setText(Path("index.htm"));
  window.edtTargetFile->setText(Path("protected.htm"));
  Click(window.btnEncodeFile);
  ExpectMessage("文件加密成功!", "好消息", MessageIcon::Information);
  EXPECT_EQ(Read(Path("index.htm")), kPage.toUtf8());  // the source is left alone
  const QByteArray page = Read(Path("protected.htm"));
  // The plain page has three line ends, so 24 shows that the target holds the protected form and
  // not a copy.
  EXPECT_EQ(page.count("\r\n"), 24);
  EXPECT_TRUE(page.endsWith("\r\n"));
  EXPECT_FALSE(page.contains("<body>"));

  // Decode by keyboard: Enter on the focused button.
  window.edtSourceFile->setText(Path("protected.htm"));
  window.edtTargetFile->setText(Path("restored.htm"));
  QTest::keyClick(window.btnDecodeFile, Qt::Key_Return);
  ExpectMessage("文件解密成功!", "好消息", MessageIcon::Information);
  EXPECT_EQ(Read(Path("restored.htm")), kPage.toUtf8());
}

TEST_F(FileTab, TargetEqualToSourceReplacesIt) {
  Write("index.htm", kPage.toUtf8());
  window.edtSourceFile->setText(Path("index.htm"));
  // Both edits name one file, so the source has to be read in full before its bytes are replaced.
  // The decode below then works on what the encode left in that same file.
  window.edtTargetFile->setText(Path("index.htm"));
  Click(window.btnEncodeFile);
  ExpectMessage("文件加密成功!", "好消息", MessageIcon::Information);
  const QByteArray page = Read(Path("index.htm"));
  EXPECT_EQ(page.count("\r\n"), 24);
  Click(window.btnDecodeFile);
  ExpectMessage("文件解密成功!", "好消息", MessageIcon::Information);
  EXPECT_EQ(Read(Path("index.htm")), kPage.toUtf8());
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files),
            QStringList({"index.htm"}));  // no leftovers
}

TEST_F(FileTab, DialogsAreConfiguredAsTheTabNeedsThem) {
  const struct {
    QFileDialog* dialog;
    const char* name;
    const char* title;
    QFileDialog::AcceptMode mode;
  } expected[] = {{window.odgFile, "odgFile", "请选择html文件", QFileDialog::AcceptOpen},
                  {window.sdgFile, "sdgFile", "另存为html文件", QFileDialog::AcceptSave}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    QFileDialog* dialog = e.dialog;
    EXPECT_EQ(dialog->objectName(), e.name);
    EXPECT_EQ(dialog->parent(), &window);
    EXPECT_EQ(dialog->windowTitle(), e.title);
    EXPECT_EQ(dialog->acceptMode(), e.mode);
    // AnyFile lets the user name a file that does not exist, so a missing source is found by the
    // encode and decode handlers and not by the dialog.
    EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);
    EXPECT_EQ(dialog->nameFilters(), QStringList({"html files ( *.htm;*.html )"}));
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    // The dialog adds no extension by itself; the target's extension is the work of the browse
    // handler.
    EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
    EXPECT_TRUE(dialog->isSizeGripEnabled());
  }
}

TEST_F(FileTab, BrowseSourceSetsTheChosenPathAndRemembersIt) {
  // The null string in the middle cancels the second dialog, which must change neither the edit
  // nor the remembered choice.
  answers = {Path("a.htm"), QString(), Path("b.html")};
  Click(window.btnBrowseSource);
  EXPECT_EQ(window.edtSourceFile->text(), Path("a.htm"));
  Click(window.btnBrowseSource);  // cancelled
  EXPECT_EQ(window.edtSourceFile->text(), Path("a.htm"));
  Click(window.btnBrowseSource);
  EXPECT_EQ(window.edtSourceFile->text(), Path("b.html"));
  // Stops the test before the lists are indexed, should a dialog not have opened.
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_EQ(dialogs[0], window.odgFile);
  EXPECT_EQ(startedWith[1], Path("a.htm"));
  // Still a.htm: the cancelled second dialog did not replace the first choice.
  EXPECT_EQ(startedWith[2], Path("a.htm"));
  EXPECT_TRUE(messages.empty());
}

// Each dialog opens on the file its edit names (in the nearest folder that exists), else on
// its last choice, else in the folder of the last choice in any picker, else at home.
TEST_F(FileTab, TheFileDialogsOpenWhereTheEditPointsOrTheLastChoiceWasMade) {
  ASSERT_TRUE(QDir(folder.path()).mkpath("in/deep"));
  Write("in/a.htm", kPage.toUtf8());
  // One answer for each of the four openings; only the third chooses a file.
  answers = {QString(), QString(), Path("in/a.htm"), QString()};
  Click(window.btnBrowseSource);  // nothing to go on
  // Neither the folder gone nor x.htm exists, so the dialog has to climb to in/deep while it keeps
  // the full name as its selection.
  window.edtSourceFile->setText(Path("in/deep/gone/x.htm"));
  Click(window.btnBrowseSource);
  Click(window.btnBrowseSource);  // chooses in/a.htm
  // With the target edit empty and no earlier choice in the save dialog, only the folder of the
  // choice made in the open dialog is left to go by. That choice also put a real file into the
  // source edit, without which the save dialog would not open.
  window.edtTargetFile->setText("");
  Click(window.btnBrowseTarget);  // the save dialog opens where that choice was made
  ASSERT_EQ(startedIn.size(), 4);
  EXPECT_EQ(startedIn[0], QDir::homePath());
  EXPECT_EQ(startedIn[1], Path("in/deep"));
  EXPECT_EQ(startedWith[1], Path("in/deep/gone/x.htm"));
  EXPECT_EQ(startedIn[3], Path("in"));
}

TEST_F(FileTab, BrowseTargetGivesTheChosenPathTheSourceExtension) {
  Write("index.HTML", kPage.toUtf8());
  Write("readme", kPage.toUtf8());
  window.edtSourceFile->setText(Path("index.HTML"));
  window.edtTargetFile->setText("keep");
  // The folder out is never created: browsing only sets the edit's text and writes nothing.
  answers = {QString(), Path("out/page.htm"), Path("out/page")};
  Click(window.btnBrowseTarget);  // cancelled
  EXPECT_EQ(window.edtTargetFile->text(), "keep");
  Click(window.btnBrowseTarget);
  // The extension .htm is replaced by the source's, with its capitals kept. The next choice has no
  // extension and gets .HTML added, so both end as out/page.HTML.
  EXPECT_EQ(window.edtTargetFile->text(), Path("out/page.HTML"));
  Click(window.btnBrowseTarget);
  EXPECT_EQ(window.edtTargetFile->text(), Path("out/page.HTML"));

  window.edtSourceFile->setText(Path("readme"));
  answers = {Path("out/page.htm")};
  Click(window.btnBrowseTarget);
  // The source readme has no extension, so the chosen one is dropped and nothing takes its place.
  EXPECT_EQ(window.edtTargetFile->text(), Path("out/page"));
  ASSERT_EQ(dialogs.size(), 4u);
  EXPECT_EQ(dialogs[0], window.sdgFile);
  EXPECT_EQ(startedWith[3], Path("out/page"));  // the path last chosen, not the target made of it
  EXPECT_EQ(window.edtSourceFile->text(), Path("readme"));
  EXPECT_TRUE(messages.empty());
}

}  // namespace

namespace {

// The names the file dialog lists in its folder.
QStringList Listed(QFileDialog& dialog, const QString& folder) {
  // Reads the listing after filtering: the folder is looked up in the file system model, and its
  // index is mapped into the proxy that the dialog shows. Sorting makes the result independent of
  // the view's order.
  QAbstractProxyModel* proxy = dialog.proxyModel();
  auto* files = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
  const QModelIndex root = proxy->mapFromSource(files->index(folder));
  QStringList names;
  for (int row = 0; row < proxy->rowCount(root); ++row)
    names << proxy->index(row, 0, root).data().toString();
  names.sort();
  return names;
}

TEST(FileDialogs, ListFoldersAndHtmlFilesOnly) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // The capitals in b.HTML and e.Htm check that case is ignored, and d.html.bak that the extension
  // must come last. The files stay empty, as only their names count.
  for (const char* name : {"a.htm", "b.HTML", "c.txt", "d.html.bak", "e.Htm"}) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QDir(folder.path()).mkdir("sub");
  const QStringList expected = {"a.htm", "b.HTML", "e.Htm", "sub"};

  TfrmMain window;
  for (QFileDialog* dialog : {window.odgFile, window.sdgFile}) {
    SCOPED_TRACE(dialog->objectName().toStdString());
    dialog->setDirectory(folder.path());
    dialog->show();
    // The file system model reads a folder in the background, so the listing is polled for up to
    // five seconds instead of read once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Listed(*dialog, folder.path()) == expected; }, 5000))
        << Listed(*dialog, folder.path()).join(' ').toStdString();
    // Choosing the one filter again keeps the listing.
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    // Sends the signals that a user's choice in the combo box would send.
    emit types->activated(0);
    emit types->textActivated(types->itemText(0));
    // Gives a changed listing time to appear; without the wait, the poll below could pass at once
    // on the old one.
    QTest::qWait(50);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Listed(*dialog, folder.path()) == expected; }, 5000))
        << Listed(*dialog, folder.path()).join(' ').toStdString();
    dialog->hide();
  }
}

}  // namespace
