/*
 * Turns single header fields into "label=value" text and holds the table that places each optional
 * header field in both the PE32 and the PE32+ layout. HeaderFieldValue fetches a field by offset
 * and width, and HeaderRowText formats what it returns. The table is built at compile time from
 * the structures themselves, and OptionalHeaderRows hands it out as a view. There is no mutable
 * state, so the calls can come in any order.
 */
#include "reader/HeaderTables.h"

#include <cstddef>
#include <iterator>

#include "Orvane_Windows.h"
#include "core/Format.h"

namespace vestrel {

// Any width other than 1, 2 or 4 is read as 8 bytes, and that includes Width 0. A caller must
// therefore test for an absent field before asking for its value.
std::uint64_t HeaderFieldValue(const ByteView& v, std::uint64_t base, TFieldAt at) {
    const std::uint64_t p = base + at.Offset;
    switch (at.Width) {
        case 1: return v.z8(p);
        case 2: return v.z16(p);
        case 4: return v.z32(p);
        default: return v.z64(p);
    }
}

std::string HeaderRowText(const ByteView& v, std::uint64_t base, const char* label, TFieldAt at,
                          TRowFormat format) {
    using F = TRowFormat;
    const std::uint64_t x = HeaderFieldValue(v, base, at);
    const std::uint64_t p = base + at.Offset;
    switch (format) {
        case F::Hex2: return Fmt("%s=0x%2.2X", label, x);
        case F::Hex4: return Fmt("%s=0x%4.4X", label, x);
        case F::Hex8: return Fmt("%s=0x%8.8X", label, x);
        case F::Hex16: return Fmt("%s=0x%16.16X", label, x);
        case F::Dec:
        case F::DecBytes: {
            auto d = static_cast<std::int64_t>(x);
            // Only 4-byte fields are sign-extended here: 0xFFFFFFFF prints as -1, while 0xFFFF in
            // a 2-byte field prints as 65535.
            if (at.Width == 4) d = static_cast<std::int32_t>(static_cast<std::uint32_t>(x));
            return Fmt(format == F::Dec ? "%s=%d" : "%s=%d B", label, d);
        }
        // The pair formats read both halves from the view themselves and ignore x, so the row's
        // width has no effect on them. Bytes 0E 1D give "14.29".
        case F::Pair8: return Fmt("%s=%d.%d", label, v.z8(p), v.z8(p + 1));
        case F::Pair16: return Fmt("%s=%d.%d", label, v.z16(p), v.z16(p + 2));
        // Here both halves come out of one little-endian word, high byte first: 0x030A gives
        // "3.10".
        case F::PairHiLo: return Fmt("%s=%d.%d", label, (x >> 8) & 0xFF, x & 0xFF);
        case F::Magic:
            return Fmt("%s=0x%4.4X (%s)", label, x, MagicName(static_cast<std::uint16_t>(x)));
        case F::Subsystem: return Fmt("%s=%s", label, SubsystemName(static_cast<std::uint16_t>(x)));
    }
    // Reached only when format holds a value outside the enumerators.
    return {};
}

namespace {

using F = TRowFormat;

// Offset and width come from the structure, so a row cannot drift from its layout. The braces also
// make the compiler reject an offset too large for TFieldAt's 16 bits.
#define VESTREL_AT(S, field) TFieldAt{offsetof(S, field), sizeof(S::field)}
#define VESTREL_BOTH(field) \
    VESTREL_AT(IMAGE_OPTIONAL_HEADER, field), VESTREL_AT(TImageOptionalHeader64, field)
#define VESTREL_ROW(field, label, f32, f64) \
    TOptionalHeaderRow { #field, VESTREL_BOTH(field), label, f32, f64 }
// The minor half has no label and so gets no dump row of its own, yet it stays in the table with
// its name and place. Its formats are placeholders.
#define VESTREL_HALF(field) VESTREL_ROW(field, nullptr, TRowFormat::Dec, TRowFormat::Dec)

// PE32+ has no BaseOfData (ImageBase is 64 bits wide in its place), shows the checksum in
// hexadecimal, and widens the image base and the stack and heap sizes.
constexpr TOptionalHeaderRow kOptionalRows[] = {
    VESTREL_ROW(Magic, "Magic", F::Magic, F::Magic),
    VESTREL_ROW(MajorLinkerVersion, "Linker version", F::Pair8, F::Pair8),
    VESTREL_HALF(MinorLinkerVersion),
    VESTREL_ROW(SizeOfCode, "Size of code", F::Dec, F::Dec),
    VESTREL_ROW(SizeOfInitializedData, "Size of initialized data", F::Dec, F::Dec),
    VESTREL_ROW(SizeOfUninitializedData, "Size of uninitialized", F::Dec, F::Dec),
    VESTREL_ROW(AddressOfEntryPoint, "Address of entry point", F::Hex8, F::Hex8),
    VESTREL_ROW(BaseOfCode, "Base of code", F::Hex8, F::Hex8),
    {"BaseOfData", VESTREL_AT(IMAGE_OPTIONAL_HEADER, BaseOfData), {}, "Base of data", F::Hex8, F::Hex8},
    VESTREL_ROW(ImageBase, "Image base", F::Hex8, F::Hex16),
    VESTREL_ROW(SectionAlignment, "Section alignment", F::Dec, F::Dec),
    VESTREL_ROW(FileAlignment, "File alignment", F::Dec, F::Dec),
    VESTREL_ROW(MajorOperatingSystemVersion, "Operating system version", F::Pair16, F::Pair16),
    VESTREL_HALF(MinorOperatingSystemVersion),
    VESTREL_ROW(MajorImageVersion, "Image version", F::Pair16, F::Pair16),
    VESTREL_HALF(MinorImageVersion),
    VESTREL_ROW(MajorSubsystemVersion, "Subsystem version", F::Pair16, F::Pair16),
    VESTREL_HALF(MinorSubsystemVersion),
    VESTREL_ROW(Win32VersionValue, "Win32 version value", F::Dec, F::Dec),
    VESTREL_ROW(SizeOfImage, "Size of image", F::DecBytes, F::DecBytes),
    VESTREL_ROW(SizeOfHeaders, "Size of headers", F::Dec, F::Dec),
    VESTREL_ROW(CheckSum, "Checksum", F::Dec, F::Hex8),
    VESTREL_ROW(Subsystem, "Subsystem", F::Subsystem, F::Subsystem),
    VESTREL_ROW(DllCharacteristics, "DLL characteristics", F::Hex4, F::Hex4),
    VESTREL_ROW(SizeOfStackReserve, "Size of stack reserve", F::Dec, F::Dec),
    VESTREL_ROW(SizeOfStackCommit, "Size of stack commit", F::Dec, F::Dec),
    VESTREL_ROW(SizeOfHeapReserve, "Size of heap reserve", F::Dec, F::Dec),
    VESTREL_ROW(SizeOfHeapCommit, "Size of heap commit", F::Dec, F::Dec),
    VESTREL_ROW(LoaderFlags, "Loader flags", F::Hex8, F::Hex8),
    VESTREL_ROW(NumberOfRvaAndSizes, "Number of RVA", F::Dec, F::Dec),
};

#undef VESTREL_HALF
#undef VESTREL_ROW
#undef VESTREL_BOTH
#undef VESTREL_AT

}  // namespace

// The span refers to a constant with static storage, so it stays valid for the whole run.
std::span<const TOptionalHeaderRow> OptionalHeaderRows() { return kOptionalRows; }

}  // namespace vestrel
