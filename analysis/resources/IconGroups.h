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
// group's language when there is one, else the first of that id. An icon entry's fields are
// the group's, its size the image's; a cursor entry takes width and half the stored height
// from the group and the hot spot from the image's first 4 bytes, which the file's image then
// leaves out. ADest is replaced. Throws EDecodeError when the group is malformed or names an
// image the file does not hold (whole).
void IconGroupToStream(const TPEReader& AReader, const TResourceItem& AGroup,
                       std::vector<std::uint8_t>& ADest);

}  // namespace vestrel
