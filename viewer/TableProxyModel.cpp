#include "TableProxyModel.h"

#include "DisplayTableModel.h"

namespace vestrel::viewer {

TTableProxyModel::TTableProxyModel(TDisplayTableModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source) {
    setSourceModel(source);
}

void TTableProxyModel::SetFilterText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    needle_ = text.toCaseFolded();
    // One new layout: removing the rows range by range costs the view a pass over every row
    // for each range, which a sorted table of 100,000 rows turns into seconds.
    invalidate();
}

bool TTableProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    return source_->LessThan(left.column(), left.row(), right.row());
}

bool TTableProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (needle_.isEmpty() || sourceParent.isValid()) return true;
    return source_->RowContains(sourceRow, needle_);
}

}  // namespace vestrel::viewer
