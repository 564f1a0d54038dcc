// The load configuration directory (data directory 10) as name=value rows.
//
// Rows end with the last field that lies inside the structure's own Size (its first field); the
// walk stops at the first field that leaves the view.
#include "Orvane_PE.h"
#include "core/Format.h"
#include "reader/Decoders.h"

namespace vestrel {

namespace {

enum class LcFormat : std::uint8_t {
    Time,       // 32-bit seconds since 1970 as date-time text
    Version,    // two 16-bit numbers, major.minor
    Hex16,      // 0x%4.4X
    Hex32,      // 0x%8.8X
    Hex64,      // 0x%16.16X
    Hex64Min8,  // 64-bit value, at least eight digits (0x%8.8X)
    GuardFlags, // 0x%8.8X and the names of the known flag bits
};

struct LcField {
    std::uint16_t offset;
    LcFormat format;
};

struct LcRow {
    const char* label;
    LcField pe32;
    LcField pe64;
    const char* label64 = nullptr;  // the PE32+ label where it differs
};

using F = LcFormat;

// Row order, labels and layouts of both structures. "Process heap flags" precedes
// "Process affinity mask" in both lists although PE32+ stores them the other way round.
constexpr LcRow kRows[] = {
    {"Timestamp", {4, F::Time}, {4, F::Time}},
    {"Version", {8, F::Version}, {8, F::Version}},
    {"Global flags clear", {12, F::Hex32}, {12, F::Hex32}},
    {"Global flags set", {16, F::Hex32}, {16, F::Hex32}},
    {"Critical section default timeout", {20, F::Hex32}, {20, F::Hex32}},
    {"DeCommit free block threshold", {24, F::Hex32}, {24, F::Hex64}, "De-commit free block threshold"},
    {"DeCommit total free threshold", {28, F::Hex32}, {32, F::Hex64}, "De-commit total free threshold"},
    {"Lock prefix table", {32, F::Hex32}, {40, F::Hex64}},
    {"Maximum allocation size", {36, F::Hex32}, {48, F::Hex64}},
    {"Virtual memory threshold", {40, F::Hex32}, {56, F::Hex64}},
    {"Process heap flags", {44, F::Hex32}, {72, F::Hex32}},
    {"Process affinity mask", {48, F::Hex32}, {64, F::Hex64Min8}},
    {"CSD version", {52, F::Hex16}, {76, F::Hex16}},
    {"DependentLoadFlags", {54, F::Hex16}, {78, F::Hex16}},
    {"Edit list", {56, F::Hex32}, {80, F::Hex64}},
    {"Security cookie", {60, F::Hex32}, {88, F::Hex64}},
    {"SE handler table", {64, F::Hex32}, {96, F::Hex64}},
    {"SE handler count", {68, F::Hex32}, {104, F::Hex64}},
    {"Guard CFG Check Function pointer", {72, F::Hex32}, {112, F::Hex64}},
    {"Guard CFG Dispatch Function pointer", {76, F::Hex32}, {120, F::Hex64}},
    {"Guard CFG Function table", {80, F::Hex32}, {128, F::Hex64}},
    {"Guard CFG Function count", {84, F::Hex32}, {136, F::Hex64}},
    {"Guard flags", {88, F::GuardFlags}, {144, F::GuardFlags}},
    {"CodeIntegrity flags", {92, F::Hex16}, {148, F::Hex16}},
    {"CodeIntegrity catalog", {94, F::Hex16}, {150, F::Hex16}},
    {"CodeIntegrity catalog offset", {96, F::Hex32}, {152, F::Hex32}},
    {"Guard IatEntry table", {104, F::Hex32}, {160, F::Hex64}},
    {"Guard IatEntry entry count", {108, F::Hex32}, {168, F::Hex64}},
    {"Guard LongJump table", {112, F::Hex32}, {176, F::Hex64}},
    {"Guard LongJump entry count", {116, F::Hex32}, {184, F::Hex64}},
    {"Dynamic Value Reloc table", {120, F::Hex32}, {192, F::Hex64}},
    {"CHPE Metadata pointer", {124, F::Hex32}, {200, F::Hex64}},
    {"Guard RFFailure Routine", {128, F::Hex32}, {208, F::Hex64}},
    {"Guard RFFailure Routine Function pointer", {132, F::Hex32}, {216, F::Hex64}},
    {"Dynamic Value Reloc Table offset", {136, F::Hex32}, {224, F::Hex32}},
    {"DynamicValueRelocTableSection", {140, F::Hex16}, {228, F::Hex16}},
    {"Guard RFVerify Stack Pointer Function pointer", {144, F::Hex32}, {232, F::Hex64}},
    {"Hot Patch Table offset", {148, F::Hex32}, {240, F::Hex32}},
    {"Enclave Configuration pointer", {156, F::Hex32}, {248, F::Hex64}},
    {"Volatile Metadata pointer", {160, F::Hex32}, {256, F::Hex64}},
    {"Guard EHContinuation table", {164, F::Hex32}, {264, F::Hex64}},
    {"Guard EHContinuation count", {168, F::Hex32}, {272, F::Hex64}},
    {"Guard XFG Check Function Pointer", {172, F::Hex32}, {280, F::Hex64}},
    {"Guard XFG Dispatch Function Pointer", {176, F::Hex32}, {288, F::Hex64}},
    {"Guard XFG Table Dispatch Function Pointer", {180, F::Hex32}, {296, F::Hex64}},
    {"Cast Guard Os Determined Failure Mode", {184, F::Hex32}, {304, F::Hex64}},
    {"Guard Memcpy Function Pointer", {188, F::Hex32}, {312, F::Hex64}},
};
static_assert(std::size(kRows) == 47);

struct GuardFlagName {
    std::uint32_t bit;
    const char* name;
};
// The function-table stride (top four bits) and unlisted bits are not named.
constexpr GuardFlagName kGuardFlags[] = {
    {0x00000100, "CF_INSTRUMENTED"},
    {0x00000200, "CFW_INSTRUMENTED"},
    {0x00000400, "CF_FUNCTION_TABLE_PRESENT"},
    {0x00000800, "SECURITY_COOKIE_UNUSED"},
    {0x00001000, "PROTECT_DELAYLOAD_IAT"},
    {0x00002000, "DELAYLOAD_IAT_IN_ITS_OWN_SECTION"},
    {0x00004000, "CF_EXPORT_SUPPRESSION_INFO_PRESENT"},
    {0x00008000, "CF_ENABLE_EXPORT_SUPPRESSION"},
    {0x00010000, "CF_LONGJUMP_TABLE_PRESENT"},
    {0x00020000, "RF_INSTRUMENTED"},
    {0x00040000, "RF_ENABLE"},
    {0x00080000, "RF_STRICT"},
    {0x00100000, "RETPOLINE_PRESENT"},
    {0x00400000, "EH_CONTINUATION_TABLE_PRESENT"},
    {0x00800000, "XFG_ENABLED"},
};

std::string LoadConfigRow(const ByteView& v, std::uint64_t base, const char* label, LcField f) {
    const std::uint64_t at = base + f.offset;
    switch (f.format) {
        case F::Time: return Fmt("%s=%s", label, DateTimeToText(UnixTimeToDateTime(v.u32(at))));
        case F::Version: {
            const std::uint32_t both = v.u32(at);
            return Fmt("%s=%d.%d", label, both & 0xFFFF, both >> 16);
        }
        case F::Hex16: return Fmt("%s=0x%4.4X", label, v.u16(at));
        case F::Hex32: return Fmt("%s=0x%8.8X", label, v.u32(at));
        case F::Hex64: return Fmt("%s=0x%16.16X", label, v.u64(at));
        case F::Hex64Min8: return Fmt("%s=0x%8.8X", label, v.u64(at));
        case F::GuardFlags: {
            const std::uint32_t flags = v.u32(at);
            std::string names;
            for (const auto& g : kGuardFlags) {
                if (flags & g.bit) {
                    names += g.name;
                    names += ',';
                }
            }
            if (names.empty()) return Fmt("%s=0x%8.8X", label, flags);
            names.pop_back();
            return Fmt("%s=0x%8.8X (%s)", label, flags, names);
        }
    }
    return {};
}

std::uint32_t FieldWidth(LcFormat format) {
    switch (format) {
        case F::Hex16: return 2;
        case F::Hex64:
        case F::Hex64Min8: return 8;
        default: return 4;
    }
}

}  // namespace

// The structure grew over the years, and its first field gives the size this file's version
// has: rows whose field lies past that size are not part of it (the bytes there belong to
// whatever follows), so they are left out, as the loader leaves them unread.
namespace {

template <bool Is64>
void ReadLoadConfigRows(const TReadContext& ctx, NameValueList& rows) {
    if (ctx.GetDataDirectory(IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG).Size == 0) return;
    const ByteView v = ctx.View;
    const std::uint64_t base = ctx.GetDirectoryData(IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG);
    const std::uint32_t size = v.u32(base);
    for (const auto& row : kRows) {
        const LcField f = Is64 ? row.pe64 : row.pe32;
        if (f.offset + FieldWidth(f.format) > size) continue;
        rows.Add(LoadConfigRow(v, base, Is64 && row.label64 ? row.label64 : row.label, f));
    }
}

}  // namespace

void ReadLoadConfig(const TReadContext& ctx, TReaderResults& r) {
    if (ctx.Is64) {
        ReadLoadConfigRows<true>(ctx, r.LoadConfigRows);
    } else {
        ReadLoadConfigRows<false>(ctx, r.LoadConfigRows);
    }
}

}  // namespace vestrel
