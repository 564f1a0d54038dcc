// The columns of the file's regions: where headers, section data, overlay, directories and the
// certificate table lie in the file.
#include <fmt/format.h>

#include "display/RecordTable.h"
#include "reader/FileMap.h"

namespace vestrel {

using display_detail::TColumnDef;
using display_detail::TRecordTable;

namespace {

constexpr auto L = TColumnAlign::Left;
constexpr auto R = TColumnAlign::Right;

// Widens narrower fields to 64 bits, so numeric columns share one raw type.
TRawValue U(std::uint64_t v) { return v; }
// Eight digits is a minimum width: 0x400 becomes 0x00000400, while a value above 32 bits prints
// all its digits.
std::string Hex8(std::uint64_t v) { return fmt::format("0x{:08X}", v); }

// The first function of a column gives the raw value, the second its display text, so offsets and
// sizes stay numbers beside their formatted form.
const TColumnDef<TFileRegion> kRegionColumns[] = {
    {{"Region", "Name", L, 130}, [](auto&, auto& g) { return TRawValue(g.Name); },
     [](auto&, auto& g) { return g.Name; }},
    {{"Start", "Offset", L, 84}, [](auto&, auto& g) { return U(g.Offset); },
     [](auto&, auto& g) { return Hex8(g.Offset); }},
    {{"End", "End", L, 84}, [](auto&, auto& g) { return U(g.End()); },
     [](auto&, auto& g) { return Hex8(g.End()); }},
    {{"Size", "Size", R, 70}, [](auto&, auto& g) { return U(g.Size); },
     [](auto&, auto& g) { return fmt::format("{}", g.Size); }},
    {{"Kind", "Kind", L, 80},
     [](auto&, auto& g) { return TRawValue(std::string(RegionKindName(g.Kind))); },
     [](auto&, auto& g) { return std::string(RegionKindName(g.Kind)); }},
};
// Positions in kRegionColumns, giving the order Region, Kind, Start, Size without End; reordering
// the columns means renumbering these.
constexpr int kRegionJson[] = {0, 4, 1, 3};

}  // namespace

// Both spans view static arrays, so they remain valid for the table's lifetime.
std::unique_ptr<TDisplayTable> MakeRegionTable(const TPEReader& r) {
    return std::make_unique<TRecordTable<TFileRegion>>(
        r, std::span<const TColumnDef<TFileRegion>>(kRegionColumns), std::span<const int>(kRegionJson),
        display_detail::TSummaryLayout<TFileRegion>{}, FileRegions(r));
}

}  // namespace vestrel
