// The load configuration directory (data directory 10) as name=value rows.
//
// Rows end with the last field that lies inside the structure's own Size (its first field); the
// walk stops at the first field that leaves the view.
#include <algorithm>
#include <cstddef>

#include "Orvane_PE.h"
#include "core/Format.h"
#include "reader/Decoders.h"
#include "reader/HeaderTables.h"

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
    TFieldAt at;
    LcFormat format;
};

struct LcRow {
    const char* label;
    LcField pe32;
    LcField pe64;
    const char* label64 = nullptr;  // the PE32+ label where it differs
};

using F = LcFormat;

#define VESTREL_LC(field, f32, f64)                                                            \
    LcField{{offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, field),                                 \
             sizeof(IMAGE_LOAD_CONFIG_DIRECTORY32::field)}, f32},                            \
        LcField {                                                                             \
        {offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, field),                                      \
         sizeof(IMAGE_LOAD_CONFIG_DIRECTORY64::field)}, f64                                   \
    }
// A 32-bit field in PE32 that is 64 bits wide in PE32+.
#define VESTREL_PTR(field) VESTREL_LC(field, F::Hex32, F::Hex64)
#define VESTREL_SAME(field, f) VESTREL_LC(field, f, f)

// Row order, labels and layouts of both structures. "Process heap flags" precedes
// "Process affinity mask" in both lists although PE32+ stores them the other way round.
constexpr LcRow kRows[] = {
    {"Timestamp", VESTREL_SAME(TimeDateStamp, F::Time)},
    {"Version", VESTREL_SAME(MajorVersion, F::Version)},
    {"Global flags clear", VESTREL_SAME(GlobalFlagsClear, F::Hex32)},
    {"Global flags set", VESTREL_SAME(GlobalFlagsSet, F::Hex32)},
    {"Critical section default timeout", VESTREL_SAME(CriticalSectionDefaultTimeout, F::Hex32)},
    {"DeCommit free block threshold", VESTREL_PTR(DeCommitFreeBlockThreshold),
     "De-commit free block threshold"},
    {"DeCommit total free threshold", VESTREL_PTR(DeCommitTotalFreeThreshold),
     "De-commit total free threshold"},
    {"Lock prefix table", VESTREL_PTR(LockPrefixTable)},
    {"Maximum allocation size", VESTREL_PTR(MaximumAllocationSize)},
    {"Virtual memory threshold", VESTREL_PTR(VirtualMemoryThreshold)},
    {"Process heap flags", VESTREL_SAME(ProcessHeapFlags, F::Hex32)},
    {"Process affinity mask", VESTREL_LC(ProcessAffinityMask, F::Hex32, F::Hex64Min8)},
    {"CSD version", VESTREL_SAME(CSDVersion, F::Hex16)},
    {"DependentLoadFlags", VESTREL_SAME(DependentLoadFlags, F::Hex16)},
    {"Edit list", VESTREL_PTR(EditList)},
    {"Security cookie", VESTREL_PTR(SecurityCookie)},
    {"SE handler table", VESTREL_PTR(SEHandlerTable)},
    {"SE handler count", VESTREL_PTR(SEHandlerCount)},
    {"Guard CFG Check Function pointer", VESTREL_PTR(GuardCFCheckFunctionPointer)},
    {"Guard CFG Dispatch Function pointer", VESTREL_PTR(GuardCFDispatchFunctionPointer)},
    {"Guard CFG Function table", VESTREL_PTR(GuardCFFunctionTable)},
    {"Guard CFG Function count", VESTREL_PTR(GuardCFFunctionCount)},
    {"Guard flags", VESTREL_SAME(GuardFlags, F::GuardFlags)},
    {"CodeIntegrity flags", VESTREL_SAME(CodeIntegrity.Flags, F::Hex16)},
    {"CodeIntegrity catalog", VESTREL_SAME(CodeIntegrity.Catalog, F::Hex16)},
    {"CodeIntegrity catalog offset", VESTREL_SAME(CodeIntegrity.CatalogOffset, F::Hex32)},
    {"Guard IatEntry table", VESTREL_PTR(GuardAddressTakenIatEntryTable)},
    {"Guard IatEntry entry count", VESTREL_PTR(GuardAddressTakenIatEntryCount)},
    {"Guard LongJump table", VESTREL_PTR(GuardLongJumpTargetTable)},
    {"Guard LongJump entry count", VESTREL_PTR(GuardLongJumpTargetCount)},
    {"Dynamic Value Reloc table", VESTREL_PTR(DynamicValueRelocTable)},
    {"CHPE Metadata pointer", VESTREL_PTR(CHPEMetadataPointer)},
    {"Guard RFFailure Routine", VESTREL_PTR(GuardRFFailureRoutine)},
    {"Guard RFFailure Routine Function pointer", VESTREL_PTR(GuardRFFailureRoutineFunctionPointer)},
    {"Dynamic Value Reloc Table offset", VESTREL_SAME(DynamicValueRelocTableOffset, F::Hex32)},
    {"DynamicValueRelocTableSection", VESTREL_SAME(DynamicValueRelocTableSection, F::Hex16)},
    {"Guard RFVerify Stack Pointer Function pointer",
     VESTREL_PTR(GuardRFVerifyStackPointerFunctionPointer)},
    {"Hot Patch Table offset", VESTREL_SAME(HotPatchTableOffset, F::Hex32)},
    {"Enclave Configuration pointer", VESTREL_PTR(EnclaveConfigurationPointer)},
    {"Volatile Metadata pointer", VESTREL_PTR(VolatileMetadataPointer)},
    {"Guard EHContinuation table", VESTREL_PTR(GuardEHContinuationTable)},
    {"Guard EHContinuation count", VESTREL_PTR(GuardEHContinuationCount)},
    {"Guard XFG Check Function Pointer", VESTREL_PTR(GuardXFGCheckFunctionPointer)},
    {"Guard XFG Dispatch Function Pointer", VESTREL_PTR(GuardXFGDispatchFunctionPointer)},
    {"Guard XFG Table Dispatch Function Pointer", VESTREL_PTR(GuardXFGTableDispatchFunctionPointer)},
    {"Cast Guard Os Determined Failure Mode", VESTREL_PTR(CastGuardOsDeterminedFailureMode)},
    {"Guard Memcpy Function Pointer", VESTREL_PTR(GuardMemcpyFunctionPointer)},
};
#undef VESTREL_SAME
#undef VESTREL_PTR
#undef VESTREL_LC
static_assert(std::size(kRows) == 47);

struct GuardFlagName {
    std::uint32_t bit;
    const char* name;
};
// The function-table stride (top four bits) and unlisted bits are not named.
#define VESTREL_GUARD(name) GuardFlagName{IMAGE_GUARD_##name, #name}
constexpr GuardFlagName kGuardFlags[] = {
    VESTREL_GUARD(CF_INSTRUMENTED),
    VESTREL_GUARD(CFW_INSTRUMENTED),
    VESTREL_GUARD(CF_FUNCTION_TABLE_PRESENT),
    VESTREL_GUARD(SECURITY_COOKIE_UNUSED),
    VESTREL_GUARD(PROTECT_DELAYLOAD_IAT),
    VESTREL_GUARD(DELAYLOAD_IAT_IN_ITS_OWN_SECTION),
    VESTREL_GUARD(CF_EXPORT_SUPPRESSION_INFO_PRESENT),
    VESTREL_GUARD(CF_ENABLE_EXPORT_SUPPRESSION),
    VESTREL_GUARD(CF_LONGJUMP_TABLE_PRESENT),
    VESTREL_GUARD(RF_INSTRUMENTED),
    VESTREL_GUARD(RF_ENABLE),
    VESTREL_GUARD(RF_STRICT),
    VESTREL_GUARD(RETPOLINE_PRESENT),
    VESTREL_GUARD(EH_CONTINUATION_TABLE_PRESENT),
    VESTREL_GUARD(XFG_ENABLED),
};
#undef VESTREL_GUARD

// The row of one field, read from the record's copy of the structure.
std::string LoadConfigRow(const ByteView& v, const char* label, LcField f) {
    const std::uint64_t at = f.at.Offset;
    switch (f.format) {
        case F::Time: return Fmt("%s=%s", label, DateTimeToText(UnixTimeToDateTime(v.z32(at))));
        case F::Version: {
            const std::uint32_t both = v.z32(at);
            return Fmt("%s=%d.%d", label, both & 0xFFFF, both >> 16);
        }
        case F::Hex16: return Fmt("%s=0x%4.4X", label, v.z16(at));
        case F::Hex32: return Fmt("%s=0x%8.8X", label, v.z32(at));
        case F::Hex64: return Fmt("%s=0x%16.16X", label, v.z64(at));
        case F::Hex64Min8: return Fmt("%s=0x%8.8X", label, v.z64(at));
        case F::GuardFlags: {
            const std::uint32_t flags = v.z32(at);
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

// The Version row shows MajorVersion and MinorVersion together.
std::uint32_t FieldWidth(LcField f) { return f.format == F::Version ? 4u : f.at.Width; }

}  // namespace

// The structure grew over the years, and its first field gives the size this file's version
// has: rows whose field lies past that size are not part of it (the bytes there belong to
// whatever follows), so they are left out, as the loader leaves them unread.
TLoadConfigRecord ReadLoadConfigRecord(const TReadContext& ctx) {
    TLoadConfigRecord lc;
    if (ctx.GetDataDirectory(IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG).Size == 0) return lc;
    const ByteView v = ctx.View;
    lc.Offset = ctx.GetDirectoryData(IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG);
    if (!v.contains(lc.Offset, sizeof(lc.Size))) return lc;
    lc.Present = true;
    lc.Size = v.u32(lc.Offset);
    const std::uint64_t length = ctx.Is64 ? sizeof(lc.LC64) : sizeof(lc.LC32);
    lc.Available = static_cast<std::uint32_t>(
        std::min({std::uint64_t{lc.Size}, v.remaining(lc.Offset), length}));
    v.copyZ(lc.Offset, ctx.Is64 ? static_cast<void*>(&lc.LC64) : static_cast<void*>(&lc.LC32),
            lc.Available);
    return lc;
}

// The walk stops at the first field of the structure that leaves the file.
void ReadLoadConfig(const TReadContext& ctx, TReaderResults& r) {
    const TLoadConfigRecord& lc = r.LoadConfigRecord;
    if (ctx.GetDataDirectory(IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG).Size == 0) return;
    if (!lc.Present) throw EDecodeError("read outside the file", static_cast<std::int64_t>(lc.Offset));
    const ByteView fields = ctx.Is64 ? RecordBytes(lc.LC64) : RecordBytes(lc.LC32);
    for (const auto& row : kRows) {
        const LcField f = ctx.Is64 ? row.pe64 : row.pe32;
        const std::uint32_t width = FieldWidth(f);
        if (f.at.Offset + width > lc.Size) continue;
        if (!lc.Has(f.at.Offset, width))
            throw EDecodeError("read outside the file",
                               static_cast<std::int64_t>(lc.Offset + f.at.Offset));
        r.LoadConfigRows.Add(LoadConfigRow(fields, ctx.Is64 && row.label64 ? row.label64 : row.label, f));
    }
}

}  // namespace vestrel
