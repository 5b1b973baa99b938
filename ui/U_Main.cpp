/*
 * Builds the fixed-size main window by hand and turns clicks into calls on other parts. The
 * constructor makes the tab control and its five empty sheets, then one Create method per sheet
 * fills it with controls at fixed pixel positions and connects their signals; the two file dialogs
 * are made once and reused. The file browse handlers go through ChooseFile, which picks a starting
 * place from the edit's text and the last choices kept in the window, and put the result in the
 * edits. The encode and decode handlers read the edits and pass both paths to Desk().
 */
#include "ui/U_Main.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QUrl>

#include "batch/Paths.h"
#include "codec/CodePage.h"
#include "base/Product.h"
#include "files/Files.h"
#include "desk/MainDesk.h"
#include "ui/ClickableLabel.h"
#include "ui/Dialogs.h"
#include "ui/HelpText.h"
#include "ui/Pictures.h"
#include "ui/QtText.h"
#include "ui/TJackStyleButton.h"
#include "desk/TargetPath.h"
#include "ui/UiFonts.h"

TfrmMain* frmMain = nullptr;

namespace mirvane {
namespace {

// Returns the widget with its own type, so the call can wrap a new expression. The widget belongs
// to the parent given to its constructor. The name is also what TestState reports a control by.
template <class Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(QLatin1String(name));
  widget->setGeometry(left, top, width, height);
  return widget;
}

QFrame* MakePanel(QWidget* page, const char* name) {
  auto* panel = Place(new QFrame(page), name, 0, 0, 474, 242);
  panel->setFrameShape(QFrame::NoFrame);
  return panel;
}

// Qt stacks later siblings on top, so the bevel has to be made before the controls that share its
// parent; made after them, it would cover them and take their clicks. It ends at 12 + 450 = 462,
// which leaves 12 pixels free at the right of a 474-wide panel.
QFrame* MakeBevel(QWidget* parent, const char* name) {
  auto* bevel = Place(new QFrame(parent), name, 12, 12, 450, 215);
  bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
  bevel->setFocusPolicy(Qt::NoFocus);
  return bevel;
}

QLabel* MakeStaticText(QWidget* parent, const char* name, const QString& caption, int left, int top,
                       int width, int height) {
  auto* label = Place(new QLabel(caption, parent), name, left, top, width, height);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// A static text whose width follows its caption, 20 high.
template <class Label = QLabel>
Label* MakeAutoSizeText(QWidget* parent, const char* name, const QString& caption, int left,
                        int top) {
  auto* label = new Label(caption, parent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The width is measured once, in the font the label has at this moment, so the parent must
  // already have its final font, and a later change of text will not widen the label.
  return Place(label, name, left, top, label->sizeHint().width(), 20);
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int left, int top) {
  return Place(new QLineEdit(parent), name, left, top, 309, 24);
}

TJackStyleButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int left,
                             int top, int width) {
  return Place(new TJackStyleButton(caption, parent), name, left, top, width, 23);
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption, int left,
                        int top, int width) {
  auto* box = Place(new QCheckBox(caption, parent), name, left, top, width, 17);
  QPalette palette = box->palette();
  palette.setColor(QPalette::WindowText, Qt::black);
  palette.setColor(QPalette::ButtonText, Qt::black);
  box->setPalette(palette);
  return box;
}

// Links neighbours in pairs: {a, b, c} becomes a to b, then b to c. The pairs must be set from
// first to last, since Qt inserts the second widget of a pair after the first. The widgets must
// share one window.
void ChainFocus(std::initializer_list<QWidget*> order) {
  QWidget* previous = nullptr;
  for (QWidget* widget : order) {
    if (previous) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

// Shows folders and the files whose extension is ".htm" or ".html" in any mix of case.
class HtmlFileFilter : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  // The row and parent belong to the source model, so the index is made from that model and not
  // from the proxy. With another kind of source nothing is filtered.
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (!files) return true;
    const QModelIndex index = files->index(row, 0, parent);
    // Folders pass whatever their name, or the user could not browse into them.
    if (files->isDir(index)) return true;
    const QString name = files->fileName(index);
    return name.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".html"), Qt::CaseInsensitive);
  }
};

void ConfigureFileDialog(QFileDialog* dialog, const char* name, const QString& title, bool save) {
  dialog->setObjectName(QLatin1String(name));
  dialog->setWindowTitle(title);
  // The proxy model set below works only in Qt's own dialog, not in a native one.
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::AnyFile);  // the chosen file need not exist
  // A typed name comes back as typed; btnBrowseTargetClick adds the extension afterwards.
  dialog->setDefaultSuffix(QString());
  dialog->setSizeGripEnabled(true);
  // The one filter. The dialog's own matching splits patterns at spaces only, so the
  // "*.htm;*.html" pair is matched by a filter model instead.
  dialog->setNameFilter(QStringLiteral("html files ( *.htm;*.html )"));
  // The dialog owns the filter and gives it the file system model as its source, so sourceModel()
  // has an answer only after this call.
  dialog->setProxyModel(new HtmlFileFilter(dialog));
  auto* files = qobject_cast<QFileSystemModel*>(dialog->proxyModel()->sourceModel());
  if (!files) return;
  // setNameFilter has just passed the pattern to the model, which would take "*.htm;*.html" as one
  // wildcard and hide the files before the proxy sees them.
  files->setNameFilters({});
  // Choosing the filter again in the dialog hands its pattern to the model once more.
  QObject::connect(dialog, &QFileDialog::filterSelected, files,
                   [files] { files->setNameFilters({}); });
}

}  // namespace
}  // namespace mirvane

// The order matters: the sheets must exist before the Create methods fill them, and the tabs must
// be added before FormCreate gives them text by position.
TfrmMain::TfrmMain(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("Mirvane v") + QString::fromUtf8(mirvane::kVersion));
  // CustomizeWindowHint turns off the default title bar buttons, so just the listed ones appear:
  // minimize and close, with no maximize for a window of fixed size.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(482, 273);
  setFont(mirvane::WindowFont());
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  setWindowIcon(QIcon(QPixmap::fromImage(mirvane::MakeProgramIcon())));

  PageControl_Page = mirvane::Place(new QTabWidget(this), "PageControl_Page", 0, 0, 482, 273);
  // Set before the sheets are filled, since they inherit this font and MakeAutoSizeText measures
  // with it.
  PageControl_Page->setFont(mirvane::ControlFont());
  PageControl_Page->setUsesScrollButtons(false);
  // Made without a parent; addTab hands the sheets to the tab control, which then owns them.
  TabSheet1 = new QWidget;
  TabSheet2 = new QWidget;
  TabSheet3 = new QWidget;
  TabSheet4 = new QWidget;
  TabSheet5 = new QWidget;
  int number = 1;
  for (QWidget* sheet : {TabSheet1, TabSheet2, TabSheet3, TabSheet4, TabSheet5}) {
    sheet->setObjectName(QStringLiteral("TabSheet%1").arg(number++));
    sheet->setAutoFillBackground(true);
    sheet->setBackgroundRole(QPalette::Button);
    // The order of this loop fixes positions 0 to 4, which FormCreate uses.
    PageControl_Page->addTab(sheet, QString());
  }

  CreateFileTab();
  CreateFolderTab();
  CreateBackupTab();
  CreateHelpTab();
  CreateAboutTab();
  CreateFileDialogs();
  PageControl_Page->setCurrentIndex(0);

  FormCreate();

  // Centred on the screen.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Subtracting the window's own centre turns a centre point into a top left corner. On a free
    // area of 1920 by 1080 at the origin: (959, 539) - (240, 136) = (719, 403). Without a screen
    // the window system chooses the place.
    move(screen->availableGeometry().center() - rect().center());
  }
}

// The controls and dialogs are children of this window, so QWidget's destructor deletes them.
TfrmMain::~TfrmMain() = default;

void TfrmMain::CreateFileTab() {
  Panel2 = mirvane::MakePanel(TabSheet1, "Panel2");
  Bevel1 = mirvane::MakeBevel(Panel2, "Bevel1");
  StaticText1 =
      mirvane::MakeStaticText(Panel2, "StaticText1", QStringLiteral("来源文件:"), 26, 57, 55, 20);
  edtSourceFile = mirvane::MakeEdit(Panel2, "edtSourceFile", 86, 53);
  btnBrowseSource =
      mirvane::MakeButton(Panel2, "btnBrowseSource", QStringLiteral("浏览"), 398, 53, 45);
  StaticText2 =
      mirvane::MakeStaticText(Panel2, "StaticText2", QStringLiteral("目标文件:"), 26, 106, 55, 20);
  edtTargetFile = mirvane::MakeEdit(Panel2, "edtTargetFile", 86, 102);
  btnBrowseTarget =
      mirvane::MakeButton(Panel2, "btnBrowseTarget", QStringLiteral("浏览"), 398, 102, 45);
  btnEncodeFile =
      mirvane::MakeButton(Panel2, "btnEncodeFile", QStringLiteral("加密"), 145, 158, 72);
  btnDecodeFile =
      mirvane::MakeButton(Panel2, "btnDecodeFile", QStringLiteral("解密"), 243, 158, 72);
  // Tab goes through both edits first and then the buttons, unlike the order on the screen.
  mirvane::ChainFocus({edtSourceFile, edtTargetFile, btnBrowseSource, btnBrowseTarget,
                       btnEncodeFile, btnDecodeFile});

  connect(btnBrowseSource, &QPushButton::clicked, this, &TfrmMain::btnBrowseSourceClick);
  connect(btnBrowseTarget, &QPushButton::clicked, this, &TfrmMain::btnBrowseTargetClick);
  connect(btnEncodeFile, &QPushButton::clicked, this, &TfrmMain::btnEncodeFileClick);
  connect(btnDecodeFile, &QPushButton::clicked, this, &TfrmMain::btnDecodeFileClick);
}

void TfrmMain::CreateFolderTab() {
  Panel3 = mirvane::MakePanel(TabSheet2, "Panel3");
  Bevel3 = mirvane::MakeBevel(Panel3, "Bevel3");
  StaticText9 =
      mirvane::MakeStaticText(Panel3, "StaticText9", QStringLiteral("文件目录:"), 26, 57, 55, 20);
  edtSourceFloder = mirvane::MakeEdit(Panel3, "edtSourceFloder", 86, 53);
  btnBrowseFloder =
      mirvane::MakeButton(Panel3, "btnBrowseFloder", QStringLiteral("浏览"), 398, 53, 45);
  chkBackupFile = mirvane::MakeCheckBox(Panel3, "chkBackupFile", QStringLiteral("操作前备份文件"),
                                        86, 106, 125);
  chkContainSubFloder = mirvane::MakeCheckBox(Panel3, "chkContainSubFloder",
                                              QStringLiteral("包含子文件夹"), 238, 106, 125);
  btnEncodeFloder =
      mirvane::MakeButton(Panel3, "btnEncodeFloder", QStringLiteral("加密"), 145, 158, 72);
  btnDecodeFloder =
      mirvane::MakeButton(Panel3, "btnDecodeFloder", QStringLiteral("解密"), 243, 158, 72);
  // Decrypt comes before encrypt here, though it stands to its right.
  mirvane::ChainFocus({edtSourceFloder, chkBackupFile, chkContainSubFloder, btnBrowseFloder,
                       btnDecodeFloder, btnEncodeFloder});

  connect(btnBrowseFloder, &QPushButton::clicked, this, &TfrmMain::btnBrowseFloderClick);
  connect(btnEncodeFloder, &QPushButton::clicked, this, &TfrmMain::btnEncodeFloderClick);
  connect(btnDecodeFloder, &QPushButton::clicked, this, &TfrmMain::btnDecodeFloderClick);
}

void TfrmMain::CreateBackupTab() {
  Panel4 = mirvane::MakePanel(TabSheet3, "Panel4");
  Bevel4 = mirvane::MakeBevel(Panel4, "Bevel4");
  StaticText10 =
      mirvane::MakeStaticText(Panel4, "StaticText10", QStringLiteral("文件目录:"), 26, 57, 55, 20);
  edtBackupFloder = mirvane::MakeEdit(Panel4, "edtBackupFloder", 86, 53);
  btnBrowseBackupFloder =
      mirvane::MakeButton(Panel4, "btnBrowseBackupFloder", QStringLiteral("浏览"), 398, 53, 45);
  chkRestoreFile =
      mirvane::MakeCheckBox(Panel4, "chkRestoreFile", QStringLiteral("还原备份文件"), 63, 106, 110);
  chkDeleteFile =
      mirvane::MakeCheckBox(Panel4, "chkDeleteFile", QStringLiteral("删除备份文件"), 188, 106, 110);
  chkContainSubBackupFloder = mirvane::MakeCheckBox(Panel4, "chkContainSubBackupFloder",
                                                    QStringLiteral("包含子文件夹"), 317, 106, 110);
  btnOperationBackupFile =
      mirvane::MakeButton(Panel4, "btnOperationBackupFile", QStringLiteral("执行"), 190, 158, 72);
  // The subfolder box comes last, after the button.
  mirvane::ChainFocus({edtBackupFloder, chkRestoreFile, chkDeleteFile, btnBrowseBackupFloder,
                       btnOperationBackupFile, chkContainSubBackupFloder});

  connect(btnBrowseBackupFloder, &QPushButton::clicked, this,
          &TfrmMain::btnBrowseBackupFloderClick);
  connect(btnOperationBackupFile, &QPushButton::clicked, this,
          &TfrmMain::btnOperationBackupFileClick);
}

void TfrmMain::CreateHelpTab() {
  Bevel5 = mirvane::MakeBevel(TabSheet4, "Bevel5");
  Memo_Help = mirvane::Place(new QPlainTextEdit(TabSheet4), "Memo_Help", 26, 27, 422, 185);
  Memo_Help->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Memo_Help->setLineWidth(1);
  QPalette palette = Memo_Help->palette();
  palette.setColor(QPalette::Base, QColor(246, 246, 246));
  Memo_Help->setPalette(palette);
  // The text is broken by hand to fit the memo in the window's own font (11 pixels, as the
  // Win32 memo has it); a line wider than the memo wraps, and the memo never scrolls sideways.
  Memo_Help->setFont(mirvane::WindowFont());
  Memo_Help->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo_Help->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo_Help->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo_Help->setPlainText(mirvane::HelpTextLines().join(QLatin1Char('\n')));
  // Has to come before the flags below: setReadOnly(true) resets them and would take away
  // selection by keyboard.
  Memo_Help->setReadOnly(true);
  Memo_Help->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Memo_Help->setFocusPolicy(Qt::StrongFocus);
}

void TfrmMain::CreateAboutTab() {
  const QString maker = QString::fromUtf8(mirvane::kMakerName);
  const QString web = QString::fromUtf8(mirvane::kWebAddress);
  const QString visit = QStringLiteral("访问") + maker;

  Panel1 = mirvane::MakePanel(TabSheet5, "Panel1");
  Bevel2 = mirvane::MakeBevel(Panel1, "Bevel2");

  imgWebSite = mirvane::Place(new TClickableLabel(Panel1), "imgWebSite", 88, 30, 300, 60);
  imgWebSite->setAlignment(Qt::AlignCenter);
  imgWebSite->setPixmap(mirvane::MakeBannerPicture());
  imgWebSite->setCursor(Qt::PointingHandCursor);
  imgWebSite->setToolTip(visit);

  Image_Icon = mirvane::Place(new QLabel(Panel1), "Image_Icon", 118, 109, 35, 35);
  Image_Icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The icon keeps its own size inside the 35 by 35 label; a larger one would be cut off, not
  // shrunk.
  Image_Icon->setScaledContents(false);
  Image_Icon->setPixmap(QPixmap::fromImage(mirvane::MakeProgramIcon()));

  StaticText7 = mirvane::MakeAutoSizeText(Panel1, "StaticText7", QStringLiteral("免费"), 121, 150);
  StaticText8 = mirvane::MakeAutoSizeText(Panel1, "StaticText8", QStringLiteral("软件"), 122, 166);
  StaticText3 =
      mirvane::MakeAutoSizeText(Panel1, "StaticText3", QStringLiteral("软件: Mirvane"), 181, 110);
  StaticText11 =
      mirvane::MakeAutoSizeText(Panel1, "StaticText11",
                                QStringLiteral("版本: v") + QString::fromUtf8(mirvane::kVersion) +
                                    QStringLiteral(" ( build 20050916 )"),
                                181, 130);
  StaticText4 = mirvane::MakeAutoSizeText(
      Panel1, "StaticText4", QStringLiteral("作者: ") + QString::fromUtf8(mirvane::kAuthorName),
      181, 150);
  StaticText5 = mirvane::MakeAutoSizeText(Panel1, "StaticText5", QStringLiteral("网站:"), 180, 170);
  lblWebSite = mirvane::MakeAutoSizeText<TClickableLabel>(Panel1, "lblWebSite", web, 213, 168);
  StaticText6 = mirvane::MakeAutoSizeText(Panel1, "StaticText6", QStringLiteral("邮件:"), 180, 190);
  lblEMail = mirvane::MakeAutoSizeText<TClickableLabel>(
      Panel1, "lblEMail", QString::fromUtf8(mirvane::kEmailAddress), 213, 188);
  for (TClickableLabel* link : {lblWebSite, lblEMail}) {
    QPalette palette = link->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 128));  // navy
    link->setPalette(palette);
    link->setCursor(Qt::PointingHandCursor);
  }
  lblWebSite->setToolTip(visit);
  lblEMail->setToolTip(QStringLiteral("给作者发邮件"));

  connect(imgWebSite, &TClickableLabel::clicked, this, &TfrmMain::imgWebSiteClick);
  connect(lblWebSite, &TClickableLabel::clicked, this, &TfrmMain::lblWebSiteClick);
  connect(lblEMail, &TClickableLabel::clicked, this, &TfrmMain::lblEMailClick);
}

void TfrmMain::CreateFileDialogs() {
  // Kept for the life of the window, so a dialog carries its folder and name over from one use to
  // the next, and ChooseFile has to set both before it opens.
  odgFile = new QFileDialog(this);
  mirvane::ConfigureFileDialog(odgFile, "odgFile", QStringLiteral("请选择html文件"), false);
  sdgFile = new QFileDialog(this);
  mirvane::ConfigureFileDialog(sdgFile, "sdgFile", QStringLiteral("另存为html文件"), true);
}

void TfrmMain::FormCreate() {
  PageControl_Page->setTabText(0, QStringLiteral("  文件  "));
  PageControl_Page->setTabText(1, QStringLiteral("  目录  "));
  PageControl_Page->setTabText(2, QStringLiteral("  备份  "));
  PageControl_Page->setTabText(3, QStringLiteral("  帮助  "));
  PageControl_Page->setTabText(4, QStringLiteral("  关于  "));
}

// Gives a folder to open a picker in: the one the edit points to, else the folder last picked in
// any picker. The answer can be empty, and the caller must then choose a place itself, as
// ChooseFile does with the home folder.
QString TfrmMain::PickerStart(const QString& editText) const {
  const QString pointed = mirvane::NearestFolder(editText);
  if (!pointed.isEmpty()) return pointed;
  return mirvane::NearestFolder(lastPickedFolder_);
}

void TfrmMain::RememberPick(const QString& chosen) {
  if (chosen.isEmpty()) return;
  // A path that is not an existing folder is taken for a file: "/a/b.htm" leaves "/a", while an
  // existing folder "/a/b" is kept whole.
  lastPickedFolder_ = QFileInfo(chosen).isDir() ? chosen : QFileInfo(chosen).absolutePath();
}

QString TfrmMain::ChooseFile(QFileDialog& dialog, const QString& editText, QString& lastChosen) {
  // The dialog starts with the full path last chosen in it, unless the edit's text points
  // somewhere else: then with the file the edit names. With neither it opens in the folder
  // of the last choice in any picker, else in the home folder. When the file's folder has
  // gone, it opens in the nearest folder that exists, with the rest of the path as the name.
  const QString pointed = mirvane::NearestFolder(editText);
  // Folders are compared, not files. If both folders exist and the last choice was "/a/y.htm", the
  // edit "/b/x.htm" wins, but "/a/x.htm" in the same folder does not, and the dialog proposes
  // y.htm again.
  const bool followEdit =
      !pointed.isEmpty() && (lastChosen.isEmpty() || pointed != mirvane::NearestFolder(lastChosen));
  const QString path = followEdit ? editText : lastChosen;
  QString folder = mirvane::NearestFolder(path);
  if (!folder.isEmpty()) {
    dialog.setDirectory(folder);
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // If "/a" exists and "/a/b" has gone, "/a/b/x.htm" opens "/a" with the name "b/x.htm". A path
    // that is itself a folder leaves the name blank.
    dialog.selectFile(QFileInfo(absolute).isDir() ? QString()
                                                  : QDir(folder).relativeFilePath(absolute));
  } else {
    folder = PickerStart(QString());
    dialog.setDirectory(folder.isEmpty() ? QDir::homePath() : folder);
    // Clears the name that an earlier use may have left in the dialog.
    dialog.selectFile(QString());
  }
  const QString chosen = mirvane::RunFileDialog(dialog);
  // An empty result leaves both memories as they were. lastChosen belongs to one dialog, while the
  // folder kept by RememberPick is shared between pickers.
  if (!chosen.isEmpty()) {
    lastChosen = chosen;
    RememberPick(chosen);
  }
  return chosen;
}

void TfrmMain::btnBrowseSourceClick() {
  const QString chosen = ChooseFile(*odgFile, edtSourceFile->text(), odgLastPath_);
  if (!chosen.isEmpty()) edtSourceFile->setText(chosen);
}

void TfrmMain::btnBrowseTargetClick() {
  const mirvane::Text source = mirvane::QStringToPath(edtSourceFile->text());
  // Checked before the dialog opens, because the source's extension decides that of the target.
  if (!mirvane::IsExistingFile(source)) {
    mirvane::ShowMessage(this, QStringLiteral("请选择有效的来源文件!"), QStringLiteral("提示"),
                         mirvane::MessageIcon::Information);
    return;
  }
  const QString chosen = ChooseFile(*sdgFile, edtTargetFile->text(), sdgLastPath_);
  if (chosen.isEmpty()) return;
  // Choosing "/o/page.html" for the source "/s/index.htm" puts "/o/page.htm" in the edit.
  // sdgLastPath_ still holds the path as chosen, before the extension was exchanged.
  edtTargetFile->setText(mirvane::PathToQString(
      mirvane::TargetWithSourceExtension(mirvane::QStringToPath(chosen), source,
                                         mirvane::kNativePathStyle, mirvane::ActiveCodePage())));
}

// The paths are read from the edits at the moment of the click, so typed text counts as much as a
// browsed path. The source stands first and the target second, and their order is what tells them
// apart.
void TfrmMain::btnEncodeFileClick() {
  Desk().EncodeFile({mirvane::QStringToPath(edtSourceFile->text()),
                     mirvane::QStringToPath(edtTargetFile->text())});
}

void TfrmMain::btnDecodeFileClick() {
  Desk().DecodeFile({mirvane::QStringToPath(edtSourceFile->text()),
                     mirvane::QStringToPath(edtTargetFile->text())});
}

void TfrmMain::lblWebSiteClick() {
  QDesktopServices::openUrl(QUrl(QString::fromUtf8(mirvane::kWebAddress)));
}

void TfrmMain::imgWebSiteClick() { lblWebSiteClick(); }

void TfrmMain::lblEMailClick() {
  // The mailto scheme makes the desktop start its mail program with the address filled in.
  QDesktopServices::openUrl(
      QUrl(QStringLiteral("mailto:") + QString::fromUtf8(mirvane::kEmailAddress)));
}
