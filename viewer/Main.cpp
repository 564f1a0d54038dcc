/*
 * Builds the main window and carries one open file at a time from its path to the tab pages. The
 * command line, the Open dialog, a drop and a change of signature databases all end in OpenFile,
 * which releases what shows the old file, has the window's single reader load the new one and, if
 * it is valid, calls DisplayData. That runs the fill steps, lets ApplyTabVisibility decide which
 * pages show, and sets the caption. The reader outlives each file, so views and workers must let
 * go of its data before OpenFile replaces it or the destructor ends it.
 */
#include "Main.h"
#include "About.h"
#include "ResourceTreeModel.h"
#include "WaitCursor.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdio>

#include "ListBox.h"
#include "ReportView.h"
#include "SignatureDatabases.h"

namespace vestrel::viewer {

namespace {

const QString kDesignedCaption = QStringLiteral("Orvane Vestrel");
// Replaces both the window caption and the application title when the reader throws; a file that
// loads but is not valid leaves them alone.
const QString kUnsupportedCaption =
    QStringLiteral("Orvane Vestrel - File is not in supported format.");
const QString kNotValidText = QStringLiteral("File is not valid Portable Executable");
const QString kOpenFilter = QStringLiteral(
    "Supported files (*.exe *.dll *.ocx *.sys *.tlb *.lib *.pkg *.bpl *.cpl *.dpl *.olb *.dbg "
    "*.vxd *.drv *.ax *.acm *.fon *.scr);;All files (*)");

// The file dialogs name a file's type by its suffix alone: finding it by content reads every
// file listed, which never ends for a pipe or a file under /proc.
}  // namespace

// Names a file's type from its suffix in capitals, so "setup.exe" reads "EXE File" and "a.tar.gz"
// reads "GZ File". Directories are tested first, so a folder called "conf.d" is still "Folder".
class TSuffixIconProvider final : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override {
        if (info.isDir()) return QStringLiteral("Folder");
        return info.suffix().isEmpty() ? QStringLiteral("File")
                                       : info.suffix().toUpper() + QStringLiteral(" File");
    }
};

namespace {

}  // namespace

QFont FixedFont() {
    QFont font(QStringLiteral("Liberation Mono"));
    // The hint and the fixed pitch steer Qt to another monospaced font where the named family is
    // not installed.
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSize(9);
    return font;
}

// ---- status bars -----------------------------------------------------------------------------

TStatusBar::TStatusBar(const QString& name, int panels, int width, QWidget* parent)
    : QStatusBar(parent) {
    setObjectName(name);
    setSizeGripEnabled(false);
    for (int i = 0; i < panels; ++i) {
        auto* label = new QLabel(this);
        // For the name "bar" and two panels, the labels are called "barPanel0" and "barPanel1".
        label->setObjectName(QStringLiteral("%1Panel%2").arg(name).arg(i));
        // With several panels, each keeps `width` and gets no stretch; a single panel ignores
        // `width` and takes stretch 1, so it fills the bar.
        if (panels > 1)
            label->setFixedWidth(width);
        addWidget(label, panels > 1 ? 0 : 1);
        panels_.push_back(label);
    }
}

void TStatusBar::SetText(int panel, const QString& text) {
    // `panel` counts from 0 and must be below the number given to the constructor, as the vector's
    // index operator does not check it.
    panels_[static_cast<std::size_t>(panel)]->setText(text);
}

QString TStatusBar::Text(int panel) const { return panels_[static_cast<std::size_t>(panel)]->text(); }

// ---- the window ------------------------------------------------------------------------------

Twnd_pe_Main::Twnd_pe_Main(QStringList arguments, QWidget* parent)
    : QMainWindow(parent), FArguments(std::move(arguments)) {
    setObjectName(QStringLiteral("wnd_pe_Main"));
    setWindowTitle(kDesignedCaption);
    FApplicationTitle = QStringLiteral("Vestrel");
    setAcceptDrops(true);

    // Menu "File".
    QMenu* file = menuBar()->addMenu(tr("&File"));
    Open1 = file->addAction(QStringLiteral("&Open..."), this, &Twnd_pe_Main::acOpenAccept);
    Open1->setObjectName(QStringLiteral("Open1"));
    Open1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    Open1->setToolTip(QStringLiteral("Open"));
    Open1->setStatusTip(QStringLiteral("Opens an existing file"));
    mmSaveRes = file->addAction(QStringLiteral("Save resource..."), this,
                                &Twnd_pe_Main::acSaveResAccept);
    mmSaveRes->setObjectName(QStringLiteral("mmSaveRes"));
    mmSaveRes->setToolTip(QStringLiteral("Save resource"));
    mmSaveRes->setEnabled(false);
    mmSignatures = file->addAction(QStringLiteral("Signature &Databases..."), this,
                                   &Twnd_pe_Main::SignatureDatabasesClick);
    mmSignatures->setObjectName(QStringLiteral("mmSignatures"));
    mmSignatures->setStatusTip(QStringLiteral("Chooses the signature databases matched in each file"));
    file->addSeparator();
    Exit1 = file->addAction(QStringLiteral("E&xit"), this, &Twnd_pe_Main::Exit1Click);
    Exit1->setObjectName(QStringLiteral("Exit1"));
    Exit1->setShortcut(QKeySequence(Qt::Key_Escape));
    // The application-wide context makes Escape work from the program's other windows too, unless
    // a modal dialog blocks it. The handler only calls close(), so closeEvent still saves the
    // geometry and the column widths.
    Exit1->setShortcutContext(Qt::ApplicationShortcut);
    Exit1->setToolTip(QStringLiteral("Exit"));
    Exit1->setStatusTip(QStringLiteral("Quits the application"));

    // Menu "Help".
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->addAction(QStringLiteral("&About Vestrel"), this, [this] { ShowAbout(this); })
        ->setObjectName(QStringLiteral("About1"));

    // The client area: one panel, hidden until a file has been displayed.
    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    // A layer of its own inside the central widget, so that hiding it empties the window's middle
    // without taking the central widget away.
    ClientPanel = new QWidget(central);
    ClientPanel->setObjectName(QStringLiteral("ClientPanel"));
    centralLayout->addWidget(ClientPanel);
    auto* clientLayout = new QVBoxLayout(ClientPanel);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    pc = new QTabWidget(ClientPanel);
    pc->setObjectName(QStringLiteral("pc"));
    pc->tabBar()->setCursor(Qt::PointingHandCursor);
    pc->setUsesScrollButtons(true);
    pc->setElideMode(Qt::ElideNone);
    clientLayout->addWidget(pc);
    setCentralWidget(central);

    // Names the page, appends it to the tabs and hands it back for its member. Adding the tab also
    // makes the tab widget the page's owner.
    const auto add = [this](QWidget* page, const char* name, const char* caption) {
        page->setObjectName(QLatin1String(name));
        pc->addTab(page, QLatin1String(caption));
        return page;
    };
    // The order of these calls is the order of the tabs. FReader is still null here, because
    // FormCreate makes it further down, so a page builder may set up widgets and connections but
    // must not read from the reader. A page added here also needs a row in ApplyTabVisibility, or
    // it stays hidden.
    tsHdr = add(CreateHeaderPage(), "tsHdr", " Header ");
    tsSec = add(CreateSectionPage(), "tsSec", " Sections ");
    tsDir = add(CreateDirectoryPage(), "tsDir", " Directories ");
    tsExp = add(CreateExportPage(), "tsExp", " Exports ");
    tsImp = add(CreateImportPage(), "tsImp", " Imports ");
    tsRes = add(CreateResourcePage(), "tsRes", " Resources ");
    tsNETMD = add(CreateMetadataPage(), "tsNETMD", " .NET Metadata");
    tsLoadConfig = add(CreateLoadConfigPage(), "tsLoadConfig", " Load Config ");
    tsDebug = add(CreateDebugPage(), "tsDebug", " Debug ");
    tsTLS = add(CreateTLSPage(), "tsTLS", " Thread Local Storage ");
    tsExc = add(CreateExceptionPage(), "tsExc", " Exceptions ");
    tsUnits = add(CreateUnitPage(), "tsUnits", " Units ");
    tsForms = add(CreateFormPage(), "tsForms", " Forms ");
    tsPkgs = add(CreatePackagePage(), "tsPkgs", " Packages ");
    tsClasses = add(CreateClassPage(), "tsClasses", " Classes ");
    tsFlags = add(CreateFlagPage(), "tsFlags", " Flags ");
    tsVersion = add(CreateVersionPage(), "tsVersion", " Version Info ");
    tsHex = add(CreateHexPage(), "tsHex", " Hex ");
    tsLayout = add(CreateLayoutPage(), "tsLayout", " Layout ");
    tsStrings = add(CreateStringsPage(), "tsStrings", " Strings ");
    tsEntryPoint = add(CreateEntryPointPage(), "tsEntryPoint", " Entry Point ");
    tsIdentification = add(CreateIdentificationPage(), "tsIdentification", " Identification ");
    tsWarnings = add(CreateWarningPage(), "tsWarnings", " Warnings ");
    tsSecurity = add(CreateSecurityPage(), "tsSecurity", " Security ");

    FIconProvider = std::make_unique<TSuffixIconProvider>();
    od = new QFileDialog(this, tr("Open"));
    od->setObjectName(QStringLiteral("od"));
    od->setNameFilter(kOpenFilter);
    od->setFileMode(QFileDialog::ExistingFile);
    od->setAcceptMode(QFileDialog::AcceptOpen);
    // Set before the icon provider, which only Qt's own dialog uses; a native dialog would ignore
    // it.
    od->setOption(QFileDialog::DontUseNativeDialog);
    // The dialog keeps a plain pointer and does not own the provider, so FIconProvider must
    // outlive both dialogs.
    od->setIconProvider(FIconProvider.get());
    sd = new QFileDialog(this, tr("Save resource"));
    sd->setObjectName(QStringLiteral("sd"));
    sd->setAcceptMode(QFileDialog::AcceptSave);
    sd->setFileMode(QFileDialog::AnyFile);
    sd->setOption(QFileDialog::DontUseNativeDialog);
    sd->setIconProvider(FIconProvider.get());

    // Has to follow the pages and the client panel, since it hides tabs, selects the header page
    // and hides the panel.
    FormCreate();
    CreateDesktop(file, mmSaveRes);

    // Size and place: the remembered geometry, else 924 x 547 centred on the screen.
    const QByteArray geometry = QSettings().value(QStringLiteral("window/geometry")).toByteArray();
    // restoreGeometry does the restoring as part of the test; it returns false for data it cannot
    // use, and the default size then applies.
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
        // The 547 pixels are meant for the area below the menu, so the menu bar's height is added:
        // a bar of 22 pixels gives a window of 924 x 569.
        resize(924, 547 + menuBar()->sizeHint().height());
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect r = frameGeometry();
            r.moveCenter(screen->availableGeometry().center());
            move(r.topLeft());
        }
    }
}

// The dialogs go before the icon provider they use.
Twnd_pe_Main::~Twnd_pe_Main() {
    // Comes first, while the reader is still whole, so that workers using its view can stop and be
    // joined.
    emit FileReleasing();
    // The tables read the reader, which goes before the views do.
    for (TReportView* view : findChildren<TReportView*>()) view->Clear();
    // Members such as FIconProvider are destroyed right after this body, but child widgets only
    // later, in the base class. Left to that, the dialogs would outlive their provider.
    delete od;
    delete sd;
}

void Twnd_pe_Main::FormCreate() {
    // This reader serves until the window ends; later opens only give it another file name.
    FReader = std::make_unique<TPEReader>();
    QStringList errors;
    // Databases from the environment are listed before the stored ones, the same order
    // SetSignatureDatabases uses. Errors go to the log here, while the window is still being
    // built, instead of to a message box.
    FReader->SetSignatureDatabase(LoadSignatureDatabases(
        EnvironmentSignatureDatabases() + StoredSignatureDatabases(), errors));
    for (const QString& e : errors) qWarning("vestrel: %s", qPrintable(e));
    // Every page starts hidden except the header page; ApplyTabVisibility later changes only the
    // tabs whose state differs.
    for (int i = 0; i < pc->count(); ++i) pc->setTabVisible(i, false);
    pc->setTabVisible(pc->indexOf(tsHdr), true);
    pc->setCurrentWidget(tsHdr);
    ClientPanel->hide();
}

void Twnd_pe_Main::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A window can be shown many times, for example after being hidden; the flag makes sure the
    // command-line file is opened only the first time.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

// A first argument that names no file is opened all the same, so that its error is shown.
void Twnd_pe_Main::FormShow() {
    if (FArguments.isEmpty() || FArguments.first().isEmpty()) return;
    // A relative argument is resolved against the current directory at this moment, so the rest of
    // the window works with a full path.
    OpenFile(QFileInfo(FArguments.first()).absoluteFilePath());
}

void Twnd_pe_Main::closeEvent(QCloseEvent* event) {
    QSettings settings;
    // The constructor reads this same key back, so the two must change together.
    settings.setValue(QStringLiteral("window/geometry"), saveGeometry());
    for (const TReportView* view : findChildren<TReportView*>()) view->SaveWidths();
    QMainWindow::closeEvent(event);
}

void Twnd_pe_Main::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* mime = event->mimeData();
    // Looks at the first URL only, as OpenDropped does, so the cursor does not promise a drop that
    // would then be refused.
    if (mime->hasUrls() && !mime->urls().isEmpty() && mime->urls().first().isLocalFile())
        event->acceptProposedAction();
}

void Twnd_pe_Main::dropEvent(QDropEvent* event) {
    if (OpenDropped(event->mimeData())) event->acceptProposedAction();
}

// True means that a path was handed to OpenFile, not that the file could be read; OpenFile reports
// its failures itself.
bool Twnd_pe_Main::OpenDropped(const QMimeData* mime) {
    if (!mime || !mime->hasUrls() || mime->urls().isEmpty()) return false;
    const QString path = mime->urls().first().toLocalFile();
    if (path.isEmpty()) return false;
    OpenFile(QFileInfo(path).absoluteFilePath());
    return true;
}

void Twnd_pe_Main::acOpenAccept() {
    // Cancelling returns before OpenFile, so the file already open stays as it is.
    if (od->exec() != QDialog::Accepted || od->selectedFiles().isEmpty()) return;
    OpenFile(QFileInfo(od->selectedFiles().first()).absoluteFilePath());
}

void Twnd_pe_Main::Exit1Click() { close(); }

void Twnd_pe_Main::SignatureDatabasesClick() {
    TSignatureDatabasesDialog dialog(StoredSignatureDatabases(), this);
    if (dialog.exec() != QDialog::Accepted) return;
    SetSignatureDatabases(dialog.Paths());
}

void Twnd_pe_Main::SetSignatureDatabases(const QStringList& paths) {
    // Only `paths` is stored; the databases from the environment are added for loading alone and
    // never enter the saved list. Storing comes before loading, so a path that fails to load is
    // still remembered.
    StoreSignatureDatabases(paths);
    QStringList errors;
    FReader->SetSignatureDatabase(LoadSignatureDatabases(EnvironmentSignatureDatabases() + paths, errors));
    // The errors are only a warning: the reader already has the new database, and the open file is
    // read again after the box closes.
    if (!errors.isEmpty()) ShowMessage(errors.join(QLatin1Char('\n')), true);
    // The open file is read again with the new rows.
    if (!FReader->FileName().empty())
        OpenFile(QFile::decodeName(QByteArray::fromStdString(FReader->FileName())));
}

void Twnd_pe_Main::ShowMessage(const QString& text, bool warning) {
    ShowMessage(text, QString(), warning);
}

// The box's caption is the program's, not the file's the window may still name: the message
// can be about another file, which `detail` names.
void Twnd_pe_Main::ShowMessage(const QString& text, const QString& detail, bool warning) {
    // The sink wins over everything, then standard error while pictures are taken, and only then a
    // box that waits for the user. `warning` affects nothing but the box's icon.
    if (FMessageSink) {
        FMessageSink({kDesignedCaption, text, detail});
        return;
    }
    if (FGrabbing) {
        // The detail follows the text on one line, as in "File is not valid Portable Executable:
        // /tmp/a.bin".
        std::fprintf(stderr, "%s\n", qPrintable(detail.isEmpty() ? text : text + QStringLiteral(": ") + detail));
        return;
    }
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Critical, kDesignedCaption, text,
                    QMessageBox::Ok, this);
    box.setInformativeText(detail);
    box.exec();
}

void Twnd_pe_Main::OpenFile(const QString& AFilename) {
    // The signal must precede any change to the reader: its receivers stop and join the work that
    // reads the old file's view before the emit returns.
    emit FileReleasing();
    ++FHashJob;  // what a worker still hashes belongs to the file being replaced
    // Hidden up front and shown again only after a successful fill, so a failed open leaves no
    // half-replaced pages on screen.
    ClientPanel->hide();
    ResModel->SetReader(nullptr);  // its rows name resources of the file being replaced
    ResPropList->Clear();
    HideResourceViews();
    ClearDetailViews();
    QString failure;  // the reader's error, when it raised one
    {
        // The enclosing block ends the cursor's life before the message boxes further down can
        // open.
        TWaitCursor wait;
        QElapsedTimer timer;
        timer.start();
        try {
            // encodeName turns the path into the bytes the file system uses; decodeName undoes
            // this wherever the reader's FileName is shown or reopened.
            FReader->SetFileName(QFile::encodeName(AFilename).toStdString());
        } catch (const std::exception& e) {
            failure = QString::fromLocal8Bit(e.what());
        } catch (...) {
            failure = QStringLiteral("unknown error");
        }
        // Set for failed loads too, whereas FDisplayMs keeps its earlier value unless the tabs are
        // filled. A load of 12,500,000 ns is stored as 12.5.
        FLoadMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        // `failure` is null only if nothing was thrown. Testing isNull rather than isEmpty keeps
        // an exception with an empty message counted as a failure.
        if (failure.isNull() && FReader->Valid()) {
            timer.restart();
            DisplayData();
            ClientPanel->show();
            FDisplayMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            if (qEnvironmentVariableIsSet("VESTREL_TIMING"))
                qInfo("vestrel: %s: reader %.1f ms, tabs %.1f ms", qPrintable(AFilename), FLoadMs,
                      FDisplayMs);
            // Reached only once the file has been displayed, so a path that failed to open is not
            // added from here.
            AddRecentFile(AFilename);
            return;
        }
    }
    // Two kinds of failure part here: an exception changes the captions and shows the reader's
    // text, while a file that was read but is not valid only gets the fixed message.
    if (!failure.isNull()) {
        setWindowTitle(kUnsupportedCaption);
        FApplicationTitle = kUnsupportedCaption;
        ShowMessage(QStringLiteral("Cannot open the file: %1").arg(failure), AFilename, false);
        return;
    }
    ShowMessage(kNotValidText, AFilename, false);
}

// Runs only for a valid file. The two conditional steps, directories and flags, use the same tests
// as their rows in ApplyTabVisibility, so a page that is skipped here is also hidden and its old
// content is not seen.
void Twnd_pe_Main::DisplayData() {
    FillHeaderStrip();
    FillVersions();
    FillSections();
    if (FReader->SectionCount() > 0) FillDirectories();
    FillExports();
    FillImports();
    FillResourceTree();
    FillMetadataTree();
    FillDebug();
    FillExceptions();
    FillLoadConfig();
    FillTLS();
    FillUnits();
    FillForms();
    FillPackages();
    FillClasses();
    if (FReader->IsPackageInfo()) FillFlags();
    FillHex();
    FillLayout();
    FillStrings();
    FillEntryPoint();
    FillIdentification();
    FillWarnings();
    FillSecurity();
    ApplyTabVisibility();

    const QString name = QFile::decodeName(QByteArray::fromStdString(FReader->FileName()));
    setWindowTitle(QStringLiteral("Orvane Vestrel - [%1]").arg(name));
    FApplicationTitle = name;
}

// Hiding the current page makes the page control move on by itself, so the page that was active
// is noted first and the active page chosen afterwards: the same one when it stays visible,
// else the header page.
void Twnd_pe_Main::ApplyTabVisibility() {
    QWidget* active = pc->currentWidget();
    const TPEReader& r = *FReader;
    const TVersionInformation* version = r.VersionInfo();
    const bool pe = r.HasPEHeaders();
    // One row per tab, in any order, since the tabs' order comes from the constructor. Most rows
    // ask whether the reader found at least one entry of that kind.
    const std::pair<QWidget*, bool> rules[] = {
        {tsHdr, r.DOSHeaderCount() > 0},
        {tsSec, r.SectionCount() > 0},
        {tsDir, r.SectionCount() > 0},
        {tsExp, r.ExportCount() > 0},
        {tsImp, r.ImportCount() > 0},
        {tsRes, r.ResourceCount() > 0},
        {tsFlags, r.IsPackageInfo()},
        {tsUnits, r.UnitCount() > 0},
        {tsForms, r.FormCount() > 0},
        {tsClasses, r.ClassCount() > 0},
        {tsPkgs, r.PackageCount() > 0},
        {tsVersion, version != nullptr && version->Valid()},
        {tsDebug, r.DebugCount() > 0},
        {tsExc, r.ExceptionCount() > 0},
        {tsLoadConfig, r.LoadConfigCount() > 0},
        {tsTLS, r.TLSCount() > 0},
        {tsNETMD, r.MetadataTableCount() > 0},
        {tsHex, HasHexPage()},
        {tsLayout, HasLayoutPage()},
        {tsStrings, HasStringsPage()},
        {tsEntryPoint, HasEntryPointPage()},
        {tsIdentification, HasIdentificationPage()},
        {tsWarnings, !r.Warnings().empty()},
        {tsSecurity, pe},
    };
    // Only real changes: a call that changes nothing makes the hidden tab bar forget that it
    // must lay its tabs out again, and it then shows gaps where tabs were hidden.
    for (const auto& [page, shown] : rules)
        if (pc->isTabVisible(pc->indexOf(page)) != shown) pc->setTabVisible(pc->indexOf(page), shown);
    // A file without resources opened while Resources is active falls back to the header page. If
    // that is hidden too, the loop below takes the first visible tab from the left, for example
    // Sections.
    if (!active || !pc->isTabVisible(pc->indexOf(active))) active = tsHdr;
    if (!pc->isTabVisible(pc->indexOf(active)))
        for (int i = 0; i < pc->count(); ++i)
            if (pc->isTabVisible(i)) {
                active = pc->widget(i);
                break;
            }
    pc->setCurrentWidget(active);
}

// OpenFile calls this before the reader takes the new file, so these views keep nothing of the
// previous one even when the new file has nothing to put in them.
void Twnd_pe_Main::ClearDetailViews() {
    DFM->clear();
    HexBox->Clear();
    ObjectBox->Clear();
    FuncBox->Clear();
    CVList->Clear();
    Memo->clear();
}

}  // namespace vestrel::viewer
