// On-disk image structures (published layouts, little-endian) and the name tables that go with
// them. Every structure is trivially copyable and read by copying bytes out of the view.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vestrel {

#pragma pack(push, 1)

// The fields add up to 28 + 8 + 4 + 20 + 4 = 64 bytes, which puts e_lfanew at offset 60 (0x3C).
// That field is the link to the NE, LE or PE header, so inserting or resizing anything before it
// would send the reader to the wrong place.
struct IMAGE_DOS_HEADER {
    std::uint16_t e_magic, e_cblp, e_cp, e_crlc, e_cparhdr, e_minalloc, e_maxalloc, e_ss, e_sp,
        e_csum, e_ip, e_cs, e_lfarlc, e_ovno;
    std::uint16_t e_res[4];
    std::uint16_t e_oemid, e_oeminfo;
    std::uint16_t e_res2[10];
    // Signed, so a damaged file can give a negative offset. Check the sign before widening: -1
    // converted to a 64-bit unsigned position becomes 0xFFFFFFFFFFFFFFFF.
    std::int32_t e_lfanew;
};

struct IMAGE_FILE_HEADER {
    std::uint16_t Machine;
    std::uint16_t NumberOfSections;
    std::uint32_t TimeDateStamp;
    std::uint32_t PointerToSymbolTable;
    std::uint32_t NumberOfSymbols;
    // The section table is found with this size, not with the size of either optional header
    // structure. With e_lfanew 0x80 and a value of 0xE0 it starts at 0x80 + 4 + 20 + 0xE0 = 0x178.
    std::uint16_t SizeOfOptionalHeader;
    std::uint16_t Characteristics;
};

// The 26-byte head of the NT headers: signature, file header and the optional header's Magic.
struct TImageNtHeaders {
    // Always compared as four bytes, unlike the two-byte NE and LE signatures. The optional header
    // begins at offset 24 of this structure, where Magic lies, not at its end at 26.
    std::uint32_t Signature;
    IMAGE_FILE_HEADER FileHeader;
    // Overlaps the first field of both optional header layouts, so it can be read first to choose
    // between them: 0x10B selects IMAGE_OPTIONAL_HEADER, 0x20B selects TImageOptionalHeader64.
    std::uint16_t Magic;
};

// The meaning of VirtualAddress depends on the slot: it is an RVA except in the security entry,
// where it is a plain file offset. Both fields are zero for an absent directory.
struct IMAGE_DATA_DIRECTORY {
    std::uint32_t VirtualAddress;
    std::uint32_t Size;
};

// The PE32 layout: 96 bytes of fixed fields and 16 directories of 8 bytes make 224.
// SectionAlignment at offset 32 through DllCharacteristics at offset 70 lie at the same offsets in
// the PE32+ layout; the fields around them do not.
struct IMAGE_OPTIONAL_HEADER {
    std::uint16_t Magic;
    std::uint8_t MajorLinkerVersion, MinorLinkerVersion;
    std::uint32_t SizeOfCode, SizeOfInitializedData, SizeOfUninitializedData, AddressOfEntryPoint,
        BaseOfCode, BaseOfData, ImageBase, SectionAlignment, FileAlignment;
    std::uint16_t MajorOperatingSystemVersion, MinorOperatingSystemVersion, MajorImageVersion,
        MinorImageVersion, MajorSubsystemVersion, MinorSubsystemVersion;
    std::uint32_t Win32VersionValue, SizeOfImage, SizeOfHeaders, CheckSum;
    std::uint16_t Subsystem, DllCharacteristics;
    std::uint32_t SizeOfStackReserve, SizeOfStackCommit, SizeOfHeapReserve, SizeOfHeapCommit,
        LoaderFlags, NumberOfRvaAndSizes;
    // The array has 16 slots whatever the file claims in NumberOfRvaAndSizes. A larger count has
    // to be limited to 16 before it is used as a loop bound, and slots at or past a smaller count
    // hold no directory.
    IMAGE_DATA_DIRECTORY DataDirectory[16];
};

// The PE32+ layout: 112 bytes of fixed fields and 128 of directories make 240. There is no
// BaseOfData; the 64-bit ImageBase takes the eight bytes at offset 24 that hold BaseOfData and
// ImageBase in PE32, which keeps the following fields in step until the stack sizes widen.
struct TImageOptionalHeader64 {
    std::uint16_t Magic;
    std::uint8_t MajorLinkerVersion, MinorLinkerVersion;
    std::uint32_t SizeOfCode, SizeOfInitializedData, SizeOfUninitializedData, AddressOfEntryPoint,
        BaseOfCode;
    std::uint64_t ImageBase;
    std::uint32_t SectionAlignment, FileAlignment;
    std::uint16_t MajorOperatingSystemVersion, MinorOperatingSystemVersion, MajorImageVersion,
        MinorImageVersion, MajorSubsystemVersion, MinorSubsystemVersion;
    std::uint32_t Win32VersionValue, SizeOfImage, SizeOfHeaders, CheckSum;
    std::uint16_t Subsystem, DllCharacteristics;
    std::uint64_t SizeOfStackReserve, SizeOfStackCommit, SizeOfHeapReserve, SizeOfHeapCommit;
    std::uint32_t LoaderFlags, NumberOfRvaAndSizes;
    IMAGE_DATA_DIRECTORY DataDirectory[16];
};

struct IMAGE_SECTION_HEADER {
    // Padded with zeros when shorter than eight characters, but without a terminator at full
    // length: ".textbss" fills all eight bytes. Reading it as a C string would run on into
    // VirtualSize.
    std::uint8_t Name[8];
    std::uint32_t VirtualSize;  // the Misc union
    std::uint32_t VirtualAddress;
    // Can be smaller than VirtualSize; the rest of the section is then zero-filled in memory and
    // has no bytes in the file. With VirtualSize 0x3000 and 0x200 raw bytes, an RVA 0x250 into the
    // section maps to no file offset.
    std::uint32_t SizeOfRawData;
    std::uint32_t PointerToRawData;
    std::uint32_t PointerToRelocations;
    std::uint32_t PointerToLinenumbers;
    std::uint16_t NumberOfRelocations;
    std::uint16_t NumberOfLinenumbers;
    std::uint32_t Characteristics;
};

// NE header.
struct TImageOs2Header {
    std::uint16_t ne_magic;
    std::uint8_t ne_ver, ne_rev;
    std::uint16_t ne_enttab, ne_cbenttab;
    std::uint32_t ne_crc;
    std::uint8_t ne_progflags, ne_appflags, ne_autodata, ne_autodata_hi;
    std::uint16_t ne_heap, ne_stack;
    // Each value packs a far address, offset in the low word and segment number in the high word:
    // 0x00010200 is segment 1, offset 0x200.
    std::uint32_t ne_csip, ne_sssp;
    // The table positions here count from the start of the NE header, not from the start of the
    // file, so the header's own offset has to be added to each.
    std::uint16_t ne_cseg, ne_cmod, ne_cbnrestab, ne_segtab, ne_rsrctab, ne_restab, ne_modtab,
        ne_imptab;
    // Unlike the 16-bit table positions before it, this one counts from the start of the file.
    // Adding the NE header offset would point past the table.
    std::uint32_t ne_nrestab;
    // ne_align is a shift count for the sector numbers in the segment table: with a value of 4,
    // sector 0x20 is file offset 0x20 << 4 = 0x200.
    std::uint16_t ne_cmovent, ne_align, ne_cres;
    std::uint8_t ne_exetyp, ne_flagsothers;
    std::uint16_t ne_pretthunks, ne_psegrefbytes, ne_swaparea, ne_expver;
};

// LE (VxD) header.
struct TImageVxdHeader {
    std::uint16_t e32_magic;
    std::uint8_t e32_border, e32_worder;
    std::uint32_t e32_level;
    std::uint16_t e32_cpu, e32_os;
    std::uint32_t e32_ver, e32_mflags, e32_mpages, e32_startobj, e32_eip, e32_stackobj, e32_esp,
        e32_pagesize, e32_lastpagesize, e32_fixupsize, e32_fixupsum, e32_ldrsize, e32_ldrsum,
        e32_objtab, e32_objcnt, e32_objmap, e32_itermap, e32_rsrctab, e32_rsrccnt, e32_restab,
        e32_enttab, e32_dirtab, e32_dircnt, e32_fpagetab, e32_frectab, e32_impmod, e32_impmodcnt,
        e32_impproc, e32_pagesum, e32_datapage, e32_preload, e32_nrestab, e32_cbnrestab,
        e32_nressum, e32_autodata, e32_debuginfo, e32_debuglen, e32_instpreload, e32_instdemand,
        e32_heapsize;
    std::uint8_t e32_res3[12];
    std::uint32_t e32_winresoff, e32_winreslen;
    std::uint16_t e32_devid, e32_ddkver;
};

// Names and name ordinals are parallel arrays of NumberOfNames entries. A name's 16-bit ordinal
// entry indexes the function table directly, and Base is added only to get the public ordinal:
// with Base 5, an entry of 2 means function slot 2, exported as ordinal 7. A function RVA that
// falls inside the export directory names a forwarder string instead of code.
struct IMAGE_EXPORT_DIRECTORY {
    std::uint32_t Characteristics, TimeDateStamp;
    std::uint16_t MajorVersion, MinorVersion;
    std::uint32_t Name, Base, NumberOfFunctions, NumberOfNames, AddressOfFunctions,
        AddressOfNames, AddressOfNameOrdinals;
};

// The descriptors form an array with no stored count; an all-zero one ends it. When
// OriginalFirstThunk is zero the import names have to be taken through FirstThunk, which in an
// unbound file holds the same entries.
struct IMAGE_IMPORT_DESCRIPTOR {
    std::uint32_t OriginalFirstThunk, TimeDateStamp, ForwarderChain, Name, FirstThunk;
};

// Attributes bit 0 set: the other fields are RVAs; clear: virtual addresses.
struct IMAGE_DELAYLOAD_DESCRIPTOR {
    // When the addresses are virtual, ImageBase has to be subtracted before they can be mapped
    // like the rest: 0x00403000 in an image based at 0x00400000 is RVA 0x3000.
    std::uint32_t Attributes, DllNameRVA, ModuleHandleRVA, ImportAddressTableRVA,
        ImportNameTableRVA, BoundImportAddressTableRVA, UnloadInformationTableRVA, TimeDateStamp;
};

struct IMAGE_COFF_SYMBOLS_HEADER {
    // The two Lva fields are offsets from the start of this header, while the Rva fields are
    // relative to the image base, so the two kinds need different conversions.
    std::uint32_t NumberOfSymbols, LvaToFirstSymbol, NumberOfLinenumbers, LvaToFirstLinenumber,
        RvaToFirstByteOfCode, RvaToLastByteOfCode, RvaToFirstByteOfData, RvaToLastByteOfData;
};

// The fixed part is 8 bytes, but sizeof gives 9 because bCertificate stands for the first byte of
// a payload of variable length. Locate the payload at offset 8, not at sizeof.
struct WIN_CERTIFICATE {
    // Counts the 8-byte head as well, so the payload is dwLength - 8 bytes and a value below 8
    // would wrap in unsigned arithmetic. Entries start on 8-byte boundaries: after a length of
    // 0x1235 the next one is 0x1238 bytes further on.
    std::uint32_t dwLength;
    std::uint16_t wRevision;
    std::uint16_t wCertificateType;
    std::uint8_t bCertificate;
};

// The directory's Size is in bytes, so the entry count is Size / 28: 84 bytes hold three entries.
// The payload is given twice, as an RVA in AddressOfRawData and as a file offset in
// PointerToRawData; the RVA is zero when the payload is not mapped into memory.
struct IMAGE_DEBUG_DIRECTORY {
    std::uint32_t Characteristics, TimeDateStamp;
    std::uint16_t MajorVersion, MinorVersion;
    std::uint32_t Type, SizeOfData, AddressOfRawData, PointerToRawData;
};

// One function entry of the exception directory (.pdata).
struct IMAGE_RUNTIME_FUNCTION_ENTRY {
    // All three are RVAs, and EndAddress is the first byte after the function. This 12-byte form
    // is the x64 one; ARM64 images use 8-byte entries, so check Machine before dividing the
    // directory size by 12.
    std::uint32_t BeginAddress, EndAddress, UnwindInfoAddress;
};

// The load configuration directory (data directory 10). The structure grew over the years;
// its first field gives the length this file's version has. PE32+ stores ProcessAffinityMask
// before ProcessHeapFlags.
struct IMAGE_LOAD_CONFIG_CODE_INTEGRITY {
    std::uint16_t Flags, Catalog;
    std::uint32_t CatalogOffset, Reserved;
};

// Fields beyond the Size stored in the file are not present. A Size of 72 ends after
// SEHandlerCount, so GuardCFCheckFunctionPointer and everything later is absent. Reading through a
// Short-mode ByteCursor limited to Size bytes gives zeros for them, which looks the same as a
// stored zero unless Size is checked too.
struct IMAGE_LOAD_CONFIG_DIRECTORY32 {
    std::uint32_t Size, TimeDateStamp;
    std::uint16_t MajorVersion, MinorVersion;
    std::uint32_t GlobalFlagsClear, GlobalFlagsSet, CriticalSectionDefaultTimeout,
        DeCommitFreeBlockThreshold, DeCommitTotalFreeThreshold, LockPrefixTable,
        MaximumAllocationSize, VirtualMemoryThreshold, ProcessHeapFlags, ProcessAffinityMask;
    std::uint16_t CSDVersion, DependentLoadFlags;
    // The tables and pointers here are virtual addresses. SecurityCookie is the address of the
    // cookie, not its value. An entry of GuardCFFunctionTable is a 4-byte RVA plus as many extra
    // bytes as the top four bits of GuardFlags say: a value of 1 there gives 5-byte entries.
    std::uint32_t EditList, SecurityCookie, SEHandlerTable, SEHandlerCount,
        GuardCFCheckFunctionPointer, GuardCFDispatchFunctionPointer, GuardCFFunctionTable,
        GuardCFFunctionCount, GuardFlags;
    IMAGE_LOAD_CONFIG_CODE_INTEGRITY CodeIntegrity;
    std::uint32_t GuardAddressTakenIatEntryTable, GuardAddressTakenIatEntryCount,
        GuardLongJumpTargetTable, GuardLongJumpTargetCount, DynamicValueRelocTable,
        CHPEMetadataPointer, GuardRFFailureRoutine, GuardRFFailureRoutineFunctionPointer,
        DynamicValueRelocTableOffset;
    std::uint16_t DynamicValueRelocTableSection, Reserved2;
    std::uint32_t GuardRFVerifyStackPointerFunctionPointer, HotPatchTableOffset, Reserved3,
        EnclaveConfigurationPointer, VolatileMetadataPointer, GuardEHContinuationTable,
        GuardEHContinuationCount, GuardXFGCheckFunctionPointer, GuardXFGDispatchFunctionPointer,
        GuardXFGTableDispatchFunctionPointer, CastGuardOsDeterminedFailureMode,
        GuardMemcpyFunctionPointer;
};

// Not the 32-bit layout with wider pointers alone: the thresholds and counts widen as well, so
// offsets have to be taken from this structure. A Size of 112 ends here after SEHandlerCount, the
// point that 72 marks in the 32-bit form.
struct IMAGE_LOAD_CONFIG_DIRECTORY64 {
    std::uint32_t Size, TimeDateStamp;
    std::uint16_t MajorVersion, MinorVersion;
    std::uint32_t GlobalFlagsClear, GlobalFlagsSet, CriticalSectionDefaultTimeout;
    std::uint64_t DeCommitFreeBlockThreshold, DeCommitTotalFreeThreshold, LockPrefixTable,
        MaximumAllocationSize, VirtualMemoryThreshold, ProcessAffinityMask;
    // Together with the two 16-bit fields after it this fills offsets 72 to 79, so the 64-bit
    // fields resume at 80.
    std::uint32_t ProcessHeapFlags;
    std::uint16_t CSDVersion, DependentLoadFlags;
    std::uint64_t EditList, SecurityCookie, SEHandlerTable, SEHandlerCount,
        GuardCFCheckFunctionPointer, GuardCFDispatchFunctionPointer, GuardCFFunctionTable,
        GuardCFFunctionCount;
    // These four bytes and the 12 of CodeIntegrity cover offsets 144 to 159, which brings the next
    // 64-bit field to 160 without padding.
    std::uint32_t GuardFlags;
    IMAGE_LOAD_CONFIG_CODE_INTEGRITY CodeIntegrity;
    std::uint64_t GuardAddressTakenIatEntryTable, GuardAddressTakenIatEntryCount,
        GuardLongJumpTargetTable, GuardLongJumpTargetCount, DynamicValueRelocTable,
        CHPEMetadataPointer, GuardRFFailureRoutine, GuardRFFailureRoutineFunctionPointer;
    std::uint32_t DynamicValueRelocTableOffset;
    std::uint16_t DynamicValueRelocTableSection, Reserved2;
    std::uint64_t GuardRFVerifyStackPointerFunctionPointer;
    std::uint32_t HotPatchTableOffset, Reserved3;
    std::uint64_t EnclaveConfigurationPointer, VolatileMetadataPointer, GuardEHContinuationTable,
        GuardEHContinuationCount, GuardXFGCheckFunctionPointer, GuardXFGDispatchFunctionPointer,
        GuardXFGTableDispatchFunctionPointer, CastGuardOsDeterminedFailureMode,
        GuardMemcpyFunctionPointer;
};

// The thread-local storage directory (data directory 9); addresses are virtual addresses.
struct IMAGE_TLS_DIRECTORY32 {
    // AddressOfCallBacks leads to a zero-terminated array of 4-byte virtual addresses. The initial
    // data is EndAddressOfRawData - StartAddressOfRawData bytes long, with SizeOfZeroFill more
    // zero bytes after it in memory.
    std::uint32_t StartAddressOfRawData, EndAddressOfRawData, AddressOfIndex, AddressOfCallBacks,
        SizeOfZeroFill, Characteristics;
};
struct IMAGE_TLS_DIRECTORY64 {
    // The callback array holds 8-byte addresses here; stepping through it by four would read the
    // zero upper half of the first address as the terminator.
    std::uint64_t StartAddressOfRawData, EndAddressOfRawData, AddressOfIndex, AddressOfCallBacks;
    std::uint32_t SizeOfZeroFill, Characteristics;
};

// The resource tree: a directory header followed by its named entries, then its id entries.
struct IMAGE_RESOURCE_DIRECTORY {
    std::uint32_t Characteristics, TimeDateStamp;
    // The entry table starts 16 bytes after the header's start and has both counts added together:
    // 2 named and 3 id entries occupy offsets 16 to 55. Keep the sum wider than 16 bits, since two
    // counts of 0xFFFF give 131070.
    std::uint16_t MajorVersion, MinorVersion, NumberOfNamedEntries, NumberOfIdEntries;
};
// Name: an id, or (IMAGE_RESOURCE_NAME_IS_STRING) the offset of a counted UTF-16 name from the
// tree's start. OffsetToData: a leaf's data entry, or (IMAGE_RESOURCE_DATA_IS_DIRECTORY) the
// offset of a subdirectory, both from the tree's start.
struct IMAGE_RESOURCE_DIRECTORY_ENTRY {
    // The top bit is a flag and has to be cleared before the rest is used: OffsetToData 0x80000120
    // is a subdirectory at 0x120 from the tree's start. Nothing in the format stops an offset from
    // pointing back to a parent, so a walk needs a depth limit or a record of visited directories.
    std::uint32_t Name, OffsetToData;
};
// A leaf leaves the tree's own addressing: the tree's start is not added to OffsetToData, which
// goes through the section table like other RVAs.
struct IMAGE_RESOURCE_DATA_ENTRY {
    std::uint32_t OffsetToData;  // an RVA
    std::uint32_t Size, CodePage, Reserved;
};
inline constexpr std::uint32_t IMAGE_RESOURCE_NAME_IS_STRING = 0x80000000u;
// The same bit as IMAGE_RESOURCE_NAME_IS_STRING, but tested on the other field. The two are
// independent: a named entry can lead to a leaf and an id entry to a subdirectory.
inline constexpr std::uint32_t IMAGE_RESOURCE_DATA_IS_DIRECTORY = 0x80000000u;

#pragma pack(pop)

// These checks tie the declarations to their file layouts: a changed field type or lost packing
// stops the build instead of shifting later reads. They compare total sizes only, so swapping two
// fields of equal width would still pass.
static_assert(sizeof(IMAGE_LOAD_CONFIG_CODE_INTEGRITY) == 12);
static_assert(sizeof(IMAGE_LOAD_CONFIG_DIRECTORY32) == 192);
static_assert(sizeof(IMAGE_LOAD_CONFIG_DIRECTORY64) == 320);
static_assert(sizeof(IMAGE_TLS_DIRECTORY32) == 24);
static_assert(sizeof(IMAGE_TLS_DIRECTORY64) == 40);
static_assert(sizeof(IMAGE_RESOURCE_DIRECTORY) == 16);
static_assert(sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY) == 8);
static_assert(sizeof(IMAGE_RESOURCE_DATA_ENTRY) == 16);
static_assert(sizeof(IMAGE_DOS_HEADER) == 64);
static_assert(sizeof(IMAGE_FILE_HEADER) == 20);
static_assert(sizeof(TImageNtHeaders) == 26);
static_assert(sizeof(IMAGE_DATA_DIRECTORY) == 8);
static_assert(sizeof(IMAGE_OPTIONAL_HEADER) == 224);
static_assert(sizeof(TImageOptionalHeader64) == 240);
static_assert(sizeof(IMAGE_SECTION_HEADER) == 40);
static_assert(sizeof(TImageOs2Header) == 64);
static_assert(sizeof(TImageVxdHeader) == 196);
static_assert(sizeof(IMAGE_EXPORT_DIRECTORY) == 40);
static_assert(sizeof(IMAGE_IMPORT_DESCRIPTOR) == 20);
static_assert(sizeof(IMAGE_DELAYLOAD_DESCRIPTOR) == 32);
static_assert(sizeof(IMAGE_COFF_SYMBOLS_HEADER) == 32);
static_assert(sizeof(IMAGE_DEBUG_DIRECTORY) == 28);
static_assert(sizeof(IMAGE_RUNTIME_FUNCTION_ENTRY) == 12);
// Copying raw bytes into a structure is defined only for such types. ByteCursor::Get repeats this
// check for whichever type it reads.
static_assert(std::is_trivially_copyable_v<IMAGE_OPTIONAL_HEADER>);

inline constexpr std::uint16_t IMAGE_DOS_SIGNATURE = 0x5A4D;  // "MZ"
// Compare only the first two bytes of the header with this value. In a 32-bit read the upper half
// holds ne_ver and ne_rev: bytes 4E 45 05 0A give 0x0A05454E, of which only the low word matches.
inline constexpr std::uint16_t IMAGE_OS2_SIGNATURE = 0x454E;  // "NE"
inline constexpr std::uint16_t IMAGE_VXD_SIGNATURE = 0x454C;  // "LE"
inline constexpr std::uint32_t IMAGE_NT_SIGNATURE = 0x00004550;  // "PE\0\0"
inline constexpr std::uint16_t IMAGE_NT_OPTIONAL_HDR32_MAGIC = 0x10B;
inline constexpr std::uint16_t IMAGE_NT_OPTIONAL_HDR64_MAGIC = 0x20B;
inline constexpr std::uint32_t IMAGE_NUMBEROF_DIRECTORY_ENTRIES = 16;

inline constexpr std::uint16_t IMAGE_FILE_MACHINE_I386 = 0x014C;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_AMD64 = 0x8664;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_ARM64 = 0xAA64;

// File header Characteristics bits (FileCharacteristicsNames names them).
inline constexpr std::uint16_t IMAGE_FILE_RELOCS_STRIPPED = 0x0001;
inline constexpr std::uint16_t IMAGE_FILE_EXECUTABLE_IMAGE = 0x0002;
inline constexpr std::uint16_t IMAGE_FILE_LINE_NUMS_STRIPPED = 0x0004;
inline constexpr std::uint16_t IMAGE_FILE_LOCAL_SYMS_STRIPPED = 0x0008;
inline constexpr std::uint16_t IMAGE_FILE_AGGRESIVE_WS_TRIM = 0x0010;
inline constexpr std::uint16_t IMAGE_FILE_LARGE_ADDRESS_AWARE = 0x0020;
inline constexpr std::uint16_t IMAGE_FILE_BYTES_REVERSED_LO = 0x0080;
inline constexpr std::uint16_t IMAGE_FILE_32BIT_MACHINE = 0x0100;
inline constexpr std::uint16_t IMAGE_FILE_DEBUG_STRIPPED = 0x0200;
inline constexpr std::uint16_t IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP = 0x0400;
inline constexpr std::uint16_t IMAGE_FILE_NET_RUN_FROM_SWAP = 0x0800;
inline constexpr std::uint16_t IMAGE_FILE_SYSTEM = 0x1000;
inline constexpr std::uint16_t IMAGE_FILE_DLL = 0x2000;
inline constexpr std::uint16_t IMAGE_FILE_UP_SYSTEM_ONLY = 0x4000;
inline constexpr std::uint16_t IMAGE_FILE_BYTES_REVERSED_HI = 0x8000;

// Optional header DllCharacteristics bits (DllCharacteristicsNames names them).
inline constexpr std::uint16_t IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA = 0x0020;
inline constexpr std::uint16_t IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE = 0x0040;
inline constexpr std::uint16_t IMAGE_DLLCHARACTERISTICS_FORCE_INTEGRITY = 0x0080;
inline constexpr std::uint16_t IMAGE_DLLCHARACTERISTICS_NX_COMPAT = 0x0100;
inline constexpr std::uint16_t IMAGE_DLLCHARACTERISTICS_NO_ISOLATION = 0x0200;
inline constexpr std::uint16_t IMAGE_DLLCHARACTERISTICS_NO_SEH = 0x0400;
inline constexpr std::uint16_t IMAGE_DLLCHARACTERISTICS_NO_BIND = 0x0800;
inline constexpr std::uint16_t IMAGE_DLLCHARACTERISTICS_APPCONTAINER = 0x1000;
inline constexpr std::uint16_t IMAGE_DLLCHARACTERISTICS_WDM_DRIVER = 0x2000;
inline constexpr std::uint16_t IMAGE_DLLCHARACTERISTICS_GUARD_CF = 0x4000;
inline constexpr std::uint16_t IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE = 0x8000;
// Extended DLL characteristics (a debug directory entry of type EX_DLLCHARACTERISTICS).
inline constexpr std::uint32_t IMAGE_DLLCHARACTERISTICS_EX_CET_COMPAT = 0x0001;

// Section Characteristics bits (SectionCharacteristicsNames names them); bits 20-23 hold the
// alignment, 2^(value - 1) bytes for values 1 to 14.
inline constexpr std::uint32_t IMAGE_SCN_TYPE_NO_PAD = 0x00000008;
inline constexpr std::uint32_t IMAGE_SCN_CNT_CODE = 0x00000020;
inline constexpr std::uint32_t IMAGE_SCN_CNT_INITIALIZED_DATA = 0x00000040;
inline constexpr std::uint32_t IMAGE_SCN_CNT_UNINITIALIZED_DATA = 0x00000080;
inline constexpr std::uint32_t IMAGE_SCN_LNK_OTHER = 0x00000100;
inline constexpr std::uint32_t IMAGE_SCN_LNK_INFO = 0x00000200;
inline constexpr std::uint32_t IMAGE_SCN_LNK_REMOVE = 0x00000800;
inline constexpr std::uint32_t IMAGE_SCN_LNK_COMDAT = 0x00001000;
inline constexpr std::uint32_t IMAGE_SCN_NO_DEFER_SPEC_EXC = 0x00004000;
inline constexpr std::uint32_t IMAGE_SCN_GPREL = 0x00008000;
inline constexpr std::uint32_t IMAGE_SCN_MEM_PURGEABLE = 0x00020000;
inline constexpr std::uint32_t IMAGE_SCN_MEM_LOCKED = 0x00040000;
inline constexpr std::uint32_t IMAGE_SCN_MEM_PRELOAD = 0x00080000;
// The field is a number, not a set of separate flags. In 0x60500020 it holds 5, meaning 2^(5 - 1)
// = 16 bytes; testing its bits one by one would wrongly report two alignments.
inline constexpr std::uint32_t IMAGE_SCN_ALIGN_MASK = 0x00F00000;
// Apply the mask before shifting: 0x60500020 >> 20 alone is 0x605, because the memory access bits
// above the field come along.
inline constexpr unsigned IMAGE_SCN_ALIGN_SHIFT = 20;
// Says that the relocation count did not fit 16 bits. NumberOfRelocations is then 0xFFFF, and the
// real count is in the VirtualAddress field of the section's first relocation record.
inline constexpr std::uint32_t IMAGE_SCN_LNK_NRELOC_OVFL = 0x01000000;
inline constexpr std::uint32_t IMAGE_SCN_MEM_DISCARDABLE = 0x02000000;
inline constexpr std::uint32_t IMAGE_SCN_MEM_NOT_CACHED = 0x04000000;
inline constexpr std::uint32_t IMAGE_SCN_MEM_NOT_PAGED = 0x08000000;
inline constexpr std::uint32_t IMAGE_SCN_MEM_SHARED = 0x10000000;
inline constexpr std::uint32_t IMAGE_SCN_MEM_EXECUTE = 0x20000000;
inline constexpr std::uint32_t IMAGE_SCN_MEM_READ = 0x40000000;
inline constexpr std::uint32_t IMAGE_SCN_MEM_WRITE = 0x80000000;

// Load configuration GuardFlags bits (the load configuration rows name them); the top four
// bits hold the function table's stride.
inline constexpr std::uint32_t IMAGE_GUARD_CF_INSTRUMENTED = 0x00000100;
inline constexpr std::uint32_t IMAGE_GUARD_CFW_INSTRUMENTED = 0x00000200;
inline constexpr std::uint32_t IMAGE_GUARD_CF_FUNCTION_TABLE_PRESENT = 0x00000400;
inline constexpr std::uint32_t IMAGE_GUARD_SECURITY_COOKIE_UNUSED = 0x00000800;
inline constexpr std::uint32_t IMAGE_GUARD_PROTECT_DELAYLOAD_IAT = 0x00001000;
inline constexpr std::uint32_t IMAGE_GUARD_DELAYLOAD_IAT_IN_ITS_OWN_SECTION = 0x00002000;
inline constexpr std::uint32_t IMAGE_GUARD_CF_EXPORT_SUPPRESSION_INFO_PRESENT = 0x00004000;
inline constexpr std::uint32_t IMAGE_GUARD_CF_ENABLE_EXPORT_SUPPRESSION = 0x00008000;
inline constexpr std::uint32_t IMAGE_GUARD_CF_LONGJUMP_TABLE_PRESENT = 0x00010000;
inline constexpr std::uint32_t IMAGE_GUARD_RF_INSTRUMENTED = 0x00020000;
inline constexpr std::uint32_t IMAGE_GUARD_RF_ENABLE = 0x00040000;
inline constexpr std::uint32_t IMAGE_GUARD_RF_STRICT = 0x00080000;
inline constexpr std::uint32_t IMAGE_GUARD_RETPOLINE_PRESENT = 0x00100000;
// Bit 21 (0x00200000) has no constant in this list, so the values do not run on without a gap from
// the one before.
inline constexpr std::uint32_t IMAGE_GUARD_EH_CONTINUATION_TABLE_PRESENT = 0x00400000;
inline constexpr std::uint32_t IMAGE_GUARD_XFG_ENABLED = 0x00800000;

// Certificate table entry types (WIN_CERTIFICATE wCertificateType).
inline constexpr std::uint16_t WIN_CERT_TYPE_X509 = 0x0001;
inline constexpr std::uint16_t WIN_CERT_TYPE_PKCS_SIGNED_DATA = 0x0002;

// Data directory entries.
inline constexpr std::uint16_t IMAGE_DIRECTORY_ENTRY_EXPORT = 0;
inline constexpr std::uint16_t IMAGE_DIRECTORY_ENTRY_IMPORT = 1;
inline constexpr std::uint16_t IMAGE_DIRECTORY_ENTRY_RESOURCE = 2;
inline constexpr std::uint16_t IMAGE_DIRECTORY_ENTRY_EXCEPTION = 3;
// The certificate table is not mapped into memory, so its position must bypass the RVA-to-offset
// conversion that the other directories need.
inline constexpr std::uint16_t IMAGE_DIRECTORY_ENTRY_SECURITY = 4;  // holds a file offset
inline constexpr std::uint16_t IMAGE_DIRECTORY_ENTRY_BASERELOC = 5;
inline constexpr std::uint16_t IMAGE_DIRECTORY_ENTRY_DEBUG = 6;
inline constexpr std::uint16_t IMAGE_DIRECTORY_ENTRY_ARCHITECTURE = 7;  // the description text
inline constexpr std::uint16_t IMAGE_DIRECTORY_ENTRY_GLOBALPTR = 8;
inline constexpr std::uint16_t IMAGE_DIRECTORY_ENTRY_TLS = 9;
inline constexpr std::uint16_t IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG = 10;
inline constexpr std::uint16_t IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT = 11;
inline constexpr std::uint16_t IMAGE_DIRECTORY_ENTRY_IAT = 12;
inline constexpr std::uint16_t IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT = 13;
inline constexpr std::uint16_t IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR = 14;

// Resource types (numeric ids of the root level of the resource tree).
inline constexpr std::uint32_t RT_CURSOR = 1;
inline constexpr std::uint32_t RT_BITMAP = 2;
inline constexpr std::uint32_t RT_ICON = 3;
inline constexpr std::uint32_t RT_MENU = 4;
inline constexpr std::uint32_t RT_DIALOG = 5;
// An id at the second level of the tree names a block of 16 strings, not one string. The string id
// is (block - 1) * 16 + index, so index 3 in block 7 is string 99.
inline constexpr std::uint32_t RT_STRING = 6;
inline constexpr std::uint32_t RT_FONTDIR = 7;
inline constexpr std::uint32_t RT_FONT = 8;
inline constexpr std::uint32_t RT_ACCELERATOR = 9;
inline constexpr std::uint32_t RT_RCDATA = 10;
inline constexpr std::uint32_t RT_MESSAGETABLE = 11;
inline constexpr std::uint32_t RT_GROUP_CURSOR = 12;
// The group types are the single-image types plus 11: RT_ICON 3 gives 14, RT_CURSOR 1 gives 12. A
// group holds only a list of images, each referring by id to a separate resource of the single
// type.
inline constexpr std::uint32_t RT_GROUP_ICON = 14;
inline constexpr std::uint32_t RT_VERSION = 16;
inline constexpr std::uint32_t RT_DLGINCLUDE = 17;
inline constexpr std::uint32_t RT_PLUGPLAY = 19;
inline constexpr std::uint32_t RT_VXD = 20;
inline constexpr std::uint32_t RT_ANICURSOR = 21;
inline constexpr std::uint32_t RT_ANIICON = 22;
inline constexpr std::uint32_t RT_HTML = 23;
inline constexpr std::uint32_t RT_MANIFEST = 24;
inline constexpr std::uint32_t RT_REGISTRY = 125;  // named types the resource list numbers
inline constexpr std::uint32_t RT_TYPELIB = 126;
inline constexpr std::uint32_t RT_AVI = 127;

// Debug directory entry types.
inline constexpr std::uint32_t IMAGE_DEBUG_TYPE_UNKNOWN = 0;
inline constexpr std::uint32_t IMAGE_DEBUG_TYPE_COFF = 1;
inline constexpr std::uint32_t IMAGE_DEBUG_TYPE_CODEVIEW = 2;
inline constexpr std::uint32_t IMAGE_DEBUG_TYPE_FPO = 3;
inline constexpr std::uint32_t IMAGE_DEBUG_TYPE_MISC = 4;
inline constexpr std::uint32_t IMAGE_DEBUG_TYPE_EXCEPTION = 5;
inline constexpr std::uint32_t IMAGE_DEBUG_TYPE_FIXUP = 6;
inline constexpr std::uint32_t IMAGE_DEBUG_TYPE_BORLAND = 9;
inline constexpr std::uint32_t IMAGE_DEBUG_TYPE_RESERVED10 = 10;
inline constexpr std::uint32_t IMAGE_DEBUG_TYPE_CLSID = 11;
inline constexpr std::uint32_t IMAGE_DEBUG_TYPE_VC_FEATURE = 12;
inline constexpr std::uint32_t IMAGE_DEBUG_TYPE_POGO = 13;
inline constexpr std::uint32_t IMAGE_DEBUG_TYPE_ILTCG = 14;
inline constexpr std::uint32_t IMAGE_DEBUG_TYPE_MPX = 15;
// Marks a reproducible build. The TimeDateStamp fields of such an image can hold a hash instead of
// a time, so showing them as dates would mislead.
inline constexpr std::uint32_t IMAGE_DEBUG_TYPE_REPRO = 16;
// The payload is a 32-bit set of the extended bits, a separate numbering from the header's
// DllCharacteristics: 0x0001 means CET compatibility only here.
inline constexpr std::uint32_t IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS = 20;

// CLI (COR20) header named by data directory entry 14. Every field is naturally aligned.
struct IMAGE_COR20_HEADER {
    std::uint32_t cb;
    std::uint16_t MajorRuntimeVersion, MinorRuntimeVersion;
    IMAGE_DATA_DIRECTORY MetaData;
    std::uint32_t Flags;
    // COMIMAGE_FLAGS_NATIVE_ENTRYPOINT in Flags decides which reading applies. A token has the
    // table number in its top byte and the row in the lower 24 bits: 0x06000001 is row 1 of table
    // 6.
    std::uint32_t EntryPointToken;  // the entry point RVA in images with a native entry point
    IMAGE_DATA_DIRECTORY Resources, StrongNameSignature, CodeManagerTable, VTableFixups,
        ExportAddressTableJumps, ManagedNativeHeader;
};
// This structure is declared after the packing was restored, so the check also proves that default
// alignment adds no padding: 4 + 4 + 8 + 4 + 4 + 6 * 8 = 72.
static_assert(sizeof(IMAGE_COR20_HEADER) == 72);

// CLI header Flags bits (ClrFlagsNames names them).
inline constexpr std::uint32_t COMIMAGE_FLAGS_ILONLY = 0x00000001;
inline constexpr std::uint32_t COMIMAGE_FLAGS_32BITREQUIRED = 0x00000002;
inline constexpr std::uint32_t COMIMAGE_FLAGS_IL_LIBRARY = 0x00000004;
inline constexpr std::uint32_t COMIMAGE_FLAGS_STRONGNAMESIGNED = 0x00000008;
inline constexpr std::uint32_t COMIMAGE_FLAGS_NATIVE_ENTRYPOINT = 0x00000010;
inline constexpr std::uint32_t COMIMAGE_FLAGS_TRACKDEBUGDATA = 0x00010000;
// Read together with COMIMAGE_FLAGS_32BITREQUIRED: both bits set mean that 32-bit is preferred,
// while the required bit alone means that the image must run as 32-bit.
inline constexpr std::uint32_t COMIMAGE_FLAGS_32BITPREFERRED = 0x00020000;

// Names of the set flag bits in bit order (the published names: IMAGE_FILE_DLL,
// IMAGE_DLLCHARACTERISTICS_NX_COMPAT, IMAGE_SCN_MEM_EXECUTE, ...); bits without a published name
// are left out. The section flags give the alignment field (bits 20-23) as one
// IMAGE_SCN_ALIGN_*BYTES name, in its place among the bits.
std::vector<std::string_view> FileCharacteristicsNames(std::uint32_t flags);
std::vector<std::string_view> DllCharacteristicsNames(std::uint32_t flags);
// For 0x60500020 the order is the code bit (5), the 16-byte alignment name from bits 20-23, then
// execute (29) and read (30).
std::vector<std::string_view> SectionCharacteristicsNames(std::uint32_t flags);
std::vector<std::string_view> ClrFlagsNames(std::uint32_t flags);
// "A | B | C", empty for no names.
std::string JoinFlagNames(const std::vector<std::string_view>& names);

// Value tables of the header dumps.
std::string MachineName(std::uint16_t machine);
std::string SubsystemName(std::uint16_t subsystem);
std::string OperatingSystemName(std::uint16_t major, std::uint16_t minor);
std::string MagicName(std::uint16_t magic);
// The parameter is 32 bits wide so that it can hold the whole PE signature; the 16-bit signatures
// widen to it with a zero upper half.
std::string ExecutableTypeName(std::uint32_t signature);
// Name of data directory entry `index` ("Exports", ..., "reserved [15]").
std::string DirectoryName(int index);
// Display names of the metadata tables by table number ("00 - Module", ...); empty text for a
// number that names no table.
extern const char* const MetadataTableNames[63];

}  // namespace vestrel
