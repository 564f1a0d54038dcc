// Where a signature row searches: the region of the file named by its SearchStart.
#pragma once

#include <cstdint>
#include <string>

#include "Orvane_PE.h"

namespace vestrel {

struct TSearchRegion {
    bool Found = false;        // false: the row names no searchable region in this file
    std::uint64_t Start = 0;   // file offset
    std::uint64_t Length = 0;  // bytes; [Start, Start + Length) lies inside the view
    std::string Text;          // what the region is, for the evidence ("overlay", ...)
};

// True when the row applies to the file's linker version (LinkerMajor 0: any).
bool RowAppliesToLinker(const TPEReader& Reader, const TSearchPattern& Row);

// The region row Row searches for a pattern of PatternSize bytes. Every bound is tested
// against the mapped size; a region that does not lie inside the view is not found.
TSearchRegion SearchRegionOf(const TPEReader& Reader, const TSearchPattern& Row,
                             std::uint64_t PatternSize);

}  // namespace vestrel
