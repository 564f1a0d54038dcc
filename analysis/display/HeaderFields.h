// The PE headers by their published field names (e_magic, Machine, AddressOfEntryPoint, ...)
// with their numeric values. The names of the flag bits are in Orvane_Windows.h.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "Orvane_Windows.h"

namespace vestrel {

class TPEReader;

struct THeaderField {
    std::string_view Name;
    std::vector<std::int64_t> Values;  // one value, or the elements of an array field (e_res)
    bool IsArray = false;
};
using THeaderFields = std::vector<THeaderField>;

// Empty when the file has no such header: no "MZ" header; no PE header (the file and optional
// headers of NE, LE and DOS files are not these). The data directories are not included.
THeaderFields DOSHeaderFields(const TPEReader& r);
THeaderFields FileHeaderFields(const TPEReader& r);
THeaderFields OptionalHeaderFields(const TPEReader& r);

}  // namespace vestrel
