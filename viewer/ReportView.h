// A report-style list: a caption column and sub-item columns over the generic table model,
// whole-row selection, read-only, headers that do not sort. Column widths start at the
// library's widths and are remembered between runs; Ctrl+C copies the selected rows.
#pragma once

#include <QTreeView>
#include <memory>

#include "DisplayTableModel.h"


namespace vestrel::viewer {

class TReportView final : public QTreeView {
    Q_OBJECT
public:
    // `name` is the control's name (also the key of its remembered widths). A sorted view keeps
    // its rows ascending by the raw value of the first column.
    explicit TReportView(const QString& name, QWidget* parent = nullptr, bool sorted = false);

    // Empties the list and fills it with the table's rows in one reset.
    void SetTable(std::unique_ptr<TDisplayTable> table);
    void Clear() { SetTable(nullptr); }
    TDisplayTableModel* Model() const { return model_; }
    // Row count and cell text as shown (after sorting).
    int RowCount() const;
    QString CellText(int row, int column) const;
    // The table row behind view row `row` (they differ only in a sorted view).
    int SourceRow(int row) const;

    // The selected rows as tab-separated text, one line per row (what Ctrl+C copies).
    QString SelectedRowsText() const;
    void CopySelection() const;

    void SaveWidths() const;

private:
    void ApplyWidths();

    TDisplayTableModel* model_;
    std::vector<int> widths_;
    bool restored_ = false;
};

}  // namespace vestrel::viewer
