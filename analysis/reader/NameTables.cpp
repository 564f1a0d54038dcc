// Value tables of the header dumps.
#include "Orvane_Windows.h"
#include "core/Format.h"

namespace vestrel {

// Turns numeric fields of executable headers into display text by two routes. Single-valued fields
// go through a lookup that returns one string, and each lookup has its own answer for an unlisted
// value: hex digits, a question mark, an empty string or a numbered placeholder. Flag words are
// tested against constant tables and come back as a list of names in table order, which
// JoinFlagNames can make into one line. The functions depend on their arguments and constant
// tables alone, so they can be called in any order.
std::string MachineName(std::uint16_t machine) {
    switch (machine) {
        case 0x014C: return "Intel 32-bit";
        case 0x0169: return "MIPS little-endian WCE v2";
        case 0x0184: return "DEC Alpha";
        case 0x01A2: return "Hitachi SH3";
        case 0x01A3: return "Hitachi SH3 DSP";
        case 0x01A6: return "Hitachi SH4";
        case 0x01A8: return "Hitachi SH5";
        case 0x01C0: return "ARM little endian";
        case 0x01C2: return "ARM or Thumb (\u201Cinterworking\u201D)";
        case 0x01C4: return "ARMv7 (or higher) Thumb mode only";
        case 0x01D3: return "Matsushita AM33";
        case 0x01F0: return "Power PC";
        case 0x01F1: return "Power PC with floating point support";
        case 0x0200: return "Intel 64-bit";
        case 0x0266: return "MIPS16";
        case 0x0284: return "Alpha 64";
        case 0x0366: return "MIPS with FPU";
        case 0x0466: return "MIPS16 with FPU";
        case 0x0EBC: return "EFI byte code";
        case 0x8664: return "AMD 64-bit";
        case 0x9041: return "Mitsubishi M32R little endian";
        case 0xAA64: return "ARMv8 in 64-bit mode";
        // The precision pads to four hex digits, so an unlisted 0x0001 shows as "0x0001".
        default: return Fmt("0x%4.4X", machine);
    }
}

// Zero has its own case and shows as "?", while unlisted values such as 4 or 16 show as "0x0004"
// and "0x0010".
std::string SubsystemName(std::uint16_t subsystem) {
    switch (subsystem) {
        case 0: return "?";
        case 1: return "Device driver";
        case 2: return "Windows GUI";
        case 3: return "Console";
        case 5: return "OS/2";
        case 7: return "Posix";
        case 9: return "Windows CE";
        case 10: return "EFI application";
        case 11: return "EFI driver with boot services";
        case 12: return "EFI driver with run-time services";
        case 13: return "EFI ROM image";
        case 14: return "XBOX";
        default: return Fmt("0x%4.4X", subsystem);
    }
}

// The major version picks a group and the minor a name within it. Minors are plain decimal
// numbers: NT 3.51 is minor 51, not 5. An unlisted pair such as 6.4 leaves both switches and ends
// at the shared "?".
std::string OperatingSystemName(std::uint16_t major, std::uint16_t minor) {
    switch (major) {
        case 3:
            switch (minor) {
                case 0: return "Windows 3.0";
                case 1: return "Windows NT 3.1";
                case 2: return "Windows NT 3.2";
                case 5: return "Windows NT 3.5";
                case 10: return "Windows 3.10";
                case 11: return "Windows 3.11";
                case 51: return "Windows NT 3.51";
            }
            // Without this break an unlisted minor would be looked up in the next group: 3.90
            // would come out as "Windows Me".
            break;
        case 4:
            switch (minor) {
                case 0: return "Windows NT 4";
                case 10: return "Windows 98";
                case 90: return "Windows Me";
            }
            break;
        case 5:
            if (minor == 0) return "Windows 2000";
            if (minor == 1 || minor == 2) return "Windows XP";
            break;
        case 6:
            switch (minor) {
                case 0: return "Windows Vista";
                case 1: return "Windows 7";
                case 2: return "Windows 8";
                case 3: return "Windows 8.1";
            }
            break;
        // Major 10 is answered whatever the minor is.
        case 10: return "Windows 10/11";
    }
    return "?";
}

std::string MagicName(std::uint16_t magic) {
    if (magic == 0x10B) return "PE32";
    if (magic == 0x20B) return "PE32+ (64bit)";
    // An unknown magic gives an empty string, so the caller has to decide what to show for it.
    return {};
}

// All 32 bits are compared, so a signature that is only 16 bits wide matches only when the upper
// half of the argument is zero.
std::string ExecutableTypeName(std::uint32_t signature) {
    switch (signature) {
        case IMAGE_VXD_SIGNATURE: return "Linear Executable";
        case IMAGE_OS2_SIGNATURE: return "New executable (Win 3.1)";
        case IMAGE_NT_SIGNATURE: return "Portable Executable";
        default: return {};
    }
}

std::string DirectoryName(int index) {
    static const char* const kNames[15] = {"Exports", "Imports", "Resources", "Exceptions",
                                           "Security", "Base Relocations", "Debug", "Description",
                                           "Machine Value", "Thread Local Storage",
                                           "Load Configuration", "Bound Import",
                                           "Import Address Table", "Delay Load Import",
                                           "CLR Header"};
    // The bounds here repeat the array's size and must change with it. Other indexes, negative
    // ones included, get the placeholder: 15 gives "reserved [15]".
    if (index >= 0 && index < 15) return kNames[index];
    return Fmt("reserved [%.2d]", index);
}

}  // namespace vestrel

namespace vestrel {

namespace {

// Name views a string literal made by VESTREL_FLAG, so it stays valid for the whole run and can be
// handed out without a copy.
struct TFlagName {
    std::uint32_t Bit;
    std::string_view Name;
};

// The # operator takes the argument's spelling before macro expansion, so one token supplies both
// value and text. Calling this through another macro could expand the constant first and lose its
// name.
#define VESTREL_FLAG(F) TFlagName { F, #F }

// Table order is output order, here from the lowest bit up.
constexpr TFlagName kFileFlags[] = {
    VESTREL_FLAG(IMAGE_FILE_RELOCS_STRIPPED),       VESTREL_FLAG(IMAGE_FILE_EXECUTABLE_IMAGE),
    VESTREL_FLAG(IMAGE_FILE_LINE_NUMS_STRIPPED),    VESTREL_FLAG(IMAGE_FILE_LOCAL_SYMS_STRIPPED),
    VESTREL_FLAG(IMAGE_FILE_AGGRESIVE_WS_TRIM),     VESTREL_FLAG(IMAGE_FILE_LARGE_ADDRESS_AWARE),
    VESTREL_FLAG(IMAGE_FILE_BYTES_REVERSED_LO),     VESTREL_FLAG(IMAGE_FILE_32BIT_MACHINE),
    VESTREL_FLAG(IMAGE_FILE_DEBUG_STRIPPED),        VESTREL_FLAG(IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP),
    VESTREL_FLAG(IMAGE_FILE_NET_RUN_FROM_SWAP),     VESTREL_FLAG(IMAGE_FILE_SYSTEM),
    VESTREL_FLAG(IMAGE_FILE_DLL),                   VESTREL_FLAG(IMAGE_FILE_UP_SYSTEM_ONLY),
    VESTREL_FLAG(IMAGE_FILE_BYTES_REVERSED_HI),
};

constexpr TFlagName kDllFlags[] = {
    VESTREL_FLAG(IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA),
    VESTREL_FLAG(IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE),
    VESTREL_FLAG(IMAGE_DLLCHARACTERISTICS_FORCE_INTEGRITY),
    VESTREL_FLAG(IMAGE_DLLCHARACTERISTICS_NX_COMPAT),
    VESTREL_FLAG(IMAGE_DLLCHARACTERISTICS_NO_ISOLATION),
    VESTREL_FLAG(IMAGE_DLLCHARACTERISTICS_NO_SEH),
    VESTREL_FLAG(IMAGE_DLLCHARACTERISTICS_NO_BIND),
    VESTREL_FLAG(IMAGE_DLLCHARACTERISTICS_APPCONTAINER),
    VESTREL_FLAG(IMAGE_DLLCHARACTERISTICS_WDM_DRIVER),
    VESTREL_FLAG(IMAGE_DLLCHARACTERISTICS_GUARD_CF),
    VESTREL_FLAG(IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE),
};

constexpr TFlagName kClrFlags[] = {
    VESTREL_FLAG(COMIMAGE_FLAGS_ILONLY),           VESTREL_FLAG(COMIMAGE_FLAGS_32BITREQUIRED),
    VESTREL_FLAG(COMIMAGE_FLAGS_IL_LIBRARY),       VESTREL_FLAG(COMIMAGE_FLAGS_STRONGNAMESIGNED),
    VESTREL_FLAG(COMIMAGE_FLAGS_NATIVE_ENTRYPOINT), VESTREL_FLAG(COMIMAGE_FLAGS_TRACKDEBUGDATA),
    VESTREL_FLAG(COMIMAGE_FLAGS_32BITPREFERRED),
};

// Must stay in ascending bit order: SectionCharacteristicsNames inserts the alignment name before
// the first entry above the alignment mask, and needs at least one such entry to insert it at all.
constexpr TFlagName kSectionFlags[] = {
    VESTREL_FLAG(IMAGE_SCN_TYPE_NO_PAD),         VESTREL_FLAG(IMAGE_SCN_CNT_CODE),
    VESTREL_FLAG(IMAGE_SCN_CNT_INITIALIZED_DATA), VESTREL_FLAG(IMAGE_SCN_CNT_UNINITIALIZED_DATA),
    VESTREL_FLAG(IMAGE_SCN_LNK_OTHER),           VESTREL_FLAG(IMAGE_SCN_LNK_INFO),
    VESTREL_FLAG(IMAGE_SCN_LNK_REMOVE),          VESTREL_FLAG(IMAGE_SCN_LNK_COMDAT),
    VESTREL_FLAG(IMAGE_SCN_NO_DEFER_SPEC_EXC),   VESTREL_FLAG(IMAGE_SCN_GPREL),
    VESTREL_FLAG(IMAGE_SCN_MEM_PURGEABLE),       VESTREL_FLAG(IMAGE_SCN_MEM_LOCKED),
    VESTREL_FLAG(IMAGE_SCN_MEM_PRELOAD),         VESTREL_FLAG(IMAGE_SCN_LNK_NRELOC_OVFL),
    VESTREL_FLAG(IMAGE_SCN_MEM_DISCARDABLE),     VESTREL_FLAG(IMAGE_SCN_MEM_NOT_CACHED),
    VESTREL_FLAG(IMAGE_SCN_MEM_NOT_PAGED),       VESTREL_FLAG(IMAGE_SCN_MEM_SHARED),
    VESTREL_FLAG(IMAGE_SCN_MEM_EXECUTE),         VESTREL_FLAG(IMAGE_SCN_MEM_READ),
    VESTREL_FLAG(IMAGE_SCN_MEM_WRITE),
};

#undef VESTREL_FLAG

// The alignment field's values 1 to 14: 2^(value - 1) bytes.
constexpr std::string_view kSectionAlignNames[] = {
    "IMAGE_SCN_ALIGN_1BYTES",    "IMAGE_SCN_ALIGN_2BYTES",    "IMAGE_SCN_ALIGN_4BYTES",
    "IMAGE_SCN_ALIGN_8BYTES",    "IMAGE_SCN_ALIGN_16BYTES",   "IMAGE_SCN_ALIGN_32BYTES",
    "IMAGE_SCN_ALIGN_64BYTES",   "IMAGE_SCN_ALIGN_128BYTES",  "IMAGE_SCN_ALIGN_256BYTES",
    "IMAGE_SCN_ALIGN_512BYTES",  "IMAGE_SCN_ALIGN_1024BYTES", "IMAGE_SCN_ALIGN_2048BYTES",
    "IMAGE_SCN_ALIGN_4096BYTES", "IMAGE_SCN_ALIGN_8192BYTES",
};

// N is deduced from the array, so a table can grow without a separate count. Set bits that have no
// entry are dropped silently, and zero flags give an empty list.
template <std::size_t N>
std::vector<std::string_view> Names(std::uint32_t flags, const TFlagName (&table)[N]) {
    std::vector<std::string_view> names;
    for (const TFlagName& f : table)
        if (flags & f.Bit) names.push_back(f.Name);
    return names;
}

}  // namespace

// For example, 0x2022 gives IMAGE_FILE_EXECUTABLE_IMAGE, IMAGE_FILE_LARGE_ADDRESS_AWARE and
// IMAGE_FILE_DLL.
std::vector<std::string_view> FileCharacteristicsNames(std::uint32_t flags) {
    return Names(flags, kFileFlags);
}

std::vector<std::string_view> DllCharacteristicsNames(std::uint32_t flags) {
    return Names(flags, kDllFlags);
}

std::vector<std::string_view> ClrFlagsNames(std::uint32_t flags) { return Names(flags, kClrFlags); }

// Names() can't serve here, since the alignment is a number in a four-bit field, not a set of
// separate flags. Example: 0x60500020 has field value 5, so the list is IMAGE_SCN_CNT_CODE,
// IMAGE_SCN_ALIGN_16BYTES, IMAGE_SCN_MEM_EXECUTE, IMAGE_SCN_MEM_READ.
std::vector<std::string_view> SectionCharacteristicsNames(std::uint32_t flags) {
    // In bit order, the alignment field between IMAGE_SCN_MEM_PRELOAD and the bits above it.
    const std::uint32_t align = (flags & IMAGE_SCN_ALIGN_MASK) >> IMAGE_SCN_ALIGN_SHIFT;
    std::vector<std::string_view> names;
    bool alignDone = false;
    for (const TFlagName& f : kSectionFlags) {
        // Runs on reaching the first higher entry, whether or not that entry's own flag is set.
        if (!alignDone && f.Bit > IMAGE_SCN_ALIGN_MASK) {
            // Values 0 and 15 have no name and add nothing; the test also keeps the index inside
            // the 14 names.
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
        // Testing the text built so far keeps a separator from leading the line; an empty list
        // gives an empty string.
        if (!text.empty()) text += " | ";
        text += n;
    }
    return text;
}

}  // namespace vestrel
