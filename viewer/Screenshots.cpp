/*
 * Drives the real window through its pages and saves what it shows as numbered PNG files. A timer
 * set at startup calls SaveScreenshots, prints the paths it returns and closes the window.
 * SaveScreenshots selects each visible tab in turn, puts the page into a telling state (a row
 * selected, a type expanded) and grabs it. One running number is shared by all the pictures, so
 * the files sort in the order they were taken.
 */
#include "Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>

#include "HexPage.h"
#include "LayoutPage.h"
#include "ListBox.h"
#include "Main.h"
#include "ReportView.h"
#include "ResourceTreeModel.h"

namespace vestrel::viewer {

void TakeScreenshotsOnRequest(Twnd_pe_Main& window, const QStringList& arguments) {
    const QString shots = qEnvironmentVariable("VESTREL_SCREENSHOTS");
    if (shots.isEmpty()) return;
    // The lambda runs after this function has returned, so it holds copies of the directory and
    // the arguments. The window is also the timer's context: if it is destroyed first, the call is
    // dropped.
    QTimer::singleShot(200, &window, [&window, shots, arguments] {
        const QString prefix = arguments.isEmpty() ? QStringLiteral("empty")
                                                   : QFileInfo(arguments.first()).fileName();
        for (const QString& path : window.SaveScreenshots(shots, prefix))
            std::printf("%s\n", qPrintable(path));
        window.close();
    });
}

QStringList Twnd_pe_Main::SaveScreenshots(const QString& dir, const QString& prefix) {
    FGrabbing = true;
    // Clears the flag on every way out, the early return for an empty window included.
    const struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{FGrabbing};
    QStringList written;
    QDir().mkpath(dir);
    int n = 0;
    const auto grab = [&](const QString& what) {
        QApplication::processEvents();
        // With prefix a.exe, number 3 and name Imports this gives a.exe-03-Imports.png. The number
        // moves on even when saving fails.
        const QString path = QDir(dir).filePath(
            QStringLiteral("%1-%2-%3.png").arg(prefix).arg(n++, 2, 10, QLatin1Char('0')).arg(what));
        // The lambda hides QWidget::grab, hence the explicit this. A picture that could not be
        // saved is left out of the result.
        if (this->grab().save(path)) written << path;
    };
    if (!ClientPanel->isVisible()) {
        grab(QStringLiteral("empty"));
        return written;
    }
    for (int i = 0; i < pc->count(); ++i) {
        if (!pc->isTabVisible(i)) continue;
        pc->setCurrentIndex(i);
        const QString name = pc->tabText(i).trimmed().replace(QLatin1Char(' '), QLatin1Char('_'));
        QWidget* page = pc->widget(i);
        // This page has tabs of its own: one picture for each, then the tab at index 1 is left
        // selected.
        if (page == tsHdr) {
            for (int t = 0; t < tsHeader->count(); ++t) {
                tsHeader->setCurrentIndex(t);
                grab(name + QLatin1Char('_') + tsHeader->tabText(t).trimmed());
            }
            tsHeader->setCurrentIndex(1);
            continue;
        }
        if (page == tsImp && ImportBox->Count() > 0) ImportBox->SelectRow(0);
        if (page == tsDebug && DebugList->RowCount() > 0)
            DebugList->setCurrentIndex(DebugList->model()->index(0, 0));
        if (page == tsForms && FormBox->Count() > 0) FormBox->SelectRow(0);
        if (page == tsNETMD && MDTree->topLevelItemCount() > 0)
            MDTree->topLevelItem(0)->setExpanded(true);
        if (page == tsRes) {
            // One picture per kind of view: the first item of each type, of the first 40 types
            // (a crafted file can declare thousands).
            grab(name);
            for (int t = 0; t < std::min(ResModel->rowCount(), 40); ++t) {
                const QModelIndex type = ResModel->index(t, 0);
                // A type without resources has no row 0 to select.
                if (ResModel->rowCount(type) == 0) continue;
                ResTree->expand(type);
                ResTree->setCurrentIndex(ResModel->index(0, 0, type));
                grab(name + QLatin1Char('_') +
                     type.data().toString().remove(QLatin1Char('"')).replace(QLatin1Char(' '), QLatin1Char('_')));
            }
            continue;
        }
        if (page == tsLayout) {
            // The entropy curve comes from a worker: the picture waits for it (a few seconds at most).
            const auto* layout = static_cast<const TLayoutPage*>(page);
            QElapsedTimer waited;
            waited.start();
            // Events must keep running here, or whatever the page has queued for this thread would
            // wait too. After 5000 ms the picture is taken as the page stands.
            while (layout->Computing() && waited.elapsed() < 5000)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        grab(name);
        if (page == tsHex && FReader->SectionCount() > 0) {
            // The first section's data selected, and the Go to dialog over it.
            ShowInHex(FReader->Sections(0).Data.PointerToRawData, FReader->Sections(0).Data.SizeOfRawData);
            grab(name + QStringLiteral("_selection"));
            TGoToDialog dialog(*FReader, this);
            // The address is written in hexadecimal: 4096 becomes rva:1000.
            dialog.SetText(QStringLiteral("rva:%1").arg(FReader->Sections(0).Data.VirtualAddress, 0, 16));
            // show() returns at once, where exec() would block until someone closed the dialog.
            dialog.show();
            QApplication::processEvents();
            const QString path = QDir(dir).filePath(QStringLiteral("%1-%2-%3_GoTo.png")
                                                        .arg(prefix).arg(n++, 2, 10, QLatin1Char('0')).arg(name));
            if (dialog.grab().save(path)) written << path;
        }
    }
    return written;
}

}  // namespace vestrel::viewer
