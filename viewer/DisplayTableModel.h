// The one table model behind every report-style list: a model over a display table of the
// library (the same columns, raw values and texts the command-line reports print), cells made
// when the view asks for them.
#pragma once

#include <QAbstractTableModel>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "display/DisplayTable.h"

namespace vestrel::viewer {

// The raw value of a cell (integers, reals, text, yes/no); views sort by it.
inline constexpr int RawValueRole = Qt::UserRole + 1;

QVariant RawToVariant(const TRawValue& raw);

class TDisplayTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDisplayTableModel(QObject* parent = nullptr);
    ~TDisplayTableModel() override;

    // Takes the table in one reset; nullptr empties the model.
    void SetTable(std::unique_ptr<TDisplayTable> table);
    // Rows in ascending order of the first column's raw value (equal values keep the table's
    // order), from the next SetTable on. The order is computed once from the raw values, so a
    // table of millions of rows is sorted in about as many reads.
    void SetSortedByFirstColumn(bool on) { sorted_ = on; }
    // The table's row shown at model row `row`.
    int SourceRow(int row) const {
        return order_.empty() ? row : order_[static_cast<std::size_t>(row)];
    }
    void Clear() { SetTable(nullptr); }
    const TDisplayTable* Table() const { return table_.get(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The viewer's width of a column in pixels, 0 for the toolkit's default.
    int ColumnWidth(int column) const;

    // Whether model row `a` goes before model row `b` by the raw values of `column`: numbers
    // as numbers, texts without regard to case, empty cells first. The column's keys are read
    // once, at the first comparison after a new table or another column.
    bool LessThan(int column, int a, int b) const;
    // Whether any shown cell of model row `row` holds `needle`, which is case-folded. The rows'
    // texts are made once per table, at the first search.
    bool RowContains(int row, const QString& needle) const;
    // Makes the rows' texts for the searches to come.
    void PrepareSearch() const;
    // Where model row `row` lies in the file, when the table knows.
    std::optional<TFileRange> RowRange(int row) const;

private:
    // A cell's sort key: its kind (empty, number, text) first.
    struct Key {
        int Kind = 0;
        long double Number = 0;  // holds every 64-bit integer exactly
        QString Text;            // case-folded
    };
    std::unique_ptr<TDisplayTable> table_;
    int columns_ = 0;
    bool sorted_ = false;
    std::vector<int> order_;
    mutable int keyColumn_ = -1;
    mutable std::vector<Key> keys_;
    mutable std::vector<QString> rowTexts_;
};

// A display table over rows of text the viewer made itself (name/value lists, warnings, the
// security summary). Titles must outlive the table (string literals).
class TTextTable final : public TDisplayTable {
public:
    explicit TTextTable(std::vector<TDisplayColumn> columns) : columns_(std::move(columns)) {}
    void AddRow(std::vector<std::string> cells, std::vector<TRawValue> raw = {});
    void Reserve(std::size_t rows) { rows_.reserve(rows); }
    // A tooltip for one cell of the last row added.
    void SetLastToolTip(int col, std::string text);
    // Every row lies in this stretch of the file (a directory shown as property rows).
    void SetRange(std::optional<TFileRange> range) { range_ = range; }

    int RowCount() const override { return static_cast<int>(rows_.size()); }
    int ColumnCount() const override { return static_cast<int>(columns_.size()); }
    const TDisplayColumn& Column(int col) const override {
        return columns_[static_cast<std::size_t>(col)];
    }
    std::span<const int> JsonColumns() const override { return {}; }
    TRawValue Raw(int row, int col) const override;
    std::string Text(int row, int col) const override;
    std::optional<TFileRange> RowRange(int) const override { return range_; }
    std::string ToolTip(int row, int col) const override;

private:
    struct Row {
        std::vector<std::string> cells;
        std::vector<TRawValue> raw;
        std::vector<std::string> tips;
    };
    std::vector<TDisplayColumn> columns_;
    std::vector<Row> rows_;
    std::optional<TFileRange> range_;
};

// "Property" / "Value" rows with the given widths.
std::unique_ptr<TTextTable> MakePropertyTable(int propertyWidth, int valueWidth);

}  // namespace vestrel::viewer
