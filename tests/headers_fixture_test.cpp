// The header rows and section table of real mingw-built files agree with what llvm-readobj and
// objdump recorded for the same files (tests/fixtures/expected/*.headers.txt).
#include <gtest/gtest.h>

#include <cstdlib>

#include "test_util.h"

using namespace vestrel;

namespace {

// Each name needs both a file in bin/ and a record in expected/. The list covers 32-bit and 64-bit
// images, whose optional headers differ in rows.
const char* const kFixtures[] = {"pe32_console.exe", "pe32_gui.dll", "pe32_overlay.exe",
                                 "pe64_console.exe", "pe64.dll"};

// Parses a row value back to a number: "0x1F", "42", "12288 B", "1F (..)".
std::uint64_t Number(const std::string& text) {
    // Parsing stops at the first character that is not a digit of the base, so units and remarks
    // after the number are ignored: "0x1F" gives 31 and "12288 B" gives 12288. Text that starts
    // with no number gives 0.
    if (text.rfind("0x", 0) == 0) return std::strtoull(text.c_str() + 2, nullptr, 16);
    return static_cast<std::uint64_t>(std::strtoll(text.c_str(), nullptr, 10));
}

// Split a version row at its first dot: "2.38" gives "2" and "38". The parts stay text and are
// compared as text with the record.
std::string Major(const std::string& pair) { return pair.substr(0, pair.find('.')); }
std::string Minor(const std::string& pair) { return pair.substr(pair.find('.') + 1); }

// Holds no state; it only carries the fixture's file name as the test parameter.
class HeadersFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(HeadersFixture, AgreesWithIndependentTools) {
    const std::string name = GetParam();
    auto kv = vtest::ReadKeyValues(vtest::FixturePath("expected/" + name + ".headers.txt"));
    ASSERT_FALSE(kv.empty()) << "no recorded headers for " << name;
    // Checks that the key is recorded before `kv[key]` runs, because that lookup inserts an empty
    // entry for a missing key. A missing key therefore fails the test, and the comparison goes on
    // with 0.
    auto num = [&](const std::string& key) {
        EXPECT_TRUE(kv.count(key)) << key;
        return std::strtoull(kv[key].c_str(), nullptr, 10);
    };

    TPEReader r;
    r.SetFileName(vtest::FixturePath("bin/" + name));
    ASSERT_TRUE(r.Valid());
    EXPECT_EQ(r.Size(), static_cast<std::int64_t>(num("file.Size")));

    // DOS rows: 30 words then e_lfanew, each row its own value.
    const char* const dosKeys[31] = {
        "dos.Magic", "dos.UsedBytesInTheLastPage", "dos.FileSizeInPages",
        "dos.NumberOfRelocationItems", "dos.HeaderSizeInParagraphs",
        "dos.MinimumExtraParagraphs", "dos.MaximumExtraParagraphs", "dos.InitialRelativeSS",
        "dos.InitialSP", "dos.Checksum", "dos.InitialIP", "dos.InitialRelativeCS",
        "dos.AddressOfRelocationTable", "dos.OverlayNumber", "dos.Reserved.0", "dos.Reserved.1",
        "dos.Reserved.2", "dos.Reserved.3", "dos.OEMid", "dos.OEMinfo", "dos.Reserved2.0",
        "dos.Reserved2.1", "dos.Reserved2.2", "dos.Reserved2.3", "dos.Reserved2.4",
        "dos.Reserved2.5", "dos.Reserved2.6", "dos.Reserved2.7", "dos.Reserved2.8",
        "dos.Reserved2.9", "dos.AddressOfNewExeHeader"};
    // Fatal, because the loop reads 31 rows by index.
    ASSERT_EQ(r.DOSHeaderCount(), 31);
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(Number(r.DOSHeader().RowValue(i)), num(dosKeys[i])) << r.DOSHeaderName(i);

    // File header rows.
    const auto& fh = r.FileHeader();
    // The signature and the seven fields of the file header.
    ASSERT_EQ(fh.Count(), 8);
    EXPECT_EQ(fh.ValueOf("Signature"), "0x00004550 (Portable Executable)");
    // This row shows a name instead of a number, so the recorded number is put through the same
    // naming function and the texts are compared. The timestamp and subsystem rows are handled
    // likewise.
    EXPECT_EQ(fh.ValueOf("Machine"), MachineName(static_cast<std::uint16_t>(num("file.Machine"))));
    EXPECT_EQ(Number(fh.ValueOf("Number of sections")), num("file.NumberOfSections"));
    EXPECT_EQ(fh.ValueOf("Timestamp"),
              DateTimeToText(UnixTimeToDateTime(static_cast<std::uint32_t>(num("file.TimeDateStamp")))));
    EXPECT_EQ(Number(fh.ValueOf("Pointer to symbol table")), num("file.PointerToSymbolTable"));
    EXPECT_EQ(Number(fh.ValueOf("Number of symbols")), num("file.NumberOfSymbols"));
    EXPECT_EQ(Number(fh.ValueOf("Size of optional header")), num("file.SizeOfOptionalHeader"));
    EXPECT_EQ(Number(fh.ValueOf("Characteristics")), num("file.Characteristics"));

    // Optional header rows.
    const auto& oh = r.OptionalHeader();
    // 0x20B is the magic of the 64-bit optional header. The recorded value, not the reader's own
    // answer, decides which rows are expected, so a wrong `Is64bit` cannot hide itself.
    const bool pe64 = num("opt.Magic") == 0x20B;
    EXPECT_EQ(r.Is64bit(), pe64);
    // The 32-bit header has one row more, "Base of data", which is checked separately below.
    EXPECT_EQ(oh.Count(), pe64 ? 25 : 26);
    EXPECT_EQ(Number(oh.ValueOf("Magic")), num("opt.Magic"));
    EXPECT_EQ(Major(oh.ValueOf("Linker version")), kv["opt.MajorLinkerVersion"]);
    EXPECT_EQ(Minor(oh.ValueOf("Linker version")), kv["opt.MinorLinkerVersion"]);
    // Rows that hold one plain number, as row label and record key. The labels must match the
    // reader's text exactly, since `ValueOf` finds rows by them.
    const std::pair<const char*, const char*> plain[] = {
        {"Size of code", "opt.SizeOfCode"},
        {"Size of initialized data", "opt.SizeOfInitializedData"},
        {"Size of uninitialized", "opt.SizeOfUninitializedData"},
        {"Address of entry point", "opt.AddressOfEntryPoint"},
        {"Base of code", "opt.BaseOfCode"},
        {"Image base", "opt.ImageBase"},
        {"Section alignment", "opt.SectionAlignment"},
        {"File alignment", "opt.FileAlignment"},
        {"Win32 version value", "opt.Win32VersionValue"},
        {"Size of image", "opt.SizeOfImage"},
        {"Size of headers", "opt.SizeOfHeaders"},
        {"Checksum", "opt.CheckSum"},
        {"DLL characteristics", "opt.DllCharacteristics"},
        {"Size of stack reserve", "opt.SizeOfStackReserve"},
        {"Size of stack commit", "opt.SizeOfStackCommit"},
        {"Size of heap reserve", "opt.SizeOfHeapReserve"},
        {"Size of heap commit", "opt.SizeOfHeapCommit"},
        {"Loader flags", "opt.LoaderFlags"},
        {"Number of RVA", "opt.NumberOfRvaAndSizes"},
    };
    for (const auto& [label, key] : plain) EXPECT_EQ(Number(oh.ValueOf(label)), num(key)) << label;
    if (!pe64) {
        EXPECT_EQ(Number(oh.ValueOf("Base of data")), num("opt.BaseOfData"));
    }
    // Versions are shown as one "major.minor" row but recorded as two keys.
    const std::tuple<const char*, const char*, const char*> pairs[] = {
        {"Operating system version", "opt.MajorOperatingSystemVersion",
         "opt.MinorOperatingSystemVersion"},
        {"Image version", "opt.MajorImageVersion", "opt.MinorImageVersion"},
        {"Subsystem version", "opt.MajorSubsystemVersion", "opt.MinorSubsystemVersion"},
    };
    for (const auto& [label, major, minor] : pairs) {
        EXPECT_EQ(Major(oh.ValueOf(label)), kv[major]) << label;
        EXPECT_EQ(Minor(oh.ValueOf(label)), kv[minor]) << label;
    }
    EXPECT_EQ(oh.ValueOf("Subsystem"), SubsystemName(static_cast<std::uint16_t>(num("opt.Subsystem"))));

    // Section table and data directories.
    ASSERT_EQ(r.SectionCount(), static_cast<std::int32_t>(num("section.count")));
    // The count was asserted equal to the record's, so each index here has a recorded section.
    // Names are compared as text, the rest as numbers.
    for (std::int32_t i = 0; i < r.SectionCount(); ++i) {
        const TSectionItem s = r.Sections(i);
        const std::string p = "section." + std::to_string(i) + ".";
        EXPECT_EQ(s.Name, kv[p + "Name"]);
        EXPECT_EQ(s.Data.VirtualSize, num(p + "VirtualSize"));
        EXPECT_EQ(s.Data.VirtualAddress, num(p + "VirtualAddress"));
        EXPECT_EQ(s.Data.SizeOfRawData, num(p + "SizeOfRawData"));
        EXPECT_EQ(s.Data.PointerToRawData, num(p + "PointerToRawData"));
        EXPECT_EQ(s.Data.Characteristics, num(p + "Characteristics"));
    }
    // All 16 directory slots are compared, unused ones included, so an entry read from the wrong
    // slot is noticed.
    for (std::uint16_t d = 0; d < 16; ++d) {
        const std::string p = "dir." + std::to_string(d) + ".";
        EXPECT_EQ(r.GetDataDirectory(d).VirtualAddress, num(p + "VirtualAddress")) << d;
        EXPECT_EQ(r.GetDataDirectory(d).Size, num(p + "Size")) << d;
    }

    // The overlay starts where the recorded tool says it does.
    const std::int64_t overlay =
        num("overlay.Size") > 0 ? static_cast<std::int64_t>(num("overlay.Offset")) : -1;
    EXPECT_EQ(r.OverlayStart(), overlay);
    // Only asks that the entry point was matched to some section; the record is not consulted for
    // its name.
    EXPECT_FALSE(r.EPSection().empty());
}

INSTANTIATE_TEST_SUITE_P(Mingw, HeadersFixture, ::testing::ValuesIn(kFixtures),
                         [](const auto& p) {
                             // Test names may hold only letters, digits and underscores, so
                             // "pe64.dll" becomes "pe64_dll". Names must also stay unique after
                             // this change, which matters when adding a fixture. The cast to
                             // `unsigned char` is needed because `isalnum` is undefined for
                             // negative values.
                             std::string n = p.param;
                             for (auto& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
