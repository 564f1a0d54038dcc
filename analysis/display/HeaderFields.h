// The PE headers by their published field names (e_magic, Machine, AddressOfEntryPoint, ...)
// with their numeric values, and the published names of the flag bits (IMAGE_FILE_DLL,
// IMAGE_DLLCHARACTERISTICS_NX_COMPAT, IMAGE_SCN_MEM_EXECUTE, ...).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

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

// Names of the set bits in bit order; bits without a published name are left out.
std::vector<std::string_view> FileCharacteristicsNames(std::uint32_t flags);
std::vector<std::string_view> DllCharacteristicsNames(std::uint32_t flags);
// The section flags, with the alignment field (bits 20-23) as one IMAGE_SCN_ALIGN_*BYTES name.
std::vector<std::string_view> SectionCharacteristicsNames(std::uint32_t flags);
// "A | B | C", empty for no names.
std::string JoinFlagNames(const std::vector<std::string_view>& names);

}  // namespace vestrel
