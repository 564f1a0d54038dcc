// The Hex and Layout pages driven offscreen on real fixtures: the hex view's rows, keys, mouse
// and copy, Show in hex, the region band, Go to, and the layout picture with its curve.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/mman.h>

#include <cstdlib>

#include "HexPage.h"
#include "HexView.h"
#include "LayoutPage.h"
#include "Main.h"
#include "ReportView.h"
#include "viewer_test_main.h"

using namespace vestrel::viewer;

namespace {

QString Fixture(const char* name) { return QStringLiteral(VESTREL_FIXTURES "/bin/") + QLatin1String(name); }

THexPage* HexPage(Twnd_pe_Main& w) { return static_cast<THexPage*>(w.tsHex); }
TLayoutPage* LayoutPage(Twnd_pe_Main& w) { return static_cast<TLayoutPage*>(w.tsLayout); }

// A point of the viewport over byte `offset` of a row in sight, found through the view's own
// hit test (in the hex part when `chars` is false, else among the characters).
QPoint PointOf(const THexView* v, std::uint64_t offset, bool chars) {
    const int width = v->viewport()->width(), height = v->viewport()->height();
    for (int y = 1; y < height; y += 3) {
        const int start = chars ? width - 1 : 0, step = chars ? -1 : 1;
        for (int x = start; x >= 0 && x < width; x += step)
            if (v->OffsetAt({x, y}) == static_cast<std::int64_t>(offset)) return {x, y};
    }
    return {-1, -1};
}

}  // namespace

class HexLayoutTest : public QObject {
    Q_OBJECT
    std::unique_ptr<Twnd_pe_Main> w;

private slots:
    void init() {
        w = std::make_unique<Twnd_pe_Main>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    void cleanup() { w.reset(); }

    void hexRowsOfTheFirstBytes() {
        w->OpenFile(Fixture("pe32_overlay.exe"));
        QVERIFY(w->pc->isTabVisible(w->pc->indexOf(w->tsHex)));
        const THexView* v = HexPage(*w)->View();
        QCOMPARE(v->RowCount(), std::uint64_t{18944 / 16});
        QCOMPARE(v->OffsetText(0), QStringLiteral("00000000"));
        QCOMPARE(v->BytesText(0), QStringLiteral("4D 5A 90 00 03 00 00 00  04 00 00 00 FF FF 00 00"));
        QCOMPARE(v->CharsText(0), QStringLiteral("MZ.............."));
        QCOMPARE(v->OffsetText(4), QStringLiteral("00000040"));
        QCOMPARE(v->BytesText(4), QStringLiteral("0E 1F BA 0E 00 B4 09 CD  21 B8 01 4C CD 21 54 68"));
        QCOMPARE(v->CharsText(4), QStringLiteral("........!..L.!Th"));
        QCOMPARE(v->CharsText(5), QStringLiteral("is program canno"));

        // The DOS part alone (0x7F bytes, the PE signature cut off): a short last row, no
        // regions, no layout page, but every byte on the Hex page.
        QFile in(Fixture("pe32_overlay.exe"));
        QVERIFY(in.open(QIODevice::ReadOnly));
        QTemporaryDir dir;
        const QString cut = dir.filePath(QStringLiteral("cut.exe"));
        QFile out(cut);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(in.read(0x7F));
        out.close();
        w->OpenFile(cut);
        if (!w->Reader().Valid()) QSKIP("the cut file is not taken as an executable");
        QVERIFY(w->pc->isTabVisible(w->pc->indexOf(w->tsHex)));
        QVERIFY(!w->pc->isTabVisible(w->pc->indexOf(w->tsLayout)));
        QCOMPARE(v->RowCount(), std::uint64_t{8});
        QCOMPARE(v->OffsetText(7), QStringLiteral("00000070"));
        QCOMPARE(v->BytesText(7), QStringLiteral("6D 6F 64 65 2E 0D 0D 0A  24 00 00 00 00 00 00"));
        QCOMPARE(v->CharsText(7), QStringLiteral("mode....$......"));
        QVERIFY(HexPage(*w)->Regions().empty());
        QVERIFY(!HexPage(*w)->Band()->isVisible());
    }

    void keysMouseAndCopy() {
        w->OpenFile(Fixture("pe32_overlay.exe"));
        w->pc->setCurrentWidget(w->tsHex);
        THexView* v = HexPage(*w)->View();
        v->setFocus();
        const std::uint64_t size = v->Size();
        const std::uint64_t page = static_cast<std::uint64_t>(v->VisibleRows()) * 16;
        QVERIFY(page >= 32);

        struct Step {
            int key;
            Qt::KeyboardModifiers mods;
            std::uint64_t cursor, selStart, selLength;
        };
        const Step steps[] = {
            {Qt::Key_Right, Qt::ShiftModifier, 1, 0, 2},
            {Qt::Key_Right, Qt::ShiftModifier, 2, 0, 3},
            {Qt::Key_Right, Qt::ShiftModifier, 3, 0, 4},
            {Qt::Key_Down, Qt::NoModifier, 19, 19, 0},
            {Qt::Key_End, Qt::NoModifier, 31, 31, 0},
            {Qt::Key_Home, Qt::ShiftModifier, 16, 16, 16},
            {Qt::Key_Left, Qt::NoModifier, 15, 15, 0},
            {Qt::Key_Up, Qt::NoModifier, 15, 15, 0},  // no row above: stays
            {Qt::Key_PageDown, Qt::NoModifier, 15 + page, 15 + page, 0},
            {Qt::Key_PageUp, Qt::NoModifier, 15, 15, 0},
            {Qt::Key_PageUp, Qt::NoModifier, 15, 15, 0},  // the first page keeps the column
            {Qt::Key_End, Qt::ControlModifier, size - 1, size - 1, 0},
            {Qt::Key_Right, Qt::NoModifier, size - 1, size - 1, 0},
            {Qt::Key_Home, Qt::ControlModifier, 0, 0, 0},
        };
        v->SetCursor(0, false);
        for (const Step& s : steps) {
            QTest::keyClick(v, static_cast<Qt::Key>(s.key), s.mods);
            QCOMPARE(v->Cursor(), s.cursor);
            QCOMPARE(v->SelectionStart(), s.selStart);
            QCOMPARE(v->SelectionLength(), s.selLength);
            // The cursor's row is in sight.
            QVERIFY(v->Cursor() / 16 >= v->TopRow());
            QVERIFY(v->Cursor() / 16 < v->TopRow() + static_cast<std::uint64_t>(v->VisibleRows()));
        }
        QCOMPARE(v->TopRow(), std::uint64_t{0});

        // Click, shift-click and drag over the hex and the characters.
        const QPoint at0x23 = PointOf(v, 0x23, false);
        QVERIFY(at0x23.x() >= 0);
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, at0x23);
        QCOMPARE(v->Cursor(), std::uint64_t{0x23});
        QCOMPARE(v->SelectionLength(), std::uint64_t{0});
        QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::ShiftModifier, PointOf(v, 0x12, true));
        QCOMPARE(v->SelectionStart(), std::uint64_t{0x12});
        QCOMPARE(v->SelectionLength(), std::uint64_t{0x12});
        QTest::mousePress(v->viewport(), Qt::LeftButton, {}, PointOf(v, 0x40, false));
        QTest::mouseMove(v->viewport(), PointOf(v, 0x4F, true));
        QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, PointOf(v, 0x4F, true));
        QCOMPARE(v->SelectionStart(), std::uint64_t{0x40});
        QCOMPARE(v->SelectionLength(), std::uint64_t{16});

        // Ctrl+C: the selection as hex, 16 bytes to a line.
        QApplication::clipboard()->clear();
        QTest::keyClick(v, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("0E 1F BA 0E 00 B4 09 CD 21 B8 01 4C CD 21 54 68"));
        v->Select(0x3E, 20);
        QCOMPARE(v->SelectionHex(), QStringLiteral("00 00 0E 1F BA 0E 00 B4 09 CD 21 B8 01 4C CD 21\n"
                                                   "54 68 69 73"));
    }

    void disassembleHereFromTheContextMenu() {
        w->OpenFile(Fixture("pe32_overlay.exe"));
        w->pc->setCurrentWidget(w->tsHex);
        THexPage* page = HexPage(*w);
        THexView* v = page->View();
        std::vector<std::uint64_t> asked;
        page->OnDisassemble = [&asked](std::uint64_t offset) { asked.push_back(offset); };
        QStringList items;
        const auto rightClick = [&](std::uint64_t offset) {
            QTimer::singleShot(0, [&items] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu) return;
                items.clear();
                for (QAction* a : menu->actions())
                    if (!a->isSeparator()) items << a->text();
                for (QAction* a : menu->actions())
                    if (a->text() == QLatin1String("Disassemble here")) a->trigger();
                menu->close();
            });
            const QPoint at = PointOf(v, offset, false);
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, v->viewport()->mapToGlobal(at));
            QApplication::sendEvent(v->viewport(), &event);
        };
        // A right click puts the cursor on the byte; inside a selection it keeps the selection.
        rightClick(0x47);
        v->Select(0x40, 0x20);
        rightClick(0x50);
        QCOMPARE(items, QStringList({"Disassemble here", "Copy as hex", "Select all", "Go to..."}));
        QCOMPARE(asked, std::vector<std::uint64_t>({0x47, 0x40}));
        QCOMPARE(v->SelectionLength(), std::uint64_t{0x20});
    }

    // 64 GiB of address space (zero pages, never touched but for the rows painted): more rows
    // than the scroll bar's range, so that a step of the bar is several rows.
    void scrollBarScaledPastItsRange() {
        const std::size_t size = std::size_t{64} << 30;
        void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (map == MAP_FAILED) QSKIP("no 64 GiB of address space");
        const struct Unmap {
            void* p;
            std::size_t n;
            ~Unmap() { munmap(p, n); }
        } unmap{map, size};
        THexView v;
        v.resize(700, 400);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        v.SetBytes({static_cast<const std::uint8_t*>(map), size});
        const std::uint64_t rows = std::uint64_t{4} << 30;
        QCOMPARE(v.RowCount(), rows);
        const std::uint64_t maxTop = rows - static_cast<std::uint64_t>(v.VisibleRows());
        QScrollBar* bar = v.verticalScrollBar();
        QCOMPARE(bar->maximum(), 1 << 30);

        QTest::keyClick(&v, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(v.Cursor(), std::uint64_t{size - 1});
        QCOMPARE(v.TopRow(), maxTop);
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(v.OffsetText(rows - 1), QStringLiteral("FFFFFFFF0"));  // nine digits
        bar->setValue(bar->maximum() / 2);
        QVERIFY(v.TopRow() >= maxTop / 2 - 4 && v.TopRow() <= maxTop / 2 + 4);
        bar->setValue(0);
        QCOMPARE(v.TopRow(), std::uint64_t{0});
        // Rows one at a time still move the view, even where the bar cannot show the step.
        v.SetTopRow(maxTop / 3);
        const int at = bar->value();
        v.SetTopRow(maxTop / 3 + 1);
        QCOMPARE(v.TopRow(), maxTop / 3 + 1);
        QVERIFY(std::abs(bar->value() - at) <= 1);
        v.repaint();
    }

    void showInHexLandsOnASectionsData() {
        w->OpenFile(Fixture("pe32_overlay.exe"));
        w->pc->setCurrentWidget(w->tsSec);
        // .rdata: PointerToRawData 0x1E00, SizeOfRawData 0x600 (llvm-readobj).
        const auto rdata = w->Reader().Sections(2).Data;
        QCOMPARE(rdata.PointerToRawData, 0x1E00u);
        w->ShowInHex(rdata.PointerToRawData, rdata.SizeOfRawData);
        QCOMPARE(w->pc->currentWidget(), w->tsHex);
        const THexView* v = HexPage(*w)->View();
        QCOMPARE(v->Cursor(), std::uint64_t{0x1E00});
        QCOMPARE(v->SelectionStart(), std::uint64_t{0x1E00});
        QCOMPARE(v->SelectionLength(), std::uint64_t{0x600});
        QCOMPARE(v->TopRow(), std::uint64_t{0x1E0});
        QVERIFY(v->hasFocus());
        const QString status = HexPage(*w)->Status()->Text();
        QVERIFY2(status.contains(QStringLiteral("Offset 0x00001E00")) &&
                     status.contains(QStringLiteral("RVA 0x00004000")) &&
                     status.contains(QStringLiteral(".rdata (section)")) &&
                     status.contains(QStringLiteral("1536 byte(s) selected")),
                 qPrintable(status));

        // Cut to the file: past its end the last byte, nothing selected; near the end the
        // rest of the file, the view scrolled as far as it goes.
        const std::uint64_t size = v->Size();
        w->ShowInHex(size - 10, 100);
        QCOMPARE(v->SelectionStart(), size - 10);
        QCOMPARE(v->SelectionLength(), std::uint64_t{10});
        QCOMPARE(v->TopRow() + static_cast<std::uint64_t>(v->VisibleRows()), v->RowCount());
        w->ShowInHex(size + 5, 3);
        QCOMPARE(v->Cursor(), size - 1);
        QCOMPARE(v->SelectionLength(), std::uint64_t{0});

        // A row of the region list selects its region.
        TReportView* list = HexPage(*w)->RegionList();
        QCOMPARE(list->CellText(0, 0), QStringLiteral("Headers"));
        int overlay = -1;
        for (int r = 0; r < list->RowCount(); ++r)
            if (list->CellText(r, 0) == QLatin1String("Overlay")) overlay = r;
        QVERIFY(overlay > 0);
        emit list->clicked(list->model()->index(overlay, 0));
        QCOMPARE(v->SelectionStart(), std::uint64_t{0x3A00});
        QCOMPARE(v->SelectionLength(), std::uint64_t{0x1000});
    }

    void bandNamesTheRegionUnderAPosition() {
        w->OpenFile(Fixture("pe32_overlay.exe"));
        w->pc->setCurrentWidget(w->tsHex);
        TRegionBand* band = HexPage(*w)->Band();
        QTRY_VERIFY(band->isVisible() && band->height() > 100);
        const int h = band->height();
        const auto& regions = HexPage(*w)->Regions();
        const auto nameAtY = [&](int y) {
            const int i = band->RegionAtY(y);
            return i < 0 ? QString() : QString::fromStdString(regions[static_cast<std::size_t>(i)].Name);
        };
        // The file is 0x4A00 bytes: the headers are its first 0x400, the overlay its last 0x1000,
        // .text runs from 0x400 to 0x1C00.
        const auto yOf = [h](double offset) { return static_cast<int>(offset / 0x4A00 * h); };
        QCOMPARE(nameAtY(0), QStringLiteral("Headers"));
        QCOMPARE(nameAtY(yOf(0x1000)), QStringLiteral(".text"));
        QCOMPARE(nameAtY(h - 2), QStringLiteral("Overlay"));
        // Inside .idata (0x2C00..0x3200): the imports (to 0x30B4) and in them the import
        // address table (0x2CEC..0x2D9C).
        QCOMPARE(nameAtY(yOf(0x2E00)), QStringLiteral("Imports"));
        QCOMPARE(nameAtY(yOf(0x3180)), QStringLiteral(".idata"));

        // A click jumps there.
        QTest::mouseClick(band, Qt::LeftButton, {}, QPoint(5, yOf(0x3B00)));
        const THexView* v = HexPage(*w)->View();
        QVERIFY(v->Cursor() >= 0x3A00);
        QCOMPARE(HexPage(*w)->Regions()[static_cast<std::size_t>(RegionAt(regions, v->Cursor()))].Name,
                 std::string("Overlay"));
        QVERIFY(HexPage(*w)->Status()->Text().contains(QStringLiteral("Overlay (overlay)")));
    }

    void goToDialogAndCtrlG() {
        w->OpenFile(Fixture("pe32_overlay.exe"));
        TGoToDialog d(w->Reader());
        struct Case {
            const char* text;
            const char *offset, *rva, *va, *section;
            bool go;
        };
        // Image base 0x400000; .rdata at RVA 0x4000, file offset 0x1E00; .text RVAs end at
        // 0x2800 and .data starts at 0x3000; the file is 0x4A00 bytes.
        const Case cases[] = {
            {"1E00", "0x00001E00", "0x00004000", "0x00404000", ".rdata (#3)", true},
            {"0x1e10", "0x00001E10", "0x00004010", "0x00404010", ".rdata (#3)", true},
            {"rva:4000", "0x00001E00", "0x00004000", "0x00404000", ".rdata (#3)", true},
            {"va:0x404000", "0x00001E00", "0x00004000", "0x00404000", ".rdata (#3)", true},
            {"rva:2900", "-", "0x00002900", "0x00402900", "none: between sections", false},
            {"rva:6000", "-", "0x00006000", "0x00406000", ".bss (#5), not in the section's file data", false},
            {"40", "0x00000040", "0x00000040", "0x00400040", "none: in the headers", true},
            {"4A00", "0x00004A00", "-", "-", "none: past the end of the file", false},
            {"va:10", "-", "-", "0x00000010", "none: below the image base", false},
            {"xyz", "-", "-", "-", "not a hexadecimal number", false},
        };
        QPushButton* go = nullptr;
        for (QPushButton* b : d.findChildren<QPushButton*>())
            if (b->text() == QLatin1String("Go")) go = b;
        QVERIFY(go);
        for (const Case& c : cases) {
            d.Edit()->setText(QLatin1String(c.text));  // updated as the user types
            QCOMPARE(d.Row(QStringLiteral("File offset")), QLatin1String(c.offset));
            QCOMPARE(d.Row(QStringLiteral("RVA")), QLatin1String(c.rva));
            QCOMPARE(d.Row(QStringLiteral("VA")), QLatin1String(c.va));
            QCOMPARE(d.Row(QStringLiteral("Section")), QLatin1String(c.section));
            QCOMPARE(go->isEnabled(), c.go);
        }

        // Ctrl+G from another page: the dialog, and Go lands on the Hex page.
        w->pc->setCurrentWidget(w->tsSec);
        QString seen;
        QTimer::singleShot(0, [&seen] {
            auto* dialog = qobject_cast<TGoToDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            seen = dialog->windowTitle();
            dialog->SetText(QStringLiteral("va:0x401010"));
            dialog->accept();
        });
        QAction* goTo = w->findChild<QAction*>(QStringLiteral("acGoTo"));
        QVERIFY(goTo);
        QCOMPARE(goTo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
        goTo->trigger();
        QCOMPARE(seen, QStringLiteral("Go to"));
        QCOMPARE(w->pc->currentWidget(), w->tsHex);
        QCOMPARE(HexPage(*w)->View()->Cursor(), std::uint64_t{0x410});
        QVERIFY(!HexPage(*w)->GoTo(QStringLiteral("rva:2900")));
        QCOMPARE(HexPage(*w)->View()->Cursor(), std::uint64_t{0x410});
    }

    void layoutPictureCurveAndClick() {
        w->OpenFile(Fixture("pe32_overlay.exe"));
        QVERIFY(w->pc->isTabVisible(w->pc->indexOf(w->tsLayout)));
        w->pc->setCurrentWidget(w->tsLayout);
        TLayoutPage* page = LayoutPage(*w);
        QTRY_VERIFY(!page->Computing());
        TLayoutPicture* picture = page->Picture();
        // Windows of at least 256 bytes: 18944 / 256 = 74.
        QCOMPARE(picture->Curve().size(), std::size_t{74});
        QStringList parts;
        for (const auto& g : picture->Parts()) parts << QString::fromStdString(g.Name);
        QCOMPARE(parts, QStringList({"Headers", ".text", ".data", ".rdata", ".eh_fram", ".idata",
                                     ".CRT", ".tls", ".reloc", "Overlay"}));

        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("layout.png"));
        QVERIFY(picture->SavePicture(png));
        const QImage image(png);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), picture->size());
        QVERIFY(QFileInfo(png).size() > 1000);

        // A click on the picture shows that offset in hex: the middle of the overlay.
        const int x = 34 + static_cast<int>((0x3A00 + 0x800) / double(0x4A00) * (picture->width() - 34 - 12));
        QTest::mouseClick(picture, Qt::LeftButton, {}, QPoint(x, picture->height() / 2));
        QCOMPARE(w->pc->currentWidget(), w->tsHex);
        const std::uint64_t cursor = HexPage(*w)->View()->Cursor();
        QVERIFY2(cursor > 0x4000 && cursor < 0x4400, qPrintable(QString::number(cursor, 16)));

        // A signed file: the certificate table is a part of its own.
        w->OpenFile(Fixture("dirs64_signed.exe"));
        QTRY_VERIFY(!page->Computing());
        bool cert = false;
        for (const auto& g : picture->Parts()) cert |= g.Name == "Certificate table";
        QVERIFY(cert);
    }

    void cancelDropsTheCurveAndComputeStartsAgain() {
        w->OpenFile(Fixture("pe32_overlay.exe"));
        w->pc->setCurrentWidget(w->tsLayout);
        TLayoutPage* page = LayoutPage(*w);
        // Whether or not the worker has finished, nothing of it arrives after the click.
        page->CancelButton()->click();
        QVERIFY(!page->Computing());
        QTest::qWait(20);
        QVERIFY(page->Picture()->Curve().empty());
        QTRY_VERIFY(page->RestartButton()->isVisible());
        page->RestartButton()->click();
        QTRY_VERIFY(!page->Computing());
        QCOMPARE(page->Picture()->Curve().size(), std::size_t{74});
        QVERIFY(!page->RestartButton()->isVisible());
    }

    void anotherFileDropsTheCurveOfTheFirst() {
        w->OpenFile(Fixture("pe32_overlay.exe"));
        w->OpenFile(Fixture("dirs64.exe"));
        TLayoutPage* page = LayoutPage(*w);
        QTRY_VERIFY(!page->Computing());
        QTest::qWait(20);  // anything the first worker posted has been delivered
        QCOMPARE(page->Picture()->Curve().size(),
                 static_cast<std::size_t>(w->Reader().View().size() / 256));
    }
};

int main(int argc, char* argv[]) { return RunViewerTest<HexLayoutTest>(argc, argv); }

#include "hex_layout_test.moc"
