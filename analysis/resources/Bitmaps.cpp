// Bitmap resources as BMP files: the 14-byte file header in front of the resource bytes.
//
// The pixel offset covers the bitmap header, the colour masks that follow a 40-byte header
// with bit-field compression, and the colour table (4-byte entries, 3-byte entries after a
// 12-byte core header). The 52/56/108/124-byte headers carry their masks inside.
#include <algorithm>

#include "resources/ResourceDecoders.h"

namespace vestrel {

namespace {

constexpr std::uint32_t kBitFields = 3, kAlphaBitFields = 6;

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::int32_t PaletteEntryCount(std::uint16_t ABitCount) {
    switch (ABitCount) {
        case 1: return 2;
        case 4: return 16;
        case 8: return 256;
        default: return 0;
    }
}

std::uint32_t BitmapPixelOffset(TResourceRawStream& AStream) {
    const ByteView data = AStream.Memory();
    if (!data.contains(0, 4)) throw EDecodeError("bitmap header is truncated");
    const std::uint32_t headerSize = data.u32(0);
    std::uint64_t offset = 0;
    if (headerSize >= 16) {
        // Fields past the end of a short (OS/2 2.x) header are absent and count as zero.
        if (!data.contains(0, std::min<std::uint32_t>(headerSize, 36)))
            throw EDecodeError("bitmap header is truncated");
        const std::uint16_t bitCount = data.u16(14);
        const std::uint32_t compression = headerSize >= 20 ? data.u32(16) : 0;
        const std::uint32_t used = headerSize >= 36 ? data.u32(32) : 0;
        const std::uint64_t colours =
            used != 0 ? used : static_cast<std::uint64_t>(PaletteEntryCount(bitCount));
        std::uint64_t masks = 0;
        if (headerSize == 40 && compression == kBitFields) masks = 12;
        if (headerSize == 40 && compression == kAlphaBitFields) masks = 16;
        offset = 14ull + headerSize + masks + colours * 4;
    } else {
        if (!data.contains(0, 12)) throw EDecodeError("bitmap header is truncated");
        offset = 26ull + static_cast<std::uint64_t>(PaletteEntryCount(data.u16(10))) * 3;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(offset, UINT32_MAX));
}

void BitmapResourceToStream(ByteView file, const TResourceItem& AItem,
                            std::vector<std::uint8_t>& ADest) {
    TResourceRawStream stream(file, AItem);
    DecodeBitmapResource(stream, ADest);
}

void DecodeBitmapResource(TResourceRawStream& AStream, std::vector<std::uint8_t>& ADest) {
    AStream.SetPosition(0);
    const std::uint32_t offBits = BitmapPixelOffset(AStream);
    const std::uint64_t size = AStream.Size();
    ADest.clear();
    ADest.reserve(static_cast<std::size_t>(size) + 14);
    Put16(ADest, 0x4D42);  // "BM"
    Put32(ADest, static_cast<std::uint32_t>(std::min<std::uint64_t>(size + 14, UINT32_MAX)));
    Put16(ADest, 0);
    Put16(ADest, 0);
    Put32(ADest, offBits);
    const std::string_view bytes = AStream.Bytes();
    ADest.insert(ADest.end(), bytes.begin(), bytes.end());
    AStream.SetPosition(size);
}

}  // namespace vestrel
