// Names of functions imported by ordinal from the few system modules programs commonly link
// that way.
#pragma once

#include <cstdint>
#include <string_view>

namespace vestrel {

// The function name of `ordinal` in `module` (lower case, with its extension: "ws2_32.dll",
// "wsock32.dll", "oleaut32.dll"); "" when the module or the ordinal is not in the tables.
std::string_view OrdinalImportName(std::string_view module, std::uint16_t ordinal);

}  // namespace vestrel
