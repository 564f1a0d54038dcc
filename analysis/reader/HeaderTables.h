// The rows of the header dumps: how a field is shown (its label and format), and the optional
// header's fields in one table for both layouts, each with its place in the PE32 and the PE32+
// structure. The name=value rows and the fields by published name are both rendered from it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/ByteView.h"

namespace vestrel {

enum class TRowFormat : std::uint8_t {
    Hex2,       // "%s=0x%2.2X"
    Hex4,       // "%s=0x%4.4X"
    Hex8,       // "%s=0x%8.8X"
    Hex16,      // "%s=0x%16.16X"
    Dec,        // "%s=%d": 32-bit signed, 64-bit signed, narrower zero-extended
    DecBytes,   // "%s=%d B"
    Pair8,      // "%s=%d.%d" of two bytes at offset, offset + 1
    Pair16,     // "%s=%d.%d" of two words at offset, offset + 2
    PairHiLo,   // "%s=%d.%d" of the high and low byte of a word
    Magic,      // "%s=0x%4.4X (%s)" with MagicName
    Subsystem,  // "%s=%s" with SubsystemName
};

// A field's place in its structure; Width 0: the layout has no such field.
struct TFieldAt {
    std::uint16_t Offset = 0;
    std::uint8_t Width = 0;
};

// A structure copied out of the file, as bytes for the row tables' offsets.
template <class T>
ByteView RecordBytes(const T& record) {
    return {reinterpret_cast<const std::uint8_t*>(&record), sizeof(T)};
}

// "label=value" for the field at base + at.Offset of v (bytes past its end read as zero).
std::string HeaderRowText(const ByteView& v, std::uint64_t base, const char* label, TFieldAt at,
                          TRowFormat format);
// The field's value, zero-extended (bytes past the end read as zero).
std::uint64_t HeaderFieldValue(const ByteView& v, std::uint64_t base, TFieldAt at);

struct TOptionalHeaderRow {
    std::string_view Field;  // the published name
    TFieldAt At32, At64;     // in IMAGE_OPTIONAL_HEADER, in TImageOptionalHeader64
    // The dump's label; nullptr for the minor half of a version, shown in the row before it.
    const char* Label;
    TRowFormat Format32, Format64;
};
// The fields up to the data directory, in their order in the structure.
std::span<const TOptionalHeaderRow> OptionalHeaderRows();

}  // namespace vestrel
