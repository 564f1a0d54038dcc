// The region a signature row names, and the search of one row in the current file.
#include "identify/SearchRegion.h"

#include <fmt/format.h>

namespace vestrel {

namespace {

using enum TSearchStartType;

// The raw data of section Index: nothing when its PointerToRawData is 0 or its raw data passes
// the end of the mapped file.
TSearchRegion SectionRawData(const TPEReader& r, std::int32_t Index, std::string Label) {
    TSearchRegion region;
    if (Index < 0 || Index >= r.SectionCount()) return region;
    const TSectionItem s = r.Sections(Index);
    // Both fields are widened to 64 bits first, so a damaged header cannot make the sum wrap. With
    // a mapped size of 0x600, start 0x400 and size 0x200 just fit; one byte more and the section
    // gives no region.
    const std::uint64_t start = s.Data.PointerToRawData, size = s.Data.SizeOfRawData;
    if (start == 0 || start + size > static_cast<std::uint64_t>(r.MappedSize())) return region;
    region.Found = true;
    region.Start = start;
    region.Length = size;
    region.Text = fmt::format("{} {} (section {})", Label, s.Name, Index);
    return region;
}

}  // namespace

// LinkerMajor 0 marks a row for every linker; the minor number is then not looked at. Any other
// row needs both numbers to be equal, with no range or "at least" test.
bool RowAppliesToLinker(const TPEReader& r, const TSearchPattern& Row) {
    if (Row.LinkerMajor == 0) return true;
    const IMAGE_OPTIONAL_HEADER opt = r.OptionalHeader32();
    return opt.MajorLinkerVersion == Row.LinkerMajor && opt.MinorLinkerVersion == Row.LinkerMinor;
}

// A region without Found means that the row cannot match in this file, whatever its pattern is.
// PatternSize matters for sstOffset alone.
TSearchRegion SearchRegionOf(const TPEReader& r, const TSearchPattern& Row,
                             std::uint64_t PatternSize) {
    const auto mapped = static_cast<std::uint64_t>(r.MappedSize());
    TSearchRegion region;
    switch (Row.SearchStart) {
        case sstOrigin: {
            region.Found = true;
            // The 32-bit value at offset 60 is the position of the PE header, so the region runs
            // from the DOS header to 1024 bytes past that position. A value of 0x100 gives a
            // length of 0x500. The sum is made in 64 bits and cut to the mapped size, so a wild
            // value cannot carry the search outside the file.
            region.Length = std::min<std::uint64_t>(std::uint64_t{r.View().z32(60)} + 1024, mapped);
            region.Text = "file start";
            return region;
        }
        case sstEP:
            return SectionRawData(r, r.EPSectionIndex(), "entry-point section");
        case sstSection:
            // A section name takes precedence over the number. A name that is not found ends the
            // search of the row; Offset is not tried in its place.
            if (!Row.ObjectName.empty())
                return SectionRawData(r, r.GetSectionIndexByName(Row.ObjectName), "section");
            // Without a name, Offset is a section index. The range is tested before the cast,
            // because a large 64-bit value could otherwise be narrowed to a valid index;
            // SectionRawData then checks it against the section count.
            if (Row.Offset < 0 || Row.Offset > INT32_MAX) return region;
            return SectionRawData(r, static_cast<std::int32_t>(Row.Offset), "section");
        case sstLastSection: {
            std::int32_t last = r.SectionCount() - 1;
            if (last < 0) return region;
            // A last section without raw data has nothing to search, so the one before it is
            // taken. This steps back once at most and never below section 0.
            if (r.Sections(last).Data.SizeOfRawData == 0 && last >= 1) --last;
            return SectionRawData(r, last, "last section");
        }
        case sstResource: {
            if (Row.ObjectName.empty()) return region;
            std::int32_t i = -1;
            const std::size_t dot = Row.ObjectName.find('.');
            // A dot splits the name into type and resource: "A.B" asks for B of type A. The whole
            // text is tried as a plain name when that fails, so a resource whose own name holds a
            // dot is still found.
            if (dot != std::string_view::npos && dot > 0)
                i = r.GetResourceIndexByName(Row.ObjectName.substr(dot + 1),
                                             Row.ObjectName.substr(0, dot));
            if (i < 0) i = r.GetResourceIndexByName(Row.ObjectName);
            if (i < 0) return region;
            const TResourceItem item = r.Resources(i);
            if (item.RawDataSize == 0 || item.Offset == 0 ||
                std::uint64_t{item.Offset} + item.RawDataSize >= mapped)
                return region;
            region.Found = true;
            region.Start = item.Offset;
            region.Length = item.RawDataSize;
            region.Text = fmt::format("resource {}/{}", item.TypeName, item.Name);
            return region;
        }
        case sstOverlay: {
            const std::int64_t start = r.OverlayStart();
            // An overlay start equal to the mapped size passes and gives a region of length 0.
            // Callers must therefore test the length as well as Found.
            if (start < 0 || static_cast<std::uint64_t>(start) > mapped) return region;
            region.Found = true;
            region.Start = static_cast<std::uint64_t>(start);
            region.Length = mapped - region.Start;
            region.Text = "overlay";
            return region;
        }
        case sstNETStream: {
            if (r.CLRHeaderOffset() < 0) return region;
            for (std::int32_t i = 0; i < r.MetadataStreamCount(); ++i) {
                const TMetadataStream& s = r.MetadataStreams(i);
                // The first stream with this name decides. If its data pass the end of the file,
                // the row has no region, even when a later stream has the same name.
                if (!SameTextAscii(s.Name, Row.ObjectName)) continue;
                if (std::uint64_t{s.DataOffset} + s.Size > mapped) return region;
                region.Found = true;
                region.Start = s.DataOffset;
                region.Length = s.Size;
                region.Text = "metadata stream " + s.Name;
                return region;
            }
            return region;
        }
        case sstOffset: {
            if (Row.Offset < 0 || static_cast<std::uint64_t>(Row.Offset) + PatternSize > mapped)
                return region;
            region.Found = true;
            region.Start = static_cast<std::uint64_t>(Row.Offset);
            // The region is exactly as long as the pattern, which leaves one possible position for
            // a match: Offset itself.
            region.Length = PatternSize;
            region.Text = fmt::format("file offset 0x{:X}", Row.Offset);
            return region;
        }
    }
    return region;
}

std::int64_t TPEReader::FindPattern(const TSearchPattern& Pattern) const {
    if (Pattern.Pattern.empty()) return -1;
    std::vector<std::uint8_t> bytes;
    std::vector<bool> wildcards;
    ParsePattern(Pattern.Pattern, bytes, wildcards);
    if (!RowAppliesToLinker(*this, Pattern)) return -1;
    // The pattern has to be parsed before this call, since an sstOffset row needs its length in
    // bytes, not the length of its text.
    const TSearchRegion region = SearchRegionOf(*this, Pattern, bytes.size());
    if (!region.Found || region.Length == 0) return -1;
    return ScanForPattern(View(), region.Start, region.Length, bytes, wildcards,
                          Pattern.SearchStart);
}

}  // namespace vestrel
