// The Strings page on a large file: how soon the first strings are on screen after the page
// shows, how long the whole scan takes, and how late a 10 ms timer fires while the worker runs
// (the window's answer to input). Run offscreen:
//   QT_QPA_PLATFORM=offscreen build/viewer/tests/pages_bench [MIB]   (default 200)
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QAbstractItemView>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "Main.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const int mib = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    QTemporaryDir dir(QStringLiteral("/tmp/vestrel-strings-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("big.exe"));
    {
        // A real PE head, then blocks of code-like bytes with a few words between them.
        QFile head(QStringLiteral(VESTREL_FIXTURES "/bin/pe32_console.exe"));
        QFile out(path);
        if (!head.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return 1;
        out.write(head.readAll());
        QByteArray block(1 << 20, '\0');
        std::uint32_t x = 20240601;
        for (char& c : block) {
            x = 1103515245u * x + 12345u;
            c = static_cast<char>((x >> 16) & 0xFF);
        }
        for (int at = 0; at + 64 < block.size(); at += 997) block.replace(at, 12, "some string\0", 12);
        for (int i = 0; i < mib; ++i) out.write(block);
    }

    vestrel::viewer::Twnd_pe_Main w;
    w.resize(1000, 700);
    w.show();
    QElapsedTimer t;
    t.start();
    w.OpenFile(path);
    std::printf("file %d MiB: opened in %.1f ms\n", mib, static_cast<double>(t.nsecsElapsed()) / 1e6);

    auto* list = w.findChild<QAbstractItemView*>(QStringLiteral("StringList"));
    auto* status = w.findChild<QLabel*>(QStringLiteral("StringsStatus"));
    std::vector<double> late;
    QElapsedTimer tick;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        late.push_back(static_cast<double>(tick.nsecsElapsed()) / 1e6 - 10.0);
        tick.restart();
    });
    double firstMs = -1;
    t.restart();
    tick.start();
    timer.start();
    w.pc->setCurrentWidget(w.tsStrings);
    while (!status->text().endsWith(QLatin1String(" strings"))) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (firstMs < 0 && list->model()->rowCount() > 0) {
            list->viewport()->repaint();
            firstMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
        }
    }
    const double totalMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    timer.stop();
    std::sort(late.begin(), late.end());
    const auto at = [&](double q) { return late.empty() ? 0.0 : late[static_cast<std::size_t>(q * static_cast<double>(late.size() - 1))]; };
    std::printf("first strings on screen %.1f ms after showing the page\n", firstMs);
    std::printf("scan done in %.1f ms: %s\n", totalMs, qPrintable(status->text()));
    std::printf("timer lateness over %zu ticks: median %.2f ms, 99%% %.2f ms, max %.2f ms\n",
                late.size(), at(0.5), at(0.99), at(1.0));

    // Filtering every string: the time from the end of the typing pause to the filtered list.
    auto* filter = w.findChild<QLineEdit*>(QStringLiteral("StringsFilter"));
    filter->setText(QStringLiteral("string"));
    QElapsedTimer f;
    f.start();
    while (!qobject_cast<QSortFilterProxyModel*>(list->model()) && f.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    list->viewport()->repaint();
    std::printf("filter \"string\": %d rows, %.1f ms after typing (150 ms of it the typing pause)\n",
                list->model()->rowCount(), static_cast<double>(f.nsecsElapsed()) / 1e6);
    return 0;
}
