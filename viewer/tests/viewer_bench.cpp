// Opens a DLL with 30,000 exports and 2,000 resources in the main window and shows every
// visible page, and prints how long each part took. Run offscreen:
//   QT_QPA_PLATFORM=offscreen build/viewer/tests/viewer_bench [EXPORTS RESOURCES]
// With --sparse [GIB] it times the Hex page instead, on a sparse file of GIB GiB (default 5) in
// /tmp with a real PE head: scrolling to the end, and the resident memory before and after.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>
#include <cstring>

#include "HexPage.h"
#include "HexView.h"
#include "LayoutPage.h"
#include "ListBox.h"
#include "Main.h"
#include "ReportView.h"
#include "viewer_images.h"

namespace {

// VmRSS of this process in MiB.
double ResidentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    // /proc exists on Linux; where the file cannot be opened the result is -1, which is then
    // printed as it is and marks an unknown size.
    if (!status.open(QIODevice::ReadOnly)) return -1;
    // A line such as "VmRSS:   204800 kB" loses its six-character label, is trimmed to "204800 kB"
    // and split at the space; 204800 / 1024 gives 200 MiB.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

int SparseHex(int gib) {
    // The directory and the file in it are removed when the function returns. It is declared
    // before the window, so it outlives it.
    QTemporaryDir dir(QStringLiteral("/tmp/vestrel-sparse-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("sparse.exe"));
    QFile head(QStringLiteral(VESTREL_FIXTURES "/bin/pe32_overlay.exe"));
    QFile out(path);
    if (!head.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return 1;
    out.write(head.readAll());
    // Extending the file leaves a hole after the head, so it takes little disk space where the
    // file system supports that. The cast comes before the shift because 5 << 30 = 5,368,709,120
    // does not fit in an int.
    out.resize(static_cast<qint64>(gib) << 30);
    out.close();

    vestrel::viewer::Twnd_pe_Main w;
    w.show();
    // Lets the empty window finish showing, so that its memory is part of `before` and is not
    // charged to the file.
    QApplication::processEvents();
    const double before = ResidentMiB();
    QElapsedTimer t;
    t.start();
    w.OpenFile(path);
    QApplication::processEvents();
    const double openMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    const double afterOpen = ResidentMiB();
    w.pc->setCurrentWidget(w.tsHex);
    auto* view = static_cast<vestrel::viewer::THexPage*>(w.tsHex)->View();
    // Paints the Hex page once outside the timings, so that the cost of its first showing does not
    // fall on the Ctrl+End step.
    view->repaint();
    QApplication::processEvents();

    // The end by the keyboard (Ctrl+End), by the scroll bar, and back to the start.
    const auto timed = [&](const char* what, const auto& step) {
        QElapsedTimer s;
        s.start();
        step();
        // repaint() paints before it returns, so the painting is inside the measured time. The top
        // row printed with it shows that the step really moved the view.
        view->viewport()->repaint();
        QApplication::processEvents();
        std::printf("  %-34s %7.2f ms (top row %llu of %llu)\n", what,
                    static_cast<double>(s.nsecsElapsed()) / 1e6,
                    static_cast<unsigned long long>(view->TopRow()),
                    static_cast<unsigned long long>(view->RowCount()));
    };
    timed("Ctrl+End", [&] { view->SetCursor(view->Size() - 1, false); });
    timed("scroll bar to the top", [&] { view->verticalScrollBar()->setValue(0); });
    timed("scroll bar to the end", [&] {
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    });
    timed("Show in hex at the middle", [&] { w.ShowInHex(view->Size() / 2, 4096); });
    double pagesMs = 0;
    // Goes on from the middle, where the previous step left the view, a screenful at a time.
    // Painting and moving are timed, event handling is not.
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer s;
        s.start();
        view->SetTopRow(view->TopRow() + static_cast<std::uint64_t>(view->VisibleRows()));
        view->viewport()->repaint();
        pagesMs += static_cast<double>(s.nsecsElapsed()) / 1e6;
    }
    std::printf("  %-34s %7.2f ms each\n", "200 pages down, painted", pagesMs / 200);
    const double afterScroll = ResidentMiB();
    // The layout page's entropy curve reads the whole file once in its worker.
    auto* layout = static_cast<vestrel::viewer::TLayoutPage*>(w.tsLayout);
    // Starts after the scrolling, so it measures how much longer the curve takes from here, not
    // the whole of its computation.
    QElapsedTimer curve;
    curve.start();
    while (layout->Computing()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("%d GiB sparse file: open %.0f ms (reader %.0f ms, tabs %.0f ms); resident %.1f MiB "
                "before open, %.1f after open, %.1f after scrolling (+%.1f MiB), %.1f once the "
                "entropy curve is done (%.0f ms more)\n",
                gib, openMs, w.LastLoadMs(), w.LastDisplayMs(), before, afterOpen, afterScroll,
                afterScroll - afterOpen, ResidentMiB(), static_cast<double>(curve.nsecsElapsed()) / 1e6);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    // A platform chosen by the caller is kept. The variable must be set before QApplication is
    // built, since that is when Qt loads its platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // An empty directory for settings keeps the user's own configuration from being read or
    // changed. It is declared before `app`, so it is removed after the application is gone.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--sparse") == 0)
        return SparseHex(argc > 2 ? std::atoi(argv[2]) : 5);
    // Without "--sparse" the first two arguments are the counts. atoi() gives 0 for text that is
    // not a number, and a negative one would wrap to a huge unsigned count.
    const std::uint32_t exports = argc > 1 ? static_cast<std::uint32_t>(std::atoi(argv[1])) : 30000;
    const std::uint32_t resources = argc > 2 ? static_cast<std::uint32_t>(std::atoi(argv[2])) : 2000;

    QTemporaryDir dir;
    const QString path = vtest::WriteImage(dir, QStringLiteral("large.dll"), vtest::LargeDll(exports, resources));
    vestrel::viewer::Twnd_pe_Main w;
    w.show();
    QApplication::processEvents();

    // All runs use the same window: the first carries the one-time costs, the later ones also have
    // to replace pages that are already filled.
    for (int run = 0; run < 3; ++run) {
        // The last run ended on its last visible page, and the window keeps a page that the next
        // file shows too. Going back to the first one, before the timer starts, gives the runs the
        // same start.
        w.pc->setCurrentIndex(0);
        QApplication::processEvents();
        QElapsedTimer total;
        total.start();
        w.OpenFile(path);
        QApplication::processEvents();
        // Covers reading the file, filling the tabs and the first paint; the reader's part is
        // taken out again in the last printed figure.
        const double afterOpen = static_cast<double>(total.nsecsElapsed()) / 1e6;
        // Every visible page in turn, each painted once.
        QElapsedTimer pages;
        pages.start();
        int shown = 0;
        for (int i = 0; i < w.pc->count(); ++i) {
            // Tabs of pages the file has nothing for stay in the widget but hidden, so they are
            // passed over and not counted.
            if (!w.pc->isTabVisible(i)) continue;
            w.pc->setCurrentIndex(i);
            w.pc->currentWidget()->repaint();
            QApplication::processEvents();
            ++shown;
        }
        const double pagesMs = static_cast<double>(pages.nsecsElapsed()) / 1e6;
        // The last figure is open time minus reader time plus page time: 120 ms, 40 ms and 200 ms
        // would print 280 ms. The type count is 20 for the default image, whose items are spread
        // over 20 type numbers.
        std::printf("run %d: %d exports, %d resources (%d types); reader %.1f ms; filling the tabs "
                    "%.1f ms; open + first paint %.1f ms; showing %d pages %.1f ms; after the "
                    "reader: %.1f ms\n",
                    run, w.ExportList->RowCount(), w.Reader().ResourceCount(),
                    w.ResTree->model()->rowCount(), w.LastLoadMs(), w.LastDisplayMs(), afterOpen,
                    shown, pagesMs, afterOpen - w.LastLoadMs() + pagesMs);
    }
    return 0;
}
