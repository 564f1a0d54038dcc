// Opens a DLL with 30,000 exports and 2,000 resources in the main window and shows every
// visible page, and prints how long each part took; then sorts and filters a table of 100,000
// exports. Run offscreen:
//   QT_QPA_PLATFORM=offscreen build/viewer/tests/viewer_bench [EXPORTS RESOURCES [TABLE ROWS]]
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>

#include "ListBox.h"
#include "Main.h"
#include "ReportView.h"
#include "viewer_images.h"

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    const std::uint32_t exports = argc > 1 ? static_cast<std::uint32_t>(std::atoi(argv[1])) : 30000;
    const std::uint32_t resources = argc > 2 ? static_cast<std::uint32_t>(std::atoi(argv[2])) : 2000;

    QTemporaryDir dir;
    const QString path = vtest::WriteImage(dir, QStringLiteral("large.dll"), vtest::LargeDll(exports, resources));
    vestrel::viewer::Twnd_pe_Main w;
    w.show();
    QApplication::processEvents();

    for (int run = 0; run < 3; ++run) {
        w.pc->setCurrentIndex(0);
        QApplication::processEvents();
        QElapsedTimer total;
        total.start();
        w.OpenFile(path);
        QApplication::processEvents();
        const double afterOpen = static_cast<double>(total.nsecsElapsed()) / 1e6;
        // Every visible page in turn, each painted once.
        QElapsedTimer pages;
        pages.start();
        int shown = 0;
        for (int i = 0; i < w.pc->count(); ++i) {
            if (!w.pc->isTabVisible(i)) continue;
            w.pc->setCurrentIndex(i);
            w.pc->currentWidget()->repaint();
            QApplication::processEvents();
            ++shown;
        }
        const double pagesMs = static_cast<double>(pages.nsecsElapsed()) / 1e6;
        std::printf("run %d: %d exports, %d resources (%d types); reader %.1f ms; filling the tabs "
                    "%.1f ms; open + first paint %.1f ms; showing %d pages %.1f ms; after the "
                    "reader: %.1f ms\n",
                    run, w.ExportList->RowCount(), w.Reader().ResourceCount(),
                    w.ResTree->model()->rowCount(), w.LastLoadMs(), w.LastDisplayMs(), afterOpen,
                    shown, pagesMs, afterOpen - w.LastLoadMs() + pagesMs);
    }

    // A table of 100,000 rows: each header click and each keystroke in the filter field, with
    // the repaint that follows it.
    const std::uint32_t rows = argc > 3 ? static_cast<std::uint32_t>(std::atoi(argv[3])) : 100000;
    const QString big = vtest::WriteImage(dir, QStringLiteral("table.dll"), vtest::LargeDll(rows, 1));
    w.OpenFile(big);
    w.pc->setCurrentWidget(w.ExportList->parentWidget());
    QApplication::processEvents();
    const auto timed = [&w](auto&& step) {
        QElapsedTimer t;
        t.start();
        step();
        w.ExportList->viewport()->repaint();
        QApplication::processEvents();
        return static_cast<double>(t.nsecsElapsed()) / 1e6;
    };
    QHeaderView* header = w.ExportList->header();
    for (const auto& [column, what] : {std::pair{0, "name (text)"}, std::pair{1, "ordinal (number)"}}) {
        const double up = timed([&] { header->setSortIndicator(column, Qt::AscendingOrder); });
        const double down = timed([&] { header->setSortIndicator(column, Qt::DescendingOrder); });
        std::printf("%d rows: sort by %s %.1f ms, reversed %.1f ms\n", w.ExportList->RowCount(), what, up, down);
    }
    std::printf("Ctrl+F (the rows' texts made): %.1f ms\n", timed([&] { w.ExportList->ShowFilter(); }));
    QString typed;
    for (const QChar c : QStringLiteral("export_9999")) {
        typed += c;
        const double ms = timed([&] { w.ExportList->FilterField()->setText(typed); });
        std::printf("filter \"%s\": %d of %d rows, %.1f ms\n", qPrintable(typed), w.ExportList->RowCount(),
                    w.ExportList->TotalRowCount(), ms);
    }
    const double cleared = timed([&] { w.ExportList->ClearFilter(); });
    std::printf("filter cleared: %d rows, %.1f ms\n", w.ExportList->RowCount(), cleared);
    return 0;
}
