// Icon and cursor groups as multi-image files.
#include "resources/IconGroups.h"

#include <optional>
#include <string>

#include "core/Format.h"
#include "resources/ResourceStream.h"

namespace vestrel {

namespace {

// A group entry ends in a 2-byte resource id at 12 where a file entry has a 4-byte offset, hence
// 14 bytes against 16. Up to that point the fields have the same positions.
constexpr std::size_t kGroupHeaderSize = 6;
constexpr std::size_t kGroupEntrySize = 14;
constexpr std::size_t kFileEntrySize = 16;

// Overwrites bytes that already exist, low byte first. The caller must have sized the vector to at
// least at + 2.
void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Needs 4 existing bytes from at: 0x00000116 is stored as 16 01 00 00.
void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The image resource of type ATyp named by AId: the group's language first, else the first.
std::optional<TResourceItem> FindImage(const TPEReader& r, std::uint32_t ATyp, std::uint16_t AId,
                                       const std::string& ALang) {
    // Resource names are text, so a numeric id is compared in its decimal form.
    const std::string name = std::to_string(AId);
    std::optional<TResourceItem> first;
    for (std::int32_t i = 0; i < r.ResourceCount(); ++i) {
        TResourceItem e = r.Resources(i);
        if (e.Typ != ATyp || e.Name != name) continue;
        // Ends the search at once, while an item in another language is only remembered, since a
        // better match may still follow.
        if (e.Lang == ALang) return e;
        if (!first) first = std::move(e);
    }
    return first;
}

}  // namespace

// Errors in the group itself are thrown before ADest is touched. Errors found in the image loop
// leave it partly written, so its content is valid only after a normal return.
void IconGroupToStream(const TPEReader& AReader, const TResourceItem& AGroup,
                       std::vector<std::uint8_t>& ADest) {
    const bool cursor = AGroup.Typ == RT_GROUP_CURSOR;
    if (!cursor && AGroup.Typ != RT_GROUP_ICON) throw EDecodeError("not an icon or cursor group");
    const ByteView file = AReader.View();
    const TResourceRawStream groupStream(file, AGroup);
    if (groupStream.Truncated()) throw EDecodeError("the group runs past the end of the file");
    const ByteView group = groupStream.Memory();
    if (!group.contains(0, kGroupHeaderSize)) throw EDecodeError("group header is truncated");
    const std::uint16_t count = group.u16(4);
    // Checked once here so that the loop can read any entry without further tests: 3 images need 6
    // + 3 * 14 = 48 bytes.
    if (!group.contains(kGroupHeaderSize, std::uint64_t{count} * kGroupEntrySize))
        throw EDecodeError("group entries run past the group");

    // The same image may be named by many entries: the file is bounded by a multiple of the
    // analysed file instead of by the entries' count.
    const std::uint64_t limit = 4 * file.size() + (1u << 20);
    const std::uint32_t imageTyp = cursor ? RT_CURSOR : RT_ICON;
    // Where the next image goes. It starts just past the entry table: for 3 images at 6 + 3 * 16 =
    // 54.
    std::uint64_t offset = kGroupHeaderSize + std::uint64_t{count} * kFileEntrySize;
    // The header and the whole entry table are made first, as zeros, so that entries can be filled
    // in place while the images are appended behind them.
    ADest.assign(static_cast<std::size_t>(offset), 0);
    Put16(ADest, 0, 0);
    Put16(ADest, 2, cursor ? 2 : 1);
    Put16(ADest, 4, count);
    for (std::uint16_t k = 0; k < count; ++k) {
        const std::uint64_t g = kGroupHeaderSize + std::uint64_t{k} * kGroupEntrySize;
        const std::uint16_t id = group.u16(g + 12);
        const std::optional<TResourceItem> item = FindImage(AReader, imageTyp, id, AGroup.Lang);
        if (!item) throw EDecodeError(Fmt("image %d of the group is missing", id));
        const TResourceRawStream stream(file, *item);
        if (stream.Truncated()) throw EDecodeError(Fmt("image %d runs past the end of the file", id));
        ByteView image = stream.Memory();
        const std::size_t e = kGroupHeaderSize + std::size_t{k} * kFileEntrySize;
        if (cursor) {
            if (!image.contains(0, 4)) throw EDecodeError(Fmt("cursor %d is truncated", id));
            // The stored height counts the colour rows and the mask rows together, so 32 by 64 is
            // a 32 by 32 cursor.
            const std::uint16_t width = group.u16(g), height = static_cast<std::uint16_t>(group.u16(g + 2) / 2);
            // The field is one byte wide, and 0 stands for 256 or more.
            ADest[e] = width < 256 ? static_cast<std::uint8_t>(width) : 0;
            ADest[e + 1] = height < 256 ? static_cast<std::uint8_t>(height) : 0;
            ADest[e + 2] = 0;
            ADest[e + 3] = 0;
            Put16(ADest, e + 4, image.u16(0));  // hot spot x
            Put16(ADest, e + 6, image.u16(2));  // hot spot y
            // Comes after the hot spot has been read, and before the size is used below, so that
            // the size and the offsets leave out these 4 bytes. The check above keeps the
            // subtraction from wrapping.
            image = image.sub(4, image.size() - 4);
        } else {
            // Width, height, colour count and the reserved byte have the same layout in both
            // formats.
            for (std::size_t b = 0; b < 4; ++b) ADest[e + b] = group.u8(g + b);
            Put16(ADest, e + 4, group.u16(g + 4));  // planes
            Put16(ADest, e + 6, group.u16(g + 6));  // bits per pixel
        }
        // Tested before the copy, so the output never grows past the limit. For an analysed file
        // of 1 MiB that is 4 + 1 = 5 MiB.
        if (offset + image.size() > limit) throw EDecodeError("icon group is too large");
        Put32(ADest, e + 8, static_cast<std::uint32_t>(image.size()));
        Put32(ADest, e + 12, static_cast<std::uint32_t>(offset));
        ADest.insert(ADest.end(), image.data(), image.data() + image.size());
        // Keeps offset equal to ADest.size(), which the offset written into the next entry relies
        // on.
        offset += image.size();
    }
}

}  // namespace vestrel
