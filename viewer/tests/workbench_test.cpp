// The window as a workbench, driven offscreen on real fixtures: tables that sort and filter,
// their context menu, the recent files, the page keys, the tab strip and the open errors.
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <memory>

#include "About.h"
#include "HexPage.h"
#include "HexView.h"
#include "ListBox.h"
#include "Main.h"
#include "ReportView.h"
#include "TableProxyModel.h"
#include "display/DisplayTable.h"
#include "expimp_images.h"
#include "viewer_images.h"
#include "viewer_test_main.h"
#include "viewer_window.h"

using vestrel::viewer::TReportView;
using vestrel::viewer::Twnd_pe_Main;

namespace {

// VESTREL_FIXTURES must be a macro that expands to a string literal, because the preprocessor
// joins it to "/bin/" before QStringLiteral sees it.
QString Fixture(const char* name) { return QStringLiteral(VESTREL_FIXTURES "/bin/") + QLatin1String(name); }

// Rows are read in the order the view shows them, so after a sort or a filter the result is what
// the user sees and not the file's own order.
QStringList Column(const TReportView* v, int column) {
    QStringList out;
    for (int r = 0; r < v->RowCount(); ++r) out << v->CellText(r, column);
    return out;
}

// The numbers come from the raw value role and not from the cell text, so hex and decimal columns
// compare alike. A cell without a number gives 0 through toULongLong, so a column of such cells
// would pass for sorted; check that the values differ where that matters.
std::vector<qulonglong> Numbers(const TReportView* v, int column) {
    std::vector<qulonglong> out;
    for (int r = 0; r < v->RowCount(); ++r)
        out.push_back(v->model()->index(r, column).data(vestrel::viewer::RawValueRole).toULongLong());
    return out;
}

// A click on the header of `column`, as the user makes it.
void ClickHeader(TReportView* v, int column) {
    // The click goes to the header's viewport, which is the widget that takes the mouse, at the
    // middle of the section so that it does not land on a resize edge. sectionViewportPosition
    // already counts horizontal scrolling, but the column still has to be in view.
    QHeaderView* h = v->header();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2,
                             h->height() / 2));
}

// The text must match exactly. Most callers trigger the result at once and so need the entry to
// exist; rowRanges uses the null result to show that an entry is absent.
QAction* MenuItem(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

}  // namespace

// QtTest runs each private slot below as a test of its own, apart from initTestCase and cleanup.
// The tests share one temporary folder and the window holder, but every test makes its own window
// through NewWindow or Open.
class WorkbenchTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Holds one window at a time. A reference from NewWindow or Open dies with the next call of
    // either, or when cleanup runs.
    vtest::TTestWindow window_;
    // The message sink of the current window appends here through a captured this. Members are
    // destroyed in reverse order, so this list goes before window_; cleanup has destroyed the
    // window by then.
    QList<Twnd_pe_Main::TMessage> messages_;

    // A new window whose messages are kept in messages_ instead of shown.
    Twnd_pe_Main& NewWindow(QStringList arguments = {}) {
        // Counts start at zero for each window. recentFilesKeptAcrossRestart needs this: a failed
        // open in its first window must not be counted with the messages of its second.
        messages_.clear();
        return window_.New(std::move(arguments), [this](Twnd_pe_Main& w) {
            w.SetMessageSink([this](const Twnd_pe_Main::TMessage& m) { messages_ << m; });
        });
    }
    // The file is opened after the window is shown, unlike a path given to NewWindow, which the
    // window opens itself as its first argument.
    Twnd_pe_Main& Open(const QString& path) {
        Twnd_pe_Main& w = NewWindow();
        w.OpenFile(path);
        return w;
    }

private slots:
    // When this check fails QtTest runs none of the tests, so they can write to dir_ without
    // looking again.
    void initTestCase() { QVERIFY(dir_.isValid()); }
    // QtTest calls this after every test, also after one that a failed check left early, so no
    // window or model tester reaches the next test.
    void cleanup() { window_.Reset(); }

    // ---- sorting -----------------------------------------------------------------------------

    // Numbers sort as numbers (not as their text), a second click reverses, and the next file
    // comes in its own order with no indicator.
    void headerClickSortsByRawValue() {
        Twnd_pe_Main& w = Open(Fixture("pe32_overlay.exe"));
        w.pc->setCurrentWidget(w.tsSec);
        // Taken before the first click, as the measure for both the changed order after sorting
        // and the restored order after the file is opened again.
        const QStringList original = Column(w.SecList, 0);
        const int size = 4;  // "Raw Data Size", decimal text
        ClickHeader(w.SecList, size);
        std::vector<qulonglong> sizes = Numbers(w.SecList, size);
        QVERIFY(std::is_sorted(sizes.begin(), sizes.end()));
        // A column of equal sizes would count as sorted in either direction; this makes sure there
        // is something to sort.
        QVERIFY(sizes.front() < sizes.back());
        QCOMPARE(w.SecList->header()->sortIndicatorSection(), size);
        QCOMPARE(w.SecList->header()->sortIndicatorOrder(), Qt::AscendingOrder);
        // The rows moved whole: each name still has its own size.
        const vestrel::TPEReader& r = w.Reader();
        // SourceRow leads from the shown row back to the section's index in the reader. Reading
        // Sections(row) directly would compare with the wrong section once the rows have moved.
        for (int row = 0; row < w.SecList->RowCount(); ++row)
            QCOMPARE(sizes[static_cast<std::size_t>(row)],
                     r.Sections(w.SecList->SourceRow(row)).Data.SizeOfRawData);
        ClickHeader(w.SecList, size);
        sizes = Numbers(w.SecList, size);
        // Read from the back, a descending column is ascending: 3, 2, 1 becomes 1, 2, 3.
        QVERIFY(std::is_sorted(sizes.rbegin(), sizes.rend()));
        QCOMPARE(w.SecList->header()->sortIndicatorOrder(), Qt::DescendingOrder);
        QVERIFY(Column(w.SecList, 0) != original);

        // The same file again, so the names can be compared with those saved at the start. A sort
        // section of -1 is Qt's way of saying that no column is marked.
        w.OpenFile(Fixture("pe32_overlay.exe"));
        QCOMPARE(Column(w.SecList, 0), original);
        QCOMPARE(w.SecList->header()->sortIndicatorSection(), -1);
    }

    // Texts sort without regard to case; the exception list's own order stays until a click.
    void textsSortWithoutCase() {
        Twnd_pe_Main& w = Open(Fixture("expimp32.dll"));
        w.pc->setCurrentWidget(w.tsExp);
        ClickHeader(w.ExportList, 0);
        const QStringList names = Column(w.ExportList, 0);
        // With no names or a single one the loop below would compare nothing and the test would
        // pass without having tested anything.
        QVERIFY(names.size() > 2);
        for (int i = 1; i < names.size(); ++i)
            QVERIFY2(QString::compare(names[i - 1], names[i], Qt::CaseInsensitive) <= 0,
                     qPrintable(names[i - 1] + " > " + names[i]));

        w.OpenFile(Fixture("dirs64.exe"));
        w.pc->setCurrentWidget(w.tsExc);
        const std::vector<qulonglong> begins = Numbers(w.ExcList, 0);
        QVERIFY(std::is_sorted(begins.begin(), begins.end()));
        ClickHeader(w.ExcList, 0);  // ascending already: the same rows
        QCOMPARE(Numbers(w.ExcList, 0), begins);
        ClickHeader(w.ExcList, 0);
        const std::vector<qulonglong> down = Numbers(w.ExcList, 0);
        // The second click must give the exact reverse. Entries with equal start values cannot
        // upset this, since numbers are compared and not rows.
        QVERIFY(std::equal(down.begin(), down.end(), begins.rbegin()));
    }

    // ---- filter ------------------------------------------------------------------------------

    void filterKeepsMatchingRows() {
        Twnd_pe_Main& w = Open(Fixture("expimp32.dll"));
        // Shortcuts and hasFocus depend on an active window, so the keys may be sent only after
        // the wait.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.pc->setCurrentWidget(w.tsExp);
        const int total = w.ExportList->RowCount();
        // Kept because the status text must come back word for word once the filter is gone.
        const QString own = w.sbExp->Text(0);
        QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
        QLineEdit* field = w.ExportList->FilterField();
        QVERIFY(field->isVisible());
        QVERIFY(field->hasFocus());
        // Between the header and the rows: it covers neither.
        const QRect strip = field->parentWidget()->geometry();
        // QRect::bottom is the last row of pixels inside the rectangle, so a strict comparison is
        // enough to rule out a shared pixel row, here and against the header below.
        QVERIFY(strip.bottom() < w.ExportList->viewport()->geometry().top());
        QVERIFY(strip.top() > w.ExportList->header()->geometry().bottom());
        // Upper case finds lower case, in any column.
        const QString needle = w.ExportList->CellText(0, 0).left(3).toUpper();
        QTest::keyClicks(field, needle);
        const int shown = w.ExportList->RowCount();
        // Some rows must be left, or the loop below would check nothing. All of them may be left,
        // as every name could hold the three letters.
        QVERIFY(shown > 0 && shown <= total);
        for (int r = 0; r < shown; ++r) {
            bool found = false;
            for (int c = 0; c < w.ExportList->model()->columnCount(); ++c)
                found = found || w.ExportList->CellText(r, c).contains(needle, Qt::CaseInsensitive);
            QVERIFY(found);
        }
        QCOMPARE(w.sbExp->Text(0), QStringLiteral("%1 of %2 item(s)").arg(shown).arg(total));
        // A text no row holds; then Esc clears and hides the field, and the window stays.
        QTest::keyClicks(field, QStringLiteral("~no such~"));
        // The keys were added behind the needle already in the field, so the filter text is now
        // the needle followed by "~no such~".
        QCOMPARE(w.ExportList->RowCount(), 0);
        QCOMPARE(w.sbExp->Text(0), QStringLiteral("0 of %1 item(s)").arg(total));
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(w.isVisible());
        QVERIFY(!field->isVisible());
        QCOMPARE(w.ExportList->RowCount(), total);
        QCOMPARE(w.sbExp->Text(0), own);
    }

    // Ctrl+F goes to the focused table of a page with two, and a new file drops the filter.
    void filterFollowsFocusAndFile() {
        Twnd_pe_Main& w = Open(Fixture("dirs32.exe"));
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.pc->setCurrentWidget(w.tsDebug);
        w.DebugList->setCurrentIndex(w.DebugList->model()->index(0, 0));
        w.CVList->setFocus();
        // The key goes to the window and not to a list; which list opens its filter is decided by
        // the focus set just before.
        QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(w.CVList->FilterField()->isVisible());
        QVERIFY(!w.DebugList->FilterField()->isVisible());
        // Opened directly this time, since Ctrl+F would go to the list with the focus. The filter
        // then hides every debug row, so a filter that outlived the file would show in the count
        // below.
        w.DebugList->ShowFilter();
        QTest::keyClicks(w.DebugList->FilterField(), QStringLiteral("zzzz"));
        QCOMPARE(w.DebugList->RowCount(), 0);
        w.OpenFile(Fixture("dirs32.exe"));
        QVERIFY(!w.DebugList->FilterOn());
        QCOMPARE(w.DebugList->RowCount(), w.Reader().DebugCount());
        QCOMPARE(w.sbDebug->Text(0), QStringLiteral("%1 item(s)").arg(w.Reader().DebugCount()));
    }

    // The details of a sorted or filtered debug list are those of the row chosen.
    void debugDetailsFollowTheChosenRow() {
        // Two entries: one without data, then a CodeView entry.
        vtest::DataSection d;
        // The record has 4 signature bytes, 16 for the GUID, 4 for the age and 6 for "x.pdb" with
        // its closing zero: 30 bytes, the size written into the second entry below. Change one and
        // the other must follow.
        std::vector<std::uint8_t> codeView = vtest::Bytes("RSDS0123456789abcdef");
        codeView.insert(codeView.end(), {1, 0, 0, 0, 'x', '.', 'p', 'd', 'b', 0});
        const std::uint32_t payload = d.addBytes(codeView);
        // A debug directory entry takes 28 bytes. Within it the type is at 12, the data size at
        // 16, the data's RVA at 20 and its file offset at 24; the second entry's fields are these
        // plus 28.
        const std::uint32_t dir = d.reserve(2 * 28);
        d.set32(dir + 12, 1);  // COFF
        d.set32(dir + 28 + 12, vestrel::IMAGE_DEBUG_TYPE_CODEVIEW);
        d.set32(dir + 28 + 16, 30);
        d.set32(dir + 28 + 20, payload);
        // The entry names its data twice, by RVA and by file offset, so the address in the section
        // has to be converted for this field.
        d.set32(dir + 28 + 24, static_cast<std::uint32_t>(vtest::DataSection::fileOffset(payload)));
        auto pe = d.builder(false);
        pe.directory(vtest::kDirDebug, dir, 2 * 28);
        Twnd_pe_Main& w = Open(vtest::WriteImage(dir_, "debug2.exe", pe.build()));
        const vestrel::TPEReader& r = w.Reader();
        QCOMPARE(r.DebugCount(), 2);
        w.pc->setCurrentWidget(w.tsDebug);
        w.DebugList->ShowFilter();
        QTest::keyClicks(w.DebugList->FilterField(), QStringLiteral("codeview"));
        // The row left is entry 1 of the file but row 0 of the view. Taking the shown row for the
        // file's index would lead to the entry without data, and the "RSDS" check below would
        // fail.
        QCOMPARE(w.DebugList->RowCount(), 1);
        w.DebugList->setCurrentIndex(w.DebugList->model()->index(0, 0));
        QCOMPARE(w.CVList->CellText(0, 1), QStringLiteral("RSDS"));
    }

    // Lists filter as well; the item chosen in a filtered list is the one its functions are of.
    void listsFilterAndShowInHex() {
        Twnd_pe_Main& w = Open(Fixture("pe32_gui.dll"));
        QVERIFY(QTest::qWaitForWindowActive(&w));
        const vestrel::TPEReader& r = w.Reader();
        w.pc->setCurrentWidget(w.tsImp);
        const QString own = w.sbImp->Text(0);
        // The lists are box widgets and not tables, yet the same key must reach the filter of the
        // one on this page.
        QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(w.ImportBox->FilterField()->hasFocus());
        QTest::keyClicks(w.ImportBox->FilterField(), QStringLiteral("user32"));
        QCOMPARE(w.ImportBox->ShownCount(), 1);
        QVERIFY(w.ImportBox->FilterField()->parentWidget()->geometry().bottom() <
                w.ImportBox->viewport()->geometry().top());
        QCOMPARE(w.sbImp->Text(0), QStringLiteral("1 of %1 item(s)").arg(r.ImportCount()));
        w.ImportBox->setCurrentIndex(w.ImportBox->model()->index(0, 0));
        QVERIFY(w.FuncBox->Texts().contains(QStringLiteral("MessageBoxA")));
        // Three numberings meet here: the shown row, the row in the unfiltered item list that
        // SelectedRow gives, and the Tag of that item, which is the module's index in the reader.
        const int module = w.ImportBox->Model()->Items()[static_cast<std::size_t>(w.ImportBox->SelectedRow())].Tag;
        QCOMPARE(QString::fromStdString(r.ImportModule(module).Name), QStringLiteral("USER32.dll"));

        // The module at its descriptor, whose first word leads to the function's thunk.
        std::unique_ptr<QMenu> menu(w.ImportBox->CreateContextMenu(w.ImportBox->model()->index(0, 0)));
        MenuItem(menu.get(), "Show in hex")->trigger();
        // The range is a file offset and a length; 20 bytes is the size of one import descriptor.
        const auto [descriptor, size] = w.LastShowInHex();
        QCOMPARE(size, std::uint64_t{20});
        QFile file(Fixture("pe32_gui.dll"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        std::uint32_t lookup = 0;
        // The descriptor's first four bytes are the RVA of the module's lookup table. They are
        // copied because the offset need not suit the alignment of a 32-bit integer.
        std::memcpy(&lookup, bytes.constData() + descriptor, 4);
        // The Tag is the function's place in the module's table, which may differ from its row in
        // the list. Thunks of a 32-bit image take 4 bytes, so Tag 2 would be expected 8 bytes past
        // the start of the table.
        const int first = static_cast<int>(w.FuncBox->Model()->Items()[0].Tag);
        const QModelIndex item = w.FuncBox->model()->index(0, 0);
        menu.reset(w.FuncBox->CreateContextMenu(item));
        MenuItem(menu.get(), "Show in hex")->trigger();
        QCOMPARE(w.LastShowInHex(),
                 (std::pair<std::uint64_t, std::uint64_t>{r.RvaToOffset(lookup) + 4u * static_cast<unsigned>(first), 4}));

        QTest::keyClick(w.ImportBox->FilterField(), Qt::Key_Escape);
        QCOMPARE(w.ImportBox->ShownCount(), r.ImportCount());
        QCOMPARE(w.sbImp->Text(0), own);
    }

    // ---- context menu ------------------------------------------------------------------------

    void contextMenuCopiesAndShowsInHex() {
        Twnd_pe_Main& w = Open(Fixture("pe32_overlay.exe"));
        const vestrel::TPEReader& r = w.Reader();
        w.pc->setCurrentWidget(w.tsSec);
        ClickHeader(w.SecList, 0);  // sorted: the menu must act on the row shown
        const int row = 1;
        const QModelIndex cell = w.SecList->model()->index(row, 3);
        w.SecList->setCurrentIndex(cell);
        // CreateContextMenu hands the menu to its caller and does not open it, so the test can
        // trigger entries without a popup waiting for input.
        std::unique_ptr<QMenu> menu(w.SecList->CreateContextMenu(cell));
        QStringList texts;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) texts << a->text();
        QCOMPARE(texts, (QStringList{"Copy", "Copy cell", "Copy all", "Show in hex"}));

        MenuItem(menu.get(), "Copy")->trigger();
        QCOMPARE(QApplication::clipboard()->text(), w.SecList->SelectedRowsText());
        MenuItem(menu.get(), "Copy cell")->trigger();
        QCOMPARE(QApplication::clipboard()->text(), w.SecList->CellText(row, 3));
        MenuItem(menu.get(), "Copy all")->trigger();
        const QStringList lines = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
        // One line per section and one for the column titles. Empty parts are skipped, so a line
        // break at the end of the text does not count.
        QCOMPARE(lines.size(), r.SectionCount() + 1);
        QVERIFY(lines[0].startsWith(QStringLiteral("Name\tVirtual Address\t")));
        QVERIFY(lines[row + 1].startsWith(w.SecList->CellText(row, 0) + '\t'));

        MenuItem(menu.get(), "Show in hex")->trigger();
        // The expected range comes from the reader through SourceRow; with the list sorted, row 1
        // need not be section 1.
        const vestrel::TSectionItem s = r.Sections(w.SecList->SourceRow(row));
        QCOMPARE(w.LastShowInHex(),
                 (std::pair<std::uint64_t, std::uint64_t>{s.Data.PointerToRawData, s.Data.SizeOfRawData}));
        // The hex page shows those bytes selected.
        QCOMPARE(w.pc->currentWidget(), w.tsHex);
        // The page is reached through its tab member, so a cast is needed to get at the view
        // inside it.
        const vestrel::viewer::THexView* hex = static_cast<vestrel::viewer::THexPage*>(w.tsHex)->View();
        QCOMPARE(hex->SelectionStart(), std::uint64_t{s.Data.PointerToRawData});
        QCOMPARE(hex->SelectionLength(), std::uint64_t{s.Data.SizeOfRawData});
    }

    // Rows without a place in the file have no "Show in hex"; the ones listed have theirs.
    void rowRanges() {
        Twnd_pe_Main& w = Open(Fixture("pe32_overlay.exe"));
        // This reference is taken once and read after every OpenFile below, so the test relies on
        // the window reading each new file into the same reader.
        const vestrel::TPEReader& r = w.Reader();
        // Nothing is sorted or filtered in this test, so a shown row and the reader's index are
        // the same number.
        for (int i = 0; i < w.SecList->RowCount(); ++i) {
            const vestrel::TSectionItem s = r.Sections(i);
            const auto range = w.SecList->RowRange(i);
            if (s.Data.SizeOfRawData == 0) {
                QVERIFY(!range);  // .bss
                std::unique_ptr<QMenu> menu(w.SecList->CreateContextMenu(w.SecList->model()->index(i, 0)));
                QVERIFY(!MenuItem(menu.get(), "Show in hex"));
            } else {
                QVERIFY(range);
                QCOMPARE(range->Offset, s.Data.PointerToRawData);
                QCOMPARE(range->Length, s.Data.SizeOfRawData);
            }
        }
        // Directories at their raw offset; debug entries at their data; load configuration as
        // one stretch on every row.
        w.OpenFile(Fixture("dirs64.exe"));
        for (int i = 0; i < w.DirList->RowCount(); ++i) {
            const auto range = w.DirList->RowRange(i);
            QVERIFY(range);
            // The offset is formatted as the cell shows it. For 0x1a00, arg gives "0x00001a00",
            // toUpper gives "0X00001A00" and the replacement restores the small x; no hex digit is
            // an X, so only the prefix changes.
            QCOMPARE(QStringLiteral("0x%1").arg(range->Offset, 8, 16, QLatin1Char('0')).toUpper().replace("0X", "0x"),
                     w.DirList->CellText(i, 3));
        }
        for (int i = 0; i < w.DebugList->RowCount(); ++i) {
            const vestrel::TDebugItem d = r.DebugEntries(i);
            const auto range = w.DebugList->RowRange(i);
            // An entry needs both a file offset and a size to have a range; with either at zero
            // there is nothing to select.
            QCOMPARE(range.has_value(), d.PointerToRawData != 0 && d.SizeOfData != 0);
            if (range) QCOMPARE(range->Offset, d.PointerToRawData);
        }
        const vestrel::TDirectoryItem lc = r.Directories(vestrel::IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG);
        // With a single row, the comparison of the first row with the last would be one of a row
        // with itself.
        QVERIFY(w.LCList->RowCount() > 1);
        QCOMPARE(w.LCList->RowRange(0), w.LCList->RowRange(w.LCList->RowCount() - 1));
        QCOMPARE(w.LCList->RowRange(0)->Offset, lc.RawDataOffset);
        QCOMPARE(w.LCList->RowRange(0)->Length, std::uint64_t{lc.Data.Size});
        // A warning at its offset.
        w.OpenFile(Fixture("dirs64_signed_truncated.exe"));
        QVERIFY(w.WarnList->RowCount() > 0);
        for (int i = 0; i < w.WarnList->RowCount(); ++i) {
            const vestrel::TWarning& warning = r.Warnings()[static_cast<std::size_t>(i)];
            const auto range = w.WarnList->RowRange(i);
            // The offset is signed, and a negative one has no place in the file. The end is
            // excluded as well: in a file of 100 bytes, 99 gives a range and 100 does not.
            QCOMPARE(range.has_value(), warning.Offset >= 0 && warning.Offset < r.Size());
            if (range) QCOMPARE(range->Offset, static_cast<std::uint64_t>(warning.Offset));
        }
        // An export's code, and a signature's certificate table entry.
        w.OpenFile(Fixture("pe64.dll"));
        const auto exported = w.ExportList->RowRange(0);
        QVERIFY(exported);
        QCOMPARE(exported->Offset, std::uint64_t{r.RvaToOffset(r.Exports(0).Address)});
        w.OpenFile(Fixture("dirs64_signed.exe"));
        QVERIFY(r.CertificateCount() > 0);
        const auto signature = w.SignatureList->RowRange(0);
        QVERIFY(signature);
        // The security directory is the exception among the directories: its VirtualAddress is a
        // file offset already, so it is not passed through RvaToOffset as the export's address is.
        QCOMPARE(signature->Offset,
                 std::uint64_t{r.Directories(vestrel::IMAGE_DIRECTORY_ENTRY_SECURITY).Data.VirtualAddress});
        QCOMPARE(signature->Length, std::uint64_t{r.Certificates(0).Header.dwLength});
    }

    void resourceTreeShowsInHex() {
        Twnd_pe_Main& w = Open(Fixture("res32.exe"));
        const vestrel::TPEReader& r = w.Reader();
        const QAbstractItemModel* m = w.ResTree->model();
        // Follows the first child down until an item has no children, since the inner levels of
        // the tree are types and names and not resource data.
        QModelIndex leaf = m->index(0, 0);
        while (m->rowCount(leaf) > 0) leaf = m->index(0, 0, leaf);
        w.ResTree->setCurrentIndex(leaf);
        const int index = w.SelectedResourceIndex();
        QVERIFY(index >= 0);
        // Found by its object name, so the entry's visible text can change without breaking the
        // test.
        auto* item = w.PopupMenu1->findChild<QAction*>(QStringLiteral("ResShowInHex"));
        QVERIFY(item);
        // Called by hand in place of opening the menu. It has to run after a leaf is chosen and
        // before the trigger, because a disabled action ignores trigger.
        w.PopupMenu1Popup();
        QVERIFY(item->isEnabled());
        item->trigger();
        const vestrel::TResourceItem res = r.Resources(index);
        QCOMPARE(w.LastShowInHex(),
                 (std::pair<std::uint64_t, std::uint64_t>{res.RawDataAddress, res.RawDataSize}));
        // The property list beside the tree: the same bytes on every row.
        QCOMPARE(w.ResPropList->RowRange(0), (vestrel::TFileRange{res.RawDataAddress, res.RawDataSize}));
    }

    // ---- tooltips ----------------------------------------------------------------------------

    void flagCellsNameTheirFlags() {
        Twnd_pe_Main& w = Open(Fixture("dotnet_lib.dll"));
        const auto tip = [](const TReportView* v, int row, int column) {
            return v->model()->index(row, column).data(Qt::ToolTipRole).toString();
        };
        // A name that is not in the list gives -1, hence an invalid index and an empty tooltip, so
        // the check that uses it fails instead of reading some other row.
        const auto rowOf = [](const TReportView* v, const QString& name) {
            return static_cast<int>(Column(v, 0).indexOf(name));
        };
        // .text of a .NET DLL: code, executable, readable.
        QCOMPARE(tip(w.SecList, 0, 5),
                 QStringLiteral("IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ"));
        QCOMPARE(tip(w.SecList, 0, 0), w.SecList->CellText(0, 0));  // other cells: their text
        // The header page's inner tabs share HdrList, so the tab must be switched before its rows
        // are looked up.
        w.tsHeader->setCurrentIndex(1);
        QVERIFY(tip(w.HdrList, rowOf(w.HdrList, "Characteristics"), 1).contains("IMAGE_FILE_DLL"));
        w.tsHeader->setCurrentIndex(2);
        QVERIFY(tip(w.HdrList, rowOf(w.HdrList, "DLL characteristics"), 1)
                    .contains("IMAGE_DLLCHARACTERISTICS_NX_COMPAT"));
        w.tsHeader->setCurrentIndex(3);
        QCOMPARE(tip(w.HdrList, rowOf(w.HdrList, "Flags"), 1), QStringLiteral("COMIMAGE_FLAGS_ILONLY"));
    }

    // ---- tabs --------------------------------------------------------------------------------

    // From a DLL's Imports page to a .NET file: every shown tab drawn, in order, side by side.
    void tabStripHasNoGaps() {
        Twnd_pe_Main& w = Open(Fixture("pe32_gui.dll"));
        w.pc->setCurrentWidget(w.tsImp);
        w.OpenFile(Fixture("dotnet_lib.dll"));
        QVERIFY(w.pc->isTabVisible(w.pc->indexOf(w.tsNETMD)));
        QTabBar* bar = w.pc->tabBar();
        // The tab bar may get its size only once events are handled; this keeps the event loop
        // running until it has one, before any rectangle is read.
        QTRY_VERIFY(bar->height() > 0);
        QStringList shown;
        int right = -1;
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i)) continue;
            shown << bar->tabText(i);
            const QRect rect = bar->tabRect(i);
            QVERIFY2(rect.width() > 0, qPrintable(bar->tabText(i)));
            // QRect::right is the last pixel inside the tab. After a tab from 0 to 49 the next may
            // start at 50 or overlap, but a start at 51 is a gap.
            if (right >= 0) QVERIFY2(rect.left() <= right + 1, qPrintable(bar->tabText(i)));
            right = rect.right();
        }
        // The file's own pages, then the workbench pages this file has, Security last.
        const QStringList own{" Header ", " Sections ", " Directories ", " Imports ", " Resources ",
                              " .NET Metadata", " Version Info "};
        QCOMPARE(shown.mid(0, own.size()), own);
        QCOMPARE(shown.last(), QStringLiteral(" Security "));
    }

    // Ctrl+Tab and Ctrl+Shift+Tab visit the shown pages only, around the end.
    void pageKeysSkipHiddenPages() {
        Twnd_pe_Main& w = Open(Fixture("pe32_gui.dll"));
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QStringList visited;
        for (int i = 0; i < w.pc->count(); ++i)
            if (w.pc->isTabVisible(i)) visited << w.pc->tabText(i);
        QStringList forward{w.pc->tabText(w.pc->currentIndex())};
        // One step more than it takes to reach the last page, so that the end is passed. With
        // pages A, B and C, forward becomes A, B, C, A; this holds only if the window starts on
        // its first shown page.
        for (int i = 1; i < visited.size() + 1; ++i) {
            QTest::keyClick(&w, Qt::Key_Tab, Qt::ControlModifier);
            QVERIFY(w.pc->isTabVisible(w.pc->currentIndex()));
            forward << w.pc->tabText(w.pc->currentIndex());
        }
        QCOMPARE(forward.mid(0, visited.size()), visited);
        QCOMPARE(forward.last(), visited.first());  // round again
        // Qt reports Tab with Shift as Key_Backtab, so that is the key to send. The current page
        // is the first one again, and the step back must lead to the last.
        QTest::keyClick(&w, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w.pc->tabText(w.pc->currentIndex()), visited.last());
    }

    // ---- opening -----------------------------------------------------------------------------

    void emptyWindowHint() {
        Twnd_pe_Main& w = NewWindow();
        QVERIFY(w.EmptyHint->isVisible());
        QCOMPARE(w.EmptyHint->text(), QStringLiteral("Open a file with Ctrl+O or drop it here"));
        w.OpenFile(Fixture("pe32_gui.dll"));
        QVERIFY(!w.EmptyHint->isVisible());
        // A failed open must empty the window again, although a file was shown just before.
        w.OpenFile(dir_.filePath("missing.exe"));
        QVERIFY(w.EmptyHint->isVisible());
    }

    // Every failed open names its file; the window's caption follows the kind of failure and
    // the box's caption never names the file shown before.
    void openErrorsNameTheFile() {
        const QString missing = dir_.filePath("no/such/file.exe");
        // The path is opened while NewWindow shows the window. Its message is caught because the
        // sink is set before that.
        Twnd_pe_Main& w = NewWindow({missing});
        QCOMPARE(messages_.size(), 1);
        QCOMPARE(messages_[0].Detail, missing);
        QVERIFY(messages_[0].Text.startsWith(QStringLiteral("Cannot open the file: ")));
        QCOMPARE(w.windowTitle(), QStringLiteral("Orvane Vestrel - File is not in supported format."));

        w.OpenFile(Fixture("pe32_gui.dll"));
        const QString shown = w.windowTitle();
        const QString text = vtest::WriteImage(dir_, "notes.exe", vtest::Bytes("plain text"));
        QMimeData drop;
        drop.setUrls({QUrl::fromLocalFile(text)});
        // A true result means that the drop was taken, not that the file could be read; the
        // failure arrives as a message.
        QVERIFY(w.OpenDropped(&drop));
        QCOMPARE(messages_.size(), 2);
        QCOMPARE(messages_[1].Text, QStringLiteral("File is not valid Portable Executable"));
        QCOMPARE(messages_[1].Detail, text);
        QCOMPARE(messages_[1].Caption, QStringLiteral("Orvane Vestrel"));
        // Compared with the title saved before the drop. The missing file above did change the
        // title, so the two kinds of failure must stay apart.
        QCOMPARE(w.windowTitle(), shown);  // unchanged for a file that is not valid
        QVERIFY(!w.ClientPanel->isVisible());

        QFile locked(dir_.filePath("locked.exe"));
        QVERIFY(locked.open(QIODevice::WriteOnly));
        locked.write("MZ");
        locked.close();
        locked.setPermissions(QFileDevice::WriteOwner);
        // Without the read permission the open should fail, but that depends on who runs the test,
        // so it is tried first and the check is left out when the file can be read after all.
        if (!QFile(locked.fileName()).open(QIODevice::ReadOnly)) {  // root reads every file
            w.OpenFile(locked.fileName());
            QCOMPARE(messages_.size(), 3);
            QCOMPARE(messages_[2].Detail, locked.fileName());
        }
    }

    // ---- recent files ------------------------------------------------------------------------

    void recentFilesKeptAcrossRestart() {
        // Other tests in this program open files under the same settings, so the list is emptied
        // before the first window of this test is made.
        QSettings().remove(QStringLiteral("recent"));
        // WriteImage is used to get a path in the folder. The file is removed again because
        // QFile::copy does not overwrite an existing one.
        const QString gone = vtest::WriteImage(dir_, "gone.exe", vtest::Bytes(""));
        QFile::remove(gone);
        QFile::copy(Fixture("pe32_gui.dll"), gone);
        {
            Twnd_pe_Main& w = NewWindow();
            QVERIFY(!w.mmRecent->isEnabled());
            w.OpenFile(Fixture("pe32_console.exe"));
            w.OpenFile(gone);
            w.OpenFile(Fixture("pe64.dll"));
            w.OpenFile(Fixture("pe32_console.exe"));  // to the top, once
            w.OpenFile(dir_.filePath("never-opened.exe"));  // failed opens are not kept
        }
        // Removed only after it was opened with success, so the path is in the saved list while
        // its file no longer exists.
        QFile::remove(gone);
        Twnd_pe_Main& w = NewWindow();
        // Newest first: the console program moved up when it was opened a second time, and the
        // failed open left no trace. The vanished file is still listed, as loading the list does
        // not drop it.
        QCOMPARE(w.RecentFiles(), (QStringList{Fixture("pe32_console.exe"), Fixture("pe64.dll"), gone}));
        const QList<QAction*> items = w.mmRecent->actions();
        QCOMPARE(items.size(), 3);
        QVERIFY(items[1]->text().endsWith(Fixture("pe64.dll")));
        // Opening this entry moves it to the top, giving pe64.dll, pe32_console.exe and the
        // vanished file. That one keeps place 2, but the menu's actions are fetched anew for the
        // next step instead of reusing items.
        items[1]->trigger();
        QCOMPARE(w.windowTitle(), QStringLiteral("Orvane Vestrel - [%1]").arg(Fixture("pe64.dll")));
        // A file that went away is dropped from the list with a message naming it.
        w.mmRecent->actions()[2]->trigger();
        QCOMPARE(messages_.size(), 1);
        QCOMPARE(messages_[0].Detail, gone);
        QCOMPARE(w.RecentFiles(), (QStringList{Fixture("pe64.dll"), Fixture("pe32_console.exe")}));
        QCOMPARE(w.mmRecent->actions().size(), 2);
        // No more than ten.
        for (int i = 0; i < 12; ++i) {
            const QString copy = dir_.filePath(QStringLiteral("copy%1.dll").arg(i));
            QFile::copy(Fixture("pe64.dll"), copy);
            w.OpenFile(copy);
        }
        // Two entries were left and twelve different paths were added, 14 in all. The newest ten
        // stay, copy11 down to copy2.
        QCOMPARE(w.RecentFiles().size(), 10);
        QCOMPARE(w.RecentFiles().first(), dir_.filePath(QStringLiteral("copy11.dll")));
    }

    void aboutNamesTheLicences() {
        const QString text = vestrel::viewer::AboutText();
        for (const char* name : {"Qt", "LGPL-3", "{fmt}", "OpenSSL", "Apache-2.0", "nlohmann-json",
                                 "CLI11", "BSD-3-Clause", "Capstone", "libyara", "libfuzzy", "TLSH"})
            QVERIFY2(text.contains(QLatin1String(name)), name);
        // qVersion gives the version of the Qt library loaded at run time, which may differ from
        // the one the program was built with.
        QVERIFY(text.contains(QString::fromLatin1(qVersion())));
    }
};

// The class is declared in a source file and has Q_OBJECT, so the moc output has to be included at
// the end, after the class is complete; without it the program does not link.
int main(int argc, char* argv[]) { return RunViewerTest<WorkbenchTest>(argc, argv); }

#include "workbench_test.moc"
