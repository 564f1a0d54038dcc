// Icon and cursor groups as multi-image files.
#include "resources/IconGroups.h"

#include <optional>
#include <string>

#include "core/Format.h"
#include "resources/ResourceDecoders.h"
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
    if (!group.contains(kGroupHeaderSize, std::uint64_t{count} * kGroupEntrySize))
        throw EDecodeError("group entries run past the group");

    // The same image may be named by many entries: the file is bounded by a multiple of the
    // analysed file instead of by the entries' count.
    const std::uint64_t limit = 4 * file.size() + (1u << 20);
    const std::uint32_t imageTyp = cursor ? RT_CURSOR : RT_ICON;
    std::uint64_t offset = kGroupHeaderSize + std::uint64_t{count} * kFileEntrySize;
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
        std::uint16_t hotX = 0, hotY = 0;
        if (cursor) {
            if (!image.contains(0, 4)) throw EDecodeError(Fmt("cursor %d is truncated", id));
            hotX = image.u16(0);
            hotY = image.u16(2);
            image = image.sub(4, image.size() - 4);
        }
        // The group's entry is what the resource compiler wrote and can contradict the image
        // (a height of 0 for a 128x128 image); readers of the file go by the entry, so it is
        // made from the image's own header. Only an image without one keeps the group's.
        TIconImageInfo info;
        if (const auto own = IconImageInfo(image)) {
            info = *own;
        } else if (cursor) {  // 16-bit width and height, the height doubled like a DIB's
            const auto sizeByte = [](unsigned v) {
                return static_cast<std::uint8_t>(v < 256 ? v : 0);
            };
            info.Width = sizeByte(group.u16(g));
            info.Height = sizeByte(group.u16(g + 2) / 2u);
        } else {
            info = {group.u8(g), group.u8(g + 1), group.u8(g + 2), group.u16(g + 4),
                    group.u16(g + 6)};
        }
        ADest[e] = info.Width;
        ADest[e + 1] = info.Height;
        ADest[e + 2] = cursor ? 0 : info.ColorCount;  // as other tools write a cursor's
        ADest[e + 3] = 0;
        Put16(ADest, e + 4, cursor ? hotX : info.Planes);
        Put16(ADest, e + 6, cursor ? hotY : info.BitCount);
        if (offset + image.size() > limit) throw EDecodeError("icon group is too large");
        Put32(ADest, e + 8, static_cast<std::uint32_t>(image.size()));
        Put32(ADest, e + 12, static_cast<std::uint32_t>(offset));
        ADest.insert(ADest.end(), image.data(), image.data() + image.size());
        offset += image.size();
    }
}

}  // namespace vestrel
