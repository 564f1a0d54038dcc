// Helpers shared by the package-information, edition and form readers.
#pragma once

#include <string>
#include <string_view>

#include "Orvane_PE.h"
#include "resources/ResourceStream.h"

namespace vestrel {

// The first RCDATA item named `name` (ASCII letter case ignored), in the resource walk's order.
// Uses the resource list of `r` when the resources were scanned, and otherwise walks the
// resource directory itself. Returns false when there is none; `item` then stays untouched.
// May throw EDecodeError when a directory it must read lies outside the file.
bool FindRCDataItem(const TReadContext& ctx, const TReaderResults& r, bool scannedResources,
                    std::string_view name, TResourceItem& item);

// The bytes of an item's data that lie inside the file.
inline ByteView ResourceBytes(const TReadContext& ctx, const TResourceItem& item) {
    return TResourceRawStream(ctx.View, item).Memory();
}

bool IsValidUtf8(std::string_view bytes);
// UTF-8 text with every invalid sequence replaced by U+FFFD.
std::string Utf8Text(std::string_view bytes);

}  // namespace vestrel
