// The version resources of an image (type 16), found with the one resource walk straight from
// the file's bytes, and the block the platform's version lookup would hand out: name 1, the
// language-neutral one first, else the first one listed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Orvane_VersionInfo.h"

namespace vestrel {

struct TVersionResource {
    TResItem Item;
    std::uint32_t NameId = 0;   // the name entry as stored (bit 31: a name string)
    std::uint32_t LangId = 0;   // the language entry as stored
    std::uint64_t DataOffset = 0;  // file offset of the resource's bytes
};

struct TVersionResources {
    std::vector<TVersionResource> Items;  // in tree order
    // Why the walk ended early (empty when it did not) and the file offset concerned (-1 when
    // none); the resources found before the fault stay in Items.
    std::string Error;
    std::int64_t ErrorOffset = -1;
};

// Every version resource in tree order. A fault ends the walk; what was found stays.
TVersionResources ListVersionResources(ByteView image);

// The index of the block to read, or -1 when there is no resource named 1.
int ChooseVersionResource(const std::vector<TVersionResource>& list);

}  // namespace vestrel
