/*
 * Shows a table model through a sorting and filtering proxy in a read-only list, with a strip for
 * the filter field between the header and the rows. Row numbers taken by the public calls are
 * proxy rows; SourceRow and RowRange map them back before they ask the model. SetTable closes the
 * filter and drops the sort mark, then swaps the table, then sets the column widths. widths_
 * follows the header as columns are resized, is seeded once from the settings and returns to them
 * through SaveWidths.
 */
#include "ReportView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QSettings>
#include <algorithm>

#include "FilterField.h"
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
    // Section -1 marks no column. It is set before the connect below, so this call does not sort.
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(true);
    model_->SetSortedByFirstColumn(sorted);
    setModel(proxy_);
    connect(header(), &QHeaderView::sortIndicatorChanged, this,
            [this](int section, Qt::SortOrder order) { proxy_->sort(section, order); });
    // Hidden sections report size 0, and a refilled header can report sections widths_ does not
    // cover yet; both are left out, so widths_ keeps positive widths of known columns.
    connect(header(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (section >= 0 && static_cast<std::size_t>(section) < widths_.size() && size > 0)
            widths_[static_cast<std::size_t>(section)] = size;
    });

    auto* copy = new QAction(tr("Copy"), this);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, &TReportView::CopySelection);
    addAction(copy);

    filter_ = new TFilterField(this);
    connect(filter_, &TFilterField::TextChanged, this, &TReportView::ApplyFilter);
    connect(filter_, &TFilterField::Toggled, this, [this] { updateGeometries(); });
}

void TReportView::SetTable(std::unique_ptr<TDisplayTable> table) {
    ClearFilter();
    header()->setSortIndicator(-1, Qt::AscendingOrder);  // the table's own order
    model_->SetTable(std::move(table));
    ApplyWidths();
}

void TReportView::ApplyWidths() {
    const int columns = model_->columnCount();
    // Without columns there is nothing to size, and restored_ stays as it is, so an empty first
    // table does not use up the one reading of the settings.
    if (columns == 0) return;
    // Measuring happens when the column count changes. A three-column table after another one
    // takes over the current widths; a five-column table is measured anew.
    if (widths_.size() != static_cast<std::size_t>(columns)) {
        widths_.assign(static_cast<std::size_t>(columns), kDefaultWidth);
        // The designed width, or what the caption and the first rows need in this font.
        const QFontMetrics captionMetrics(header()->font()), cells(font());
        for (int c = 0; c < columns; ++c) {
            // The largest of designed width, caption and first 50 rows wins, up to 600. A designed
            // 120 with a longest text of 150 pixels gives 166; a text of 900 gives 600.
            int w = model_->ColumnWidth(c) > 0 ? model_->ColumnWidth(c) : kDefaultWidth;
            w = std::max(w, captionMetrics.horizontalAdvance(model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) + 16);
            for (int r = 0; r < std::min(model_->rowCount(), 50); ++r)
                w = std::max(w, cells.horizontalAdvance(model_->index(r, c).data().toString()) + 16);
            widths_[static_cast<std::size_t>(c)] = std::min(w, 600);
        }
        // The settings are read for the first table with columns and not again, even if the saved
        // list did not fit. Saved widths replace the measured ones without the limit of 600; an
        // entry of 0 or less leaves the measured width.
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
    // With no widths there is nothing to store, and returning here keeps the list saved by an
    // earlier run.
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

// Maps twice: proxy row to model row, then through the model's own SourceRow. A row outside the
// view gives an invalid index with row -1, and the model is not asked.
int TReportView::SourceRow(int row) const {
    const int source = proxy_->mapToSource(proxy_->index(row, 0)).row();
    return source < 0 ? -1 : model_->SourceRow(source);
}

std::optional<TFileRange> TReportView::RowRange(int row) const {
    if (row < 0 || row >= proxy_->rowCount()) return std::nullopt;
    return model_->RowRange(proxy_->mapToSource(proxy_->index(row, 0)).row());
}

QString RowsText(const QAbstractItemModel& model, const std::vector<int>& rows, bool captions) {
    const int columns = model.columnCount();
    QStringList cells;
    QString text;
    if (captions) {
        for (int c = 0; c < columns; ++c) cells << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    // The last line ends with a line break too. No rows and no captions give an empty string,
    // which CopySelection tests for.
    for (const int r : rows) {
        cells.clear();
        for (int c = 0; c < columns; ++c) cells << model.index(r, c).data(Qt::DisplayRole).toString();
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

QString TReportView::SelectedRowsText() const {
    if (!selectionModel()) return {};
    std::vector<int> rows;
    for (const QModelIndex& r : selectionModel()->selectedRows()) rows.push_back(r.row());
    // The selection may list rows in the order they were picked; sorting gives the order on
    // screen.
    std::sort(rows.begin(), rows.end());
    return RowsText(*model(), rows, false);
}

QString TReportView::AllRowsText() const {
    // Counts proxy rows, so rows the filter hides are left out and the text follows the current
    // sort.
    std::vector<int> rows(static_cast<std::size_t>(proxy_->rowCount()));
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
    return RowsText(*proxy_, rows, true);
}

void TReportView::CopySelection() const {
    const QString text = SelectedRowsText();
    // An empty selection leaves the clipboard as it was.
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

// ---- filter --------------------------------------------------------------------------------

void TReportView::ShowFilter() {
    model_->PrepareSearch();  // here rather than at the first key
    filter_->Open();
}

void TReportView::ClearFilter() { filter_->Close(); }

QLineEdit* TReportView::FilterField() const { return filter_->Edit(); }

bool TReportView::FilterOn() const { return !proxy_->FilterText().isEmpty(); }

QString TReportView::FilterStatus() const {
    return FilterOn() ? FilterCountText(RowCount(), TotalRowCount()) : QString();
}

void TReportView::ApplyFilter(const QString& text) {
    // The proxy comes first: the status text and the counts in the signal are read back from it.
    proxy_->SetFilterText(text);
    filter_->SetCount(FilterStatus());
    emit FilterChanged(RowCount(), TotalRowCount(), FilterOn());
}

void TReportView::updateGeometries() {
    QTreeView::updateGeometries();  // the header above the rows
    const int strip = filter_->StripHeight();
    const int head = header()->isHidden() ? 0 : header()->sizeHint().height();
    // The margin holds header and strip: 24 and 30 pixels give 54, with the header starting 54
    // above the rows and the strip 30 above them. The viewport moves with the margin, so it is
    // measured afterwards.
    if (viewportMargins().top() != head + strip) setViewportMargins(0, head + strip, 0, 0);
    const QRect rows = viewport()->geometry();
    header()->setGeometry(rows.left(), rows.top() - strip - head, rows.width(), head);
    if (strip > 0) filter_->setGeometry(rows.left(), rows.top() - strip, rows.width(), strip);
}

// ---- context menu --------------------------------------------------------------------------

QMenu* TReportView::CreateContextMenu(const QModelIndex& index) {
    auto* menu = new QMenu(this);
    menu->setObjectName(objectName() + QStringLiteral("Menu"));
    QAction* copy = menu->addAction(tr("Copy"), this, &TReportView::CopySelection);
    copy->setEnabled(selectionModel() && selectionModel()->hasSelection());
    // The text is taken now and held by the action, so "Copy cell" does not depend on the index
    // once the menu is open.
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
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

}  // namespace vestrel::viewer
