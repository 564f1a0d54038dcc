#include "ReportView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QSettings>
#include <algorithm>

namespace vestrel::viewer {

namespace {
constexpr int kDefaultWidth = 100;
QString WidthsKey(const QString& name) { return QStringLiteral("columns/") + name; }
}  // namespace

TReportView::TReportView(const QString& name, QWidget* parent, bool sorted)
    : QTreeView(parent), model_(new TDisplayTableModel(this)) {
    setObjectName(name);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setEditTriggers(NoEditTriggers);
    setSortingEnabled(false);
    header()->setSectionsClickable(false);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(true);
    model_->SetSortedByFirstColumn(sorted);
    setModel(model_);
    connect(header(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (section >= 0 && static_cast<std::size_t>(section) < widths_.size() && size > 0)
            widths_[static_cast<std::size_t>(section)] = size;
    });

    auto* copy = new QAction(tr("Copy"), this);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, &TReportView::CopySelection);
    addAction(copy);
}

void TReportView::SetTable(std::unique_ptr<TDisplayTable> table) {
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

int TReportView::RowCount() const { return model()->rowCount(); }

QString TReportView::CellText(int row, int column) const {
    return model()->index(row, column).data(Qt::DisplayRole).toString();
}

int TReportView::SourceRow(int row) const { return model_->SourceRow(row); }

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

void TReportView::CopySelection() const {
    const QString text = SelectedRowsText();
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

}  // namespace vestrel::viewer
