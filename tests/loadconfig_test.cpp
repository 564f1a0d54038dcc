// The load configuration rows: real PE32 and PE32+ structures checked against llvm-readobj,
// row by row with the labels and digit counts of each layout, and built layouts for the guard
// flag names, short structures and structures that run out of the file.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Orvane_PE.h"
#include "pe_builder.h"
#include "readobj_text.h"

using vestrel::TPEReader;

namespace {

std::string Fixture(const std::string& name) { return std::string(VESTREL_FIXTURES) + "/" + name; }

void Open(TPEReader& r, const std::vector<std::uint8_t>& bytes) {
    r.OpenBuffer({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

enum Kind { kTime, kVersion, kHex };

// The 47 rows in order: label (PE32+ label where it differs), the key llvm-readobj prints the
// field under (empty when it does not print it), and the hexadecimal digits of each layout.
struct RowSpec {
    const char* label;
    const char* label64;
    const char* readobj;
    Kind kind;
    int digits32, digits64;
};
const RowSpec kRowSpecs[] = {
    {"Timestamp", nullptr, "TimeDateStamp", kTime, 0, 0},
    {"Version", nullptr, "", kVersion, 0, 0},
    {"Global flags clear", nullptr, "GlobalFlagsClear", kHex, 8, 8},
    {"Global flags set", nullptr, "GlobalFlagsSet", kHex, 8, 8},
    {"Critical section default timeout", nullptr, "CriticalSectionDefaultTimeout", kHex, 8, 8},
    {"DeCommit free block threshold", "De-commit free block threshold", "DeCommitFreeBlockThreshold", kHex, 8, 16},
    {"DeCommit total free threshold", "De-commit total free threshold", "DeCommitTotalFreeThreshold", kHex, 8, 16},
    {"Lock prefix table", nullptr, "LockPrefixTable", kHex, 8, 16},
    {"Maximum allocation size", nullptr, "MaximumAllocationSize", kHex, 8, 16},
    {"Virtual memory threshold", nullptr, "VirtualMemoryThreshold", kHex, 8, 16},
    {"Process heap flags", nullptr, "ProcessHeapFlags", kHex, 8, 8},
    {"Process affinity mask", nullptr, "ProcessAffinityMask", kHex, 8, 8},  // PE32+: at least 8
    {"CSD version", nullptr, "CSDVersion", kHex, 4, 4},
    {"DependentLoadFlags", nullptr, "DependentLoadFlags", kHex, 4, 4},
    {"Edit list", nullptr, "EditList", kHex, 8, 16},
    {"Security cookie", nullptr, "SecurityCookie", kHex, 8, 16},
    {"SE handler table", nullptr, "SEHandlerTable", kHex, 8, 16},
    {"SE handler count", nullptr, "SEHandlerCount", kHex, 8, 16},
    {"Guard CFG Check Function pointer", nullptr, "GuardCFCheckFunction", kHex, 8, 16},
    {"Guard CFG Dispatch Function pointer", nullptr, "GuardCFCheckDispatch", kHex, 8, 16},
    {"Guard CFG Function table", nullptr, "GuardCFFunctionTable", kHex, 8, 16},
    {"Guard CFG Function count", nullptr, "GuardCFFunctionCount", kHex, 8, 16},
    {"Guard flags", nullptr, "GuardFlags", kHex, 8, 8},
    {"CodeIntegrity flags", nullptr, "", kHex, 4, 4},
    {"CodeIntegrity catalog", nullptr, "", kHex, 4, 4},
    {"CodeIntegrity catalog offset", nullptr, "", kHex, 8, 8},
    {"Guard IatEntry table", nullptr, "GuardAddressTakenIatEntryTable", kHex, 8, 16},
    {"Guard IatEntry entry count", nullptr, "GuardAddressTakenIatEntryCount", kHex, 8, 16},
    {"Guard LongJump table", nullptr, "GuardLongJumpTargetTable", kHex, 8, 16},
    {"Guard LongJump entry count", nullptr, "GuardLongJumpTargetCount", kHex, 8, 16},
    {"Dynamic Value Reloc table", nullptr, "DynamicValueRelocTable", kHex, 8, 16},
    {"CHPE Metadata pointer", nullptr, "CHPEMetadataPointer", kHex, 8, 16},
    {"Guard RFFailure Routine", nullptr, "GuardRFFailureRoutine", kHex, 8, 16},
    {"Guard RFFailure Routine Function pointer", nullptr, "GuardRFFailureRoutineFunctionPointer", kHex, 8, 16},
    {"Dynamic Value Reloc Table offset", nullptr, "DynamicValueRelocTableOffset", kHex, 8, 8},
    {"DynamicValueRelocTableSection", nullptr, "DynamicValueRelocTableSection", kHex, 4, 4},
    {"Guard RFVerify Stack Pointer Function pointer", nullptr, "GuardRFVerifyStackPointerFunctionPointer", kHex, 8, 16},
    {"Hot Patch Table offset", nullptr, "HotPatchTableOffset", kHex, 8, 8},
    {"Enclave Configuration pointer", nullptr, "EnclaveConfigurationPointer", kHex, 8, 16},
    {"Volatile Metadata pointer", nullptr, "VolatileMetadataPointer", kHex, 8, 16},
    {"Guard EHContinuation table", nullptr, "GuardEHContinuationTable", kHex, 8, 16},
    {"Guard EHContinuation count", nullptr, "GuardEHContinuationCount", kHex, 8, 16},
    {"Guard XFG Check Function Pointer", nullptr, "", kHex, 8, 16},
    {"Guard XFG Dispatch Function Pointer", nullptr, "", kHex, 8, 16},
    {"Guard XFG Table Dispatch Function Pointer", nullptr, "", kHex, 8, 16},
    {"Cast Guard Os Determined Failure Mode", nullptr, "", kHex, 8, 16},
    {"Guard Memcpy Function Pointer", nullptr, "", kHex, 8, 16},
};
static_assert(std::size(kRowSpecs) == 47);

// Values of the fields llvm-readobj does not print, as the fixture source sets them.
std::optional<std::uint64_t> SourceValue(const std::string& label) {
    if (label == "CodeIntegrity flags") return 0xAA;
    if (label == "CodeIntegrity catalog") return 0xBB;
    if (label == "CodeIntegrity catalog offset") return 0xCC;
    if (label == "Cast Guard Os Determined Failure Mode") return 0x123;
    if (label.rfind("Guard XFG", 0) == 0 || label == "Guard Memcpy Function Pointer") return 0;
    return std::nullopt;
}

// "0x0000000123456780" -> 0x123456780 and 16 digits; a guard-flag suffix is cut off first.
std::pair<std::uint64_t, int> HexValue(const std::string& value) {
    const std::string hex = value.substr(2, value.find(' ') == std::string::npos ? std::string::npos
                                                                                  : value.find(' ') - 2);
    return {std::stoull(hex, nullptr, 16), static_cast<int>(hex.size())};
}

// ---- built layouts -------------------------------------------------------------------------

// The structure at RVA 0x1000 (file offset 0x400) in a data section of 0x400 bytes.
constexpr std::uint32_t kAt = 0x400;

std::vector<std::uint8_t> LoadConfigImage(bool pe64, const std::vector<std::uint8_t>& structure,
                                          std::uint32_t dirSize,
                                          std::optional<std::size_t> truncateAt = std::nullopt) {
    std::vector<std::uint8_t> sec = structure;
    sec.resize(0x400, 0);
    vtest::PeBuilder b;
    b.pe64(pe64).section({.name = ".rdata", .virtualAddress = 0x1000, .virtualSize = 0x400,
                          .sizeOfRawData = 0x400, .pointerToRawData = kAt,
                          .characteristics = vtest::kScnInitData | vtest::kScnRead, .data = sec});
    b.directory(vtest::kDirLoadConfig, 0x1000, dirSize);
    if (truncateAt) b.truncate(*truncateAt);
    return b.build();
}

// Every byte of the structure numbered by its offset (byte k = k), so each row shows where it
// was read from.
std::vector<std::uint8_t> NumberedBytes(std::size_t n) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
    return b;
}

}  // namespace

// ---- real files ----------------------------------------------------------------------------

// Every field llvm-readobj prints agrees with the row of the same field, each row has its
// label and digit count, and the fields the tool does not print hold the source's values.
// Deliberate differences from the tool's text: the time stamp is date-time text without the
// number; major and minor version form one row "3.7"; the guard flags row adds the flag names;
// "Process heap flags" comes before "Process affinity mask" in PE32+ too.
TEST(LoadConfigFixture, AgreesWithReadobj) {
    for (const char* name : {"dirs32.exe", "dirs64.exe"}) {
        SCOPED_TRACE(name);
        const auto blocks = vtest::ReadobjBlocks(
            vtest::ReadTextFile(Fixture(std::string("expected/") + name + ".dirs.readobj.txt")),
            "LoadConfig");
        ASSERT_EQ(blocks.size(), 1u);
        const auto& ro = blocks[0];
        TPEReader r;
        r.SetFileName(Fixture(std::string("bin/") + name));
        const bool pe64 = r.Is64bit();
        ASSERT_EQ(r.LoadConfigCount(), 47);
        for (int i = 0; i < 47; ++i) {
            const RowSpec& s = kRowSpecs[i];
            const std::string label = pe64 && s.label64 ? s.label64 : s.label;
            SCOPED_TRACE(label);
            ASSERT_EQ(r.LoadConfigName(i), label);
            const std::string value = r.LoadConfigValue(i);
            if (s.kind == kTime) {
                EXPECT_EQ(value, vestrel::DateTimeToText(vestrel::UnixTimeToDateTime(
                                     static_cast<std::uint32_t>(vtest::ReadobjNumber(ro.at(s.readobj))))));
                continue;
            }
            if (s.kind == kVersion) {
                EXPECT_EQ(value, std::to_string(vtest::ReadobjNumber(ro.at("MajorVersion"))) + "." +
                                     std::to_string(vtest::ReadobjNumber(ro.at("MinorVersion"))));
                continue;
            }
            ASSERT_EQ(value.rfind("0x", 0), 0u) << value;
            const auto [number, digits] = HexValue(value);
            // llvm-readobj 14 reads the PE32 structure with these two fields swapped (its
            // 32-bit layout puts the affinity mask at 44); the published layout and this
            // reader have heap flags at 44 and the affinity mask at 48.
            std::string key = s.readobj;
            if (!pe64 && key == "ProcessHeapFlags") key = "ProcessAffinityMask";
            else if (!pe64 && key == "ProcessAffinityMask") key = "ProcessHeapFlags";
            const std::uint64_t expected =
                !key.empty() ? vtest::ReadobjNumber(ro.at(key)) : SourceValue(label).value();
            EXPECT_EQ(number, expected);
            if (pe64 && label == "Process affinity mask") {
                EXPECT_EQ(value, "0x100000000");  // eight digits at least, nine here
            } else {
                EXPECT_EQ(digits, pe64 ? s.digits64 : s.digits32) << value;
            }
        }
        // Values chosen in the fixture source to show the layout's formats.
        EXPECT_EQ(r.LoadConfig().ValueOf("Guard flags"),
                  "0x10010500 (CF_INSTRUMENTED,CF_FUNCTION_TABLE_PRESENT,CF_LONGJUMP_TABLE_PRESENT)");
        EXPECT_EQ(r.LoadConfig().ValueOf("Lock prefix table"), pe64 ? "0x0000000123456780" : "0x23456780");
    }
}

TEST(LoadConfigFixture, NoDirectoryNoRows) {
    TPEReader r;
    r.SetFileName(Fixture("bin/pe64_console.exe"));
    EXPECT_EQ(r.LoadConfigCount(), 0);
    r.SetScanLoadConfigList(false);
    r.SetFileName(Fixture("bin/dirs64.exe"));
    EXPECT_EQ(r.LoadConfigCount(), 0);
}

TEST(LoadConfigRows, GuardFlagNames) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x00010500, "0x00010500 (CF_INSTRUMENTED,CF_FUNCTION_TABLE_PRESENT,CF_LONGJUMP_TABLE_PRESENT)"},
        {0x10000000, "0x10000000"},  // the stride bits alone
        {0x00000000, "0x00000000"},
        {0x00200000, "0x00200000"},  // a bit without a name
        {0xF0FFFFFF,
         "0xF0FFFFFF (CF_INSTRUMENTED,CFW_INSTRUMENTED,CF_FUNCTION_TABLE_PRESENT,SECURITY_COOKIE_UNUSED,"
         "PROTECT_DELAYLOAD_IAT,DELAYLOAD_IAT_IN_ITS_OWN_SECTION,CF_EXPORT_SUPPRESSION_INFO_PRESENT,"
         "CF_ENABLE_EXPORT_SUPPRESSION,CF_LONGJUMP_TABLE_PRESENT,RF_INSTRUMENTED,RF_ENABLE,RF_STRICT,"
         "RETPOLINE_PRESENT,EH_CONTINUATION_TABLE_PRESENT,XFG_ENABLED)"},
    };
    for (bool pe64 : {false, true}) {
        for (const auto& [flags, text] : cases) {
            SCOPED_TRACE(text);
            std::vector<std::uint8_t> s(pe64 ? 320 : 192, 0);
            vtest::put32(s, 0, static_cast<std::uint32_t>(s.size()));  // the structure's Size
            vtest::put32(s, pe64 ? 144 : 88, flags);
            TPEReader r;
            Open(r, LoadConfigImage(pe64, s, static_cast<std::uint32_t>(s.size())));
            ASSERT_EQ(r.LoadConfigCount(), 47);
            EXPECT_EQ(r.LoadConfigName(22), "Guard flags");
            EXPECT_EQ(r.LoadConfig().RowValue(22), text);
        }
    }
}

// The structure's own Size (its first field) ends the rows: an old linker's short structure
// stops at its last field, and the bytes that follow it (another record) are not shown as its
// fields. The directory's size does not matter.
TEST(LoadConfigRows, StructureSizeEndsTheRows) {
    struct Case {
        bool pe64;
        std::uint32_t size;
        int rows;
        const char* lastLabel;
    };
    const Case cases[] = {
        {false, 72, 18, "SE handler count"},     // ends at 72
        {false, 71, 17, "SE handler table"},     // the count would end one past it
        {false, 64, 16, "Security cookie"},
        {false, 192, 47, "Guard Memcpy Function Pointer"},
        {true, 112, 18, "SE handler count"},     // 104 + 8
        {true, 148, 23, "Guard flags"},          // 144 + 4
        {true, 320, 47, "Guard Memcpy Function Pointer"},
        {false, 7, 0, nullptr},                  // not even the time stamp
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pe64 << " " << c.size);
        std::vector<std::uint8_t> s = NumberedBytes(c.pe64 ? 320 : 192);
        vtest::put32(s, 0, c.size);
        TPEReader r;
        Open(r, LoadConfigImage(c.pe64, s, 0x40));
        ASSERT_EQ(r.LoadConfigCount(), c.rows);
        if (c.lastLabel) {
            EXPECT_EQ(r.LoadConfigName(c.rows - 1), c.lastLabel);
        }
    }
}

// The offsets of both layouts: with byte k = k, each row's digits name the offsets it read.
TEST(LoadConfigRows, OffsetsOfEachLayout) {
    {
        TPEReader r;
        Open(r, LoadConfigImage(false, NumberedBytes(192), 192));
        const auto& lc = r.LoadConfig();
        ASSERT_EQ(lc.Count(), 47);
        EXPECT_EQ(lc.RowValue(1), "2312.2826");                  // 0x0908, 0x0B0A
        EXPECT_EQ(lc.RowValue(11), "0x33323130");                // affinity mask at 48
        EXPECT_EQ(lc.RowValue(12), "0x3534");                    // CSD version at 52
        EXPECT_EQ(lc.RowValue(25), "0x63626160");                // catalog offset at 96, 100 skipped
        EXPECT_EQ(lc.RowValue(26), "0x6B6A6968");                // IatEntry table at 104
        EXPECT_EQ(lc.RowValue(35), "0x8D8C");                    // reloc table section at 140
        EXPECT_EQ(lc.RowValue(36), "0x93929190");                // at 144, 142 skipped
        EXPECT_EQ(lc.RowValue(38), "0x9F9E9D9C");                // enclave at 156, 152 skipped
    }
    {
        TPEReader r;
        Open(r, LoadConfigImage(true, NumberedBytes(320), 320));
        const auto& lc = r.LoadConfig();
        ASSERT_EQ(lc.Count(), 47);
        EXPECT_EQ(lc.RowValue(5), "0x1F1E1D1C1B1A1918");        // at 24
        EXPECT_EQ(lc.RowValue(10), "0x4B4A4948");               // heap flags at 72
        EXPECT_EQ(lc.RowValue(11), "0x4746454443424140");       // affinity mask at 64
        EXPECT_EQ(lc.RowValue(12), "0x4D4C");                   // CSD version at 76
        EXPECT_EQ(lc.RowValue(22), "0x93929190 (CF_INSTRUMENTED,PROTECT_DELAYLOAD_IAT,"
                                   "CF_ENABLE_EXPORT_SUPPRESSION,RF_INSTRUMENTED,"
                                   "RETPOLINE_PRESENT,XFG_ENABLED)");  // at 144
        EXPECT_EQ(lc.RowValue(25), "0x9B9A9998");               // catalog offset at 152
        EXPECT_EQ(lc.RowValue(26), "0xA7A6A5A4A3A2A1A0");       // at 160, 156 skipped
        EXPECT_EQ(lc.RowValue(34), "0xE3E2E1E0");               // 32-bit at 224
        EXPECT_EQ(lc.RowValue(35), "0xE5E4");                   // 16-bit at 228
        EXPECT_EQ(lc.RowValue(36), "0xEFEEEDECEBEAE9E8");       // at 232
        EXPECT_EQ(lc.RowValue(37), "0xF3F2F1F0");               // 32-bit at 240
        EXPECT_EQ(lc.RowValue(38), "0xFFFEFDFCFBFAF9F8");       // at 248, 244 skipped
        EXPECT_EQ(lc.RowValue(46), "0x3F3E3D3C3B3A3938");       // at 312 (bytes 0x138..)
    }
    {
        // A small PE32+ affinity mask still shows eight digits.
        std::vector<std::uint8_t> s(320, 0);
        vtest::put32(s, 0, 320);
        vtest::put64(s, 64, 5);
        TPEReader r;
        Open(r, LoadConfigImage(true, s, 320));
        EXPECT_EQ(r.LoadConfig().ValueOf("Process affinity mask"), "0x00000005");
    }
}

// A structure that runs out of the view ends the list with the last row read in full.
TEST(LoadConfigRows, EndsAtTheEndOfTheView) {
    struct Case {
        bool pe64;
        std::uint32_t dirRva;  // 0x1000: the structure at file offset 0x400
        std::size_t fileSize;
        int rows;
        const char* lastLabel;
    };
    const Case cases[] = {
        {false, 0x1000, kAt + 90, 22, "Guard CFG Function count"},  // guard flags at 88 cut
        {false, 0x1000, kAt + 192, 47, "Guard Memcpy Function Pointer"},
        {false, 0x1000, kAt + 191, 46, "Cast Guard Os Determined Failure Mode"},
        {true, 0x1000, kAt + 68, 10, "Virtual memory threshold"},  // heap flags at 72 cut
        {true, 0x1000, kAt + 76, 12, "Process affinity mask"},     // CSD version at 76 cut
        {true, 0x1000, kAt + 319, 46, "Cast Guard Os Determined Failure Mode"},
        {false, 0x1000, kAt + 3, 0, nullptr},                      // time stamp cut
        {true, 0x00F00000, kAt + 0x400, 0, nullptr},               // RVA outside the file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pe64 << " " << c.fileSize);
        std::vector<std::uint8_t> s = NumberedBytes(c.pe64 ? 320 : 192);
        std::vector<std::uint8_t> sec = s;
        sec.resize(0x400, 0);
        vtest::PeBuilder b;
        b.pe64(c.pe64).section({.name = ".rdata", .virtualAddress = 0x1000, .virtualSize = 0x400,
                                .sizeOfRawData = 0x400, .pointerToRawData = kAt, .data = sec});
        b.directory(vtest::kDirLoadConfig, c.dirRva, 0x40).truncate(c.fileSize);
        TPEReader r;
        Open(r, b.build());
        ASSERT_EQ(r.LoadConfigCount(), c.rows);
        if (c.lastLabel) {
            EXPECT_EQ(r.LoadConfigName(c.rows - 1), c.lastLabel);
        }
    }
}

TEST(LoadConfigRows, SizeZeroWritesNothing) {
    TPEReader r;
    Open(r, LoadConfigImage(false, NumberedBytes(192), 0));
    EXPECT_EQ(r.LoadConfigCount(), 0);
}
