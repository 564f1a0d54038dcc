// RCDATA lookup that works with or without the reader's resource list, and UTF-8 checks.
#include "delphi/DelphiSupport.h"

#include "directories/ResourceWalk.h"
#include "reader/Decoders.h"

namespace vestrel {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t c = b(i);
    if (c < 0x80) return 1;
    std::size_t n;
    // These bounds apply to the second byte alone. E0 needs at least A0 and F0 at least 90, which
    // shuts out overlong forms; F4 allows at most 8F, which stops at U+10FFFF.
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) n = 3, lo = 0xA0;
    else if (c == 0xED) n = 3, hi = 0x9F;  // no surrogates
    else if (c >= 0xE1 && c <= 0xEF) n = 3;
    else if (c == 0xF0) n = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else if (c == 0xF4) n = 4, hi = 0x8F;
    else return 0;
    // Must come before the reads below, which would otherwise run past the end of a sequence cut
    // short.
    if (s.size() - i < n) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    return n;
}

}  // namespace

bool FindRCDataItem(const TReadContext& ctx, const TReaderResults& r, bool scannedResources,
                    std::string_view name, TResourceItem& item) {
    if (scannedResources) {
        const std::int32_t i = ResourceIndexByName(r, name, "RCDATA");
        TResourceItem found = i < 0 ? TResourceItem{} : ResourceItem(r, i);
        // The type is checked before `item` is assigned, so a failed lookup leaves the caller's
        // item as it was.
        if (found.Typ != RT_RCDATA) return false;
        item = std::move(found);
        return true;
    }
    // Without the list, the walk itself: the first RCDATA leaf with that name, as the list
    // would have it first.
    if (ctx.GetDataDirectory(IMAGE_DIRECTORY_ENTRY_RESOURCE).Size == 0) return false;
    bool found = false;
    WalkResourceTree(
        ctx.View, ctx.GetDirectoryData(IMAGE_DIRECTORY_ENTRY_RESOURCE),
        [&](const TResourceLeaf& leaf) {
            // True goes on to the next leaf; the false after a match ends the walk, so the first
            // match wins.
            if (!SameTextAscii(leaf.Name, name)) return true;
            TResourceItem match;
            match.Typ = RT_RCDATA;
            match.TypeName = "RCDATA";
            // The name keeps the caller's spelling, which may differ in letter case from the
            // leaf's.
            match.Name = std::string(name);
            match.RawDataSize = leaf.Size;
            match.CodePage = leaf.CodePage;
            // This field takes the RVA itself; the position derived from it with RvaToPointer goes
            // into RawDataAddress.
            match.RawDataOffset = leaf.DataRVA;
            match.Offset = ctx.RvaToOffset(leaf.DataRVA);
            match.RawDataAddress = ctx.RvaToPointer(leaf.DataRVA, true);
            item = std::move(match);
            found = true;
            return false;
        },
        RT_RCDATA);
    return found;
}

bool IsValidUtf8(std::string_view bytes) {
    // Each pass moves on by at least one byte or returns, and empty input counts as valid.
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = Utf8SequenceLength(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string Utf8Text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = Utf8SequenceLength(bytes, i);
        if (n == 0) {
            AppendUtf8(out, 0xFFFD);
            // Only one byte is skipped, so the next one is tried as a new start: a final E2 82
            // with its third byte missing gives two U+FFFD.
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace vestrel
