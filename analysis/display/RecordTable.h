// The one implementation behind the display tables: a list of rows and a fixed list of columns,
// each column a caption with two small functions (raw value, display text) of a row, and the
// readable summary's layout of the rows.
//
// The reader keeps long lists in compact form and hands out each record by value, so a table
// built over the reader's accessor keeps the last row it was given: the cells of one row are
// read one after the other, and the row is built once for all of them. A table is therefore
// read by one thread at a time.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "Orvane_PE.h"
#include "display/DisplayTable.h"

namespace vestrel::display_detail {

template <class Row>
struct TColumnDef {
    TDisplayColumn Column;
    TRawValue (*Raw)(const TPEReader&, const Row&);
    std::string (*Text)(const TPEReader&, const Row&);
    std::string (*ToolTip)(const TPEReader&, const Row&) = nullptr;  // none when nullptr
};

template <class Row>
struct TSummaryLayout {
    std::span<const TSummaryColumn> Columns;
    // A row laid out its own way, or left out (an empty span); nullptr: every row uses Columns.
    std::span<const TSummaryColumn> (*RowColumns)(const Row&) = nullptr;
};

template <class Row>
using TRowRangeFn = std::optional<TFileRange> (*)(const TPEReader&, const Row&);

template <class Row>
class TRecordTable final : public TDisplayTable {
public:
    using RowAt = std::function<Row(int)>;            // builds a record
    using RowRefAt = std::function<const Row&(int)>;  // a record the reader holds as it is
    TRecordTable(const TPEReader& r, std::span<const TColumnDef<Row>> columns,
                 std::span<const int> json, TSummaryLayout<Row> summary, int count, RowAt at)
        : r_(r), columns_(columns), json_(json), summary_(summary), count_(count),
          at_(std::move(at)) {}
    TRecordTable(const TPEReader& r, std::span<const TColumnDef<Row>> columns,
                 std::span<const int> json, TSummaryLayout<Row> summary, int count,
                 RowRefAt refAt)
        : r_(r), columns_(columns), json_(json), summary_(summary), count_(count),
          refAt_(std::move(refAt)) {}
    // A table over rows of its own (copies the reader hands out by value).
    TRecordTable(const TPEReader& r, std::span<const TColumnDef<Row>> columns,
                 std::span<const int> json, TSummaryLayout<Row> summary, std::vector<Row> rows)
        : r_(r), columns_(columns), json_(json), summary_(summary),
          count_(static_cast<int>(rows.size())), owned_(std::move(rows)), isOwned_(true) {}

    int RowCount() const override { return count_; }
    int ColumnCount() const override { return static_cast<int>(columns_.size()); }
    const TDisplayColumn& Column(int col) const override {
        return columns_[static_cast<std::size_t>(col)].Column;
    }
    std::span<const int> JsonColumns() const override { return json_; }
    TRawValue Raw(int row, int col) const override {
        return columns_[static_cast<std::size_t>(col)].Raw(r_, RowRef(row));
    }
    std::string Text(int row, int col) const override {
        return columns_[static_cast<std::size_t>(col)].Text(r_, RowRef(row));
    }
    std::optional<TFileRange> RowRange(int row) const override {
        return range_ ? range_(r_, RowRef(row)) : std::nullopt;
    }
    std::string ToolTip(int row, int col) const override {
        const auto tip = columns_[static_cast<std::size_t>(col)].ToolTip;
        return tip ? tip(r_, RowRef(row)) : std::string();
    }
    // Gives the rows their place in the file.
    void SetRowRange(TRowRangeFn<Row> range) { range_ = range; }
    std::span<const TSummaryColumn> SummaryColumns() const override { return summary_.Columns; }
    std::span<const TSummaryColumn> SummaryRowColumns(int row) const override {
        return summary_.RowColumns ? summary_.RowColumns(RowRef(row)) : summary_.Columns;
    }

private:
    const Row& RowRef(int row) const {
        if (isOwned_) return owned_[static_cast<std::size_t>(row)];
        if (refAt_) return refAt_(row);
        if (row != cachedRow_ || !cached_) {
            cached_.emplace(at_(row));
            cachedRow_ = row;
        }
        return *cached_;
    }

    const TPEReader& r_;
    std::span<const TColumnDef<Row>> columns_;
    std::span<const int> json_;
    TSummaryLayout<Row> summary_;
    int count_;
    std::vector<Row> owned_;
    bool isOwned_ = false;
    RowAt at_;
    RowRefAt refAt_;
    TRowRangeFn<Row> range_ = nullptr;
    mutable std::optional<Row> cached_;
    mutable int cachedRow_ = -1;
};

}  // namespace vestrel::display_detail
