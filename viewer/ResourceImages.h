// Pictures of resources for the image view: bitmap resources through their BMP file, and the
// one icon or cursor image of an RT_ICON or RT_CURSOR item.
#pragma once

#include <QImage>
#include <stdexcept>

#include "Orvane_PE.h"

namespace vestrel::viewer {

class EPictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The picture of a resource read as a bitmap (its BMP file). Throws when it is no bitmap the
// viewer can read.
QImage BitmapResourceImage(const TPEReader& reader, const TResourceItem& item);

// One icon or cursor image as stored in the resource: a PNG, or a device-independent bitmap
// whose height counts the colour rows and the 1-bit AND mask; a cursor's data starts with the
// two 16-bit hot-spot coordinates. Transparency comes from the image's alpha channel, or from
// the AND mask when the image has none (32-bit images whose alpha bytes are all zero too).
// Throws when the data is no such image.
QImage IconImage(ByteView data, bool cursor);
// The image of a resource read as an icon image; any resource other than an icon is read as a
// cursor image.
QImage IconResourceImage(ByteView file, const TResourceItem& item);

// An icon or cursor group (RT_GROUP_ICON, RT_GROUP_CURSOR): every image of the .ico/.cur file
// the library makes of it, side by side, each with its size and colour depth under it.
// `images` is the number of images drawn. Throws when the group or one of its images cannot
// be read.
QImage IconGroupImage(const TPEReader& reader, const TResourceItem& group, int* images = nullptr);

}  // namespace vestrel::viewer
