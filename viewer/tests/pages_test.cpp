// The workbench pages (Strings, Entry Point, Identification), the Rich and overlay rows of the
// header page, group icons on the resource page and the Version Info page, driven offscreen on
// real fixtures.
#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <memory>

#include "HexPage.h"
#include "HexView.h"
#include "Main.h"
#include "ReportView.h"
#include "pe_builder.h"
#include "resources/ResourceKind.h"
#include "viewer_test_main.h"

using vestrel::viewer::TReportView;
using vestrel::viewer::Twnd_pe_Main;

namespace {

// VESTREL_FIXTURES must expand to a string literal, because it is joined with "/bin/" at compile
// time. The path is not checked here; a wrong name shows up later, when the window or a QFile
// tries to open it.
QString Fixture(const char* name) { return QStringLiteral(VESTREL_FIXTURES "/bin/") + QLatin1String(name); }

// Asks about the tab, not about the page being current: a page behind another tab counts as shown,
// while its own isVisible() would be false. A page that is not in the tab widget gives index -1,
// which reads as not shown.
bool TabShown(const Twnd_pe_Main& w, QWidget* page) { return w.pc->isTabVisible(w.pc->indexOf(page)); }

// Display texts of one top-level row, left to right. A row past the end does not fail here: its
// indexes are invalid and give empty strings, so the mismatch appears in the caller's comparison.
QStringList Row(const QAbstractItemModel* m, int row) {
    QStringList out;
    for (int c = 0; c < m->columnCount(); ++c) out << m->index(row, c).data().toString();
    return out;
}

// Display texts of one column over the top-level rows, in the model's order. Callers compare the
// whole list, so both the order and the number of rows are checked at once.
QStringList Column(const QAbstractItemModel* m, int column) {
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, column).data().toString();
    return out;
}

}  // namespace

// Test object whose slots share one window at a time. A test calls Open() to build a fresh window
// on its file, then reads pages through public members or through Child() by object name. QtTest
// calls cleanup() after each test, so no state of a window passes from one test to the next; dir_
// and the files in it last for the whole run.
class PagesTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Declared before testers_ so that on destruction, which runs in reverse order, the testers go
    // first and the window with its models after them.
    std::unique_ptr<Twnd_pe_Main> w_;
    // Model testers for the views of the current window. They are cleared before w_ is reset, so
    // that they do not react to the signals the models send while the window is taken down.
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers_;

    // Gives a new window with `path` opened. The testers are attached before OpenFile(), so the
    // filling of the models is checked too, and a broken model rule fails the running test. The
    // returned reference ends with the next Open() or with cleanup().
    Twnd_pe_Main& Open(const QString& path) {
        testers_.clear();
        // Assigning the new window directly would build it while the old one still lives;
        // resetting first keeps two main windows from existing side by side.
        w_.reset();
        w_ = std::make_unique<Twnd_pe_Main>();
        for (QAbstractItemView* view : w_->findChildren<QAbstractItemView*>())
            if (view->model() && view->window() == w_.get())  // not the file dialogs' views
                testers_.push_back(std::make_unique<QAbstractItemModelTester>(
                    view->model(), QAbstractItemModelTester::FailureReportingMode::QtTest));
        // Shown before the file opens, because isVisible() is true for a child only when its
        // window is shown, and many checks rely on it.
        w_->show();
        w_->OpenFile(path);
        return *w_;
    }
    // Finds a child by type and object name, at any depth. A missing child ends the whole program
    // through qFatal, so callers can use the pointer without a null check, and the message names
    // the child that was renamed or removed.
    template <class T>
    T* Child(const char* name) {
        T* child = w_->findChild<T*>(QLatin1String(name));
        if (!child) qFatal("no child %s", name);
        return child;
    }
    // Shows the Strings page and waits for its worker to end.
    QAbstractItemModel* ScanStrings() {
        // Making the page current is what starts the scan. If the page is already current this
        // changes nothing, and the wait below follows the scan that opening the file began.
        w_->pc->setCurrentWidget(w_->tsStrings);
        // The end is read from the status text: a finished scan ends in " strings", a cancelled
        // one in "(cancelled)", so waiting after a cancel would run into the 10 seconds. A timeout
        // only warns; the caller's comparisons then decide.
        auto* status = Child<QLabel>("StringsStatus");
        if (!QTest::qWaitFor([&] { return status->text().endsWith(QLatin1String(" strings")); }, 10000))
            qWarning() << "strings status:" << status->text();
        // Taken from the view after the wait, since the view can hold one model for all strings
        // and another while a filter is set.
        return Child<QAbstractItemView>("StringList")->model();
    }

private slots:
    // Runs once before the tests. If it fails, QtTest runs none of them, so the tests can write to
    // dir_ without checking it again.
    void initTestCase() { QVERIFY(dir_.isValid()); }
    // Runs after each test and each data row, also when a failed check has left the test early,
    // which keeps a half-used window out of the next one.
    void cleanup() {
        testers_.clear();
        w_.reset();
    }

    // ---- identification, overlay and Rich rows ----------------------------------------------

    void identificationPageListsNamesAndEvidence() {
        Twnd_pe_Main& w = Open(Fixture("zip_overlay.exe"));
        // The tab is checked first, since the lists read below could hold rows even if the page
        // were not offered to the user.
        QVERIFY(TabShown(w, w.tsIdentification));
        const auto* names = Child<TReportView>("IdentNameList");
        QCOMPARE(Column(names->model(), 0), (QStringList{"Compiler", "Overlay data"}));
        QCOMPARE(names->CellText(1, 1), QStringLiteral("ZIP archive"));
        // The rows `--explain` prints (JSON IdentificationEvidence), in its order.
        const auto* evidence = Child<TReportView>("EvidenceList");
        // The count comes before the row checks, so an extra piece of evidence fails here and is
        // not passed over by looking at rows 0 and 1 alone.
        QCOMPARE(evidence->RowCount(), 2);
        QCOMPARE(Row(evidence->model(), 0),
                 (QStringList{"OverlayDataType", "ZIP archive", "OverlaySignatures row 12", "overlay",
                              "0x3A00", "pattern 504B0304 at the overlay's first byte"}));
        QCOMPARE(Row(evidence->model(), 1),
                 (QStringList{"Compiler", "GCC: (GNU) 12-win32", "GCC text at the end of .rdata",
                              "section .rdata", "0x23A0", ""}));
        // "Show in hex" on the overlay's row selects the matched pattern's 4 bytes there.
        auto* view = const_cast<TReportView*>(evidence);
        // The action takes no row as an argument, so the overlay's row has to be current before it
        // is triggered.
        view->setCurrentIndex(view->model()->index(0, 0));
        Child<QAction>("acEvidenceShowInHex")->trigger();
        QCOMPARE(w.pc->currentWidget(), w.tsHex);
        // The static_cast is unchecked and relies on the Hex tab's page being a THexPage; another
        // widget in that place would make the calls on it undefined.
        const auto* hex = static_cast<vestrel::viewer::THexPage*>(w.tsHex)->View();
        // The start is the offset from the evidence row, 0x3A00. The length follows from its
        // pattern: 504B0304 is eight hex digits, so four bytes.
        QCOMPARE(hex->SelectionStart(), std::uint64_t{0x3A00});
        QCOMPARE(hex->SelectionLength(), std::uint64_t{4});

        // The overlay data type also closes the " File " summary rows, as the CLI prints it.
        w.DisplayHeader(1);
        // DisplayHeader(1) has refilled the header list with the " File " rows, so the names are
        // read after it; the row for the overlay is then found by name, not by a fixed number.
        const QStringList summary = Column(w.HdrList->model(), 0);
        const auto overlay = summary.indexOf(QStringLiteral("Overlay data"));
        // Checks the order as well as the presence: the overlay row has to come directly after the
        // compiler row.
        QCOMPARE(summary.at(overlay - 1), QStringLiteral("Compiler"));
        QCOMPARE(w.HdrList->CellText(static_cast<int>(overlay), 1), QStringLiteral("ZIP archive"));
        // No Rich header in a mingw file: its list stays hidden under the DOS rows.
        w.DisplayHeader(0);
        QVERIFY(!Child<TReportView>("RichList")->isVisible());
    }

    void identificationPageOnlyForPEImages() {
        // A file with nothing identified still shows the page for its (empty) evidence; a file
        // that is only a DOS program has none.
        QTemporaryFile dos(dir_.path() + QStringLiteral("/dosXXXXXX.exe"));
        // The name template is replaced and the file created by open(), so fileName() gives a
        // usable path only after this. The ".exe" after the X's is kept.
        QVERIFY(dos.open());
        // 0x40 bytes are exactly one DOS header. Apart from "MZ" all are zero, also the field at
        // 0x3C that would hold the offset of a PE header.
        QByteArray bytes(0x40, '\0');
        bytes[0] = 'M';
        bytes[1] = 'Z';
        dos.write(bytes);
        // Closing writes the buffered bytes out before the window reads the file. The file itself
        // stays until `dos` leaves scope at the end of the test.
        dos.close();
        Twnd_pe_Main& w = Open(dos.fileName());
        // Shows that the file was accepted. Without this check the hidden tabs below could just as
        // well come from an open that failed.
        QVERIFY(w.ClientPanel->isVisible());
        QVERIFY(!TabShown(w, w.tsIdentification));
        QVERIFY(!TabShown(w, w.tsStrings));
        QVERIFY(!TabShown(w, w.tsEntryPoint));
    }

    void richHeaderEntriesUnderTheDOSRows() {
        // The entries are passed with 0x83 first, yet the list is expected to begin with ID 1, so
        // the checks below also pin the order of the rows.
        const QString path = dir_.filePath(QStringLiteral("rich.exe"));
        vtest::writeFile(path.toStdString(),
                         vtest::PeBuilder().richHeader({{0x83, 30729, 5}, {1, 0, 12}}, 0x1234).build());
        Twnd_pe_Main& w = Open(path);
        QVERIFY(w.ClientPanel->isVisible());
        w.DisplayHeader(0);
        const auto* rich = Child<TReportView>("RichList");
        QVERIFY(rich->isVisible());
        // As the CLI's [Rich header] section lists them ("ID 1 build 0 count 12" first).
        QCOMPARE(Row(rich->model(), 0), (QStringList{"1", "0", "12"}));
        // IDs are shown in decimal: 0x83 is 8 * 16 + 3 = 131.
        QCOMPARE(Row(rich->model(), 1), (QStringList{"131", "30729", "5"}));
        // Leaving the " DOS " rows has to hide the Rich list again, although the same file with
        // the same entries is still open.
        w.DisplayHeader(1);
        QVERIFY(!rich->isVisible());
    }

    // ---- entry point ------------------------------------------------------------------------

    void entryPointPageDisassemblesTheFirstInstructions_data() {
        // The columns have to be declared before the first newRow(), and their types must match
        // the QFETCH calls in the test of the same name.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("first");   // address, bytes
        QTest::addColumn<QStringList>("second");  // address, bytes, text
        // Addresses and bytes as x86_64-w64-mingw32-objdump -d --start-address=<entry> gives them.
        QTest::newRow("x86") << Fixture("pe32_console.exe")
                             << QStringList{"0x004014B0", "C7 05 88 61 40 00 00 00 00 00"}
                             << QStringList{"0x004014BA", "E9 A1 FC FF FF", "jmp 0x401160"};
        // The second address is the first plus the length of the first instruction, four bytes:
        // ...14D0 + 4 = ...14D4. The displacement 0x2f65 is the bytes 65 2F 00 00 read
        // little-endian.
        QTest::newRow("x64") << Fixture("pe64_console.exe")
                             << QStringList{"0x00000001400014D0", "48 83 EC 28"}
                             << QStringList{"0x00000001400014D4", "48 8B 05 65 2F 00 00",
                                            "mov rax, qword ptr [rip + 0x2f65]"};
    }
    void entryPointPageDisassemblesTheFirstInstructions() {
        QFETCH(QString, file);
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        Twnd_pe_Main& w = Open(file);
        QVERIFY(TabShown(w, w.tsEntryPoint));
        const auto* list = Child<TReportView>("EPList");
        // Both fixtures have to fill the list to its 200 rows; a decoder that stopped early at
        // some instruction would leave fewer.
        QCOMPARE(list->RowCount(), 200);
        // `first` holds only address and bytes, so the instruction text in the third cell is cut
        // off before comparing.
        QCOMPARE(Row(list->model(), 0).mid(0, 2), first);
        // For the x86 row the jump target can be worked out by hand: the instruction at 0x4014BA
        // is five bytes long and its displacement FFFFFCA1 is -0x35F, so 0x4014BF - 0x35F =
        // 0x401160.
        QCOMPARE(Row(list->model(), 1), second);

        // From another offset: the jump after the first instruction (10 bytes on).
        const auto entry = static_cast<std::uint64_t>(w.Reader().FileOffset());
        // The bytes are separated by single spaces, so spaces plus one is the length of the
        // instruction: nine spaces make 10 bytes for x86, three make 4 for x64.
        w.DisassembleAt(entry + static_cast<std::uint64_t>(first[1].count(' ') + 1));
        QCOMPARE(w.pc->currentWidget(), w.tsEntryPoint);
        // What was row 1 is now row 0 with the same address, which shows that the file offset is
        // turned back into the right virtual address.
        QCOMPARE(Row(list->model(), 0), second);
        QVERIFY(Child<QLabel>("EPCaption")->text().startsWith(QLatin1String("From file offset")));
    }

    void entryPointPageHiddenForILOnlyCode() {
        Twnd_pe_Main& w = Open(Fixture("dotnet_app.exe"));
        // The file did open, so the missing tab below is a decision about the page and not a
        // failed load.
        QVERIFY(w.ClientPanel->isVisible());
        QVERIFY(!TabShown(w, w.tsEntryPoint));
    }

    // ---- group icons and cursors --------------------------------------------------------------

    void groupIconsDrawnAndSavedAsOneFile_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("images");
        QTest::addColumn<QString>("saveAs");
        // `images` is the number of pictures in the group. The file name is built from type, name
        // and language, here 1033, with the extension that fits the kind.
        QTest::newRow("icon group") << "GROUP_ICON" << "700" << 3 << "GROUP_ICON_700_1033.ico";
        QTest::newRow("cursor group") << "GROUP_CURSOR" << "710" << 1 << "GROUP_CURSOR_710_1033.cur";
    }
    void groupIconsDrawnAndSavedAsOneFile() {
        QFETCH(QString, type);
        QFETCH(QString, name);
        QFETCH(int, images);
        QFETCH(QString, saveAs);
        Twnd_pe_Main& w = Open(Fixture("res32.exe"));
        const QAbstractItemModel* m = w.ResTree->model();
        QModelIndex node;
        // Types are the top-level rows and resource names their children. The outer loop ends once
        // a node is found; the inner one runs through the type, so with two equal names the last
        // would be taken.
        for (int t = 0; t < m->rowCount() && !node.isValid(); ++t)
            if (m->index(t, 0).data().toString() == type)
                for (int c = 0; c < m->rowCount(m->index(t, 0)); ++c)
                    if (m->index(c, 0, m->index(t, 0)).data().toString() == name)
                        node = m->index(c, 0, m->index(t, 0));
        QVERIFY(node.isValid());
        w.pc->setCurrentWidget(w.tsRes);
        w.ResTree->setCurrentIndex(node);
        QCOMPARE(w.ShownResourceView(), static_cast<int>(vestrel::viewer::rvIcon));
        // The count is a dynamic property of the label. If it were not set, toInt() would give 0
        // and fail against 3 or 1.
        QCOMPARE(w.Image->property("images").toInt(), images);
        // Kept to compare with the picture drawn after the detour through the hex view; a single
        // image in place of the whole group would normally have another size.
        const QSize drawn = w.Image->pixmap().size();
        // "View as > Icon" after another view draws the group again.
        w.cmViewResAs(vestrel::viewer::rvHex);
        QCOMPARE(w.ShownResourceView(), static_cast<int>(vestrel::viewer::rvHex));
        w.cmViewResAs(vestrel::viewer::rvIcon);
        QCOMPARE(w.ShownResourceView(), static_cast<int>(vestrel::viewer::rvIcon));
        QCOMPARE(w.Image->pixmap().size(), drawn);

        // Saved: the one .ico/.cur file the library makes of the group, under the name
        // --extract-all gives it.
        const vestrel::TResourceItem& item = w.Reader().Resources(w.SelectedResourceIndex());
        // The library makes the expected bytes from the same item, so this test covers what the
        // window writes, not whether the picture itself was decoded correctly.
        const auto expected = vestrel::ResourcePicture(w.Reader(), item, vestrel::ResourceKindOf(item));
        const QString path = dir_.filePath(saveAs);
        w.SaveResource(item, path);
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The whole file is compared, so a missing tail or extra bytes after the last image would
        // fail too.
        QCOMPARE(saved.readAll(), QByteArray(reinterpret_cast<const char*>(expected.Bytes.data()),
                                             static_cast<qsizetype>(expected.Bytes.size())));
        QCOMPARE(QString::fromStdString(vestrel::ResourceFileName(item, expected.Extension)), saveAs);
    }

    // ---- version info -----------------------------------------------------------------------

    void versionPageChoosesTheStringTableAndShowsFixedFields() {
        Twnd_pe_Main& w = Open(Fixture("ver_multi64.exe"));
        // The page has to be current, since isVisible() of the combo box is false while its page
        // lies behind another tab.
        w.pc->setCurrentWidget(w.tsVersion);
        auto* tables = Child<QComboBox>("VerTable");
        QVERIFY(tables->isVisible());
        // Three tables, the same three that the StringTable rows of the fixed list name further
        // down.
        QCOMPARE(tables->count(), 3);
        QCOMPARE(tables->itemText(1), QStringLiteral("Language 0407, code page 04B0"));
        // The first table by default, as before; another one on choosing it.
        QCOMPARE(w.VerList->CellText(0, 1), QStringLiteral("Multi Table Ltd"));
        // The change signal is handled before setCurrentIndex() returns, so the list can be read
        // on the next line without running the event loop.
        tables->setCurrentIndex(1);
        QCOMPARE(w.VerList->RowCount(), 2);
        QCOMPARE(w.VerList->CellText(0, 1), QStringLiteral("Mehrfach GmbH"));
        tables->setCurrentIndex(2);
        QCOMPARE(w.VerList->CellText(1, 1), QStringLiteral("Table fran\u00e7aise"));

        // The fixed fields as --version-info prints them, and each table's translation.
        const auto* fixed = Child<TReportView>("VerFixedList");
        // Names can repeat, such as StringTable for each of the three tables, so the rows are
        // joined to texts and compared by position and not looked up by name.
        QStringList rows;
        for (int r = 0; r < fixed->RowCount(); ++r)
            rows << fixed->CellText(r, 0) + " = " + fixed->CellText(r, 1);
        QCOMPARE(rows, (QStringList{"FileVersionNumber = 2.0.0.1", "ProductVersionNumber = 2.0.0.0",
                                    "FileFlags = ffDebug ffInfoInferred ffPatched ffPreRelease",
                                    "FileOS = 0x00000004", "FileType = 0x00000002",
                                    "Translation = 0409 04E4", "ResourceLanguage = 0409 0000",
                                    "StringTable = 0409 04E4", "StringTable = 0407 04B0",
                                    "StringTable = 040C 04E4"}));

        // One table: no choice to make.
        w.OpenFile(Fixture("ver_one32.exe"));
        QVERIFY(!Child<QWidget>("VerTablePanel")->isVisible());
        // Without a choice of tables the strings of the single one still have to be listed.
        QVERIFY(w.VerList->RowCount() > 0);
    }

    // ---- strings ----------------------------------------------------------------------------

    void stringsPageScansWhenShownAndFilters() {
        Twnd_pe_Main& w = Open(Fixture("pe32_console.exe"));
        QVERIFY(TabShown(w, w.tsStrings));
        // Nothing is scanned before the page shows.
        QCOMPARE(Child<QAbstractItemView>("StringList")->model()->rowCount(), 0);
        // Starts the scan and waits for its end; the model then holds the full result.
        const QAbstractItemModel* m = ScanStrings();
        // `m` is pointed at the filtered model later; `all` keeps the unfiltered one, to check
        // that clearing the filter brings the same object back.
        const QAbstractItemModel* all = m;
        const vestrel::TPEReader& r = w.Reader();
        // The same runs as the library's scan (FindStrings), ASCII ones first.
        vestrel::TStringList ascii, wide;
        // The two scans count differently: this one takes a number of bytes, the next a number of
        // 16-bit units, hence the size divided by 2, which leaves out an odd last byte.
        vestrel::FindAnsiStrings(r.View().data(), static_cast<std::int64_t>(r.View().size()), ascii);
        vestrel::FindUnicodeStrings(r.View().data(), static_cast<std::int64_t>(r.View().size() / 2), wide);
        // The page holds both lists one after the other, so its count is their sum and its row 0
        // is the first ASCII string.
        QCOMPARE(m->rowCount(), static_cast<int>(ascii.size() + wide.size()));
        QCOMPARE(m->index(0, 3).data().toString(), QString::fromStdString(ascii.front()));

        auto* filter = Child<QLineEdit>("StringsFilter");
        filter->setText(QStringLiteral("vestrel-fixture-pe32"));  // the filter ignores case
        // The filter may take effect only after some turns of the event loop, so the count is
        // tried again until it fits. The view is asked for its model on each try, because
        // filtering can exchange it.
        QTRY_COMPARE(Child<QAbstractItemView>("StringList")->model()->rowCount(), 1);
        m = Child<QAbstractItemView>("StringList")->model();
        const QStringList row = Row(m, 0);
        // The offset in column 0 is left out here and compared below with the place where the text
        // really lies in the file.
        QCOMPARE(row.mid(1), (QStringList{"ASCII", ".rdata", "VESTREL-FIXTURE-PE32-CONSOLE"}));
        // Reads the fixture independently of the window. If it cannot be opened the array is
        // empty, indexOf() gives -1 and the comparison below fails.
        const QByteArray file = [] {
            QFile f(Fixture("pe32_console.exe"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // Formats the offset with at least eight hex digits. Both sides are put in upper case, the
        // "0x" included, so the case the page uses for its digits does not matter.
        QCOMPARE(QStringLiteral("0x%1").arg(file.indexOf("VESTREL-FIXTURE-PE32-CONSOLE"), 8, 16, QLatin1Char('0')).toUpper(),
                 row[0].toUpper());
        // The context menu of the filtered list: the captions and the row for "Copy all", the
        // string's bytes for "Show in hex".
        auto* list = Child<QAbstractItemView>("StringList");
        // Sends the signal a right click would cause, at the middle of the string's cell. `m` must
        // be the model the list has now, as visualRect() of a foreign index would not give that
        // cell.
        emit list->customContextMenuRequested(list->visualRect(m->index(0, 3)).center());
        // The menu is found after the signal has returned, so it has to be opened without
        // blocking; a menu run with its own event loop would stop the test at the emit.
        auto* menu = Child<QMenu>("StringListMenu");
        // Compares the whole caption. The qFatal ends the program, so the lambda has no path that
        // falls off its end without a value.
        const auto action = [menu](const char* text) {
            for (QAction* a : menu->actions())
                if (a->text() == QLatin1String(text)) return a;
            qFatal("no menu item %s", text);
        };
        // trigger() runs the handler directly and leaves the menu open, which lets the second
        // action be found in it before the menu is closed.
        action("Copy all")->trigger();
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("Offset\tKind\tSection\tString\n") + row.join(QLatin1Char('\t')) +
                     QLatin1Char('\n'));
        action("Show in hex")->trigger();
        menu->close();
        QCOMPARE(w.pc->currentWidget(), w.tsHex);
        const auto* hex = static_cast<vestrel::viewer::THexPage*>(w.tsHex)->View();
        QCOMPARE(hex->SelectionStart(), static_cast<std::uint64_t>(file.indexOf("VESTREL-FIXTURE-PE32-CONSOLE")));
        // The text has 28 ASCII characters, 7 + 1 + 7 + 1 + 4 + 1 + 7, each one byte in the file.
        QCOMPARE(hex->SelectionLength(), std::uint64_t{28});
        // "Show in hex" moved to the Hex page, so the Strings page is made current again before
        // its filter is cleared.
        w.pc->setCurrentWidget(w.tsStrings);

        filter->clear();
        // Compares pointers: the view has to go back to the very model it had before filtering,
        // not to a new one with equal rows.
        QTRY_COMPARE(Child<QAbstractItemView>("StringList")->model(), all);
        QCOMPARE(all->rowCount(), static_cast<int>(ascii.size() + wide.size()));

        // Strings after the last section are the overlay's.
        w.OpenFile(Fixture("pe32_overlay.exe"));
        // Called for its wait; the returned model is not needed, since setting the filter can give
        // the view another one.
        ScanStrings();
        Child<QLineEdit>("StringsFilter")->setText(QStringLiteral("VESTREL OVERLAY FIXTURE"));
        QTRY_COMPARE(Child<QAbstractItemView>("StringList")->model()->rowCount(), 1);
        QCOMPARE(Child<QAbstractItemView>("StringList")->model()->index(0, 2).data().toString(),
                 QStringLiteral("(overlay)"));
    }

    void stringsWorkerCancelledByOpeningAnotherFile() {
        // A large file: the fixture with 96 MiB of short strings behind it.
        QFile fixture(Fixture("pe32_console.exe"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        const QString big = dir_.path() + QStringLiteral("/big.exe");
        {
            // The block around `out` closes the file before the window opens it, so no bytes are
            // left in the buffer.
            QFile out(big);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(fixture.readAll());
            QByteArray chunk;
            // 1 MiB divided by 8 gives 131,072 repeats of an eight-byte line, so a chunk is
            // exactly 1 MiB.
            for (int i = 0; i < (1 << 20) / 8; ++i) chunk += "abcdefg\n";
            // 96 chunks make 96 * 131,072 = 12,582,912 short strings, enough work for the scan to
            // be still running when the test interferes with it.
            for (int i = 0; i < 96; ++i) out.write(chunk);
        }
        Twnd_pe_Main& w = Open(big);
        w.pc->setCurrentWidget(w.tsStrings);
        // The label and the button are looked up once and stay valid through the test, because
        // OpenFile() works on the same window.
        auto* status = Child<QLabel>("StringsStatus");
        auto* cancel = Child<QPushButton>("StringsCancel");
        // Checked with no event loop in between, so showing the page must start the scan and
        // reveal the button at once.
        QVERIFY(cancel->isVisible());
        QTRY_VERIFY(Child<QAbstractItemView>("StringList")->model()->rowCount() > 0);  // the first batch
        // Opening another file stops the worker before the view goes; the page, still current,
        // scans the new file.
        w.OpenFile(Fixture("pe32_console.exe"));
        QCOMPARE(w.pc->currentWidget(), w.tsStrings);
        // The status now has to come from the small file's scan, since the earlier one was stopped
        // and did not finish.
        const QAbstractItemModel* m = ScanStrings();
        QVERIFY(status->text().endsWith(QLatin1String(" strings")));
        // The big file would give millions of rows, so a batch of its worker that still arrived
        // after the switch would push the count far above this limit.
        QVERIFY(m->rowCount() < 1000);
        // Cancel stops a scan and keeps what was found.
        w.OpenFile(big);
        QVERIFY(cancel->isVisible());
        QTest::mouseClick(cancel, Qt::LeftButton);
        // The click is handled before mouseClick() returns, so the button must be hidden and the
        // status changed without a further wait.
        QVERIFY(!cancel->isVisible());
        QVERIFY(status->text().endsWith(QLatin1String("(cancelled)")));
        QFile::remove(big);
    }
};

// The test class is declared in this source file, so its moc output has to be included below for
// the test slots to be found.
int main(int argc, char* argv[]) { return RunViewerTest<PagesTest>(argc, argv); }

#include "pages_test.moc"
