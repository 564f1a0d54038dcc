// One RT_ICON or RT_CURSOR image as a single-image .ico or .cur file.
//
// The file is a 6-byte directory (reserved 0, type 1 icon or 2 cursor, count 1), one 16-byte
// entry and the image. The entry's size and colour fields come from the image itself: the DIB
// header (whose height counts the colour bits and the mask, so it is halved) or the PNG
// header. A cursor keeps its hot spot in the entry's planes and bit-count fields, and the
// image follows without the 4 hot-spot bytes.
#include <cstdlib>
#include <cstring>

#include "resources/ResourceDecoders.h"

namespace vestrel {

namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint32_t BigEndian32(ByteView v, std::uint64_t off) {
    return (std::uint32_t{v.u8(off)} << 24) | (std::uint32_t{v.u8(off + 1)} << 16) |
           (std::uint32_t{v.u8(off + 2)} << 8) | v.u8(off + 3);
}
// 256 and more are written as 0 in the one-byte size fields.
std::uint8_t SizeByte(std::int64_t v) {
    return v > 0 && v < 256 ? static_cast<std::uint8_t>(v) : 0;
}

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace

void IconResourceToStream(ByteView file, const TResourceItem& AItem,
                          std::vector<std::uint8_t>& ADest) {
    TResourceRawStream stream(file, AItem);
    DecodeIconImage(stream, AItem.Typ == RT_CURSOR, ADest);
}

void DecodeIconImage(TResourceRawStream& AStream, bool ACursor, std::vector<std::uint8_t>& ADest) {
    AStream.SetPosition(0);
    const ByteView data = AStream.Memory();
    std::uint16_t hotX = 0, hotY = 0;
    std::uint64_t imageAt = 0;
    if (ACursor) {
        if (!data.contains(0, 4)) throw EDecodeError("cursor image is truncated");
        hotX = data.u16(0);
        hotY = data.u16(2);
        imageAt = 4;
    }
    const ByteView image = data.sub(imageAt, data.size() - imageAt);

    std::int64_t width = 0, height = 0;
    std::uint16_t planes = 1, bitCount = 32;
    if (image.contains(0, 24) && std::memcmp(image.data(), kPngSignature, 8) == 0) {
        width = BigEndian32(image, 16);
        height = BigEndian32(image, 20);
    } else {
        if (!image.contains(0, 4)) throw EDecodeError("icon image header is truncated");
        const std::uint32_t headerSize = image.u32(0);
        if (headerSize == 12) {
            if (!image.contains(0, 12)) throw EDecodeError("icon image header is truncated");
            width = image.u16(4);
            height = image.u16(6) / 2;
            planes = image.u16(8);
            bitCount = image.u16(10);
        } else if (headerSize >= 16) {
            if (!image.contains(0, 16)) throw EDecodeError("icon image header is truncated");
            width = static_cast<std::int32_t>(image.u32(4));
            height = std::llabs(static_cast<std::int32_t>(image.u32(8))) / 2;
            planes = image.u16(12);
            bitCount = image.u16(14);
        } else {
            throw EDecodeError("not an icon image");
        }
    }
    const std::uint8_t colours =
        bitCount < 8 ? static_cast<std::uint8_t>(1u << bitCount) : std::uint8_t{0};

    ADest.clear();
    ADest.reserve(static_cast<std::size_t>(image.size()) + 22);
    Put16(ADest, 0);
    Put16(ADest, ACursor ? 2 : 1);
    Put16(ADest, 1);
    ADest.push_back(SizeByte(width));
    ADest.push_back(SizeByte(height));
    ADest.push_back(colours);
    ADest.push_back(0);
    Put16(ADest, ACursor ? hotX : planes);
    Put16(ADest, ACursor ? hotY : bitCount);
    Put32(ADest, static_cast<std::uint32_t>(image.size()));
    Put32(ADest, 22);
    ADest.insert(ADest.end(), image.data(), image.data() + image.size());
    AStream.SetPosition(data.size());
}

}  // namespace vestrel
