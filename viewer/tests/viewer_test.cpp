// The main window driven offscreen on real fixtures and on files written by the PE builder.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "DisplayTableModel.h"
#include "ListBox.h"
#include "Main.h"
#include "ReportView.h"
#include "core/Format.h"
#include "expimp_images.h"
#include "resources/ResourceDecoders.h"
#include "viewer_images.h"
#include "viewer_test_main.h"

using vestrel::viewer::TListBox;
using vestrel::viewer::TReportView;
using vestrel::viewer::Twnd_pe_Main;

namespace {

// Path of a fixture below the directory the build passes in as a string literal; `name` is taken
// as Latin-1.
QString Fixture(const char* name) { return QStringLiteral(VESTREL_FIXTURES "/bin/") + QLatin1String(name); }

// Answers every message box that opens while it lives and keeps their texts.
class TBoxCatcher {
public:
    // A modal box runs its own event loop, so the call that opened it does not return until
    // somebody closes it. The timer keeps firing inside that loop and closes the box from there.
    // An object of this class therefore has to exist before the call that may open one.
    TBoxCatcher() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Null while no modal widget is up; both casts then give null and the tick does
            // nothing.
            QWidget* modal = QApplication::activeModalWidget();
            // QMessageBox is asked for first because it is a QDialog too; the other way round,
            // message boxes would be rejected and their texts lost.
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                texts << box->text();
                // The text is kept before the box is ended, with Ok as its result, as if the user
                // had pressed that button.
                box->done(QMessageBox::Ok);
            } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                // Other dialogs have no common text, so they are known by their object name. They
                // are cancelled, so nothing gets chosen in them.
                dialogs << dialog->objectName();
                dialog->reject();
            }
        });
        timer_.start();
    }
    // One entry for each box closed, in order and with repeats kept, so a test can check that a
    // message came exactly once.
    QStringList texts;
    QStringList dialogs;  // other dialogs, rejected

private:
    // A member, so it stops with the object: the lambda uses `this` and must not run after the
    // catcher is gone.
    QTimer timer_;
};

// Captions of the tabs that are not hidden, from left to right, with their spaces as stored; the
// expected lists must carry the same spaces.
QStringList VisibleTabs(const Twnd_pe_Main& w) {
    QStringList tabs;
    for (int i = 0; i < w.pc->count(); ++i)
        if (w.pc->isTabVisible(i)) tabs << w.pc->tabText(i);
    return tabs;
}

// Cell texts of one column, top to bottom, as CellText() gives them.
QStringList Column(const TReportView* v, int column) {
    QStringList out;
    for (int r = 0; r < v->RowCount(); ++r) out << v->CellText(r, column);
    return out;
}

// The header page's bar is rebuilt to suit the file, so its texts are read again after each open.
QStringList TabBarTexts(const QTabBar* bar) {
    QStringList out;
    for (int i = 0; i < bar->count(); ++i) out << bar->tabText(i);
    return out;
}

// Looks for the type among the top-level nodes and for the name among its children, and returns
// the first match. When nothing matches the index is invalid; making that current would clear the
// selection, not fail, so tests that depend on the node check isValid().
QModelIndex ResourceNode(const Twnd_pe_Main& w, const QString& type, const QString& name) {
    const QAbstractItemModel* m = w.ResTree->model();
    for (int t = 0; t < m->rowCount(); ++t) {
        const QModelIndex node = m->index(t, 0);
        if (node.data().toString() != type) continue;
        for (int c = 0; c < m->rowCount(node); ++c)
            if (m->index(c, 0, node).data().toString() == name) return m->index(c, 0, node);
    }
    return {};
}

// The tree's node at `row` under `parent` (a type when `parent` is invalid).
QModelIndex TreeNode(const Twnd_pe_Main& w, int row, const QModelIndex& parent = {}) {
    // A row that does not exist gives an invalid index, whose text is empty.
    return w.ResTree->model()->index(row, 0, parent);
}

}  // namespace

// Test object with one window at a time. A test takes a window from NewWindow() or Open(), reads
// its public lists and compares them either with fixed texts or with what the window's own reader
// returns, which checks the display apart from the parsing. Files it needs are written to dir_,
// which lasts for the whole run.
class ViewerTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Stands before testers_, so that the testers are destroyed first and the window with the
    // models they watch after them.
    std::unique_ptr<Twnd_pe_Main> w_;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers_;

    // A new window, shown, with every model of it watched by a model tester.
    Twnd_pe_Main& NewWindow(QStringList arguments = {}) {
        // Testers, then the old window, then the new one: this order keeps the testers from
        // hearing the old models go and avoids two windows at once. References to an earlier
        // window end here.
        testers_.clear();
        w_.reset();
        w_ = std::make_unique<Twnd_pe_Main>(std::move(arguments));
        // Every view that has a model is watched, those of the file dialogs included; a test that
        // runs the event loop for long clears the testers for that reason.
        for (QAbstractItemView* view : w_->findChildren<QAbstractItemView*>())
            if (view->model())
                testers_.push_back(std::make_unique<QAbstractItemModelTester>(
                    view->model(), QAbstractItemModelTester::FailureReportingMode::QtTest));
        // Showing is part of the setup: a file named in `arguments` is opened at the first show,
        // so it is already loaded when the window is returned.
        w_->show();
        return *w_;
    }
    // New window with `path` opened after the testers are attached, so the filling of the models
    // is checked as well.
    Twnd_pe_Main& Open(const QString& path) {
        Twnd_pe_Main& w = NewWindow();
        w.OpenFile(path);
        return w;
    }
    // Writes into the shared directory and returns the full path. Tests use different names, since
    // the files stay there until the end of the run.
    QString Write(const QString& name, const std::vector<std::uint8_t>& bytes) {
        return vtest::WriteImage(dir_, name, bytes);
    }

private slots:
    // If the directory could not be made, no test runs.
    void initTestCase() { QVERIFY(dir_.isValid()); }
    // Runs after each test and data row, also after a failed one, so a window with its file does
    // not stay open into the next.
    void cleanup() {
        testers_.clear();
        w_.reset();
    }

    // ---- start-up, opening, tabs -------------------------------------------------------------

    void tabsShownPerFile_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("tabs");
        // The files are written while the table is built, after initTestCase() has checked dir_,
        // and they stay there until the rows run.
        const QString dosOnly = Write("dos.exe", vtest::dosOnly(0x40));
        const QString ne = Write("ne.exe", vtest::neFile());
        // DOS and NE files get only the header and hex pages; the pages that need a PE image stay
        // hidden.
        QTest::newRow("DOS only") << dosOnly << QStringList{" Header ", " Hex "};
        QTest::newRow("NE") << ne << QStringList{" Header ", " Hex "};
        QTest::newRow("PE32 DLL") << Fixture("pe32_gui.dll")
                                  << QStringList{" Header ", " Sections ", " Directories ",
                                                 " Exports ", " Imports ",
                                                 " Thread Local Storage ", " Hex ", " Layout ", " Security "};
        QTest::newRow("PE32+ EXE") << Fixture("dirs64.exe")
                                   << QStringList{" Header ", " Sections ", " Directories ",
                                                  " Imports ", " Load Config ", " Debug ",
                                                  " Thread Local Storage ", " Exceptions ",
                                                  " Hex ", " Layout ", " Security "};
        QTest::newRow(".NET") << Fixture("dotnet_lib.dll")
                              << QStringList{" Header ", " Sections ", " Directories ",
                                             " Imports ", " Resources ", " .NET Metadata",
                                             " Version Info ", " Hex ", " Layout ", " Security "};
        QTest::newRow("Delphi") << Fixture("delphi_std.exe")
                                << QStringList{" Header ", " Sections ", " Directories ",
                                               " Imports ", " Resources ",
                                               " Thread Local Storage ", " Units ", " Forms ",
                                               " Packages ", " Flags ", " Hex ", " Layout ", " Security "};
    }
    void tabsShownPerFile() {
        QFETCH(QString, path);
        QFETCH(QStringList, tabs);
        Twnd_pe_Main& w = Open(path);
        // An open that failed would leave this panel hidden, so it is checked before the tabs are
        // compared.
        QVERIFY(w.ClientPanel->isVisible());
        QStringList shown = VisibleTabs(w);
        shown.removeAll(QStringLiteral(" Warnings "));  // depends on the file's faults
        // QCOMPARE reports where two lists differ first; the full list in the log makes a changed
        // set of tabs easier to read.
        if (shown != tabs) qWarning() << shown;
        QCOMPARE(shown, tabs);
        // The window title carries the path in brackets after the program's name, while the
        // application title is the bare path.
        QCOMPARE(w.windowTitle(), QStringLiteral("Orvane Vestrel - [%1]").arg(path));
        QCOMPARE(w.ApplicationTitle(), path);
        // A new window has no earlier page to keep, so the header page is current.
        QCOMPARE(w.pc->currentWidget(), w.tsHdr);
    }

    // The seventeen pages in their order with their captions, then the workbench pages, then
    // warnings and security.
    void pageCaptions() {
        // No file is opened, so this is the state at start-up: the panel with the pages hidden and
        // saving off.
        Twnd_pe_Main& w = NewWindow();
        QStringList captions;
        // Goes over all tabs, hidden ones included, so the list fixes both the full set and its
        // order.
        for (int i = 0; i < w.pc->count(); ++i) captions << w.pc->tabText(i);
        QCOMPARE(captions, (QStringList{" Header ", " Sections ", " Directories ", " Exports ",
                                        " Imports ", " Resources ", " .NET Metadata",
                                        " Load Config ", " Debug ", " Thread Local Storage ",
                                        " Exceptions ", " Units ", " Forms ", " Packages ",
                                        " Classes ", " Flags ", " Version Info ", " Hex ",
                                        " Layout ", " Strings ", " Entry Point ",
                                        " Identification ", " Warnings ", " Security "}));
        QCOMPARE(w.windowTitle(), QStringLiteral("Orvane Vestrel"));
        QCOMPARE(w.ApplicationTitle(), QStringLiteral("Vestrel"));
        QVERIFY(!w.ClientPanel->isVisible());
        QVERIFY(!w.mmSaveRes->isEnabled());
    }

    void openFailures() {
        // A good file comes first, so the failures below have a title and a shown panel that they
        // could wrongly keep or lose.
        Twnd_pe_Main& w = Open(Fixture("pe32_console.exe"));
        const QString caption = w.windowTitle();
        {
            // Not "MZ": the box, the empty window, the caption as it was.
            TBoxCatcher boxes;
            // OpenFile() does not return until the catcher has closed the box, so the text is
            // there on the next line.
            w.OpenFile(Write("text.exe", vtest::Bytes("just some text, no header")));
            QCOMPARE(boxes.texts, QStringList{"File is not valid Portable Executable"});
        }
        // The earlier file's pages must not stay on screen after the failure, even though the
        // title below still names that file.
        QVERIFY(!w.ClientPanel->isVisible());
        QCOMPARE(w.windowTitle(), caption);
        {
            // A file that is not there: the caption says so, no box.
            TBoxCatcher boxes;
            w.OpenFile(dir_.filePath("vanished.exe"));
            QVERIFY(boxes.texts.isEmpty());
        }
        // Unlike the file without "MZ", a missing one changes the title, and the application title
        // becomes the same text.
        QCOMPARE(w.windowTitle(), QStringLiteral("Orvane Vestrel - File is not in supported format."));
        QCOMPARE(w.ApplicationTitle(), w.windowTitle());
        QVERIFY(!w.ClientPanel->isVisible());
        // The failed opens must leave no wait cursor behind; an override that was set and not
        // restored would still be found here.
        QVERIFY(QApplication::overrideCursor() == nullptr);
        // The next open works again.
        w.OpenFile(Fixture("pe32_gui.dll"));
        // A failure must not leave the window in a state where a good file no longer shows.
        QVERIFY(w.ClientPanel->isVisible());
    }

    void firstArgumentOpensAtFirstShow() {
        // Two arguments are given to show that the second one does not replace the first.
        Twnd_pe_Main& w = NewWindow({Fixture("pe32_gui.dll"), QStringLiteral("ignored")});
        QCOMPARE(w.windowTitle(), QStringLiteral("Orvane Vestrel - [%1]").arg(Fixture("pe32_gui.dll")));
        // This call destroys the window behind `w`, so from here on `none` is the one to use.
        Twnd_pe_Main& none = NewWindow({dir_.filePath("no-such-file.exe")});
        // A missing file at start-up leaves the plain title, whereas OpenFile() on a missing file
        // puts a message there.
        QCOMPARE(none.windowTitle(), QStringLiteral("Orvane Vestrel"));
        QVERIFY(!none.ClientPanel->isVisible());
    }

    // The user stays on a page that the next file also shows, else lands on the header page.
    void activePageKeptOrReset() {
        Twnd_pe_Main& w = Open(Fixture("pe32_console.exe"));
        w.pc->setCurrentWidget(w.tsImp);
        w.OpenFile(Fixture("pe32_gui.dll"));
        // Both files have imports, so the page chosen by the user stays current through the second
        // open.
        QCOMPARE(w.pc->currentWidget(), w.tsImp);
        QVERIFY(w.tsImp->isVisible());
        w.OpenFile(Write("ne-active.exe", vtest::neFile()));
        // An NE file has no imports page, so the window falls back to the header page. The two
        // checks below make sure the page itself is shown and not only its tab selected.
        QCOMPARE(w.pc->currentWidget(), w.tsHdr);
        QVERIFY(w.tsHdr->isVisible());
        QVERIFY(!w.tsImp->isVisible());
        // A page after the hidden ones is kept as well.
        w.OpenFile(Fixture("dirs64.exe"));
        w.pc->setCurrentWidget(w.tsTLS);
        w.OpenFile(Fixture("dirs32.exe"));
        // Hidden tabs keep their index, so the same page has to be found again even though other
        // tabs before it are hidden.
        QCOMPARE(w.pc->currentWidget(), w.tsTLS);
        QVERIFY(w.tsTLS->isVisible());
    }

    void shortcuts() {
        Twnd_pe_Main& w = NewWindow();
        // Key events reach a shortcut only in an active window, so the test waits for that before
        // it presses a key.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(w.Open1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
        // Ctrl+O runs the open dialog; cancelling it opens nothing.
        {
            // In a folder of the test's own: the dialog peeks into every file it lists.
            w.findChild<QFileDialog*>(QStringLiteral("od"))->setDirectory(dir_.path());
            TBoxCatcher dialogs;
            // The key runs the dialog inside this call, and the catcher, built just before,
            // rejects it. Without the catcher the test would hang here.
            QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
            QCOMPARE(dialogs.dialogs, QStringList{"od"});
        }
        QVERIFY(!w.ClientPanel->isVisible());
        // Escape with no dialog open closes the main window; this may take some turns of the event
        // loop, hence the repeated check after it.
        QTest::keyClick(&w, Qt::Key_Escape);
        QTRY_VERIFY(!w.isVisible());
    }

    void helpAboutNamesTheVersions() {
        Twnd_pe_Main& w = NewWindow();
        // The action is found by its object name, so the test does not depend on the text of the
        // menu.
        auto* about = w.findChild<QAction*>(QStringLiteral("About1"));
        QVERIFY(about);
        TBoxCatcher boxes;
        // The handler opens a message box and returns after the catcher has closed it, so the text
        // can be read at once.
        about->trigger();
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY(boxes.texts[0].contains(QStringLiteral("Vestrel " VESTREL_VERSION)));
        // qVersion() is the Qt library loaded at run time, which can differ from the one the
        // program was built with; the box has to show the former.
        QVERIFY(boxes.texts[0].contains(QStringLiteral("Qt ") + QString::fromLatin1(qVersion())));
    }

    void dropOpensTheFile() {
        Twnd_pe_Main& w = NewWindow();
        QMimeData data;
        // A file manager passes dropped files as URLs in this form. The data is handed straight to
        // OpenDropped(), so no drag events have to be played.
        data.setUrls({QUrl::fromLocalFile(Fixture("pe64.dll"))});
        QVERIFY(w.acceptDrops());
        // The return value says that the data was taken; the title check after it shows that the
        // file was really opened.
        QVERIFY(w.OpenDropped(&data));
        QCOMPARE(w.windowTitle(), QStringLiteral("Orvane Vestrel - [%1]").arg(Fixture("pe64.dll")));
    }

    // ---- header page -------------------------------------------------------------------------

    void headerSubTabsAndSummary() {
        Twnd_pe_Main& w = Open(Fixture("pe32_gui.dll"));
        // The rows are compared with this reader, the one the window has filled its lists from.
        const vestrel::TPEReader& r = w.Reader();
        QCOMPARE(TabBarTexts(w.tsHeader), (QStringList{" DOS ", " File ", " Optional "}));
        // Index 1 is " File ", the sub-tab a newly opened file starts on.
        QCOMPARE(w.tsHeader->currentIndex(), 1);
        QVERIFY(w.tsHeader->height() > 0);
        // File header rows, then the summary rows.
        QStringList names = Column(w.HdrList, 0);
        // The file header rows, one row for the entropy and one more if a compiler was found: with
        // 7 header rows and a known compiler that would be 9.
        QCOMPARE(names.size(), r.FileHeaderCount() + 1 + (r.Compiler().empty() ? 0 : 1));
        for (int i = 0; i < r.FileHeaderCount(); ++i) {
            QCOMPARE(names[i], QString::fromStdString(r.FileHeaderName(i)));
            QCOMPARE(w.HdrList->CellText(i, 1), QString::fromStdString(r.FileHeader().RowValue(i)));
        }
        // The summary starts directly after the header rows, so the first row past them, at index
        // FileHeaderCount(), is the entropy.
        QCOMPARE(names[r.FileHeaderCount()], QStringLiteral("Entropy"));
        QCOMPARE(w.HdrList->CellText(r.FileHeaderCount(), 1),
                 QString::fromStdString(vestrel::EntropyText(r.Entropy())));
        if (!r.Compiler().empty()) QCOMPARE(names.last(), QStringLiteral("Compiler"));

        // Changing the sub-tab refills the same list before setCurrentIndex() returns, so its row
        // count can be compared right away.
        w.tsHeader->setCurrentIndex(0);
        QCOMPARE(w.HdrList->RowCount(), r.DOSHeaderCount());
        w.tsHeader->setCurrentIndex(2);
        QCOMPARE(w.HdrList->RowCount(), r.OptionaHeaderCount());
        QCOMPARE(w.HdrList->Model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("Property"));

        // A new file selects " File " again.
        w.OpenFile(Write("ne-header.exe", vtest::neFile()));
        // An NE file has no optional header and loses that sub-tab. The open started from index 2,
        // which no longer exists, and has to end on 1.
        QCOMPARE(TabBarTexts(w.tsHeader), (QStringList{" DOS ", " File "}));
        QCOMPARE(w.tsHeader->currentIndex(), 1);
        // With no compiler found, the entropy row is the last one.
        QCOMPARE(Column(w.HdrList, 0).last(), QStringLiteral("Entropy"));
    }

    void metadataSubTabShowsTheStreams() {
        Twnd_pe_Main& w = Open(Fixture("dotnet_lib.dll"));
        const vestrel::TPEReader& r = w.Reader();
        QCOMPARE(TabBarTexts(w.tsHeader),
                 (QStringList{" DOS ", " File ", " Optional ", " CLR ", " Metadata "}));
        // The stream list belongs to the " Metadata " sub-tab alone; the file opens on " File ",
        // so it starts hidden.
        QVERIFY(!w.MDSList->isVisible());
        w.tsHeader->setCurrentIndex(4);
        QVERIFY(w.MDSList->isVisible());
        QCOMPARE(w.HdrList->RowCount(), r.MetadataHeaderCount());
        QCOMPARE(w.MDSList->RowCount(), r.MetadataStreamCount());
        QCOMPARE(w.MDSList->CellText(0, 0), QString::fromStdString(r.MetadataStreams(0).Name));
        // Addresses are shown as "0x" and eight hex digits in upper case, sizes in the next column
        // as plain decimal numbers.
        QCOMPARE(w.MDSList->CellText(0, 1),
                 QString::fromStdString(vestrel::Fmt("0x%8.8X", r.MetadataStreams(0).Address)));
        QCOMPARE(w.MDSList->CellText(0, 2), QString::number(r.MetadataStreams(0).Size));
        // Goes to the CLR rows and back, since the list has to be hidden and shown again as the
        // sub-tab changes.
        w.tsHeader->setCurrentIndex(3);
        QVERIFY(!w.MDSList->isVisible());
        QCOMPARE(w.HdrList->RowCount(), r.CLRHeaderCount());
        w.tsHeader->setCurrentIndex(4);
        QVERIFY(w.MDSList->isVisible());
        // The .NET tree: one node per table, members as children, collapsed.
        QCOMPARE(w.MDTree->topLevelItemCount(), r.MetadataTableCount());
        QCOMPARE(w.MDTree->topLevelItem(0)->text(0), QString::fromStdString(r.MetadataTables(0).Name));
        // The table's members are compared by number, so a node without its children would be
        // noticed even with the right caption.
        QCOMPARE(w.MDTree->topLevelItem(0)->childCount(),
                 static_cast<int>(r.MetadataTables(0).Members.size()));
        QVERIFY(!w.MDTree->topLevelItem(0)->isExpanded());
    }

    // ---- list pages --------------------------------------------------------------------------

    void sectionsAndOverlay() {
        Twnd_pe_Main& w = Open(Fixture("pe32_overlay.exe"));
        QCOMPARE(w.sbSec->Text(0), QStringLiteral("%1 item(s)").arg(w.Reader().SectionCount()));
        // The overlay begins at 0x3A00 and is 4096 bytes long in this fixture; the offset is
        // written with eight hex digits, the size in decimal.
        QCOMPARE(w.sbSec->Text(1), QStringLiteral("Overlay start: 0x00003A00"));
        QCOMPARE(w.sbSec->Text(2), QStringLiteral("Overlay size: 4096"));
        // The section is found by name, so the test does not depend on its place in the table; -1
        // is ruled out before the row is used.
        const int bss = static_cast<int>(Column(w.SecList, 0).indexOf(QStringLiteral(".bss")));
        QVERIFY(bss >= 0);
        // .bss takes up memory but has no bytes in the file, so there is nothing to compute the
        // value of column 6 from.
        QCOMPARE(w.SecList->CellText(bss, 6), QStringLiteral("n/a"));
        // .text: 0x60000020 and the like, executable, readable, cacheable, pageable.
        QCOMPARE(w.SecList->CellText(0, 0), QStringLiteral(".text"));
        // A flag that is set shows YES and one that is not set leaves its cell empty.
        QCOMPARE(w.SecList->CellText(0, 7), QStringLiteral("YES"));
        QCOMPARE(w.SecList->CellText(0, 9), QString());
        w.OpenFile(Fixture("pe32_console.exe"));
        // The bar has to be rewritten for a file without overlay; a size left over from the file
        // before would show in the cell checked next.
        QCOMPARE(w.sbSec->Text(1), QStringLiteral("No overlay"));
        QCOMPARE(w.sbSec->Text(2), QString());
        // The bar counts all 16 directories of the header, while the list is expected to hold
        // fewer rows than that.
        QCOMPARE(w.sbDir->Text(0), QStringLiteral("16 item(s)"));
        QVERIFY(w.DirList->RowCount() < 16);
    }

    void exportsShowAddressesWithoutPrefix() {
        Twnd_pe_Main& w = Open(Fixture("pe64.dll"));
        const vestrel::TPEReader& r = w.Reader();
        QCOMPARE(w.ExportList->RowCount(), r.ExportCount());
        QCOMPARE(w.sbExp->Text(0), QStringLiteral("%1 item(s)").arg(r.ExportCount()));
        for (int i = 0; i < r.ExportCount(); ++i) {
            QCOMPARE(w.ExportList->CellText(i, 0), QString::fromStdString(r.Exports(i).Name));
            // Eight upper-case digits without "0x": an address of 0x1234 has to read 00001234.
            // Putting the text in upper case is harmless here because there is no prefix to
            // change.
            QCOMPARE(w.ExportList->CellText(i, 2),
                     QStringLiteral("%1").arg(r.Exports(i).Address, 8, 16, QLatin1Char('0')).toUpper());
        }
        // The raw value sorts: it is the number, not its text.
        QCOMPARE(w.ExportList->model()->index(0, 1).data(vestrel::viewer::RawValueRole).toULongLong(),
                 r.Exports(0).Ordinal);
    }

    void importModuleFunctions() {
        Twnd_pe_Main& w = Open(Fixture("pe32_gui.dll"));
        const vestrel::TPEReader& r = w.Reader();
        QCOMPARE(w.ImportBox->Count(), r.ImportCount());
        QCOMPARE(w.sbImp->Text(0), QStringLiteral("%1 item(s)").arg(r.ImportCount()));
        // No module is chosen after opening, so the function list is empty until a row is
        // selected.
        QCOMPARE(w.FuncBox->Count(), 0);
        // An entry is the module name followed by its number of functions in brackets, so a
        // pattern is used and the count is left open.
        const int row = static_cast<int>(w.ImportBox->Texts().indexOf(
            QRegularExpression(QStringLiteral("^USER32\\.dll \\(\\d+\\)$"))));
        QVERIFY(row >= 0);
        // Selecting the row fills the second list at once, so it can be read on the next line.
        w.ImportBox->SelectRow(row);
        QVERIFY(w.FuncBox->Texts().contains(QStringLiteral("MessageBoxA")));
        // Sorted without regard to case.
        const QStringList modules = w.ImportBox->Texts();
        // Neighbours are compared without case; equal ones are allowed, because a file can import
        // from the same module twice.
        for (int i = 1; i < modules.size(); ++i)
            QVERIFY(QString::compare(modules[i - 1], modules[i], Qt::CaseInsensitive) <= 0);
    }

    // A module whose name starts another's: choosing the longer one lists its own functions.
    void importModuleChosenByEntry() {
        // The two names are chosen so that "KERNEL" is the beginning of "KERNEL32.dll": a lookup
        // that accepted the start of a name would give the wrong functions for one of them.
        vtest::DataSection d;
        const auto imports = vtest::addImportDirectory(
            d,
            {{"KERNEL", {vtest::byName("OnlyInKernel")}},
             {"KERNEL32.dll", {vtest::byName("zeta"), vtest::byName("Alpha"), vtest::byName("beta")}}},
            false);
        auto pe = d.builder(false);
        // The import data lies in the section already; the directory entry has to point to it
        // before build(), or the reader would find no imports.
        pe.directory(vtest::kDirImport, imports.directory, imports.size);
        Twnd_pe_Main& w = Open(Write("prefix.exe", pe.build()));
        QCOMPARE(w.ImportBox->Texts(), (QStringList{"KERNEL (1)", "KERNEL32.dll (3)"}));
        // The longer name is chosen first. A search by prefix would stop at "KERNEL" and list
        // OnlyInKernel here.
        w.ImportBox->SelectRow(1);
        // The file stores zeta, Alpha, beta; the list shows them sorted without regard to case.
        QCOMPARE(w.FuncBox->Texts(), (QStringList{"Alpha", "beta", "zeta"}));
        w.ImportBox->SelectRow(0);
        QCOMPARE(w.FuncBox->Texts(), QStringList{"OnlyInKernel"});
    }

    void debugEntryDetails() {
        Twnd_pe_Main& w = Open(Fixture("dirs32.exe"));
        const vestrel::TPEReader& r = w.Reader();
        QCOMPARE(w.DebugList->RowCount(), r.DebugCount());
        QCOMPARE(w.sbDebug->Text(0), QStringLiteral("%1 item(s)").arg(r.DebugCount()));
        // Index of the CodeView entry, or -1 if there is none; with several the last would be
        // used.
        int cv = -1;
        for (int i = 0; i < r.DebugCount(); ++i)
            if (r.DebugEntries(i).Typ == vestrel::IMAGE_DEBUG_TYPE_CODEVIEW) cv = i;
        QVERIFY(cv >= 0);
        // The details stay empty until an entry is selected.
        QCOMPARE(w.CVList->RowCount(), 0);
        w.DebugList->setCurrentIndex(w.DebugList->model()->index(cv, 0));
        QCOMPARE(Column(w.CVList, 0), (QStringList{"Signature", "Age", "PDB Filename"}));
        QCOMPARE(w.CVList->CellText(0, 1), QStringLiteral("RSDS"));
        // Only the end of the name is compared, because the folder before it depends on where the
        // fixture was built.
        QVERIFY(w.CVList->CellText(2, 1).endsWith(QStringLiteral("dirs32.pdb")));
        // Major and minor version are joined by a dot in one cell, such as 0.0, without leading
        // zeros.
        QCOMPARE(w.DebugList->CellText(cv, 6),
                 QStringLiteral("%1.%2").arg(r.DebugEntries(cv).MajorVersion).arg(r.DebugEntries(cv).MinorVersion));
        // Clearing the selection keeps the details of the row last deselected.
        w.DebugList->clearSelection();
        // The three rows checked above have to remain although no row is selected any more.
        QCOMPARE(w.CVList->RowCount(), 3);
    }

    void exceptionsSortedAndWide() {
        Twnd_pe_Main& w = Open(Fixture("dirs64.exe"));
        const vestrel::TPEReader& r = w.Reader();
        QCOMPARE(w.ExcList->RowCount(), r.ExceptionCount());
        QCOMPARE(w.sbExc->Text(0), QStringLiteral("%1 item(s)").arg(r.ExceptionCount()));
        const QStringList begins = Column(w.ExcList, 0);
        // 64-bit addresses are written in full: "0x" and 16 digits make 18 characters.
        QCOMPARE(begins[0].size(), 18);
        QVERIFY(begins[0].startsWith(QStringLiteral("0x00000000")));
        QStringList sorted = begins;
        // Sorting the texts gives the numeric order, because all addresses have the same width and
        // the same case.
        sorted.sort();
        QCOMPARE(begins, sorted);
        // Load configuration and TLS: the reader's rows, each with its own value.
        QCOMPARE(w.LCList->RowCount(), r.LoadConfigCount());
        // One name and one value are taken as samples here; the row counts cover the rest of the
        // two lists.
        QCOMPARE(w.LCList->CellText(0, 0), QString::fromStdString(r.LoadConfigName(0)));
        QCOMPARE(w.TLSList->RowCount(), r.TLSCount());
        QCOMPARE(w.TLSList->CellText(0, 1), QString::fromStdString(r.TLS().RowValue(0)));
    }

    void copySelectedRows() {
        Twnd_pe_Main& w = Open(Fixture("pe32_console.exe"));
        // The page must be current, because a list behind another tab could not take the keyboard
        // focus needed for Ctrl+C.
        w.pc->setCurrentWidget(w.tsSec);
        // The lower row is selected first on purpose: the copied text has to follow the order of
        // the list, not the order of selection.
        w.SecList->selectionModel()->select(
            w.SecList->model()->index(1, 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        w.SecList->selectionModel()->select(
            w.SecList->model()->index(0, 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QStringList first, second;
        for (int c = 0; c < w.SecList->model()->columnCount(); ++c) {
            first << w.SecList->CellText(0, c);
            second << w.SecList->CellText(1, c);
        }
        // Cells are separated by tabs and each row, the last one too, ends in a line feed.
        const QString expected = first.join('\t') + '\n' + second.join('\t') + '\n';
        QCOMPARE(w.SecList->SelectedRowsText(), expected);
        w.SecList->setFocus();
        // The key press below needs an active window and the focus on the list; without them it
        // would go elsewhere and leave the clipboard as it was.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(w.SecList, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), expected);
    }

    // ---- resources ---------------------------------------------------------------------------

    void resourceTreeKeepsTypeOrder() {
        // The two icons are separated by a bitmap, so the tree has to gather them under one node,
        // and ICON has to stay before BITMAP although its number is the higher one.
        const auto pe = vtest::ResourceImage({{3, "1", 1033, vtest::Counting(40)},
                                              {2, "5", 1033, vtest::Counting(40)},
                                              {3, "2", 1033, vtest::Counting(40)}});
        Twnd_pe_Main& w = Open(Write("icons.exe", pe.build()));
        const QAbstractItemModel* tree = w.ResTree->model();
        QCOMPARE(tree->rowCount(), 2);
        QCOMPARE(TreeNode(w, 0).data().toString(), QStringLiteral("ICON"));
        QCOMPARE(tree->rowCount(TreeNode(w, 0)), 2);
        QCOMPARE(TreeNode(w, 1).data().toString(), QStringLiteral("BITMAP"));
        QCOMPARE(tree->rowCount(TreeNode(w, 1)), 1);
        // Nothing is selected after opening, so there is nothing to save yet.
        QVERIFY(!w.mmSaveRes->isEnabled());
        QCOMPARE(w.ResourcePanelCaption(), QStringLiteral("No resource loaded "));
        // A type node stands for a group of resources: its one property is their count, and saving
        // and "View as" stay off.
        w.ResTree->setCurrentIndex(TreeNode(w, 0));
        QCOMPARE(Column(w.ResPropList, 0), QStringList{"Count"});
        QCOMPARE(w.ResPropList->CellText(0, 1), QStringLiteral("2"));
        QVERIFY(!w.mmSaveRes->isEnabled());
        // The handler that normally runs as the context menu opens is called directly; it sets
        // which of the menu's items are enabled.
        w.PopupMenu1Popup();
        QVERIFY(!w.pmViewas->isEnabled());
        // A leaf: its properties, a view, saving enabled.
        w.ResTree->setCurrentIndex(TreeNode(w, 1, TreeNode(w, 0)));
        QCOMPARE(Column(w.ResPropList, 0), (QStringList{"Name", "Type", "Language", "Code page",
                                                        "RVA", "Offset", "Size", "Entropy"}));
        // Row 6 is "Size" in the list of names above; 40 is the number of bytes written for each
        // of these items.
        QCOMPARE(w.ResPropList->CellText(6, 1), QStringLiteral("40 B"));
        QVERIFY(w.mmSaveRes->isEnabled());
        w.PopupMenu1Popup();
        QVERIFY(w.pmViewas->isEnabled());
        QVERIFY(w.Saveresource2->isEnabled());
        // 40 counting bytes are no icon: the hex view instead.
        QCOMPARE(w.ShownResourceView(), int(vestrel::viewer::rvHex));
    }

    void hexLines() {
        // Sizes around the limits of the view: 16 bytes fill exactly one line, 17 need a second,
        // 70000 are more than it shows and 0 leave nothing to show.
        const auto pe = vtest::ResourceImage({{10, "16", 1033, vtest::Counting(16)},
                                              {10, "17", 1033, vtest::Counting(17)},
                                              {10, "big", 1033, vtest::Counting(70000)},
                                              {10, "0", 1033, {}}});
        Twnd_pe_Main& w = Open(Write("hex.exe", pe.build()));
        // Has to exist before the big item is selected, whose message box would otherwise hold up
        // the test.
        TBoxCatcher boxes;
        w.ResTree->setCurrentIndex(ResourceNode(w, "RCDATA", "16"));
        QCOMPARE(w.ShownResourceView(), int(vestrel::viewer::rvHex));
        // One full line: offset, 16 bytes, then the characters. The values 00 to 0F are control
        // characters and appear as dots.
        QCOMPARE(w.HexBox->Texts(),
                 QStringList{"00000000  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F   ................"});
        w.ResTree->setCurrentIndex(ResourceNode(w, "RCDATA", "17"));
        QCOMPARE(w.HexBox->Count(), 2);
        // The 17th byte, value 0x10, starts the line at offset 0x10. A short last line is not
        // padded to full width before its characters.
        QCOMPARE(w.HexBox->ItemText(1), QStringLiteral("00000010  10   ."));
        QVERIFY(boxes.texts.isEmpty());
        QVERIFY(ResourceNode(w, "RCDATA", "big").isValid());
        w.ResTree->setCurrentIndex(ResourceNode(w, "RCDATA", "big"));
        QCOMPARE(boxes.texts, QStringList{"Resource is too big and it will be truncated for viewing."});
        // 4096 lines of 16 bytes are 65536 bytes, so the last 4464 of the 70000 are left out.
        QCOMPARE(w.HexBox->Count(), 4096);
        // The last line starts at 4095 * 16 = 65520 = 0xFFF0, and as the bytes count up modulo 256
        // its first one is F0.
        QVERIFY(w.HexBox->ItemText(4095).startsWith(QStringLiteral("0000FFF0  F0 F1")));
        // Bytes 0x41 and 0xE9 as their Latin-1 characters.
        QVERIFY(w.HexBox->ItemText(4).endsWith(QString::fromUtf8("@ABCDEFGHIJKLMNO")));
        QVERIFY(w.HexBox->ItemText(14).contains(QString::fromUtf8("é")));
        w.ResTree->setCurrentIndex(ResourceNode(w, "RCDATA", "0"));
        // An empty resource has to clear the lines of the one shown before it.
        QCOMPARE(w.HexBox->Count(), 0);
        // Still the one message from the big item: the empty one brought no box of its own.
        QCOMPARE(boxes.texts.size(), 1);
    }

    // Taking pictures for a review never waits on a message: the too-big warning of a resource
    // shown in the hex view goes to standard error instead.
    void screenshotsNeverWaitOnAMessage() {
        // 70000 bytes are enough to cause the warning, which is the one message this test is
        // about.
        const auto pe = vtest::ResourceImage({{10, "big", 1033, vtest::Counting(70000)}});
        Twnd_pe_Main& w = Open(Write("shots.exe", pe.build()));
        // The pictures run the event loop at length: the file dialogs' folder models would fill
        // under their model testers.
        testers_.clear();
        // If a box did open, it would be closed and recorded here, so the test would fail at the
        // check below and not hang.
        TBoxCatcher boxes;
        QTemporaryDir dir;
        const QStringList shots = w.SaveScreenshots(dir.path(), QStringLiteral("shots"));
        // One picture per page is expected, so there have to be several; the exact number is left
        // open.
        QVERIFY(shots.size() > 3);
        QVERIFY(boxes.texts.isEmpty());
        // The big item was really shown in the hex view while the pictures were taken, so the lack
        // of a box is not due to it being passed over.
        QCOMPARE(w.ShownResourceView(), int(vestrel::viewer::rvHex));
        // Afterwards the warning is a message box again.
        w.ResTree->setCurrentIndex(QModelIndex());
        // The selection was cleared first, because making the current node current again is no
        // change and would not show the item anew.
        w.ResTree->setCurrentIndex(ResourceNode(w, "RCDATA", "big"));
        QCOMPARE(boxes.texts, QStringList{"Resource is too big and it will be truncated for viewing."});
    }

    void defaultViewsAndViewAs() {
        Twnd_pe_Main& w = Open(Fixture("res32.exe"));
        TBoxCatcher boxes;
        // A resource and the view its selection should open by itself.
        struct Case {
            const char* type;
            const char* name;
            int view;
        };
        const Case cases[] = {{"DIALOG", "300", vestrel::viewer::rvText},
                              {"MANIFEST", "1", vestrel::viewer::rvText},
                              {"BITMAP", "601", vestrel::viewer::rvBitmap},
                              {"ICON", "1", vestrel::viewer::rvIcon},
                              {"CURSOR", "1", vestrel::viewer::rvIcon},
                              {"RCDATA", "800", vestrel::viewer::rvHex}};
        // Selects the cases in turn. CURSOR has to stay the last one with a picture, because the
        // size check after the loop reads the pixmap drawn last, although RCDATA is the item shown
        // by then.
        for (const Case& c : cases) {
            const QModelIndex node = ResourceNode(w, c.type, c.name);
            // The type is given as the message, since a failure in a loop would otherwise not tell
            // which case it was.
            QVERIFY2(node.isValid(), c.type);
            w.ResTree->setCurrentIndex(node);
            QVERIFY2(w.ShownResourceView() == c.view, c.type);
        }
        // The cursor's picture: 32 x 32, the hot spot not taken for pixels.
        QCOMPARE(w.Image->pixmap().size(), QSize(32, 32));
        // The text view counts its lines.
        w.ResTree->setCurrentIndex(ResourceNode(w, "DIALOG", "300"));
        // The caption is compared with the number of text blocks in the editor, one for each line,
        // so it follows the script shown.
        QCOMPARE(w.ResourcePanelCaption(),
                 QStringLiteral("%1 line(s)").arg(w.Memo->document()->blockCount()));
        QVERIFY(w.Memo->toPlainText().startsWith(QStringLiteral("300 DIALOG")));
        // Forced views: a dialog as Bitmap falls back to hex, a bitmap as Text shows its bytes.
        w.cmViewResAs(vestrel::viewer::rvBitmap);
        // A dialog has no pixels to draw, so the request for a bitmap has to end in the hex view
        // and not in an empty picture.
        QCOMPARE(w.ShownResourceView(), int(vestrel::viewer::rvHex));
        w.ResTree->setCurrentIndex(ResourceNode(w, "ICON", "1"));
        // To the hex view and back, which shows that a view chosen by hand can be left again for
        // the item's own.
        w.cmViewResAs(vestrel::viewer::rvHex);
        QCOMPARE(w.ShownResourceView(), int(vestrel::viewer::rvHex));
        w.cmViewResAs(vestrel::viewer::rvIcon);
        QCOMPARE(w.ShownResourceView(), int(vestrel::viewer::rvIcon));
        // None of the views, the forced ones included, may report through a message box.
        QVERIFY(boxes.texts.isEmpty());
        // The 16 x 16 32-bit icon has opaque pixels.
        const QImage icon = w.Image->pixmap().toImage();
        QCOMPARE(icon.size(), QSize(16, 16));
        // One fully opaque pixel is enough. If the alpha channel were lost or read as zero, the
        // whole icon would be transparent and none would be found.
        bool opaque = false;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) opaque = opaque || qAlpha(icon.pixel(x, y)) == 255;
        QVERIFY(opaque);
        // Opening another file hides the views and empties the detail lists.
        w.OpenFile(Fixture("res64.exe"));
        // -1 stands for no view shown: the new file has nothing selected yet.
        QCOMPARE(w.ShownResourceView(), -1);
        QCOMPARE(w.ResPropList->RowCount(), 0);
        QVERIFY(!w.mmSaveRes->isEnabled());
    }

    void savingResources() {
        Twnd_pe_Main& w = Open(Fixture("res32.exe"));
        const vestrel::TPEReader& r = w.Reader();
        // Whole content of a file. One that cannot be opened gives a marker and not an empty
        // array, so that "not written" and "written but empty" differ in the last check of this
        // test.
        const auto bytesOf = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
        };
        // The node carries the index of its resource in the reader under UserRole. The item is
        // returned by value, and binding it to a const reference below keeps it alive to the end
        // of the block.
        const auto itemOf = [&](const char* type, const char* name) -> vestrel::TResourceItem {
            const QModelIndex node = ResourceNode(w, type, name);
            return r.Resources(node.data(Qt::UserRole).toInt());
        };
        // RCDATA: exactly its bytes.
        const vestrel::TResourceItem& rcdata = itemOf("RCDATA", "800");
        w.SaveResource(rcdata, dir_.filePath("rcdata.bin"));
        // The expected bytes are read through the library from the same item, past the window.
        const vestrel::TResourceRawStream stream(r.View(), rcdata);
        QCOMPARE(bytesOf(dir_.filePath("rcdata.bin")),
                 QByteArray(stream.Bytes().data(), static_cast<qsizetype>(stream.Bytes().size())));
        // Compares with the size in the resource's own entry too, so an equal but shortened result
        // on both sides would not pass.
        QCOMPARE(bytesOf(dir_.filePath("rcdata.bin")).size(), qsizetype(rcdata.RawDataSize));

        // An icon saved while a dialog shows: the icon's own single-image file.
        w.ResTree->setCurrentIndex(ResourceNode(w, "DIALOG", "300"));
        // The icon is saved without being selected, so the result must come from the item passed
        // in and not from the view on screen.
        const vestrel::TResourceItem& icon = itemOf("ICON", "1");
        w.SaveResource(icon, dir_.filePath("icon.ico"));
        std::vector<std::uint8_t> expected;
        // The library builds the single-image file, and the saved one has to match it byte for
        // byte.
        vestrel::IconResourceToStream(r.View(), icon, expected);
        QCOMPARE(bytesOf(dir_.filePath("icon.ico")),
                 QByteArray(reinterpret_cast<const char*>(expected.data()), static_cast<qsizetype>(expected.size())));

        // A dialog: the script text shown, CR LF line ends.
        w.SaveResource(itemOf("DIALOG", "300"), dir_.filePath("dialog.rc"));
        const QByteArray text = bytesOf(dir_.filePath("dialog.rc"));
        QVERIFY(text.startsWith("300 DIALOG"));
        // The editor separates lines with a line feed; the file has CR LF after each line, the
        // last one included, and is written as UTF-8. The dialog must still be the item shown for
        // this to agree.
        QCOMPARE(text, (w.Memo->toPlainText().replace('\n', QStringLiteral("\r\n")) + "\r\n").toUtf8());
        // A string table shown as hex: the text view is empty, so is the file.
        w.ResTree->setCurrentIndex(ResourceNode(w, "STRING", "1"));
        // Going to the hex view empties the text view, and for this type saving takes the text
        // from there.
        w.cmViewResAs(vestrel::viewer::rvHex);
        w.SaveResource(itemOf("STRING", "1"), dir_.filePath("strings.rc"));
        // An empty array means that the file exists with no content; a missing file would have
        // given the marker from bytesOf.
        QCOMPARE(bytesOf(dir_.filePath("strings.rc")), QByteArray());
    }

    // ---- forms, Delphi, flags ----------------------------------------------------------------

    void formObjects() {
        Twnd_pe_Main& w = Open(Fixture("delphi_std.exe"));
        const vestrel::TPEReader& r = w.Reader();
        QCOMPARE(w.FormBox->Count(), r.FormCount());
        QCOMPARE(w.sbDFM->Text(0), QStringLiteral("%1 item(s)").arg(r.FormCount()));
        // The form is found by its name in the list, in upper case as it is stored, while the text
        // below uses the names inside the form.
        const int row = static_cast<int>(w.FormBox->Texts().indexOf(QStringLiteral("TFORM1")));
        QVERIFY(row >= 0);
        w.FormBox->SelectRow(row);
        QVERIFY(w.DFM->toPlainText().startsWith(QStringLiteral("object Form1: TForm1")));
        // The list names the classes of the components on the form, so the three kinds that are
        // really placed there are expected.
        const QStringList objects = w.ObjectBox->Texts();
        QVERIFY(objects.contains(QStringLiteral("TButton")));
        QVERIFY(objects.contains(QStringLiteral("TPanel")));
        QVERIFY(objects.contains(QStringLiteral("TLabel")));
        QVERIFY(!objects.contains(QStringLiteral("TForm1")));  // the form's own class
        QVERIFY(!objects.contains(QStringLiteral("TEdit")));   // inherited
        QVERIFY(!objects.contains(QStringLiteral("TFrame1"))); // inline
        // The strict comparison checks two things: the order without regard to case, and that no
        // class is listed twice.
        for (int i = 1; i < objects.size(); ++i)
            QVERIFY(QString::compare(objects[i - 1], objects[i], Qt::CaseInsensitive) < 0);
        // Showing a resource empties the form views.
        w.ResTree->setCurrentIndex(TreeNode(w, 0, TreeNode(w, 0)));
        // Both the list of classes and the text are emptied, so nothing of the form stays beside
        // the resource now shown.
        QCOMPARE(w.ObjectBox->Count(), 0);
        QVERIFY(w.DFM->toPlainText().isEmpty());
    }

    void unitsAndPackagesSortedWithoutCase() {
        // Names are stored out of order and in mixed case. The units tell the two ways of sorting
        // apart: by character code SysUtils and Zeta would come before classes.
        const auto pe = vtest::ResourceImage(
            {{10, "PACKAGEINFO", 1033,
              vtest::PackageInfoBlock(0x40000009, {"vcl", "Rtl"}, {"SysUtils", "classes", "Zeta"})}});
        Twnd_pe_Main& w = Open(Write("package.bpl", pe.build()));
        QCOMPARE(w.UnitBox->Texts(), (QStringList{"classes", "SysUtils", "Zeta"}));
        QCOMPARE(w.sbUnit->Text(0), QStringLiteral("3 item(s)"));
        QCOMPARE(w.PkgBox->Texts(), (QStringList{"Rtl", "vcl"}));
        QCOMPARE(w.sbPkg->Text(0), QStringLiteral("2 item(s)"));
        // Long lists run down and then on into the next column, which takes both wrapping and this
        // flow.
        QVERIFY(w.UnitBox->isWrapping());
        QCOMPARE(w.UnitBox->flow(), QListView::TopToBottom);
    }

    void flagLines_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("lines");
        // Writes a file with nothing but a package block with the given flags and one unit. The
        // names differ, because all the files are written before the first row runs.
        const auto package = [this](const char* name, std::uint32_t flags) {
            return Write(QLatin1String(name),
                         vtest::ResourceImage({{10, "PACKAGEINFO", 1033, vtest::PackageInfoBlock(flags, {}, {"U"})}})
                             .build());
        };
        // The lowest digit, 9, is 8 + 1: two options are set, and both are listed in one line,
        // separated by a comma.
        QTest::newRow("0x40000009") << package("f1.bpl", 0x40000009)
                                    << QStringList{"Options: NeverBuild,IgnoreDupUnits", "Type: Package",
                                                   "Producer: Delphi 3 or C++ Builder 3"};
        // The lowest digit is 2, which gives a single option, and the high bits give another type
        // and producer than in the row before.
        QTest::newRow("0x8C000002") << package("f2.bpl", 0x8C000002)
                                    << QStringList{"Options: DesignOnly", "Type: Library",
                                                   "Producer: Delphi 4 or later"};
        // With no option set the line stays, with nothing after the colon, while the producer line
        // is left out altogether.
        QTest::newRow("0x04000000") << package("f3.bpl", 0x04000000)
                                    << QStringList{"Options: ", "Type: Executable"};
        // A real program, where further lines join in: the description comes before the options
        // and the edition after the producer.
        QTest::newRow("delphi_pro") << Fixture("delphi_pro.exe")
                                    << QStringList{"Package description: Professional sample",
                                                   "Options: DesignOnly", "Type: Library",
                                                   "Producer: Delphi 4 or later",
                                                   "Producer Edition: Professional"};
    }
    void flagLines() {
        QFETCH(QString, path);
        QFETCH(QStringList, lines);
        Twnd_pe_Main& w = Open(path);
        // The whole list is compared, so a line too many or in the wrong place fails as well.
        QCOMPARE(w.FlagBox->Texts(), lines);
        QVERIFY(VisibleTabs(w).contains(QStringLiteral(" Flags ")));
    }

    // The version strings in stored order; a version resource without strings still shows its
    // (empty) page.
    void versionInfo() {
        Twnd_pe_Main& w = Open(Fixture("ver_one32.exe"));
        const vestrel::TVersionInformation* version = w.Reader().VersionInfo();
        // The pointer can be null, so it is tested before use. It belongs to the file now open and
        // is used only before the next OpenFile().
        QVERIFY(version && version->Valid());
        QVERIFY(VisibleTabs(w).contains(QStringLiteral(" Version Info ")));
        QCOMPARE(w.VerList->RowCount(), version->ItemCount());
        QVERIFY(w.VerList->RowCount() > 0);
        // Row i is compared with item i, which also shows that the list is not sorted.
        for (int i = 0; i < version->ItemCount(); ++i) {
            QCOMPARE(w.VerList->CellText(i, 0), QString::fromStdString(version->Items(i).Name));
            QCOMPARE(w.VerList->CellText(i, 1), QString::fromStdString(version->Items(i).Value));
        }
        // This file has a version resource without strings: the tab has to stay, and the rows of
        // the file before must be gone.
        w.OpenFile(Fixture("ver_nostrings64.exe"));
        QVERIFY(VisibleTabs(w).contains(QStringLiteral(" Version Info ")));
        QCOMPARE(w.VerList->RowCount(), 0);
        w.OpenFile(Fixture("pe32_console.exe"));
        // With no version resource at all the tab is hidden, which sets this case apart from the
        // empty page above.
        QVERIFY(!VisibleTabs(w).contains(QStringLiteral(" Version Info ")));
    }

    // ---- extra pages -------------------------------------------------------------------------

    void warningsAndSecurity() {
        Twnd_pe_Main& w = Open(Fixture("dirs64_signed_changed.exe"));
        const vestrel::TPEReader& r = w.Reader();
        // One row for each warning of the reader; the check after it makes sure that the
        // comparison was not between two empty lists.
        QCOMPARE(w.WarnList->RowCount(), static_cast<int>(r.Warnings().size()));
        QVERIFY(w.WarnList->RowCount() > 0);
        QVERIFY(VisibleTabs(w).contains(QStringLiteral(" Warnings ")));
        QCOMPARE(w.WarnList->CellText(0, 0), QString::fromStdString(r.Warnings()[0].Source));
        // The first and the last name fix both ends of the list, which has one row for each
        // property examined.
        QCOMPARE(Column(w.SecurityList, 0).first(), QStringLiteral("ASLR"));
        QCOMPARE(Column(w.SecurityList, 0).last(), QStringLiteral("Signed"));
        // The value cells hold one of three words and are not left blank; "n/a" is for a property
        // that does not apply to the file.
        for (const QString& v : Column(w.SecurityList, 1))
            QVERIFY(v == "yes" || v == "no" || v == "n/a");
        const QStringList names = Column(w.SignatureList, 0);
        // The row is found by name, because the number of rows before it depends on what the
        // signature contains.
        const int matches = static_cast<int>(names.indexOf(QStringLiteral("Digest matches")));
        QVERIFY(matches >= 0);
        // The file was changed after signing, so the digest computed from it differs from the
        // signed one.
        QCOMPARE(w.SignatureList->CellText(matches, 1), QStringLiteral("no"));
        // A nested signature has its own heading under its entry.
        w.OpenFile(Fixture("dirs64_nested.exe"));
        // Keeps the headings and drops the detail rows between them, so their order and number can
        // be compared directly.
        const QStringList headings = Column(w.SignatureList, 0).filter(QStringLiteral("Entry "));
        QCOMPARE(headings, (QStringList{QStringLiteral("Entry 0"), QStringLiteral("Entry 0, nested signature 1")}));
        // Not a PE image: no security page.
        w.OpenFile(Write("ne-security.exe", vtest::neFile()));
        // The security page was shown for the file before, so it has to be hidden anew for one
        // that is no PE image.
        QVERIFY(!VisibleTabs(w).contains(QStringLiteral(" Security ")));
    }
};

// The class above is found through its moc output, which is included below because the class is
// declared in this source file.
int main(int argc, char* argv[]) { return RunViewerTest<ViewerTest>(argc, argv); }

#include "viewer_test.moc"
