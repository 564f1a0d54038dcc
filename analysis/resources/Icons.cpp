// One RT_ICON or RT_CURSOR image as a single-image .ico or .cur file.
//
// The file is a 6-byte directory (reserved 0, type 1 icon or 2 cursor, count 1), one 16-byte
// entry and the image. The entry's size and colour fields come from the image itself
// (IconImageInfo): the DIB header (whose height counts the colour bits and the mask, so it is
// halved) or the PNG header. A cursor keeps its hot spot in the entry's planes and bit-count
// fields, and the image follows without the 4 hot-spot bytes.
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
// 256 (and what the byte cannot hold) is written as 0 in the one-byte size fields.
std::uint8_t SizeByte(std::int64_t v) {
    return v > 0 && v < 256 ? static_cast<std::uint8_t>(v) : 0;
}

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Samples per pixel of a PNG colour type: grey, RGB, palette index, grey and alpha, RGBA.
std::uint16_t PngChannels(std::uint8_t AColourType) {
    switch (AColourType) {
        case 0: case 3: return 1;
        case 4: return 2;
        case 2: return 3;
        case 6: return 4;
        default: return 0;
    }
}

}  // namespace

std::optional<TIconImageInfo> IconImageInfo(ByteView AImage) {
    TIconImageInfo info;
    if (AImage.contains(0, 8) && std::memcmp(AImage.data(), kPngSignature, 8) == 0) {
        // Signature, then the IHDR chunk: length, "IHDR", width, height, bit depth, colour type.
        if (!AImage.contains(0, 26)) return std::nullopt;
        info.Width = SizeByte(BigEndian32(AImage, 16));
        info.Height = SizeByte(BigEndian32(AImage, 20));
        info.BitCount = static_cast<std::uint16_t>(AImage.u8(24) * PngChannels(AImage.u8(25)));
        return info;
    }
    if (!AImage.contains(0, 4)) return std::nullopt;
    const std::uint32_t headerSize = AImage.u32(0);
    std::uint32_t colorsUsed = 0;
    if (headerSize == 12) {  // BITMAPCOREHEADER: 16-bit width and height
        if (!AImage.contains(0, 12)) return std::nullopt;
        info.Width = SizeByte(AImage.u16(4));
        info.Height = SizeByte(AImage.u16(6) / 2);
        info.Planes = AImage.u16(8);
        info.BitCount = AImage.u16(10);
    } else if (headerSize >= 16) {  // BITMAPINFOHEADER and its longer forms
        if (!AImage.contains(0, 16)) return std::nullopt;
        info.Width = SizeByte(static_cast<std::int32_t>(AImage.u32(4)));
        info.Height = SizeByte(std::llabs(static_cast<std::int32_t>(AImage.u32(8))) / 2);
        info.Planes = AImage.u16(12);
        info.BitCount = AImage.u16(14);
        if (headerSize >= 36 && AImage.contains(32, 4)) colorsUsed = AImage.u32(32);  // biClrUsed
    } else {
        return std::nullopt;
    }
    // Below 8 bits per pixel the palette holds biClrUsed colours, or all 2^bits when it is 0.
    if (info.BitCount >= 1 && info.BitCount < 8) {
        const std::uint32_t full = 1u << info.BitCount;
        info.ColorCount =
            static_cast<std::uint8_t>(colorsUsed != 0 && colorsUsed < full ? colorsUsed : full);
    }
    return info;
}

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
    const std::optional<TIconImageInfo> info = IconImageInfo(image);
    if (!info) throw EDecodeError("not an icon image (no whole DIB or PNG header)");

    ADest.clear();
    ADest.reserve(static_cast<std::size_t>(image.size()) + 22);
    Put16(ADest, 0);
    Put16(ADest, ACursor ? 2 : 1);
    Put16(ADest, 1);
    ADest.push_back(info->Width);
    ADest.push_back(info->Height);
    ADest.push_back(info->ColorCount);
    ADest.push_back(0);
    Put16(ADest, ACursor ? hotX : info->Planes);
    Put16(ADest, ACursor ? hotY : info->BitCount);
    Put32(ADest, static_cast<std::uint32_t>(image.size()));
    Put32(ADest, 22);
    ADest.insert(ADest.end(), image.data(), image.data() + image.size());
    AStream.SetPosition(data.size());
}

}  // namespace vestrel
