// Icon and cursor groups (RT_GROUP_ICON, RT_GROUP_CURSOR) as one multi-image .ico or .cur file.
//
// A group resource is a 6-byte header (reserved 0, type 1 icon or 2 cursor, count) and one
// 14-byte entry per image naming the RT_ICON or RT_CURSOR resource that holds it by its id.
// The file made from it is the same header, one 16-byte entry per image with the image's
// offset in the file, then the images in the group's order.
#pragma once

#include <cstdint>
#include <vector>

#include "Orvane_PE.h"

namespace vestrel {

// The .ico (RT_GROUP_ICON) or .cur (RT_GROUP_CURSOR) file of the group AGroup of the reader's
// open file. Each image is the RT_ICON/RT_CURSOR item whose name is the entry's id, in the
// group's language when there is one, else the first of that id. Each entry's width, height,
// colours, planes and bit count come from the image's own header (IconImageInfo), not from
// the group's entry, which can contradict it; only an image without a header it knows keeps
// the group's. A cursor entry has the hot spot from the image's first 4 bytes in place of
// planes and bit count (the file's image then leaves them out) and no colour count. ADest is
// replaced. Throws EDecodeError when the group is malformed or names an image the file does
// not hold (whole).
void IconGroupToStream(const TPEReader& AReader, const TResourceItem& AGroup,
                       std::vector<std::uint8_t>& ADest);

}  // namespace vestrel
