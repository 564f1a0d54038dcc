/*
 * Lists the header fields of an open file as names with numeric values, reading them from the
 * header records the reader has already decoded. The DOS and file headers are described by static
 * row tables that Fields walks; the optional header takes its rows from OptionalHeaderRows and
 * picks the 32-bit or 64-bit position of each. The three paths meet in Field, which reads one
 * value or an array through HeaderFieldValue. The row order is the order of the result.
 */
#include "display/HeaderFields.h"

#include <cstddef>
#include <string>

#include "Orvane_PE.h"
#include "reader/HeaderTables.h"

namespace vestrel {

namespace {

// One field: its name, where it lies in the structure, its width in bytes and how many
// elements it has (more than one for an array).
struct TFieldRow {
    std::string_view Name;
    // Counted in bytes from the start of the structure, not from the start of the file.
    std::size_t Offset;
    unsigned Width;
    unsigned Count = 1;
    // Field honours this for four-byte values; other widths ignore it.
    bool Signed = false;
};

// The name is made from the same token as the offset and the width, so the three cannot drift
// apart.
#define VESTREL_FIELD(S, F) \
    TFieldRow { #F, offsetof(S, F), sizeof(S::F) }
// The width is that of one element. N is given by hand and must match the array's length in the
// structure.
#define VESTREL_ARRAY(S, F, N) \
    TFieldRow { #F, offsetof(S, F), sizeof(S::F[0]), N }

// The last row is spelled out because the macros leave Signed false, and e_lfanew is a signed
// 32-bit value.
const TFieldRow kDosRows[] = {
    VESTREL_FIELD(IMAGE_DOS_HEADER, e_magic),    VESTREL_FIELD(IMAGE_DOS_HEADER, e_cblp),
    VESTREL_FIELD(IMAGE_DOS_HEADER, e_cp),       VESTREL_FIELD(IMAGE_DOS_HEADER, e_crlc),
    VESTREL_FIELD(IMAGE_DOS_HEADER, e_cparhdr),  VESTREL_FIELD(IMAGE_DOS_HEADER, e_minalloc),
    VESTREL_FIELD(IMAGE_DOS_HEADER, e_maxalloc), VESTREL_FIELD(IMAGE_DOS_HEADER, e_ss),
    VESTREL_FIELD(IMAGE_DOS_HEADER, e_sp),       VESTREL_FIELD(IMAGE_DOS_HEADER, e_csum),
    VESTREL_FIELD(IMAGE_DOS_HEADER, e_ip),       VESTREL_FIELD(IMAGE_DOS_HEADER, e_cs),
    VESTREL_FIELD(IMAGE_DOS_HEADER, e_lfarlc),   VESTREL_FIELD(IMAGE_DOS_HEADER, e_ovno),
    VESTREL_ARRAY(IMAGE_DOS_HEADER, e_res, 4),   VESTREL_FIELD(IMAGE_DOS_HEADER, e_oemid),
    VESTREL_FIELD(IMAGE_DOS_HEADER, e_oeminfo),  VESTREL_ARRAY(IMAGE_DOS_HEADER, e_res2, 10),
    {"e_lfanew", offsetof(IMAGE_DOS_HEADER, e_lfanew), 4, 1, true},
};

const TFieldRow kFileRows[] = {
    VESTREL_FIELD(IMAGE_FILE_HEADER, Machine),
    VESTREL_FIELD(IMAGE_FILE_HEADER, NumberOfSections),
    VESTREL_FIELD(IMAGE_FILE_HEADER, TimeDateStamp),
    VESTREL_FIELD(IMAGE_FILE_HEADER, PointerToSymbolTable),
    VESTREL_FIELD(IMAGE_FILE_HEADER, NumberOfSymbols),
    VESTREL_FIELD(IMAGE_FILE_HEADER, SizeOfOptionalHeader),
    VESTREL_FIELD(IMAGE_FILE_HEADER, Characteristics),
};

#undef VESTREL_ARRAY
#undef VESTREL_FIELD

THeaderField Field(std::string_view name, ByteView v, TFieldAt at, unsigned count, bool isSigned) {
    THeaderField f{name, {}, count > 1};
    for (unsigned i = 0; i < count; ++i) {
        // Elements follow each other without gaps: e_res at offset 28 with width 2 is read at 28,
        // 30, 32 and 34.
        const TFieldAt element{static_cast<std::uint16_t>(at.Offset + i * at.Width), at.Width};
        const std::uint64_t value = HeaderFieldValue(v, 0, element);
        // Passing through int32 extends the sign: 0xFFFFFFFF becomes -1 when signed and 4294967295
        // otherwise. An eight-byte value with its top bit set comes out negative, as Values holds
        // signed 64-bit numbers.
        f.Values.push_back(isSigned && at.Width == 4
                               ? std::int64_t{static_cast<std::int32_t>(static_cast<std::uint32_t>(value))}
                               : static_cast<std::int64_t>(value));
    }
    return f;
}

template <std::size_t N>
THeaderFields Fields(ByteView v, const TFieldRow (&rows)[N]) {
    THeaderFields fields;
    for (const TFieldRow& row : rows)
        fields.push_back(Field(row.Name, v, {static_cast<std::uint16_t>(row.Offset),
                                             static_cast<std::uint8_t>(row.Width)},
                               row.Count, row.Signed));
    return fields;
}

}  // namespace

THeaderFields DOSHeaderFields(const TPEReader& r) {
    // The size is tested first, since a file shorter than two bytes cannot hold the signature.
    if (r.View().size() < 2 || r.ImageHeaders().Dos.e_magic != IMAGE_DOS_SIGNATURE) return {};
    return Fields(RecordBytes(r.ImageHeaders().Dos), kDosRows);
}

THeaderFields FileHeaderFields(const TPEReader& r) {
    if (!r.HasPEHeaders()) return {};
    return Fields(RecordBytes(r.ImageHeaders().File), kFileRows);
}

THeaderFields OptionalHeaderFields(const TPEReader& r) {
    if (!r.HasPEHeaders()) return {};
    const TImageHeaders& h = r.ImageHeaders();
    const bool is64 = r.Is64bit();
    const ByteView v = is64 ? RecordBytes(h.Optional64) : RecordBytes(h.Optional32);
    THeaderFields fields;
    for (const TOptionalHeaderRow& row : OptionalHeaderRows()) {
        // The same field can lie at different offsets and have different widths in the two
        // formats; ImageBase has four bytes in PE32 and eight in PE32+.
        const TFieldAt at = is64 ? row.At64 : row.At32;
        // Width 0 marks a field that this format lacks, so the row is skipped rather than shown as
        // zero.
        if (at.Width != 0) fields.push_back(Field(row.Field, v, at, 1, false));
    }
    return fields;
}

}  // namespace vestrel
