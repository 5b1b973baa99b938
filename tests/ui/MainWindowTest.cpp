// The main window as built: its frame, pages, controls, focus orders, help text and links.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

#include "base/Product.h"
#include "tests/ui/QtPrinters.h"
#include "ui/ClickableLabel.h"
#include "ui/Pictures.h"
#include "ui/TJackStyleButton.h"
#include "ui/U_Main.h"

namespace {

// Expected texts built from these follow a change in base/Product.h. The version and build strings
// in the tests are literals and have to be edited by hand.
const QString kAuthor = QString::fromUtf8(mirvane::kAuthorName);
const QString kWeb = QString::fromUtf8(mirvane::kWebAddress);
const QString kMail = QString::fromUtf8(mirvane::kEmailAddress);

// Tries the casts in turn and gives an empty string for other widgets, so the row of the memo must
// have an empty caption. A label that holds only a picture has an empty text as well.
QString Caption(const QWidget* widget) {
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
  return QString();
}

// One expected control for ControlsOfEveryTab. The position is relative to the tab page, whatever
// panel lies between, because the test maps it to the page before comparing.
struct ControlRow {
  const char* name;
  const char* kind;              // class the control is made of
  int page;                      // index of its tab
  int left, top, width, height;  // width 0: follows the caption
  QString caption;
};

TEST(MainWindow, FrameAndPages) {
  TfrmMain window;
  EXPECT_EQ(window.objectName(), "frmMain");
  EXPECT_EQ(window.windowTitle(), "Mirvane v2.5");
  // Size, minimum and maximum are the same, which is what stops the user from resizing the window.
  EXPECT_EQ(window.size(), QSize(482, 273));
  EXPECT_EQ(window.minimumSize(), QSize(482, 273));
  EXPECT_EQ(window.maximumSize(), QSize(482, 273));
  const Qt::WindowFlags flags = window.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(window.font().pixelSize(), 11);
  EXPECT_EQ(window.font().families().value(0), "MS Sans Serif");
  EXPECT_EQ(window.backgroundRole(), QPalette::Button);

  QTabWidget* pages = window.PageControl_Page;
  EXPECT_EQ(pages->objectName(), "PageControl_Page");
  EXPECT_EQ(pages->geometry(), QRect(0, 0, 482, 273));
  EXPECT_EQ(pages->font().pixelSize(), 13);
  const QStringList captions = {"  文件  ", "  目录  ", "  备份  ", "  帮助  ", "  关于  "};
  ASSERT_EQ(pages->count(), 5);
  for (int i = 0; i < 5; ++i) {
    // Object names count from one and tab indexes from zero: index 0 is TabSheet1 and index 4 is
    // TabSheet5.
    EXPECT_EQ(pages->widget(i)->objectName(), QStringLiteral("TabSheet%1").arg(i + 1));
    EXPECT_EQ(pages->tabText(i), captions[i]);
    EXPECT_TRUE(pages->tabIcon(i).isNull());
  }
  EXPECT_EQ(pages->currentIndex(), 0);

  // The frame on every page, and the panel that fills it on four of them.
  const struct {
    const char* bevel;
    const char* panel;
    int page;
  } frames[] = {{"Bevel1", "Panel2", 0},
                {"Bevel3", "Panel3", 1},
                {"Bevel4", "Panel4", 2},
                {"Bevel5", nullptr, 3},
                {"Bevel2", "Panel1", 4}};
  for (const auto& f : frames) {
    QWidget* page = pages->widget(f.page);
    // The search by name is recursive, so it finds the frame whether it is a direct child of the
    // page or sits inside a panel.
    auto* bevel = page->findChild<QFrame*>(f.bevel);
    ASSERT_NE(bevel, nullptr) << f.bevel;
    // The frame's origin is mapped to page coordinates, so a parent in between that has an offset
    // of its own is taken into account.
    EXPECT_EQ(QRect(bevel->mapTo(page, QPoint(0, 0)), bevel->size()), QRect(12, 12, 450, 215))
        << f.bevel;
    EXPECT_EQ(bevel->frameShadow(), QFrame::Sunken);
    // The Help page, index 3, has no panel and carries a null name, so only its frame is checked.
    if (f.panel) {
      auto* panel = page->findChild<QFrame*>(f.panel);
      ASSERT_NE(panel, nullptr) << f.panel;
      EXPECT_EQ(panel->geometry(), QRect(0, 0, 474, 242));
      EXPECT_EQ(panel->frameShape(), QFrame::NoFrame);
    }
  }
}

TEST(MainWindow, ControlsOfEveryTab) {
  TfrmMain window;
  const QString browse = "浏览";
  const ControlRow rows[] = {
      {"StaticText1", "QLabel", 0, 26, 57, 55, 20, "来源文件:"},
      {"edtSourceFile", "QLineEdit", 0, 86, 53, 309, 24, ""},
      {"btnBrowseSource", "TJackStyleButton", 0, 398, 53, 45, 23, browse},
      {"StaticText2", "QLabel", 0, 26, 106, 55, 20, "目标文件:"},
      {"edtTargetFile", "QLineEdit", 0, 86, 102, 309, 24, ""},
      {"btnBrowseTarget", "TJackStyleButton", 0, 398, 102, 45, 23, browse},
      {"btnEncodeFile", "TJackStyleButton", 0, 145, 158, 72, 23, "加密"},
      {"btnDecodeFile", "TJackStyleButton", 0, 243, 158, 72, 23, "解密"},

      {"StaticText9", "QLabel", 1, 26, 57, 55, 20, "文件目录:"},
      {"edtSourceFloder", "QLineEdit", 1, 86, 53, 309, 24, ""},
      {"btnBrowseFloder", "TJackStyleButton", 1, 398, 53, 45, 23, browse},
      {"chkBackupFile", "QCheckBox", 1, 86, 106, 125, 17, "操作前备份文件"},
      {"chkContainSubFloder", "QCheckBox", 1, 238, 106, 125, 17, "包含子文件夹"},
      {"btnEncodeFloder", "TJackStyleButton", 1, 145, 158, 72, 23, "加密"},
      {"btnDecodeFloder", "TJackStyleButton", 1, 243, 158, 72, 23, "解密"},

      {"StaticText10", "QLabel", 2, 26, 57, 55, 20, "文件目录:"},
      {"edtBackupFloder", "QLineEdit", 2, 86, 53, 309, 24, ""},
      {"btnBrowseBackupFloder", "TJackStyleButton", 2, 398, 53, 45, 23, browse},
      {"chkRestoreFile", "QCheckBox", 2, 63, 106, 110, 17, "还原备份文件"},
      {"chkDeleteFile", "QCheckBox", 2, 188, 106, 110, 17, "删除备份文件"},
      {"chkContainSubBackupFloder", "QCheckBox", 2, 317, 106, 110, 17, "包含子文件夹"},
      {"btnOperationBackupFile", "TJackStyleButton", 2, 190, 158, 72, 23, "执行"},

      {"Memo_Help", "QPlainTextEdit", 3, 26, 27, 422, 185, ""},

      {"imgWebSite", "TClickableLabel", 4, 88, 30, 300, 60, ""},
      {"Image_Icon", "QLabel", 4, 118, 109, 35, 35, ""},
      {"StaticText7", "QLabel", 4, 121, 150, 0, 20, "免费"},
      {"StaticText8", "QLabel", 4, 122, 166, 0, 20, "软件"},
      {"StaticText3", "QLabel", 4, 181, 110, 0, 20, "软件: Mirvane"},
      {"StaticText11", "QLabel", 4, 181, 130, 0, 20, "版本: v2.5 ( build 20050916 )"},
      {"StaticText4", "QLabel", 4, 181, 150, 0, 20, "作者: " + kAuthor},
      {"StaticText5", "QLabel", 4, 180, 170, 0, 20, "网站:"},
      {"lblWebSite", "TClickableLabel", 4, 213, 168, 0, 20, kWeb},
      {"StaticText6", "QLabel", 4, 180, 190, 0, 20, "邮件:"},
      {"lblEMail", "TClickableLabel", 4, 213, 188, 0, 20, kMail},
  };
  for (const ControlRow& row : rows) {
    // Adds the control's name to each failure inside this pass of the loop; without it a failed
    // number could not be tied to a row.
    SCOPED_TRACE(row.name);
    QWidget* page = window.PageControl_Page->widget(row.page);
    // Searching below the expected page, not below the window, makes a control placed on the wrong
    // tab fail here.
    auto* control = page->findChild<QWidget*>(row.name);
    ASSERT_NE(control, nullptr);
    // The class is compared by its meta-object name and derived classes pass too, so this sets the
    // least the control has to be, not its exact class.
    EXPECT_TRUE(control->inherits(row.kind)) << control->metaObject()->className();
    EXPECT_EQ(control->mapTo(page, QPoint(0, 0)), QPoint(row.left, row.top));
    EXPECT_EQ(control->height(), row.height);
    // A width of 0 marks a label whose size depends on the font. The exact number would differ
    // between systems, so it only has to be wide enough for the caption in the control's own font.
    if (row.width > 0) {
      EXPECT_EQ(control->width(), row.width);
    } else {
      EXPECT_GE(control->width(), control->fontMetrics().horizontalAdvance(row.caption));
    }
    EXPECT_EQ(Caption(control), row.caption);
    EXPECT_TRUE(control->isEnabled());
    // Hints are tolerated on the About page only; the test of that page's hints pins down which
    // controls have them.
    EXPECT_TRUE(control->toolTip().isEmpty() || row.page == 4);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      EXPECT_FALSE(edit->isReadOnly());
    }
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
      EXPECT_FALSE(box->isChecked());
      EXPECT_EQ(box->palette().color(QPalette::WindowText), QColor(Qt::black));
    }
    if (auto* button = qobject_cast<TJackStyleButton*>(control)) {
      EXPECT_EQ(button->jackStyle(), TJackStyle::XPBlue);
    }
    // Labels with text must stay out of the focus order. Rows with an empty caption, such as the
    // two pictures, are not checked.
    if (qobject_cast<QLabel*>(control) && !row.caption.isEmpty()) {
      EXPECT_EQ(control->focusPolicy(), Qt::NoFocus);
    }
  }
  // Four on the File tab, three on the Folder tab and two on the Backup tab. The table only proves
  // that the listed buttons exist; this count also catches an extra one.
  EXPECT_EQ(window.findChildren<TJackStyleButton*>().size(), 9);
}

TEST(MainWindow, AboutTabPicturesHintsAndLinks) {
  TfrmMain window;
  // The picture is smaller than its label of 300 by 60, so centring leaves 60 pixels at each side
  // and 15 above and below.
  EXPECT_EQ(window.imgWebSite->pixmap().size(), QSize(180, 30));
  EXPECT_EQ(window.imgWebSite->alignment(), Qt::AlignCenter);
  EXPECT_EQ(window.Image_Icon->pixmap().size(), QSize(32, 32));
  EXPECT_EQ(window.Image_Icon->alignment(), Qt::AlignLeft | Qt::AlignTop);
  // The label is 35 by 35 and the icon 32 by 32; scaled contents would stretch the icon by three
  // pixels and blur it.
  EXPECT_FALSE(window.Image_Icon->hasScaledContents());

  // The icon: sixteen colours, each pixel opaque in one of them or transparent.
  const QImage icon = mirvane::MakeProgramIcon();
  ASSERT_EQ(icon.size(), QSize(32, 32));
  const QVector<QRgb> colours = mirvane::IconColours();
  EXPECT_EQ(colours.size(), 16);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const QRgb pixel = icon.pixel(x, y);
      // The colour stored under a fully transparent pixel is not seen, so it need not be in the
      // palette.
      if (qAlpha(pixel) == 0) continue;
      EXPECT_EQ(qAlpha(pixel), 255);
      // Setting the alpha bits leaves only red, green and blue to decide the match, so a
      // half-transparent pixel fails the check above and not this one as well. The palette entries
      // must themselves be opaque to be found.
      EXPECT_TRUE(colours.contains(pixel | 0xFF000000)) << x << "," << y;
    }
  }
  EXPECT_FALSE(window.windowIcon().isNull());

  const QString visit = "访问" + QString::fromUtf8(mirvane::kMakerName);
  EXPECT_EQ(window.imgWebSite->toolTip(), visit);
  EXPECT_EQ(window.lblWebSite->toolTip(), visit);
  EXPECT_EQ(window.lblEMail->toolTip(), "给作者发邮件");
  for (QWidget* link :
       {static_cast<QWidget*>(window.imgWebSite), static_cast<QWidget*>(window.lblWebSite),
        static_cast<QWidget*>(window.lblEMail)}) {
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
  }
  EXPECT_EQ(window.lblWebSite->palette().color(QPalette::WindowText), QColor(0, 0, 128));
  EXPECT_EQ(window.lblEMail->palette().color(QPalette::WindowText), QColor(0, 0, 128));
  // No other control of the window has a hint.
  int hinted = 0;
  // The search takes in all descendants of the page control, so a hint added to a panel, a tab
  // page or the tab bar would raise the count above the three links.
  for (QWidget* widget : window.PageControl_Page->findChildren<QWidget*>()) {
    hinted += widget->toolTip().isEmpty() ? 0 : 1;
  }
  EXPECT_EQ(hinted, 3);
}

// Records the addresses handed to the system shell.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  // Kept in the order of arrival, which lets the test match each address to the click that caused
  // it.
  QList<QUrl> opened;
 public slots:
  // QDesktopServices calls this by the name "open" through the meta-object, so it has to stay a
  // slot that takes a QUrl, and a new name must also go into the setUrlHandler calls. The Q_OBJECT
  // macro in a source file is why the moc output is included at the end.
  void open(const QUrl& url) { opened.append(url); }
};

TEST(MainWindow, LinksOpenTheAddresses) {
  UrlRecorder recorder;
  // With a handler set for both schemes, the clicks reach the recorder and do not start a browser
  // or a mail program on the machine that runs the test.
  QDesktopServices::setUrlHandler("https", &recorder, "open");
  QDesktopServices::setUrlHandler("mailto", &recorder, "open");
  TfrmMain window;
  // The links are on the About tab, so it is brought to the front before they are clicked.
  window.PageControl_Page->setCurrentIndex(4);
  window.show();
  QTest::mouseClick(window.lblWebSite, Qt::LeftButton);
  QTest::mouseClick(window.imgWebSite, Qt::LeftButton);
  QTest::mouseClick(window.lblEMail, Qt::LeftButton);
  // This is the plain caption beside the link. Clicking it must open nothing, which is why three
  // addresses are expected after four clicks.
  QTest::mouseClick(window.StaticText5, Qt::LeftButton);
  // The handlers are global to the process and point at a local object. They are removed before
  // the fatal assertion below, which could leave the function early and let them outlive the
  // recorder.
  QDesktopServices::unsetUrlHandler("https");
  QDesktopServices::unsetUrlHandler("mailto");
  ASSERT_EQ(recorder.opened.size(), 3);
  EXPECT_EQ(recorder.opened[0], QUrl(kWeb));
  EXPECT_EQ(recorder.opened[1], QUrl(kWeb));
  EXPECT_EQ(recorder.opened[2], QUrl("mailto:" + kMail));
}

// The controls of a page in the order the Tab key visits them.
QStringList FocusOrder(QWidget* page, QWidget* first) {
  // Qt links the widgets of a window in a ring. The walk starts at the given widget and goes once
  // round, and since the start is also the end, the test stands at the bottom of the loop; at the
  // top it would stop before the first step.
  QStringList order;
  QWidget* widget = first;
  do {
    // The ring runs through the whole window, so widgets of other pages are left out here, as are
    // those that take focus by click only or not at all.
    if (page->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus))
      order << widget->objectName();
    widget = widget->nextInFocusChain();
  } while (widget != first);
  return order;
}

TEST(MainWindow, FocusOrders) {
  TfrmMain window;
  EXPECT_EQ(FocusOrder(window.TabSheet1, window.edtSourceFile),
            QStringList({"edtSourceFile", "edtTargetFile", "btnBrowseSource", "btnBrowseTarget",
                         "btnEncodeFile", "btnDecodeFile"}));
  // This is not the order on screen: the browse button comes after both check boxes, and decode
  // comes before encode although it stands to its right.
  EXPECT_EQ(FocusOrder(window.TabSheet2, window.edtSourceFloder),
            QStringList({"edtSourceFloder", "chkBackupFile", "chkContainSubFloder",
                         "btnBrowseFloder", "btnDecodeFloder", "btnEncodeFloder"}));
  // The subfolder box comes last here, after the button that runs the job, although it stands
  // above that button.
  EXPECT_EQ(
      FocusOrder(window.TabSheet3, window.edtBackupFloder),
      QStringList({"edtBackupFloder", "chkRestoreFile", "chkDeleteFile", "btnBrowseBackupFloder",
                   "btnOperationBackupFile", "chkContainSubBackupFloder"}));
  EXPECT_EQ(FocusOrder(window.TabSheet4, window.Memo_Help), QStringList({"Memo_Help"}));
  // Nothing on the About page stops the Tab key. The label only gives the walk a place to start
  // and is left out of the result by its focus policy.
  EXPECT_EQ(FocusOrder(window.TabSheet5, window.lblWebSite), QStringList());

  // The Tab key walks the File tab in that order, from the tabs and back to them.
  window.show();
  // QApplication::focusWidget() gives null while no window of the program is active, and the loop
  // below sends its key presses to what that call returns.
  QApplication::setActiveWindow(&window);
  QWidget* tabs = window.PageControl_Page->findChild<QTabBar*>();
  tabs->setFocus();
  QStringList visited;
  // Six presses visit the six controls of the File tab and the seventh returns to the tab bar.
  // Each key goes to the widget that has the focus at that moment, as it would for a user.
  for (int i = 0; i < 7; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited << QApplication::focusWidget()->objectName();
  }
  // The tab bar's name is appended to the list that FocusOrder returns, giving the seven names
  // expected.
  EXPECT_EQ(visited, FocusOrder(window.TabSheet1, window.edtSourceFile) << tabs->objectName());
  EXPECT_EQ(QApplication::focusWidget(), tabs);
}

// The lines are broken by hand to fit the memo; in the font the memo is shown in, none of them
// is wrapped again and nothing is wider than the memo.
TEST(MainWindow, EveryHelpLineFitsTheMemo) {
  TfrmMain window;
  window.PageControl_Page->setCurrentWidget(window.TabSheet4);
  window.show();
  // How lines wrap depends on the real width of the viewport, which is settled only when the
  // window is on screen. The events processed next let pending layout work finish before anything
  // is measured.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QPlainTextEdit* memo = window.Memo_Help;
  QApplication::processEvents();
  // A range that ends at 0 means there is nothing to scroll to sideways. The hidden bar alone
  // would not prove that, since its policy keeps it off even when the text is too wide.
  EXPECT_EQ(memo->horizontalScrollBar()->maximum(), 0);
  EXPECT_FALSE(memo->horizontalScrollBar()->isVisible());
  // Wrapped lines are gathered first, so that one failure lists them all together with the font
  // size and the room available.
  QStringList wrapped;
  for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next()) {
    ASSERT_NE(block.layout(), nullptr);
    // A block is one line of the text as written, and its layout counts the lines it takes on
    // screen, so more than one means the memo had to wrap it.
    if (block.layout()->lineCount() > 1) wrapped << block.text();
  }
  EXPECT_EQ(wrapped, QStringList()) << "font " << memo->font().pixelSize() << " px, room "
                                    << memo->viewport()->width() << " px";
}

TEST(MainWindow, HelpTextHasItsSixtySevenLines) {
  TfrmMain window;
  QPlainTextEdit* memo = window.Memo_Help;
  EXPECT_TRUE(memo->isReadOnly());
  // A read-only memo must still let the user select text with the mouse and with the keyboard.
  EXPECT_TRUE(memo->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_TRUE(memo->textInteractionFlags() & Qt::TextSelectableByKeyboard);
  // A line wider than the memo wraps; the memo never scrolls sideways.
  EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(memo->palette().color(QPalette::Base), QColor(246, 246, 246));
  EXPECT_TRUE(memo->focusPolicy() & Qt::TabFocus);

  EXPECT_EQ(memo->document()->blockCount(), 67);
  const QStringList lines = memo->toPlainText().split(QLatin1Char('\n'));
  // Fatal, because the helper below indexes the list without a range check.
  ASSERT_EQ(lines.size(), 67);
  // Line numbers count from one, as in a text editor: line(1) is lines[0] and line(67) is
  // lines[66].
  auto line = [&](int number) { return lines[number - 1]; };

  EXPECT_EQ(line(1), "软件名称：Mirvane");
  EXPECT_EQ(line(2), "最新版本：2.5 ( build 20060916 )");
  EXPECT_EQ(line(4), "发布日期：2005.09.16");
  EXPECT_EQ(line(5), "文件大小：220KB");
  EXPECT_EQ(line(6), "使用平台：Win9X/Me/NT/2000/XP/2003/");
  EXPECT_EQ(line(7), "作者名称：" + kAuthor);
  EXPECT_EQ(line(8), "作者主页：" + kWeb);
  EXPECT_EQ(line(9), "电子邮件：" + kMail);
  // Each of the nine headings has four characters before its full-width colon, so the colon is at
  // index 4. The index counts UTF-16 units, not the bytes of the source text.
  for (int n = 1; n <= 9; ++n) {
    EXPECT_EQ(line(n).indexOf("："), 4) << n;
  }
  EXPECT_EQ(line(10), "软件简介：");
  EXPECT_EQ(line(11), "   本软件可用于html网页加密,加密后的网页能够正常在Internet ");
  EXPECT_EQ(line(12), "Explorer或者Netscape Navigator浏览,但是源代码无法正常编辑或查");
  EXPECT_EQ(line(13), "看,能够比较有效的保护您的劳动成果。支持单个html文件加密,具有针");
  EXPECT_EQ(line(14), "对性的保护您的重要html文件。同时支持批量html文件加密解密,支持目");
  EXPECT_EQ(line(15), "录及子目录html文件加密解密,更加快捷方便。强大的html文件备份及还");
  EXPECT_EQ(line(16), "原机制及时有效的保护您的原html文件。");
  EXPECT_EQ(line(18), "如果有问题或建议请与我联系：" + kMail + ".");
  EXPECT_EQ(line(21), QString(45, QLatin1Char('=')));
  EXPECT_EQ(line(26), "(本协议受中华人民共和国管辖)");
  EXPECT_EQ(line(46), "3.您不得:");
  for (int n = 47; n <= 50; ++n) {
    EXPECT_TRUE(line(n).startsWith("* ")) << n;
  }
  const int terms[] = {40, 43, 46, 52, 55, 57, 60, 64};
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(line(terms[i]).startsWith(QStringLiteral("%1.").arg(i + 1))) << terms[i];
  }
  EXPECT_EQ(line(61), "(" + kMail + ")");
  EXPECT_EQ(line(66), kAuthor);

  const QList<int> empty = {17, 19, 20, 22, 23, 25, 27, 31, 35, 39,
                            42, 45, 51, 54, 56, 59, 63, 65, 67};
  for (int n = 1; n <= 67; ++n) {
    EXPECT_EQ(line(n).isEmpty(), empty.contains(n)) << n;
  }

  // Typing changes nothing; the text can still be selected.
  memo->show();
  // The keys are sent straight to the memo, so it is the memo itself that has to turn them down.
  QTest::keyClicks(memo, "abc");
  QTest::keyClick(memo, Qt::Key_Delete);
  EXPECT_EQ(memo->toPlainText().split(QLatin1Char('\n')), lines);
  memo->selectAll();
  // Only the lengths are compared, because selectedText() marks a line break with the paragraph
  // separator U+2029 where toPlainText() has a newline. Both are one character long.
  EXPECT_EQ(memo->textCursor().selectedText().size(), memo->toPlainText().size());
}

}  // namespace

#include "MainWindowTest.moc"
