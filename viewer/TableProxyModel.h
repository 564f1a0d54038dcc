// The order and the filter of a report view: a proxy over the generic table model that sorts by
// the raw values of a column and keeps the rows holding a text. Until a column is chosen the
// rows keep the table's own order.
#pragma once

#include <QSortFilterProxyModel>

namespace vestrel::viewer {

class TDisplayTableModel;

class TTableProxyModel final : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit TTableProxyModel(TDisplayTableModel* source, QObject* parent = nullptr);

    // Keeps the rows with `text` in any shown cell, without regard to case; empty keeps all.
    void SetFilterText(const QString& text);
    const QString& FilterText() const { return text_; }

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    TDisplayTableModel* source_;
    QString text_;
    QString needle_;  // text_ case-folded
};

}  // namespace vestrel::viewer
