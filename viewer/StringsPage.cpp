// The Strings page: the embedded ASCII and UTF-16 strings with their file offsets, kinds and
// sections, filtered by a text field. The scan runs in a worker the first time the page shows
// (not when the file opens) and hands its strings over in batches, so that the first ones are
// on screen at once and the window answers input throughout; Cancel stops it. Opening another
// file (or closing the window) cancels and joins the worker before the reader releases the
// view the worker reads.
#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "Main.h"
#include "ReportView.h"
#include "reader/StringScan.h"

namespace vestrel::viewer {

namespace {

// A string is kept as its place in the file, not its text, which keeps a row small when there are
// millions.
struct TStringRow {
    std::uint64_t Offset;
    std::uint32_t Length;  // characters
    bool Unicode;
};

// File offsets, with End just past the last byte.
struct TSectionRange {
    std::uint64_t Begin, End;
    QString Name;
};

// The strings found so far; texts are read from the file's view when a view asks for them.
class TStringsModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The model keeps the view, not a copy of the bytes, so it must be reset to an empty view
    // before the file is released. clear() alone would keep the memory of a long list, hence
    // shrink_to_fit.
    void Reset(ByteView view, std::vector<TSectionRange> sections) {
        beginResetModel();
        view_ = view;
        sections_ = std::move(sections);
        rows_.clear();
        rows_.shrink_to_fit();
        endResetModel();
    }
    void Append(std::vector<TStringRow>& batch) {
        // An empty batch would announce a range that ends before it begins, which Qt does not
        // accept.
        if (batch.empty()) return;
        const int first = static_cast<int>(rows_.size());
        // The last row is inclusive: 20 strings added to 100 are rows 100 to 119.
        beginInsertRows({}, first, first + static_cast<int>(batch.size()) - 1);
        rows_.insert(rows_.end(), batch.begin(), batch.end());
        endInsertRows();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        // The table is flat: a cell has no rows beneath it.
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        static const char* const kTitles[] = {"Offset", "Kind", "Section", "String"};
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
            return QString::fromLatin1(kTitles[section]);
        return {};
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // The tooltip gives the same text as the cell, so a string cut off by its column can still
        // be read.
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
        const TStringRow& row = rows_[static_cast<std::size_t>(index.row())];
        switch (index.column()) {
            case 0:
                // 0x1a2b shows as 0x00001A2B. Longer offsets are not cut, and the prefix is added
                // apart so that toUpper leaves its x alone.
                return QStringLiteral("0x") +
                       QString::number(row.Offset, 16).toUpper().rightJustified(8, QLatin1Char('0'));
            case 1: return row.Unicode ? QStringLiteral("UTF-16") : QStringLiteral("ASCII");
            case 2: return SectionOf(row.Offset);
            case 3: return Text(row);
            default: return {};
        }
    }
    // Where row `row` lies in the file: its first byte and its length in bytes.
    std::pair<std::uint64_t, std::uint64_t> Range(int row) const {
        const TStringRow& r = rows_[static_cast<std::size_t>(row)];
        // Ten characters are 10 bytes in ASCII and 20 in UTF-16. The length is widened first so
        // that doubling it cannot overflow 32 bits.
        return {r.Offset, std::uint64_t{r.Length} * (r.Unicode ? 2 : 1)};
    }
    QString Text(const TStringRow& row) const {
        const std::size_t unit = row.Unicode ? 2 : 1;
        const std::string_view bytes = view_.bytes(row.Offset, row.Length * unit);
        // The size comes from the bytes the view returned, not from the row's length, so the loop
        // stays within them.
        QString text(static_cast<qsizetype>(bytes.size() / unit), Qt::Uninitialized);
        for (qsizetype k = 0; k < text.size(); ++k)  // every character is printable ASCII
            text[k] = QLatin1Char(bytes[static_cast<std::size_t>(k) * unit]);
        return text;
    }

private:
    QString SectionOf(std::uint64_t offset) const {
        // The first range that holds the offset wins, so where sections overlap the earlier one is
        // named. Bytes outside every range, such as the file's headers, usually get an empty name.
        for (const TSectionRange& s : sections_)
            if (offset >= s.Begin && offset < s.End) return s.Name;
        return {};
    }

    ByteView view_;
    std::vector<TSectionRange> sections_;
    std::vector<TStringRow> rows_;
};

// One scan: the worker's flag to stop, and the batch it fills for the window to take.
struct TStringJob {
    // Atomic because the window's thread sets it while the worker reads it.
    std::atomic<bool> Cancel{false};
};

// One scan at a time: Start launches the worker, its batches arrive in Take, and Stop ends it
// early. Apart from Scan, everything here runs in the window's thread, so the model and the
// widgets need no lock.
class TStringsPage final : public QWidget {
public:
    explicit TStringsPage(Twnd_pe_Main* window) : window_(window) {
        setObjectName(QStringLiteral("StringsPage"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* top = new QHBoxLayout;
        top->setContentsMargins(4, 4, 4, 0);
        filter_ = new QLineEdit(this);
        filter_->setObjectName(QStringLiteral("StringsFilter"));
        filter_->setPlaceholderText(QStringLiteral("Filter"));
        filter_->setClearButtonEnabled(true);
        status_ = new QLabel(this);
        status_->setObjectName(QStringLiteral("StringsStatus"));
        cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
        cancel_->setObjectName(QStringLiteral("StringsCancel"));
        cancel_->hide();
        top->addWidget(filter_, 1);
        top->addWidget(status_);
        top->addWidget(cancel_);
        layout->addLayout(top);

        model_ = new TStringsModel(this);
        // The proxy sees the strings only while a filter is set: without one, the list shows
        // the model itself, and a batch of new rows costs the window no mapping.
        proxy_ = new QSortFilterProxyModel(this);
        // Column 3 is the string itself; the filter does not look at offsets, kinds or sections.
        proxy_->setFilterKeyColumn(3);
        proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
        // A table view: a tree view lays out every row again for each batch appended.
        list_ = new QTableView(this);
        list_->setObjectName(QStringLiteral("StringList"));
        list_->verticalHeader()->hide();
        // One fixed height for all rows spares the view from measuring each of them.
        list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        list_->verticalHeader()->setDefaultSectionSize(QFontMetrics(FixedFont()).height() + 4);
        list_->setShowGrid(false);
        list_->setWordWrap(false);
        list_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        list_->setSelectionBehavior(QAbstractItemView::SelectRows);
        list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list_->setModel(model_);
        list_->horizontalHeader()->setStretchLastSection(true);
        list_->horizontalHeader()->resizeSection(0, 90);
        list_->horizontalHeader()->resizeSection(1, 60);
        list_->horizontalHeader()->resizeSection(2, 80);
        list_->setFont(FixedFont());
        layout->addWidget(list_, 1);
        list_->setContextMenuPolicy(Qt::CustomContextMenu);
        // The position is relative to the viewport, which is what indexAt expects, so the viewport
        // must also map it to the screen.
        connect(list_, &QWidget::customContextMenuRequested, this,
                [this](const QPoint& at) { PopupMenu(list_->indexAt(at))->popup(list_->viewport()->mapToGlobal(at)); });
        auto* copy = new QAction(list_);
        copy->setShortcut(QKeySequence::Copy);
        // The shortcut works while the list itself has the focus, so Ctrl+C in the filter field
        // still copies the field's own text.
        copy->setShortcutContext(Qt::WidgetShortcut);
        connect(copy, &QAction::triggered, this, [this] { QApplication::clipboard()->setText(RowsText(*list_->model(), SelectedRows(), false)); });
        list_->addAction(copy);

        // Filtering a million rows takes a moment: wait for a pause in the typing.
        filterDelay_ = new QTimer(this);
        filterDelay_->setSingleShot(true);
        filterDelay_->setInterval(150);
        // Starting a running timer restarts it, so the filter is applied 150 ms after the last
        // change. qOverload picks the start() that takes no interval.
        connect(filter_, &QLineEdit::textChanged, filterDelay_, qOverload<>(&QTimer::start));
        connect(filterDelay_, &QTimer::timeout, this, [this] { ApplyFilter(); });
        connect(cancel_, &QPushButton::clicked, this, [this] {
            // The strings found so far stay in the list, and started_ stays true, so showing the
            // page again does not begin a new scan.
            Stop();
            status_->setText(QStringLiteral("%1 strings (cancelled)").arg(model_->rowCount()));
        });
        connect(window_, &Twnd_pe_Main::FileReleasing, this, [this] {
            // The worker must be joined before its view goes away. The model reads the same view
            // whenever a cell is drawn, so it is emptied as well.
            Stop();
            model_->Reset({}, {});
            started_ = false;
        });
    }
    // Destroying a std::thread that has not been joined would end the program.
    ~TStringsPage() override { Stop(); }

    // A new file: nothing is scanned until the page shows.
    void Fill() {
        // Stop comes before the reset: it drops the job, so batches still queued from the old scan
        // are ignored when they arrive.
        Stop();
        started_ = false;
        model_->Reset({}, {});
        status_->clear();
        // A page already on screen gets no show event, so the scan is started here.
        if (isVisible()) Start();
    }

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // started_ keeps a return to this tab from scanning the same file again.
        if (!started_ && window_->Reader().Valid()) Start();
    }

    // The list's context menu at `index`, as the other tables have it: "Copy" (the selected
    // rows), "Copy cell", "Copy all" (with a line of the captions) and "Show in hex".
    QMenu* PopupMenu(const QModelIndex& index) {
        auto* menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("StringListMenu"));
        // popup() returns while the menu is still open, so the menu has to delete itself when it
        // closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        const std::vector<int> selected = SelectedRows();
        menu->addAction(QStringLiteral("Copy"), this, [this, selected] {
            QApplication::clipboard()->setText(RowsText(*list_->model(), selected, false));
        })->setEnabled(!selected.empty());
        // The text is taken now, because the index may no longer be valid when the action runs:
        // batches and filter changes can alter the model in between.
        const QString cell = index.isValid() ? index.data().toString() : QString();
        menu->addAction(QStringLiteral("Copy cell"), this, [cell] { QApplication::clipboard()->setText(cell); })
            ->setEnabled(index.isValid());
        menu->addAction(QStringLiteral("Copy all"), this, [this] {
            // Rows are counted when the action runs, so strings that arrived while the menu was
            // open are included. With a filter set, the list's model is the proxy and just the
            // matching rows are copied.
            std::vector<int> rows(static_cast<std::size_t>(list_->model()->rowCount()));
            for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
            QApplication::clipboard()->setText(RowsText(*list_->model(), rows, true));
        });
        if (index.isValid()) {
            // Under a filter the row clicked is a row of the proxy: its row 0 may be row 57 of the
            // model, and Range needs the latter.
            const int row = list_->model() == proxy_ ? proxy_->mapToSource(index).row() : index.row();
            const auto [offset, length] = model_->Range(row);
            menu->addSeparator();
            menu->addAction(QStringLiteral("Show in hex"), this,
                            [this, offset = offset, length = length] { window_->ShowInHex(offset, length); });
        }
        return menu;
    }

private:
    std::vector<int> SelectedRows() const {
        std::vector<int> rows;
        for (const QModelIndex& i : list_->selectionModel()->selectedRows()) rows.push_back(i.row());
        // The selection model promises no order; sorting copies the rows as they stand in the
        // list.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    void ApplyFilter() {
        const QString text = filter_->text();
        if (!text.isEmpty()) {
            // The source is attached the first time a filter is set and kept while the text
            // changes, so later edits just filter again.
            if (!proxy_->sourceModel()) proxy_->setSourceModel(model_);
            proxy_->setFilterFixedString(text);
        }
        QAbstractItemModel* shown = text.isEmpty() ? static_cast<QAbstractItemModel*>(model_) : proxy_;
        // Setting a model also discards the selection, so it is done just when the list changes
        // between the model and the proxy.
        if (list_->model() != shown) {
            // A new model resets the columns: keep the widths the user gave them.
            std::vector<int> widths;
            // The last column is left out because it stretches to fill the list.
            for (int c = 0; c + 1 < list_->horizontalHeader()->count(); ++c) widths.push_back(list_->horizontalHeader()->sectionSize(c));
            list_->setModel(shown);
            for (std::size_t c = 0; c < widths.size(); ++c)
                list_->horizontalHeader()->resizeSection(static_cast<int>(c), widths[c]);
        }
        // Detached after the list has gone back to the model, so the proxy stops following new
        // rows.
        if (text.isEmpty()) proxy_->setSourceModel(nullptr);
    }

    // No worker may be running here, since assigning to a joinable std::thread ends the program.
    // Fill calls Stop first, and wherever started_ is set back to false a Stop has come before it.
    void Start() {
        started_ = true;
        const TPEReader& r = window_->Reader();
        std::vector<TSectionRange> sections;
        for (std::int32_t i = 0; i < r.SectionCount(); ++i) {
            const TSectionItem s = r.Sections(i);
            // A section without raw data takes up no bytes in the file, so no string can lie in
            // it.
            if (s.Data.SizeOfRawData == 0) continue;
            // Raw data at 0x400 of size 0x200 gives 0x400 to 0x600. The sum is made in 64 bits, so
            // large header values do not wrap around.
            sections.push_back({s.Data.PointerToRawData,
                                std::uint64_t{s.Data.PointerToRawData} + s.Data.SizeOfRawData,
                                QString::fromStdString(s.Name)});
        }
        // A negative start means there is no overlay. It goes last, so a section that covers the
        // same bytes is named first.
        if (r.OverlayStart() >= 0)
            sections.push_back({static_cast<std::uint64_t>(r.OverlayStart()), r.View().size(),
                                QStringLiteral("(overlay)")});
        const ByteView view = r.View();
        model_->Reset(view, std::move(sections));
        status_->setText(QStringLiteral("Searching..."));
        cancel_->show();
        // Page, worker and queued calls share the job, so its flag lives as long as any of them
        // may read it. Its address also tells one scan from the next.
        auto job = std::make_shared<TStringJob>();
        job_ = job;
        QPointer<TStringsPage> self(this);
        worker_ = std::thread([self, job, view] { Scan(self, job, view); });
    }

    // Runs in the worker: both scans, posting what it found every 20 ms.
    static void Scan(QPointer<TStringsPage> self, std::shared_ptr<TStringJob> job, ByteView view) {
        std::vector<TStringRow> batch;
        QElapsedTimer sinceLast;
        sinceLast.start();
        // Twice the file's size, since it is read once for ASCII and once for UTF-16. For 1000
        // bytes, byte 500 of the second pass is 1500 of 2000, or 75%.
        const double total = 2.0 * static_cast<double>(view.size());
        double base = 0;
        const auto post = [&](bool last, double done) {
            const int percent = total > 0 ? static_cast<int>(100.0 * done / total) : 100;
            // The call is queued because widgets and models may be touched only in the window's
            // thread. The worker does not wait for it, so Stop can join from that thread without a
            // deadlock.
            QMetaObject::invokeMethod(
                self.data(),
                [self, job, rows = std::move(batch), last, percent]() mutable {
                    // Checked on arrival, not on sending: the page may be gone by then, or the
                    // scan stopped or replaced, and these offsets would belong to another file.
                    if (self && self->job_ == job && !job->Cancel) self->Take(rows, last, percent);
                },
                Qt::QueuedConnection);
            // A moved-from vector has no promised content, so the next batch starts from a new
            // one.
            batch = {};
            sinceLast.restart();
        };
        const auto keepGoing = [&](std::uint64_t done) {
            if (job->Cancel) return false;
            // This posts even with an empty batch, so the percentage moves on through stretches
            // without strings.
            if (sinceLast.elapsed() >= 20) post(false, base + static_cast<double>(done));
            return true;
        };
        // All ASCII strings come first and the UTF-16 ones after them, so the list as a whole is
        // not in order of offset.
        for (const bool unicode : {false, true}) {
            const bool finished = ScanStrings(
                view, unicode,
                [&](std::uint64_t offset, std::size_t length) {
                    batch.push_back({offset, static_cast<std::uint32_t>(length), unicode});
                },
                keepGoing);
            // A cancelled scan sends no last batch; Stop does the tidying that Take would have
            // done.
            if (!finished) return;
            base += static_cast<double>(view.size());
        }
        post(true, total);
    }

    void Take(std::vector<TStringRow>& rows, bool last, int percent) {
        model_->Append(rows);
        if (last) {
            // The last batch is posted at the very end of the worker, so this join hardly waits.
            if (worker_.joinable()) worker_.join();
            job_.reset();
            cancel_->hide();
            status_->setText(QStringLiteral("%1 strings").arg(model_->rowCount()));
        } else {
            status_->setText(QStringLiteral("Searching... %1% (%2 strings)").arg(percent).arg(model_->rowCount()));
        }
    }

    void Stop() {
        // The flag must be set before the join, or the window would stand still until the whole
        // file had been scanned. With no scan running, this method does nothing but hide the
        // button, so it can be called at any time.
        if (job_) job_->Cancel = true;
        if (worker_.joinable()) worker_.join();
        job_.reset();
        cancel_->hide();
    }

    Twnd_pe_Main* window_;
    QLineEdit* filter_;
    QLabel* status_;
    QPushButton* cancel_;
    QTableView* list_;
    TStringsModel* model_;
    QSortFilterProxyModel* proxy_;
    QTimer* filterDelay_;
    // Null when no scan is running.
    std::shared_ptr<TStringJob> job_;
    std::thread worker_;
    // True once a scan has begun for the current file, and still true after it finished or was
    // cancelled.
    bool started_ = false;
};

}  // namespace

QWidget* Twnd_pe_Main::CreateStringsPage() { return new TStringsPage(this); }
// The cast is unchecked: tsStrings must be the widget that CreateStringsPage made.
void Twnd_pe_Main::FillStrings() { static_cast<TStringsPage*>(tsStrings)->Fill(); }
bool Twnd_pe_Main::HasStringsPage() const { return FReader->HasPEHeaders(); }

}  // namespace vestrel::viewer
