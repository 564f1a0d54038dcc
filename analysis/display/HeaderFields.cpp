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

bool HasPEHeaders(const TPEReader& r) { return r.Signature() == 0x4550 && r.ImageNTHeaders() >= 0; }

struct TFlagName {
    std::uint32_t Bit;
    std::string_view Name;
};

constexpr TFlagName kFileFlags[] = {
    {0x0001, "IMAGE_FILE_RELOCS_STRIPPED"},
    {0x0002, "IMAGE_FILE_EXECUTABLE_IMAGE"},
    {0x0004, "IMAGE_FILE_LINE_NUMS_STRIPPED"},
    {0x0008, "IMAGE_FILE_LOCAL_SYMS_STRIPPED"},
    {0x0010, "IMAGE_FILE_AGGRESIVE_WS_TRIM"},
    {0x0020, "IMAGE_FILE_LARGE_ADDRESS_AWARE"},
    {0x0080, "IMAGE_FILE_BYTES_REVERSED_LO"},
    {0x0100, "IMAGE_FILE_32BIT_MACHINE"},
    {0x0200, "IMAGE_FILE_DEBUG_STRIPPED"},
    {0x0400, "IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP"},
    {0x0800, "IMAGE_FILE_NET_RUN_FROM_SWAP"},
    {0x1000, "IMAGE_FILE_SYSTEM"},
    {0x2000, "IMAGE_FILE_DLL"},
    {0x4000, "IMAGE_FILE_UP_SYSTEM_ONLY"},
    {0x8000, "IMAGE_FILE_BYTES_REVERSED_HI"},
};

constexpr TFlagName kDllFlags[] = {
    {0x0020, "IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA"},
    {0x0040, "IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE"},
    {0x0080, "IMAGE_DLLCHARACTERISTICS_FORCE_INTEGRITY"},
    {0x0100, "IMAGE_DLLCHARACTERISTICS_NX_COMPAT"},
    {0x0200, "IMAGE_DLLCHARACTERISTICS_NO_ISOLATION"},
    {0x0400, "IMAGE_DLLCHARACTERISTICS_NO_SEH"},
    {0x0800, "IMAGE_DLLCHARACTERISTICS_NO_BIND"},
    {0x1000, "IMAGE_DLLCHARACTERISTICS_APPCONTAINER"},
    {0x2000, "IMAGE_DLLCHARACTERISTICS_WDM_DRIVER"},
    {0x4000, "IMAGE_DLLCHARACTERISTICS_GUARD_CF"},
    {0x8000, "IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE"},
};

constexpr TFlagName kSectionFlags[] = {
    {0x00000008, "IMAGE_SCN_TYPE_NO_PAD"},
    {0x00000020, "IMAGE_SCN_CNT_CODE"},
    {0x00000040, "IMAGE_SCN_CNT_INITIALIZED_DATA"},
    {0x00000080, "IMAGE_SCN_CNT_UNINITIALIZED_DATA"},
    {0x00000100, "IMAGE_SCN_LNK_OTHER"},
    {0x00000200, "IMAGE_SCN_LNK_INFO"},
    {0x00000800, "IMAGE_SCN_LNK_REMOVE"},
    {0x00001000, "IMAGE_SCN_LNK_COMDAT"},
    {0x00004000, "IMAGE_SCN_NO_DEFER_SPEC_EXC"},
    {0x00008000, "IMAGE_SCN_GPREL"},
    {0x00020000, "IMAGE_SCN_MEM_PURGEABLE"},
    {0x00040000, "IMAGE_SCN_MEM_LOCKED"},
    {0x00080000, "IMAGE_SCN_MEM_PRELOAD"},
    {0x01000000, "IMAGE_SCN_LNK_NRELOC_OVFL"},
    {0x02000000, "IMAGE_SCN_MEM_DISCARDABLE"},
    {0x04000000, "IMAGE_SCN_MEM_NOT_CACHED"},
    {0x08000000, "IMAGE_SCN_MEM_NOT_PAGED"},
    {0x10000000, "IMAGE_SCN_MEM_SHARED"},
    {0x20000000, "IMAGE_SCN_MEM_EXECUTE"},
    {0x40000000, "IMAGE_SCN_MEM_READ"},
    {0x80000000, "IMAGE_SCN_MEM_WRITE"},
};

// The alignment field's values 1 to 14: 2^(value - 1) bytes.
constexpr std::string_view kSectionAlignNames[] = {
    "IMAGE_SCN_ALIGN_1BYTES",    "IMAGE_SCN_ALIGN_2BYTES",    "IMAGE_SCN_ALIGN_4BYTES",
    "IMAGE_SCN_ALIGN_8BYTES",    "IMAGE_SCN_ALIGN_16BYTES",   "IMAGE_SCN_ALIGN_32BYTES",
    "IMAGE_SCN_ALIGN_64BYTES",   "IMAGE_SCN_ALIGN_128BYTES",  "IMAGE_SCN_ALIGN_256BYTES",
    "IMAGE_SCN_ALIGN_512BYTES",  "IMAGE_SCN_ALIGN_1024BYTES", "IMAGE_SCN_ALIGN_2048BYTES",
    "IMAGE_SCN_ALIGN_4096BYTES", "IMAGE_SCN_ALIGN_8192BYTES",
};
constexpr std::uint32_t kSectionAlignMask = 0x00F00000;
constexpr unsigned kSectionAlignShift = 20;

template <std::size_t N>
std::vector<std::string_view> Names(std::uint32_t flags, const TFlagName (&table)[N]) {
    std::vector<std::string_view> names;
    for (const TFlagName& f : table)
        if (flags & f.Bit) names.push_back(f.Name);
    return names;
}

}  // namespace

THeaderFields DOSHeaderFields(const TPEReader& r) {
    const ByteView v = r.View();
    if (v.size() < 2 || v.z16(0) != 0x5A4D) return {};
    return Fields(v, 0, kDosRows);
}

THeaderFields FileHeaderFields(const TPEReader& r) {
    if (!HasPEHeaders(r)) return {};
    return Fields(r.View(), static_cast<std::uint64_t>(r.ImageNTHeaders()) + 4, kFileRows);
}

THeaderFields OptionalHeaderFields(const TPEReader& r) {
    if (!HasPEHeaders(r)) return {};
    const auto at = static_cast<std::uint64_t>(r.OptionalHeaderOffset());
    return r.Is64bit() ? Fields(r.View(), at, kOptional64Rows)
                       : Fields(r.View(), at, kOptional32Rows);
}

std::vector<std::string_view> FileCharacteristicsNames(std::uint32_t flags) {
    return Names(flags, kFileFlags);
}

std::vector<std::string_view> DllCharacteristicsNames(std::uint32_t flags) {
    return Names(flags, kDllFlags);
}

std::vector<std::string_view> SectionCharacteristicsNames(std::uint32_t flags) {
    // In bit order, the alignment field between IMAGE_SCN_MEM_PRELOAD and the bits above it.
    const std::uint32_t align = (flags & kSectionAlignMask) >> kSectionAlignShift;
    std::vector<std::string_view> names;
    bool alignDone = false;
    for (const TFlagName& f : kSectionFlags) {
        if (!alignDone && f.Bit > kSectionAlignMask) {
            if (align >= 1 && align <= 14) names.push_back(kSectionAlignNames[align - 1]);
            alignDone = true;
        }
        if (flags & f.Bit) names.push_back(f.Name);
    }
    return names;
}

std::string JoinFlagNames(const std::vector<std::string_view>& names) {
    std::string text;
    for (const auto& n : names) {
        if (!text.empty()) text += " | ";
        text += n;
    }
    return text;
}

}  // namespace vestrel
