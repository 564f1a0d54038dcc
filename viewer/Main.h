// The main window: one reader for the window's whole life, the tab pages that show what it
// found, and opening a file.
#pragma once

#include <QMainWindow>
#include <QStatusBar>
#include <QStringList>
#include <functional>
#include <memory>

#include "Orvane_PE.h"

class QAction;
class QFileDialog;
class QHeaderView;
class QLabel;
class QMenu;
class QMimeData;
class QPlainTextEdit;
class QScrollArea;
class QStackedLayout;
class QTabBar;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QTreeView;
class QModelIndex;

namespace vestrel::viewer {

class TResourceTreeModel;

class TReportView;
class TListBox;
class TSuffixIconProvider;

// A status bar of one or more fixed text panels.
class TStatusBar final : public QStatusBar {
    Q_OBJECT
public:
    // `panels` of `width` pixels each; one panel takes the whole bar.
    TStatusBar(const QString& name, int panels, int width, QWidget* parent);
    void SetText(int panel, const QString& text);
    QString Text(int panel = 0) const;

private:
    std::vector<QLabel*> panels_;
};

// The views of the resource browser (the codes of the popup menu's "View as" items).
enum TResourceView : int { rvHex = 0, rvText = 1, rvBitmap = 2, rvIcon = 3 };

class Twnd_pe_Main final : public QMainWindow {
    Q_OBJECT
public:
    // `arguments` are the program's command-line arguments without the program name; the
    // first, when it names an existing file, is opened when the window first shows.
    explicit Twnd_pe_Main(QStringList arguments = {}, QWidget* parent = nullptr);
    ~Twnd_pe_Main() override;

    const TPEReader& Reader() const { return *FReader; }
    // What the platform's application title would read ("Vestrel", the file, or the error).
    const QString& ApplicationTitle() const { return FApplicationTitle; }

    void OpenFile(const QString& AFilename);
    // File > Signature Databases...: stores the list, loads it (with VESTREL_SIGNATURES) and
    // reads the open file again.
    void SignatureDatabasesClick();
    void SetSignatureDatabases(const QStringList& paths);
    // Opens the first local file of a drop; false when it names none.
    bool OpenDropped(const QMimeData* mime);
    void ClearDetailViews();
    void HideResourceViews();

    // Header page.
    void DisplayHeader(int AIndex);
    // Selection handlers.
    void ImportBoxClick();
    void DebugListSelectItem(int row);
    void FormBoxClick();
    // Resource browser.
    void ResTreeChange(const QModelIndex& node);
    void DisplayResProps(const QModelIndex& node);
    void DisplayResProps(const TResourceItem& item);
    void ShowResource(const TResourceItem& item);
    void ViewResourceAs(int view, const TResourceItem& item);
    void PopupMenu1Popup();
    void cmViewResAs(int view);
    void acSaveResAccept();
    void SaveResource(const TResourceItem& ResItem, const QString& AFilename);
    // Index of the reader's resource item behind the selected tree node, or -1.
    int SelectedResourceIndex() const;
    bool SelectedIsResource() const;
    // The caption of the resource view panel that shows ("No resource loaded " when none).
    QString ResourcePanelCaption() const;
    // Which resource view shows: rvHex.. or -1 for none.
    int ShownResourceView() const;

    // Shows the file's bytes [offset, offset + length) on the Hex page, the range selected.
    void ShowInHex(std::uint64_t offset, std::uint64_t length);
    // Shows the Entry Point page's code from a file offset instead of the entry point.
    void DisassembleAt(std::uint64_t offset);

    // The files opened last, the latest first (File > Recent Files, kept in the settings).
    QStringList RecentFiles() const;
    // The range of the last "Show in hex" a table asked for ({0, 0} before any).
    std::pair<std::uint64_t, std::uint64_t> LastShowInHex() const { return FLastShowInHex; }
    // A message the window shows in a box: its caption, its text and the detail under it (the
    // file it is about). With a sink set, messages go to it instead of a box.
    struct TMessage {
        QString Caption, Text, Detail;
    };
    void SetMessageSink(std::function<void(const TMessage&)> sink) { FMessageSink = std::move(sink); }

    // Times of the last open, in milliseconds: the reader's load, and filling the tabs.
    double LastLoadMs() const { return FLoadMs; }
    double LastDisplayMs() const { return FDisplayMs; }

    // Saves a picture of every visible tab (and header sub-tab) as DIR/PREFIX-NN-name.png
    // (Screenshots.cpp).
    QStringList SaveScreenshots(const QString& dir, const QString& prefix);

signals:
    // The open file is about to be released (another open, or the window's end): work that
    // reads its view must stop and be joined before this returns.
    void FileReleasing();

public:

    // ---- controls ------------------------------------------------------------------------
    QWidget* ClientPanel = nullptr;
    QTabWidget* pc = nullptr;
    QWidget *tsHdr, *tsSec, *tsDir, *tsExp, *tsImp, *tsRes, *tsNETMD, *tsLoadConfig, *tsDebug,
        *tsTLS, *tsExc, *tsUnits, *tsForms, *tsPkgs, *tsClasses, *tsFlags, *tsVersion,
        *tsHex, *tsLayout, *tsStrings, *tsEntryPoint, *tsIdentification, *tsWarnings, *tsSecurity;
    // Header.
    TReportView *HdrList, *MDSList;
    QTabBar* tsHeader;
    // Lists.
    TReportView *SecList, *DirList, *ExportList, *LCList, *DebugList, *CVList, *TLSList, *ExcList,
        *VerList;
    TStatusBar *sbSec, *sbDir, *sbExp, *sbImp, *sbDebug, *sbExc, *sbUnit, *sbDFM, *sbPkg,
        *sbClass;
    TListBox *ImportBox, *FuncBox, *UnitBox, *FormBox, *ObjectBox, *PkgBox, *ClassBox, *FlagBox;
    // Resources.
    QTreeView* ResTree;
    TResourceTreeModel* ResModel;
    TReportView* ResPropList;
    QWidget *ResPanel, *HexPanel, *MemoPanel, *ImagePanel;
    QStackedLayout* ResStack;
    QLabel* ResCaption;
    QHeaderView* HeaderControl1;
    TListBox* HexBox;
    QPlainTextEdit* Memo;
    QString MemoPanelCaption;
    QScrollArea* ImageScroll;
    QLabel* Image;
    QMenu *PopupMenu1, *pmViewas;
    QAction *Hex1, *ext1, *Bitmap1, *Icon1, *Saveresource2;
    // Forms, .NET.
    QPlainTextEdit* DFM;
    QTreeWidget* MDTree;
    // Warnings and security.
    TReportView *WarnList, *SecurityList, *SignatureList;
    // Menu.
    QAction *Open1, *mmSaveRes, *mmSignatures, *Exit1;
    QMenu* mmRecent = nullptr;
    QLabel* EmptyHint = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void acOpenAccept();
    void Exit1Click();
    void DisplayData();
    void ApplyTabVisibility();
    void ShowMessage(const QString& text, bool warning);
    void ShowMessage(const QString& text, const QString& detail, bool warning);
    // Recent files, the empty window's hint, page keys and the tables' tools (Desktop.cpp);
    // the recent files' menu goes before `before` in `file`.
    void CreateDesktop(QMenu* file, QAction* before);
    void AddRecentFile(const QString& path);
    void OpenRecentFile(const QString& path);
    void FillRecentMenu();
    void NextPage(int step);
    // The table or list Ctrl+F filters: the focused one on the current page, else its first.
    QWidget* CurrentTable() const;
    // "Show in hex" of a table, a list or the resource tree.
    void ShowFileRange(std::uint64_t offset, std::uint64_t length);
    std::pair<std::uint64_t, std::uint64_t> FLastShowInHex{0, 0};
    std::function<void(const TMessage&)> FMessageSink;
    // While pictures are taken, messages go to standard error instead of a box that waits.
    bool FGrabbing = false;

    // Page builders (one file per family).
    QWidget* CreateHeaderPage();
    QWidget* CreateSectionPage();
    QWidget* CreateDirectoryPage();
    QWidget* CreateExportPage();
    QWidget* CreateImportPage();
    QWidget* CreateResourcePage();
    QWidget* CreateMetadataPage();
    QWidget* CreateLoadConfigPage();
    QWidget* CreateDebugPage();
    QWidget* CreateTLSPage();
    QWidget* CreateExceptionPage();
    QWidget* CreateUnitPage();
    QWidget* CreateFormPage();
    QWidget* CreatePackagePage();
    QWidget* CreateClassPage();
    QWidget* CreateFlagPage();
    QWidget* CreateVersionPage();
    // Pages beyond the reader's lists: the file's bytes, its layout, strings, code and
    // identification (one file each).
    QWidget* CreateHexPage();
    QWidget* CreateLayoutPage();
    QWidget* CreateStringsPage();
    QWidget* CreateEntryPointPage();
    QWidget* CreateIdentificationPage();
    QWidget* CreateWarningPage();
    QWidget* CreateSecurityPage();

    // Fill steps.
    void FillHeaderStrip();
    void FillVersions();
    void FillSections();
    void FillDirectories();
    void FillExports();
    void FillImports();
    void FillResourceTree();
    void FillMetadataTree();
    void FillDebug();
    void FillExceptions();
    void FillLoadConfig();
    void FillTLS();
    void FillUnits();
    void FillForms();
    void FillPackages();
    void FillClasses();
    void FillFlags();
    void FillHex();
    void FillLayout();
    void FillStrings();
    void FillEntryPoint();
    void FillIdentification();
    // Whether each of those pages has something to show for the open file.
    bool HasHexPage() const;
    bool HasLayoutPage() const;
    bool HasStringsPage() const;
    bool HasEntryPointPage() const;
    bool HasIdentificationPage() const;
    void FillWarnings();
    void FillSecurity();

    std::unique_ptr<TPEReader> FReader;
    // The open file's SHA-256 for the " File " rows, made by a worker after the file is shown
    // (HeaderPage.cpp); empty while it runs. FHashJob numbers the files opened, so that the late
    // result for an earlier file is dropped.
    void StartFileHash();
    QString FFileSha256;
    std::uint64_t FHashJob = 0;
    bool FHashDone = false;
    QStringList FArguments;
    QString FApplicationTitle;
    bool FShown = false;
    std::unique_ptr<TSuffixIconProvider> FIconProvider;
    QFileDialog* od = nullptr;
    QFileDialog* sd = nullptr;
    double FLoadMs = 0, FDisplayMs = 0;
};

// The fixed-pitch font of the hex view, the memos and the form text.
QFont FixedFont();

}  // namespace vestrel::viewer
