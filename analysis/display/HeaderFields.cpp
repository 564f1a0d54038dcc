#include "display/HeaderFields.h"

#include <cstddef>
#include <string>

#include "Orvane_PE.h"

namespace vestrel {

namespace {

// One field: its name, where it lies in the structure, its width in bytes and how many
// elements it has (more than one for an array).
struct TFieldRow {
    std::string_view Name;
    std::size_t Offset;
    unsigned Width;
    unsigned Count = 1;
    bool Signed = false;
};

#define VESTREL_FIELD(S, F) \
    TFieldRow { #F, offsetof(S, F), sizeof(S::F) }
#define VESTREL_ARRAY(S, F, N) \
    TFieldRow { #F, offsetof(S, F), sizeof(S::F[0]), N }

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

// The optional header's fields up to the data directories, for both widths.
#define VESTREL_OPTIONAL_ROWS(S)                                                               \
    VESTREL_FIELD(S, Magic), VESTREL_FIELD(S, MajorLinkerVersion),                            \
        VESTREL_FIELD(S, MinorLinkerVersion), VESTREL_FIELD(S, SizeOfCode),                   \
        VESTREL_FIELD(S, SizeOfInitializedData), VESTREL_FIELD(S, SizeOfUninitializedData),   \
        VESTREL_FIELD(S, AddressOfEntryPoint), VESTREL_FIELD(S, BaseOfCode)
#define VESTREL_OPTIONAL_TAIL(S)                                                               \
    VESTREL_FIELD(S, ImageBase), VESTREL_FIELD(S, SectionAlignment),                          \
        VESTREL_FIELD(S, FileAlignment), VESTREL_FIELD(S, MajorOperatingSystemVersion),       \
        VESTREL_FIELD(S, MinorOperatingSystemVersion), VESTREL_FIELD(S, MajorImageVersion),   \
        VESTREL_FIELD(S, MinorImageVersion), VESTREL_FIELD(S, MajorSubsystemVersion),         \
        VESTREL_FIELD(S, MinorSubsystemVersion), VESTREL_FIELD(S, Win32VersionValue),         \
        VESTREL_FIELD(S, SizeOfImage), VESTREL_FIELD(S, SizeOfHeaders),                       \
        VESTREL_FIELD(S, CheckSum), VESTREL_FIELD(S, Subsystem),                              \
        VESTREL_FIELD(S, DllCharacteristics), VESTREL_FIELD(S, SizeOfStackReserve),           \
        VESTREL_FIELD(S, SizeOfStackCommit), VESTREL_FIELD(S, SizeOfHeapReserve),             \
        VESTREL_FIELD(S, SizeOfHeapCommit), VESTREL_FIELD(S, LoaderFlags),                    \
        VESTREL_FIELD(S, NumberOfRvaAndSizes)

const TFieldRow kOptional32Rows[] = {VESTREL_OPTIONAL_ROWS(IMAGE_OPTIONAL_HEADER),
                                     VESTREL_FIELD(IMAGE_OPTIONAL_HEADER, BaseOfData),
                                     VESTREL_OPTIONAL_TAIL(IMAGE_OPTIONAL_HEADER)};
const TFieldRow kOptional64Rows[] = {VESTREL_OPTIONAL_ROWS(TImageOptionalHeader64),
                                     VESTREL_OPTIONAL_TAIL(TImageOptionalHeader64)};

#undef VESTREL_OPTIONAL_TAIL
#undef VESTREL_OPTIONAL_ROWS
#undef VESTREL_ARRAY
#undef VESTREL_FIELD

// The fields of the structure at file offset `at`; bytes past the end of the file read as zero,
// as in the header dumps.
template <std::size_t N>
THeaderFields Fields(ByteView v, std::uint64_t at, const TFieldRow (&rows)[N]) {
    THeaderFields fields;
    for (const TFieldRow& row : rows) {
        THeaderField f{row.Name, {}, row.Count > 1};
        for (unsigned i = 0; i < row.Count; ++i) {
            const std::uint64_t p = at + row.Offset + std::uint64_t{i} * row.Width;
            std::int64_t value = 0;
            switch (row.Width) {
                case 1: value = v.z8(p); break;
                case 2: value = v.z16(p); break;
                case 4:
                    value = row.Signed ? std::int64_t{static_cast<std::int32_t>(v.z32(p))}
                                       : std::int64_t{v.z32(p)};
                    break;
                default: value = static_cast<std::int64_t>(v.z64(p)); break;
            }
            f.Values.push_back(value);
        }
        fields.push_back(std::move(f));
    }
    return fields;
}

}  // namespace

THeaderFields DOSHeaderFields(const TPEReader& r) {
    const ByteView v = r.View();
    if (v.size() < 2 || v.z16(0) != IMAGE_DOS_SIGNATURE) return {};
    return Fields(v, 0, kDosRows);
}

THeaderFields FileHeaderFields(const TPEReader& r) {
    if (!r.HasPEHeaders()) return {};
    return Fields(r.View(), static_cast<std::uint64_t>(r.ImageNTHeaders()) + 4, kFileRows);
}

THeaderFields OptionalHeaderFields(const TPEReader& r) {
    if (!r.HasPEHeaders()) return {};
    const auto at = static_cast<std::uint64_t>(r.OptionalHeaderOffset());
    return r.Is64bit() ? Fields(r.View(), at, kOptional64Rows)
                       : Fields(r.View(), at, kOptional32Rows);
}

}  // namespace vestrel
