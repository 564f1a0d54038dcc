// What the window offers beyond its pages: the recent files, the hint in the empty window, the
// page keys, and the tables' filter, status text and "Show in hex".
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

#include "FilterField.h"
#include "ListBox.h"
#include "Main.h"
#include "ReportView.h"

namespace vestrel::viewer {

namespace {

const QString kRecentKey = QStringLiteral("recent/files");
constexpr int kRecentCount = 10;

// Shows `follower` exactly while `watched` is hidden by hand (the hint while no file shows).
class THiddenFollower final : public QObject {
public:
    THiddenFollower(QWidget* watched, QWidget* follower)
        : QObject(watched), watched_(watched), follower_(follower) {
        watched->installEventFilter(this);
        follower_->setHidden(!watched_->isHidden());
    }
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == watched_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
            follower_->setHidden(!watched_->isHidden());
        return false;
    }

private:
    QWidget* watched_;
    QWidget* follower_;
};

// While a filter is on, its count stands in panel 0 of the page's status bar; the page's own
// text comes back when it goes.
void ShowFilterCount(TStatusBar* status, int shown, int total, bool on) {
    const char* const kOwn = "unfilteredText";
    if (on) {
        if (!status->property(kOwn).isValid()) status->setProperty(kOwn, status->Text(0));
        status->SetText(0, FilterCountText(shown, total));
    } else if (status->property(kOwn).isValid()) {
        status->SetText(0, status->property(kOwn).toString());
        status->setProperty(kOwn, QVariant());
    }
}

template <class View>
void FollowFilter(View* view, TStatusBar* status) {
    QObject::connect(view, &View::FilterChanged, status, [status](int shown, int total, bool on) {
        ShowFilterCount(status, shown, total, on);
    });
}

}  // namespace

void Twnd_pe_Main::CreateDesktop(QMenu* file, QAction* before) {
    // File > Recent Files, after "Open...".
    mmRecent = new QMenu(QStringLiteral("Recent &Files"), file);
    mmRecent->setObjectName(QStringLiteral("mmRecent"));
    file->insertMenu(before, mmRecent);
    FillRecentMenu();

    // The empty window says what to do.
    EmptyHint = new QLabel(QStringLiteral("Open a file with Ctrl+O or drop it here"),
                           centralWidget());
    EmptyHint->setObjectName(QStringLiteral("EmptyHint"));
    EmptyHint->setAlignment(Qt::AlignCenter);
    EmptyHint->setEnabled(false);  // drawn in the disabled text colour
    centralWidget()->layout()->addWidget(EmptyHint);
    new THiddenFollower(ClientPanel, EmptyHint);

    // Ctrl+Tab and Ctrl+Shift+Tab go through the pages that show; the page control's own keys
    // would also land on hidden ones.
    const auto pageKey = [this](QKeySequence keys, int step) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this, step] { NextPage(step); });
    };
    pageKey(QKeySequence(Qt::CTRL | Qt::Key_Tab), 1);
    pageKey(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1);
    pageKey(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1);

    // Ctrl+F filters the current page's table.
    auto* find = new QAction(QStringLiteral("Filter"), this);
    find->setObjectName(QStringLiteral("acFilter"));
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, this, [this] {
        QWidget* view = CurrentTable();
        if (auto* table = qobject_cast<TReportView*>(view)) table->ShowFilter();
        if (auto* list = qobject_cast<TListBox*>(view)) list->ShowFilter();
    });
    addAction(find);

    // Every table: "Show in hex" leads to the hex page; a filter's count stands in the page's
    // status text while it is on.
    const auto show = [this](std::uint64_t offset, std::uint64_t length) { ShowFileRange(offset, length); };
    for (TReportView* table : findChildren<TReportView*>()) table->SetShowInHex(show);
    // An imported module lies at its descriptor, a function at its thunk.
    ImportBox->SetShowInHex(
        [this](int module) { return MakeImportTable(*FReader)->RowRange(module); }, show);
    FuncBox->SetShowInHex(
        [this](int function) -> std::optional<TFileRange> {
            const int row = ImportBox->SelectedRow();
            if (row < 0) return std::nullopt;
            const int module = ImportBox->Model()->Items()[static_cast<std::size_t>(row)].Tag;
            return MakeImportFunctionTable(*FReader, module)->RowRange(function);
        },
        show);

    for (const auto& [table, status] : {std::pair{SecList, sbSec}, std::pair{DirList, sbDir},
                                        std::pair{ExportList, sbExp}, std::pair{DebugList, sbDebug},
                                        std::pair{ExcList, sbExc}})
        FollowFilter(table, status);
    for (const auto& [list, status] : {std::pair{ImportBox, sbImp}, std::pair{UnitBox, sbUnit},
                                       std::pair{FormBox, sbDFM}, std::pair{PkgBox, sbPkg},
                                       std::pair{ClassBox, sbClass}})
        FollowFilter(list, status);
}

void Twnd_pe_Main::ShowFileRange(std::uint64_t offset, std::uint64_t length) {
    FLastShowInHex = {offset, length};
    ShowInHex(offset, length);
}

// The focused table or list of the current page, else its first shown one.
QWidget* Twnd_pe_Main::CurrentTable() const {
    QWidget* page = pc->currentWidget();
    if (!page || ClientPanel->isHidden()) return nullptr;
    const auto filterable = [](QWidget* w) {
        return qobject_cast<TReportView*>(w) != nullptr || qobject_cast<TListBox*>(w) != nullptr;
    };
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (filterable(w) && page->isAncestorOf(w)) return w;
    for (QWidget* w : page->findChildren<QWidget*>())
        if (filterable(w) && w->isVisibleTo(page)) return w;
    return nullptr;
}

void Twnd_pe_Main::NextPage(int step) {
    const int count = pc->count();
    if (ClientPanel->isHidden() || count == 0) return;
    int at = pc->currentIndex();
    for (int i = 0; i < count; ++i) {
        at = ((at + step) % count + count) % count;
        if (pc->isTabVisible(at) && pc->isTabEnabled(at)) {
            pc->setCurrentIndex(at);
            return;
        }
    }
}

// ---- recent files --------------------------------------------------------------------------

QStringList Twnd_pe_Main::RecentFiles() const {
    return QSettings().value(kRecentKey).toStringList();
}

void Twnd_pe_Main::AddRecentFile(const QString& path) {
    QStringList files = RecentFiles();
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > kRecentCount) files.removeLast();
    QSettings().setValue(kRecentKey, files);
    FillRecentMenu();
}

void Twnd_pe_Main::OpenRecentFile(const QString& path) {
    if (!QFileInfo(path).isFile()) {
        QStringList files = RecentFiles();
        files.removeAll(path);
        QSettings().setValue(kRecentKey, files);
        FillRecentMenu();
        ShowMessage(QStringLiteral("The file no longer exists and was removed from the recent files."),
                    path, true);
        return;
    }
    OpenFile(path);
}

void Twnd_pe_Main::FillRecentMenu() {
    mmRecent->clear();
    const QStringList files = RecentFiles();
    int n = 0;
    for (const QString& path : files) {
        // "&1 name" .. "1&0 name": the digit is the key.
        QString shown = path;
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));  // no mnemonic inside the path
        const QString label = n < 9 ? QStringLiteral("&%1 %2").arg(n + 1).arg(shown)
                                    : QStringLiteral("1&0 %1").arg(shown);
        QAction* item = mmRecent->addAction(label, this, [this, path] { OpenRecentFile(path); });
        item->setObjectName(QStringLiteral("RecentFile%1").arg(n++));
        item->setData(path);
    }
    mmRecent->setEnabled(!files.isEmpty());
}

}  // namespace vestrel::viewer
