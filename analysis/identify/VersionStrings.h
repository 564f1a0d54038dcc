// The strings of the version resource that identification reads.
#pragma once

#include <string>

#include "Orvane_PE.h"

namespace vestrel {

struct TVersionStrings {
    std::string CompanyName, FileVersion, InternalName, LegalCopyright, ProductName;
};

// The file's version strings by key; an absent key or resource gives the empty text.
TVersionStrings ReadVersionStrings(const TPEReader& Reader);

}  // namespace vestrel
