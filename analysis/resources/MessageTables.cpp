// Message tables as "[0xID] text" lines.
//
// A block count, blocks of (lowest id, highest id, offset of the first entry), and entries of
// (length of the entry, flags, zero-terminated text). Everything is checked against the data:
// a block or entry that does not fit, or an entry length too small to move on, ends the
// decoding. A message's text is cut at the end of its entry. The entries walked over all
// blocks may not add up to more bytes than the table holds, which keeps overlapping blocks
// from multiplying the work.
#include "core/Format.h"
#include "resources/DecoderSupport.h"
#include "resources/ResourceDecoders.h"

namespace vestrel {

void MessageTableToText(ByteView file, const TResourceItem& AItem, TStringList& ADest) {
    TResourceRawStream stream(file, AItem);
    DecodeMessageTable(stream, ADest);
}

void DecodeMessageTable(TResourceRawStream& AStream, TStringList& ADest) {
    AStream.SetPosition(0);
    const ByteView data = AStream.Memory();
    if (!data.contains(0, 4)) return;
    const auto blocks = static_cast<std::int32_t>(data.u32(0));
    if (blocks <= 0) return;
    std::uint64_t budget = data.size();
    for (std::uint64_t b = 0; b < static_cast<std::uint64_t>(blocks); ++b) {
        const std::uint64_t at = 4 + 12 * b;
        if (!data.contains(at, 12)) return;
        const std::uint32_t low = data.u32(at);
        const std::uint32_t high = data.u32(at + 4);
        std::uint64_t pos = data.u32(at + 8);
        if (high < low) continue;
        for (std::uint64_t id = low; id <= high; ++id) {
            if (!data.contains(pos, 4)) return;
            const std::uint16_t length = data.u16(pos);
            const std::uint16_t flags = data.u16(pos + 2);
            if (length < 4 || length > budget) return;
            budget -= length;
            const std::uint64_t textEnd = std::min<std::uint64_t>(pos + length, data.size());
            std::string text;
            if (flags == 1) {
                std::u16string units;
                for (std::uint64_t p = pos + 4; p + 2 <= textEnd; p += 2) {
                    const auto u = static_cast<char16_t>(data.u16(p));
                    if (u == 0) break;
                    units.push_back(u);
                }
                text = Utf16ToUtf8(resources::TrimUnits(units));
            } else {
                const std::string_view raw = data.cstring(pos + 4, textEnd - (pos + 4));
                text = AnsiToUtf8(resources::TrimBytes(raw));
            }
            ADest.push_back(Fmt("[0x%8.8X] %s", static_cast<std::uint32_t>(id), text));
            pos += length;
            AStream.SetPosition(pos);
        }
    }
}

}  // namespace vestrel
