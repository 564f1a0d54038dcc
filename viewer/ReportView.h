// A report-style list: a caption column and sub-item columns over the generic table model,
// whole-row selection, read-only. A click on a column header sorts by that column's raw values
// and a second click reverses; a new table comes in its own order again. A filter field (Ctrl+F
// on the window) keeps the rows that hold a text. Column widths start at the library's widths
// and are remembered between runs; Ctrl+C copies the selected rows, and the context menu copies
// a cell or every row, or shows a row's bytes in the hex view.
#pragma once

#include <QTreeView>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "DisplayTableModel.h"

class QLineEdit;
class QMenu;

namespace vestrel::viewer {

class TFilterField;
class TTableProxyModel;

// Rows `rows` of `model` as the clipboard takes them: tab-separated cells, a line each, after a
// line of the column captions when `captions` is set.
QString RowsText(const QAbstractItemModel& model, const std::vector<int>& rows, bool captions);

class TReportView final : public QTreeView {
    Q_OBJECT
public:
    // `name` is the control's name (also the key of its remembered widths). A sorted view keeps
    // its rows ascending by the raw value of the first column until a header is clicked.
    explicit TReportView(const QString& name, QWidget* parent = nullptr, bool sorted = false);

    // Empties the list and fills it with the table's rows in one reset, in the table's order and
    // without a filter.
    void SetTable(std::unique_ptr<TDisplayTable> table);
    void Clear() { SetTable(nullptr); }
    TDisplayTableModel* Model() const { return model_; }
    TTableProxyModel* Proxy() const { return proxy_; }
    // Row count and cell text as shown (sorted and filtered).
    int RowCount() const;
    QString CellText(int row, int column) const;
    // Rows of the table, filtered out or not.
    int TotalRowCount() const;
    // The table row behind view row `row`.
    int SourceRow(int row) const;
    // Where view row `row` lies in the file, when the table knows.
    std::optional<TFileRange> RowRange(int row) const;

    // The selected rows as tab-separated text, one line per row (what Ctrl+C copies).
    QString SelectedRowsText() const;
    // Every row shown, tab-separated, below a line of the column captions.
    QString AllRowsText() const;
    void CopySelection() const;

    // The filter field over the list: shown with the focus in it, or emptied and hidden.
    void ShowFilter();
    void ClearFilter();
    bool FilterOn() const;
    QLineEdit* FilterField() const;
    // "N of M item(s)" while a filter is on, else empty.
    QString FilterStatus() const;

    // What "Show in hex" calls with a row's file offset and length; no such item without it.
    void SetShowInHex(std::function<void(std::uint64_t, std::uint64_t)> show) {
        showInHex_ = std::move(show);
    }
    // The context menu for the cell at `index` ("Copy", "Copy cell", "Copy all", and "Show in
    // hex" when the row has a place in the file); the caller owns it.
    QMenu* CreateContextMenu(const QModelIndex& index);

    void SaveWidths() const;

signals:
    // The filter's text changed: `shown` of `total` rows are kept; `on` while it holds a text.
    void FilterChanged(int shown, int total, bool on);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Room for the filter strip between the header and the rows.
    void updateGeometries() override;

private:
    void ApplyWidths();
    void ApplyFilter(const QString& text);

    TDisplayTableModel* model_;
    TTableProxyModel* proxy_;
    TFilterField* filter_;
    std::function<void(std::uint64_t, std::uint64_t)> showInHex_;
    std::vector<int> widths_;
    bool restored_ = false;
};

}  // namespace vestrel::viewer
