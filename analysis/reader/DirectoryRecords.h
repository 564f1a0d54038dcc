// Typed records of the fixed-size directory structures, copied out of the file once at open.
// The name=value rows and the security summary are rendered from them; nothing reads the
// structures' bytes a second time.
#pragma once

#include <cstdint>

#include "Orvane_Windows.h"

namespace vestrel {

// The load configuration (data directory 10): the structure of the image's width, copied up to
// the first of its own Size, the end of the file and the structure's known length (the rest
// reads as zero). A field is part of the structure only when it ends within Size, the way the
// loader reads it; it can be shown only when it also ends within Available.
struct TLoadConfigRecord {
    bool Present = false;       // the directory has a size and the Size field lies in the file
    std::uint64_t Offset = 0;   // file offset of the structure (also when not Present)
    std::uint32_t Size = 0;     // the structure's own Size field
    std::uint32_t Available = 0;
    IMAGE_LOAD_CONFIG_DIRECTORY32 LC32{};  // filled for PE32 images
    IMAGE_LOAD_CONFIG_DIRECTORY64 LC64{};  // filled for PE32+ images
    // The field [offset, offset + width) is part of the structure and lies in the file.
    bool Has(std::uint32_t offset, std::uint32_t width) const {
        return std::uint64_t{offset} + width <= Available;
    }
};

// The TLS directory (data directory 9), copied up to the end of the file or of the structure.
struct TTLSRecord {
    bool Present = false;      // the directory has a size
    std::uint64_t Offset = 0;  // file offset of the structure
    std::uint32_t Available = 0;
    IMAGE_TLS_DIRECTORY32 TLS32{};  // filled for PE32 images
    IMAGE_TLS_DIRECTORY64 TLS64{};  // filled for PE32+ images
};

}  // namespace vestrel
