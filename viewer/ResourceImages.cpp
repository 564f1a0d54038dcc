/*
 * Turns resource data into pictures for the viewer. Bitmap resources and PNG icons go through Qt's
 * image readers; an icon stored as a device-independent bitmap is decoded here, pixel by pixel, in
 * IconImage. IconGroupImage takes the icon file the library builds for a group, runs its entries
 * through IconImage and paints the results side by side. Data that fails a check here ends in an
 * EPictureError.
 */
#include "ResourceImages.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <cstring>
#include <vector>

#include "resources/ResourceKind.h"
#include "resources/ResourceStream.h"

namespace vestrel::viewer {

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Icons are at most 256 pixels a side; anything far beyond is no icon.
constexpr std::int64_t kMaxIconSide = 1024;

QImage FromBytes(const std::uint8_t* data, std::uint64_t size, const char* format) {
    // The size is passed on as an int, and a larger one would not survive the cast.
    if (size > static_cast<std::uint64_t>(INT32_MAX)) throw EPictureError("picture is too big");
    QImage image;
    if (!image.loadFromData(data, static_cast<int>(size), format) || image.isNull())
        throw EPictureError("picture data cannot be read");
    return image;
}

// Value of the bits of `pixel` under `mask`, scaled to 0..255.
std::uint32_t Channel(std::uint32_t pixel, std::uint32_t mask) {
    // A zero mask has no lowest set bit for the loop below to find.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    const std::uint32_t m = mask >> shift;
    const std::uint32_t v = (pixel & mask) >> shift;
    // Rounds to the nearest step: a field value of 16 under the five-bit mask 0x7C00 gives (16 *
    // 255 + 15) / 31 = 132, and 31 gives 255. The product is 64 bits wide because a mask of more
    // than 24 bits could overflow 32.
    return static_cast<std::uint32_t>((std::uint64_t{v} * 255u + m / 2) / m);
}

}  // namespace

QImage BitmapResourceImage(const TPEReader& reader, const TResourceItem& item) {
    const TResourcePicture bmp = ResourcePicture(reader, item, TResourceKind::Bitmap);
    return FromBytes(bmp.Bytes.data(), bmp.Bytes.size(), "BMP");
}

QImage IconImage(ByteView data, bool cursor) {
    const std::uint64_t start = cursor ? 4 : 0;
    // Checked first, since the unsigned subtraction below would wrap.
    if (data.size() < start) throw EPictureError("cursor image is truncated");
    const ByteView img = data.sub(start, data.size() - start);
    // PNG is tested first: read as a header size, its signature would be a number far above 40 and
    // could pass for a larger bitmap header.
    if (img.contains(0, 8) && std::memcmp(img.data(), kPngSignature, 8) == 0)
        return FromBytes(img.data(), img.size(), "PNG");

    if (!img.contains(0, 12)) throw EPictureError("icon image header is truncated");
    const std::uint32_t headerSize = img.u32(0);
    std::int64_t width = 0, height = 0;
    std::uint32_t bits = 0, compression = 0, used = 0;
    std::uint64_t paletteEntry = 4;
    // The 12-byte header has 16-bit sizes, three-byte palette entries and no fields for
    // compression or colours used, so those stay 0.
    if (headerSize == 12) {
        width = img.u16(4);
        height = img.u16(6) / 2;
        bits = img.u16(10);
        paletteEntry = 3;
    } else if (headerSize >= 40 && img.contains(0, 40)) {
        width = static_cast<std::int32_t>(img.u32(4));
        // The stored height covers the colour rows and the AND mask: a 32x32 icon says 64.
        height = static_cast<std::int32_t>(img.u32(8)) / 2;
        bits = img.u16(14);
        compression = img.u32(16);
        used = img.u32(32);
    } else {
        throw EPictureError("not an icon image");
    }
    if (height < 0) height = -height;
    if (width <= 0 || height <= 0 || width > kMaxIconSide || height > kMaxIconSide)
        throw EPictureError("icon size out of range");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        throw EPictureError("unsupported icon colour depth");
    if (compression != 0 && compression != 3) throw EPictureError("compressed icon image");

    // Moves past the header, masks that follow it and the palette, and ends at the first colour
    // row.
    std::uint64_t at = headerSize;
    // Bit-field masks: after a 40-byte header, inside a larger one.
    std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bits == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    if (compression == 3) {
        const std::uint64_t m = headerSize == 40 ? at : 40;
        if (!img.contains(m, 12)) throw EPictureError("bit-field masks are missing");
        for (int i = 0; i < 3; ++i) masks[i] = img.u32(m + 4 * static_cast<std::uint64_t>(i));
        if (headerSize == 40) at += 12;
    }
    std::vector<QRgb> palette;
    if (bits <= 8) {
        // A count of 0, or one not below the depth's limit, means the full palette: 4 bits give 16
        // entries, 64 bytes at four bytes an entry.
        std::uint64_t n = used != 0 && used < (1u << bits) ? used : (1u << bits);
        if (!img.contains(at, n * paletteEntry)) throw EPictureError("palette is truncated");
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint64_t p = at + i * paletteEntry;
            palette.push_back(qRgb(img.u8(p + 2), img.u8(p + 1), img.u8(p)));
        }
        // Fills a short palette with black, so the highest index the pixels can hold stays inside
        // the vector.
        palette.resize(1u << bits, qRgb(0, 0, 0));
        at += n * paletteEntry;
    }
    const auto w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
    // Rows are padded to 32 bits. 48 pixels at 4 bits are 192 bits, 24 bytes; their mask row is 48
    // bits and grows from 6 to 8 bytes.
    const std::uint64_t stride = (w * bits + 31) / 32 * 4;
    const std::uint64_t maskStride = (w + 31) / 32 * 4;
    const std::uint64_t maskAt = at + stride * h;
    if (!img.contains(at, stride * h)) throw EPictureError("icon colour bits are truncated");
    // The mask may be missing; an image without alpha is then opaque.
    const bool hasMask = img.contains(maskAt, maskStride * h);

    QImage out(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
    bool anyAlpha = false;
    for (std::uint64_t y = 0; y < h; ++y) {
        const std::uint64_t row = at + (h - 1 - y) * stride;  // rows are stored bottom-up
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(static_cast<int>(y)));
        for (std::uint64_t x = 0; x < w; ++x) {
            QRgb c = 0;
            switch (bits) {
                case 1: case 4: case 8: {
                    // The leftmost pixel sits in the high bits. At 4 bits, pixel 5 starts at bit
                    // 20: byte 2, shift 8 - 4 - 4 = 0, the low half.
                    const std::uint64_t bit = x * bits;
                    const std::uint8_t byte = img.u8(row + bit / 8);
                    const auto shift = static_cast<unsigned>(8 - bits - bit % 8);
                    c = palette[(byte >> shift) & ((1u << bits) - 1)];
                    break;
                }
                case 16: {
                    const std::uint32_t v = img.u16(row + 2 * x);
                    c = qRgb(static_cast<int>(Channel(v, masks[0])), static_cast<int>(Channel(v, masks[1])),
                             static_cast<int>(Channel(v, masks[2])));
                    break;
                }
                case 24:
                    c = qRgb(img.u8(row + 3 * x + 2), img.u8(row + 3 * x + 1), img.u8(row + 3 * x));
                    break;
                case 32: {
                    const std::uint32_t v = img.u32(row + 4 * x);
                    const int a = static_cast<int>(v >> 24);
                    // One pixel with alpha makes the whole image use its alpha and ignore the
                    // mask, so the choice waits until the loops end.
                    if (a != 0) anyAlpha = true;
                    c = qRgba(static_cast<int>(Channel(v, masks[0])), static_cast<int>(Channel(v, masks[1])),
                              static_cast<int>(Channel(v, masks[2])), a);
                    break;
                }
                default: break;
            }
            line[x] = bits == 32 ? c : (c | 0xFF000000u);
        }
    }
    // Without alpha of its own, the AND mask says which pixels are transparent.
    if (!anyAlpha) {
        for (std::uint64_t y = 0; y < h; ++y) {
            const std::uint64_t row = maskAt + (h - 1 - y) * maskStride;
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(static_cast<int>(y)));
            for (std::uint64_t x = 0; x < w; ++x) {
                // A set bit means transparent: pixel 10 is tested in byte 1 with 0x80 >> 2 = 0x20.
                // hasMask comes first, so a missing mask is not read.
                const bool transparent = hasMask && (img.u8(row + x / 8) & (0x80u >> (x % 8))) != 0;
                line[x] = transparent ? 0u : (line[x] | 0xFF000000u);
            }
        }
    }
    return out;
}

QImage IconResourceImage(ByteView file, const TResourceItem& item) {
    const TResourceRawStream stream(file, item);
    return IconImage(stream.Memory(), ResourceKindOf(item) != TResourceKind::Icon);
}

QImage IconGroupImage(const TPEReader& reader, const TResourceItem& group, int* images) {
    const TResourcePicture file = ResourcePicture(reader, group, ResourceKindOf(group));
    const ByteView ico(file.Bytes.data(), file.Bytes.size());
    // The file: a 6-byte header with the count, 16-byte entries with each image's size and
    // offset, then the images (a cursor's without its hot spot).
    const std::uint16_t count = ico.u16(4);
    struct TCell {
        QImage Image;
        QString Caption;
    };
    std::vector<TCell> cells;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint64_t entry = 6 + 16 * std::uint64_t{i};
        // Entry 2 starts at 6 + 32 = 38, with its size at 46 and its offset at 50. Both are the
        // file's own numbers and are checked before sub() uses them.
        const std::uint32_t size = ico.u32(entry + 8), offset = ico.u32(entry + 12);
        if (!ico.contains(offset, size)) throw EPictureError("icon file entry out of range");
        const ByteView data = ico.sub(offset, size);
        // False for a cursor group too: with the hot spot gone, skipping four bytes would cut into
        // the header.
        QImage image = IconImage(data, false);
        const bool png = data.contains(0, 8) && std::memcmp(data.data(), kPngSignature, 8) == 0;
        const QString depth = png ? QStringLiteral("PNG")
                                  : QStringLiteral("%1 bpp").arg(data.contains(14, 2) ? data.u16(14) : 0);
        QString caption = QStringLiteral("%1x%2, %3").arg(image.width()).arg(image.height()).arg(depth);
        cells.push_back({std::move(image), std::move(caption)});
    }
    if (cells.empty()) throw EPictureError("icon group without images");

    constexpr int kGap = 12;
    const QFont font = QGuiApplication::font();
    const QFontMetrics metrics(font);
    // A cell is as wide as the wider of picture and caption. Two cells of 80 pixels give 12 + 92 +
    // 92 = 196.
    int width = kGap, tallest = 0;
    for (const TCell& c : cells) {
        width += std::max(c.Image.width(), metrics.horizontalAdvance(c.Caption)) + kGap;
        tallest = std::max(tallest, c.Image.height());
    }
    QImage out(width, kGap + tallest + 4 + metrics.height() + kGap, QImage::Format_ARGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.setFont(font);
    painter.setPen(Qt::black);
    int x = kGap;
    for (const TCell& c : cells) {
        const int cell = std::max(c.Image.width(), metrics.horizontalAdvance(c.Caption));
        // Centres the picture in its cell and stands it on a bottom line shared by the whole row.
        painter.drawImage(x + (cell - c.Image.width()) / 2, kGap + tallest - c.Image.height(), c.Image);
        painter.drawText(QRect(x, kGap + tallest + 4, cell, metrics.height()), Qt::AlignCenter, c.Caption);
        x += cell + kGap;
    }
    painter.end();
    // Set at the end, so the caller's number is untouched when an image fails.
    if (images) *images = static_cast<int>(cells.size());
    return out;
}

}  // namespace vestrel::viewer
