// The properties of one resource, as the resource page lists them beside the tree.
#include <cmath>
#include <vector>

#include "Orvane_PE.h"
#include "core/Format.h"
#include "display/DisplayTable.h"

namespace vestrel {

namespace {

// A fixed two-column table for a single resource: the constructor formats every row once, and the
// accessors only look up the stored results.
class TResourcePropertyTable final : public TDisplayTable {
public:
    // Each row pairs display text with a raw value. Numbers are widened to 64 bits for the raw
    // side, and a NaN entropy becomes a default-constructed raw value instead of a number.
    TResourcePropertyTable(const TResourceItem& e, std::optional<TFileRange> range) : range_(range) {
        rows_ = {
            {"Name", e.Name, e.Name},
            {"Type", e.TypeName, e.TypeName},
            {"Language", e.Lang, e.Lang},
            {"Code page", Fmt("%u", e.CodePage), std::uint64_t{e.CodePage}},
            {"RVA", Fmt("0x%8.8X", e.RawDataOffset), std::uint64_t{e.RawDataOffset}},
            {"Offset", Fmt("0x%8.8X", e.Offset), std::uint64_t{e.Offset}},
            {"Size", Fmt("%u B", e.RawDataSize), std::uint64_t{e.RawDataSize}},
            {"Entropy", EntropyText(e.Entropy),
             std::isnan(e.Entropy) ? TRawValue() : TRawValue(e.Entropy)},
        };
    }
    int RowCount() const override { return static_cast<int>(rows_.size()); }
    // Must equal the number of entries in kColumns, which Column() indexes unchecked.
    int ColumnCount() const override { return 2; }
    const TDisplayColumn& Column(int col) const override { return kColumns[col]; }
    std::span<const int> JsonColumns() const override { return {}; }
    // Column 0 is the title and any other column the value. The row is not checked, so it must lie
    // in 0 to RowCount() - 1.
    TRawValue Raw(int row, int col) const override {
        const Row& r = rows_[static_cast<std::size_t>(row)];
        return col == 0 ? TRawValue(std::string(r.Title)) : r.Raw;
    }
    std::string Text(int row, int col) const override {
        const Row& r = rows_[static_cast<std::size_t>(row)];
        return col == 0 ? std::string(r.Title) : r.Text;
    }
    // The row number is ignored because all properties describe the same resource; without a range
    // from the caller, every row returns nullopt.
    std::optional<TFileRange> RowRange(int) const override { return range_; }

private:
    static constexpr TDisplayColumn kColumns[] = {{"Property", {}, TColumnAlign::Left, 100},
                                                  {"Value", {}, TColumnAlign::Left, 300}};
    struct Row {
        // A view that owns nothing: it relies on the constructor passing string literals, and a
        // title built at run time would dangle.
        std::string_view Title;
        std::string Text;
        TRawValue Raw;
    };
    std::vector<Row> rows_;
    std::optional<TFileRange> range_;
};

}  // namespace

std::unique_ptr<TDisplayTable> MakeResourcePropertyTable(const TResourceItem& item,
                                                         std::optional<TFileRange> range) {
    return std::make_unique<TResourcePropertyTable>(item, range);
}

}  // namespace vestrel
