// The one implementation behind the display tables: a list of rows and a fixed list of columns,
// each column a caption with two small functions (raw value, display text) of a row.
#pragma once

#include <functional>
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
};

template <class Row>
class TRecordTable final : public TDisplayTable {
public:
    using RowAt = std::function<const Row&(int)>;
    TRecordTable(const TPEReader& r, std::span<const TColumnDef<Row>> columns,
                 std::span<const int> json, int count, RowAt at)
        : r_(r), columns_(columns), json_(json), count_(count), at_(std::move(at)) {}
    // A table over rows of its own (copies the reader hands out by value).
    TRecordTable(const TPEReader& r, std::span<const TColumnDef<Row>> columns,
                 std::span<const int> json, std::vector<Row> rows)
        : r_(r), columns_(columns), json_(json), count_(static_cast<int>(rows.size())),
          owned_(std::move(rows)) {
        at_ = [this](int i) -> const Row& { return owned_[static_cast<std::size_t>(i)]; };
    }

    int RowCount() const override { return count_; }
    int ColumnCount() const override { return static_cast<int>(columns_.size()); }
    const TDisplayColumn& Column(int col) const override {
        return columns_[static_cast<std::size_t>(col)].Column;
    }
    std::span<const int> JsonColumns() const override { return json_; }
    TRawValue Raw(int row, int col) const override {
        return columns_[static_cast<std::size_t>(col)].Raw(r_, at_(row));
    }
    std::string Text(int row, int col) const override {
        return columns_[static_cast<std::size_t>(col)].Text(r_, at_(row));
    }

private:
    const TPEReader& r_;
    std::span<const TColumnDef<Row>> columns_;
    std::span<const int> json_;
    int count_;
    std::vector<Row> owned_;
    RowAt at_;
};

}  // namespace vestrel::display_detail
