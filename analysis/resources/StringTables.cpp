// String-table blocks as script text.
//
// A block holds 16 counted UTF-16 strings; the block named N holds ids (N - 1) * 16 and on.
#include "core/Format.h"
#include "resources/DecoderSupport.h"
#include "resources/ResourceDecoders.h"

namespace vestrel {

void StringTableToText(ByteView file, const TResourceItem& AItem, TStringList& ADest) {
    TResourceRawStream stream(file, AItem);
    DecodeStringTable(AItem.Name, stream, ADest);
}

void DecodeStringTable(std::string_view AName, TResourceRawStream& AStream, TStringList& ADest) {
    AStream.SetPosition(0);
    ADest.clear();
    const std::int64_t base = (resources::NameToInt(AName, 1) - 1) * 16;
    ADest.emplace_back("STRINGTABLE");
    ADest.emplace_back("BEGIN");
    ByteCursor& in = AStream.Cursor();
    for (std::int64_t i = 0; i < 16; ++i) {
        // A block that ends early ends the list of strings.
        if (!in.Has(2)) break;
        const std::uint16_t len = in.U16();
        if (len == 0) continue;
        if (!in.Has(2ull * len)) break;
        const std::u16string text = in.Units16(len);
        ADest.push_back(
            Fmt("  %d, \"%s\"", base + i, Utf16ToUtf8(resources::TrimUnits(text))));
    }
    ADest.emplace_back("END");
}

}  // namespace vestrel
