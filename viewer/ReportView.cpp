#include "ReportView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <algorithm>

#include "TableProxyModel.h"

namespace vestrel::viewer {

namespace {
constexpr int kDefaultWidth = 100;
QString WidthsKey(const QString& name) { return QStringLiteral("columns/") + name; }
}  // namespace

TReportView::TReportView(const QString& name, QWidget* parent, bool sorted)
    : QTreeView(parent), model_(new TDisplayTableModel(this)),
      proxy_(new TTableProxyModel(model_, this)) {
    setObjectName(name);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setEditTriggers(NoEditTriggers);
    setSortingEnabled(false);
    // The header sorts by hand: the view's own sorting would sort by column 0 at once.
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(true);
    model_->SetSortedByFirstColumn(sorted);
    setModel(proxy_);
    connect(header(), &QHeaderView::sortIndicatorChanged, this,
            [this](int section, Qt::SortOrder order) { proxy_->sort(section, order); });
    connect(header(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (section >= 0 && static_cast<std::size_t>(section) < widths_.size() && size > 0)
            widths_[static_cast<std::size_t>(section)] = size;
    });

    auto* copy = new QAction(tr("Copy"), this);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, &TReportView::CopySelection);
    addAction(copy);

    // The filter field floats over the list's top right corner.
    filterBar_ = new QFrame(this);
    filterBar_->setObjectName(name + QStringLiteral("Filter"));
    static_cast<QFrame*>(filterBar_)->setFrameShape(QFrame::StyledPanel);
    filterBar_->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(filterBar_);
    row->setContentsMargins(4, 2, 4, 2);
    filterEdit_ = new QLineEdit(filterBar_);
    filterEdit_->setPlaceholderText(tr("Filter"));
    filterEdit_->setClearButtonEnabled(true);
    filterEdit_->setMinimumWidth(180);
    filterEdit_->installEventFilter(this);
    filterCount_ = new QLabel(filterBar_);
    row->addWidget(filterEdit_, 1);
    row->addWidget(filterCount_);
    filterBar_->hide();
    connect(filterEdit_, &QLineEdit::textChanged, this, &TReportView::ApplyFilter);
}

void TReportView::SetTable(std::unique_ptr<TDisplayTable> table) {
    ClearFilter();
    header()->setSortIndicator(-1, Qt::AscendingOrder);  // the table's own order
    model_->SetTable(std::move(table));
    ApplyWidths();
}

void TReportView::ApplyWidths() {
    const int columns = model_->columnCount();
    if (columns == 0) return;
    if (widths_.size() != static_cast<std::size_t>(columns)) {
        widths_.assign(static_cast<std::size_t>(columns), kDefaultWidth);
        // The designed width, or what the caption and the first rows need in this font.
        const QFontMetrics captionMetrics(header()->font()), cells(font());
        for (int c = 0; c < columns; ++c) {
            int w = model_->ColumnWidth(c) > 0 ? model_->ColumnWidth(c) : kDefaultWidth;
            w = std::max(w, captionMetrics.horizontalAdvance(model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) + 16);
            for (int r = 0; r < std::min(model_->rowCount(), 50); ++r)
                w = std::max(w, cells.horizontalAdvance(model_->index(r, c).data().toString()) + 16);
            widths_[static_cast<std::size_t>(c)] = std::min(w, 600);
        }
        if (!restored_) {
            restored_ = true;
            const QVariantList saved = QSettings().value(WidthsKey(objectName())).toList();
            if (saved.size() == columns)
                for (int c = 0; c < columns; ++c)
                    if (saved[c].toInt() > 0) widths_[static_cast<std::size_t>(c)] = saved[c].toInt();
        }
    }
    const std::vector<int> widths = widths_;  // resizing reports back into widths_
    for (int c = 0; c < columns; ++c) header()->resizeSection(c, widths[static_cast<std::size_t>(c)]);
}

void TReportView::SaveWidths() const {
    if (widths_.empty()) return;
    QVariantList list;
    for (int w : widths_) list.push_back(w);
    QSettings().setValue(WidthsKey(objectName()), list);
}

int TReportView::RowCount() const { return proxy_->rowCount(); }

int TReportView::TotalRowCount() const { return model_->rowCount(); }

QString TReportView::CellText(int row, int column) const {
    return model()->index(row, column).data(Qt::DisplayRole).toString();
}

int TReportView::SourceRow(int row) const {
    const int source = proxy_->mapToSource(proxy_->index(row, 0)).row();
    return source < 0 ? -1 : model_->SourceRow(source);
}

std::optional<TFileRange> TReportView::RowRange(int row) const {
    if (row < 0 || row >= proxy_->rowCount()) return std::nullopt;
    return model_->RowRange(proxy_->mapToSource(proxy_->index(row, 0)).row());
}

QString TReportView::SelectedRowsText() const {
    if (!selectionModel()) return {};
    QModelIndexList rows = selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QString text;
    for (const QModelIndex& r : rows) {
        QStringList cells;
        for (int c = 0; c < model()->columnCount(); ++c) cells << CellText(r.row(), c);
        text += cells.join(QLatin1Char('\t'));
        text += QLatin1Char('\n');
    }
    return text;
}

QString TReportView::AllRowsText() const {
    const int columns = proxy_->columnCount();
    QStringList cells;
    for (int c = 0; c < columns; ++c)
        cells << proxy_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    QString text = cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (int r = 0; r < proxy_->rowCount(); ++r) {
        cells.clear();
        for (int c = 0; c < columns; ++c) cells << CellText(r, c);
        text += cells.join(QLatin1Char('\t'));
        text += QLatin1Char('\n');
    }
    return text;
}

void TReportView::CopySelection() const {
    const QString text = SelectedRowsText();
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

// ---- filter --------------------------------------------------------------------------------

void TReportView::ShowFilter() {
    model_->PrepareSearch();  // here rather than at the first key
    PlaceFilter();
    filterBar_->show();
    filterBar_->raise();
    filterEdit_->setFocus(Qt::ShortcutFocusReason);
    filterEdit_->selectAll();
}

void TReportView::ClearFilter() {
    const bool hadFocus = filterEdit_->hasFocus();
    filterEdit_->clear();  // emits the change when it held a text
    filterBar_->hide();
    if (hadFocus) setFocus(Qt::OtherFocusReason);
}

bool TReportView::FilterOn() const { return !proxy_->FilterText().isEmpty(); }

QString TReportView::FilterStatus() const {
    if (!FilterOn()) return {};
    return QStringLiteral("%1 of %2 item(s)").arg(RowCount()).arg(TotalRowCount());
}

void TReportView::ApplyFilter(const QString& text) {
    proxy_->SetFilterText(text);
    filterCount_->setText(FilterStatus());
    PlaceFilter();
    emit FilterChanged(RowCount(), TotalRowCount(), FilterOn());
}

void TReportView::PlaceFilter() {
    const QRect area = viewport()->geometry();
    const QSize size = filterBar_->sizeHint();
    const int width = std::min(std::max(size.width(), 260), std::max(area.width(), 1));
    filterBar_->setGeometry(area.right() - width + 1, area.top(), width, size.height());
}

void TReportView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    if (filterBar_->isVisible()) PlaceFilter();
}

// Esc in the field clears the filter instead of reaching the window's Esc (which quits).
bool TReportView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == filterEdit_) {
        if (event->type() == QEvent::ShortcutOverride &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            ClearFilter();
            return true;
        }
    }
    return QTreeView::eventFilter(watched, event);
}

// ---- context menu --------------------------------------------------------------------------

QMenu* TReportView::CreateContextMenu(const QModelIndex& index) {
    auto* menu = new QMenu(this);
    menu->setObjectName(objectName() + QStringLiteral("Menu"));
    QAction* copy = menu->addAction(tr("Copy"), this, &TReportView::CopySelection);
    copy->setEnabled(selectionModel() && selectionModel()->hasSelection());
    const QString cell = index.isValid() ? index.data(Qt::DisplayRole).toString() : QString();
    QAction* copyCell = menu->addAction(tr("Copy cell"), this,
                                        [cell] { QApplication::clipboard()->setText(cell); });
    copyCell->setEnabled(index.isValid());
    menu->addAction(tr("Copy all"), this,
                    [this] { QApplication::clipboard()->setText(AllRowsText()); });
    if (showInHex_ && index.isValid())
        if (const std::optional<TFileRange> range = RowRange(index.row())) {
            menu->addSeparator();
            const TFileRange at = *range;
            menu->addAction(tr("Show in hex"), this,
                            [this, at] { showInHex_(at.Offset, at.Length); });
        }
    return menu;
}

void TReportView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(viewport()->mapFrom(this, event->pos()));
    QMenu* menu = CreateContextMenu(index);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

}  // namespace vestrel::viewer
