// The reader core: opening, header families, the load pipeline's results, address mapping,
// header rows, entropy and embedded strings, on layouts built for the purpose.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "pe_builder.h"
#include "test_util.h"

using namespace vestrel;

namespace {

// Builds small executables in memory, opens each through a TPEReader and compares what the reader
// reports with values worked out by hand from the layout. Most tests take the same path: the
// builder yields bytes, OpenBytes loads them, and the accessors are read afterwards; a few tests
// open fixtures or call the free functions directly. Options such as headers-only or string search
// are set before the open, because the load uses them. Several tests reuse one reader for
// successive files, so they also depend on each open replacing the earlier state.
TSectionItem Sec(const TPEReader& r, int i) { return r.Sections(i); }

// The four numbers share one type, so swapped arguments still compile. The order is RVA, virtual
// size, raw size, raw pointer, and the two sizes are deliberately unequal in many tests to show
// which one a rule uses.
vtest::Section MakeSection(const std::string& name, std::uint32_t va, std::uint32_t vsize,
                           std::uint32_t rawSize, std::uint32_t rawPtr) {
    vtest::Section s;
    s.name = name;
    s.virtualAddress = va;
    s.virtualSize = vsize;
    s.sizeOfRawData = rawSize;
    s.pointerToRawData = rawPtr;
    return s;
}

// ---- opening ---------------------------------------------------------------------------------

TEST(ReaderOpen, MissingFileRaisesTheSystemText) {
    TPEReader r;
    try {
        r.SetFileName("/nonexistent/file.exe");
        FAIL() << "no error raised";
    } catch (const EPEReaderError& e) {
        EXPECT_STREQ(e.what(), std::strerror(ENOENT));
    }
    // A failed open still records the name that was tried, so the name alone does not show that a
    // file is loaded. Close is what clears it.
    EXPECT_EQ(r.FileName(), "/nonexistent/file.exe");
    EXPECT_FALSE(r.Valid());
    r.Close();
    EXPECT_EQ(r.FileName(), "");
}

TEST(ReaderOpen, DirectoryRaisesTheSystemText) {
    TPEReader r;
    vtest::TempDir dir;
    try {
        r.SetFileName(dir.path.string());
        FAIL() << "no error raised";
    } catch (const EPEReaderError& e) {
        // On Linux a read-only open of a directory succeeds by itself, so this error has to come
        // from a check or a step after the plain open.
        EXPECT_STREQ(e.what(), std::strerror(EISDIR));
    }
    EXPECT_FALSE(r.Valid());
}

TEST(ReaderOpen, ZeroLengthFileIsNotAnErrorAndNotValid) {
    vtest::TempDir dir;
    const auto path = dir.file("empty.exe");
    // Opening the stream creates the file and closing it at once leaves it with no bytes.
    std::ofstream(path).close();
    TPEReader r;
    r.SetFileName(path);
    EXPECT_FALSE(r.Valid());
    EXPECT_EQ(r.Size(), 0);
    EXPECT_EQ(r.DOSHeaderCount(), 0);
    EXPECT_EQ(r.SectionCount(), 0);
}

TEST(ReaderOpen, NonMzFileIsNotValidButHasSizeAndEntropy) {
    TPEReader r;
    // Five distinct values, with 'l' twice in six bytes, give about 2.25 bits per byte, so the
    // entropy must be above zero although no header is parsed.
    vtest::OpenBytes(r, {'h', 'e', 'l', 'l', 'o', '\n'});
    EXPECT_FALSE(r.Valid());
    EXPECT_EQ(r.Size(), 6);
    EXPECT_GT(r.Entropy(), 0);
    EXPECT_EQ(r.DOSHeaderCount(), 0);
}

TEST(ReaderOpen, NothingCarriesOverToTheNextFile) {
    TPEReader r;
    r.SetFileName(vtest::FixturePath("bin/pe64.dll"));
    // These two assertions prove that the first file filled the state; without them the empty
    // values expected below could pass on a reader that never set anything.
    ASSERT_TRUE(r.Is64bit());
    ASSERT_FALSE(r.EPSection().empty());
    vtest::OpenBytes(r, vtest::dosOnly(64));
    EXPECT_TRUE(r.Valid());
    EXPECT_FALSE(r.Is64bit());
    EXPECT_EQ(r.TypeName(), "DOS");
    EXPECT_EQ(r.EPSection(), "");
    // Offset 0 and overlay -1 are the "none" values: 0 is used when no section holds the entry
    // point, -1 when nothing follows the last section.
    EXPECT_EQ(r.FileOffset(), 0u);
    EXPECT_EQ(r.OperatingSystem(), "");
    EXPECT_EQ(r.GDAL(), 0u);
    EXPECT_EQ(r.FileHeaderCount(), 0);
    EXPECT_EQ(r.OptionaHeaderCount(), 0);
    EXPECT_EQ(r.OverlayStart(), -1);
    EXPECT_TRUE(r.RichHeader().empty());
}

TEST(ReaderOpen, HeadersOnlyFillsHeadersButRunsNoDecoder) {
    TPEReader r;
    // The flag goes first because the load runs inside SetFileName; results are ready as soon as
    // that call returns.
    r.SetReadHeadersOnly(true);
    r.SetFileName(vtest::FixturePath("bin/pe32_overlay.exe"));
    EXPECT_TRUE(r.Valid());
    EXPECT_EQ(r.TypeName(), "PE32");
    EXPECT_EQ(r.OptionaHeaderCount(), 26);
    // The entry point section and the overlay follow from the headers and the section table alone,
    // so they are filled in this mode too.
    EXPECT_FALSE(r.EPSection().empty());
    EXPECT_GT(r.OverlayStart(), 0);
    EXPECT_EQ(r.ImportCount(), 0);
    EXPECT_EQ(r.ResourceCount(), 0);
}

// ---- header families -------------------------------------------------------------------------

struct FamilyCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool valid;
    const char* typeName;
    std::uint16_t signature;
    // Expected row counts of the DOS, file and optional header views; 0 means the family has no
    // such view.
    int dosRows, fileRows, optRows;
};

TEST(ReaderFamilies, EachLayoutIsRecognisedAsItsFamily) {
    auto pe64dll = vtest::PeBuilder().pe64().dll().build();
    // The reported signature is the low 16 bits of this value, so 0x12345678 is expected back as
    // 0x5678.
    auto badSig = vtest::PeBuilder().signature(0x12345678).build();
    // Stored little-endian as 50 45 01 00: the low half is 0x4550, which is enough to select the
    // PE rows.
    auto pe01 = vtest::PeBuilder().signature(0x00014550).build();
    // Size of the MZ test files. An lfanew equal to it points just past the last byte, so there is
    // no new header to read and the file stays plain DOS.
    const std::size_t n = 0x200;
    const FamilyCase cases[] = {
        {"two-byte MZ", vtest::dosOnly(2), true, "DOS", 0x5A4D, 31, 0, 0},
        {"lfanew at end", vtest::mzWithLfanew(static_cast<std::int32_t>(n), n), true, "DOS", 0x5A4D, 31, 0, 0},
        {"negative lfanew", vtest::mzWithLfanew(-8, n), true, "DOS", 0x5A4D, 31, 0, 0},
        {"NE", vtest::neFile(), true, "NE", 0x454E, 31, 30, 0},
        {"LE", vtest::leFile(), true, "LE", 0x454C, 31, 62, 0},
        {"PE32 exe", vtest::PeBuilder().build(), true, "PE32", 0x4550, 31, 8, 26},
        {"PE32+ dll", pe64dll, true, "PE32+ DLL", 0x4550, 31, 8, 25},
        {"unknown signature", badSig, true, "", 0x5678, 31, 0, 0},
        // "PE" followed by 01 00: rows are made, decoders do not run.
        {"PE with bad upper half", pe01, true, "PE32", 0x4550, 31, 8, 26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPEReader r;
        vtest::OpenBytes(r, c.bytes);
        EXPECT_EQ(r.Valid(), c.valid);
        EXPECT_EQ(r.TypeName(), c.typeName);
        EXPECT_EQ(r.Signature(), c.signature);
        EXPECT_EQ(r.DOSHeaderCount(), c.dosRows);
        EXPECT_EQ(r.FileHeaderCount(), c.fileRows);
        EXPECT_EQ(r.OptionaHeaderCount(), c.optRows);
        // PE layouts are left out here because they may carry a section table; for the other
        // families the count has to be zero.
        if (c.signature != 0x4550) {
            EXPECT_EQ(r.SectionCount(), 0);
        }
    }
}

TEST(ReaderFamilies, TwoByteMzReadsPastTheEndAsZero) {
    TPEReader r;
    vtest::OpenBytes(r, vtest::dosOnly(2));
    // The two bytes 4D 5A form the little-endian word 0x5A4D. The rows after it lie beyond the
    // file and must still be made, with zero values.
    EXPECT_EQ(r.DOSHeader().Row(0), "Magic number=0x5A4D");
    EXPECT_EQ(r.DOSHeader().Row(1), "Bytes on last page of file=0x0000");
    EXPECT_EQ(r.DOSHeader().Row(30), "File address of new exe header=0x00000000");
}

TEST(ReaderFamilies, LfanewOneBeforeTheEndTakesTheSignatureFromOneByte) {
    const std::size_t n = 0x100;
    // With n = 0x100 the header offset is 0xFF, the last byte. The low signature byte is the 0x42
    // stored there and the high byte lies past the end and reads as zero, giving 0x0042.
    auto bytes = vtest::mzWithLfanew(static_cast<std::int32_t>(n - 1), n);
    bytes[n - 1] = 0x42;
    TPEReader r;
    vtest::OpenBytes(r, bytes);
    EXPECT_TRUE(r.Valid());
    EXPECT_EQ(r.Signature(), 0x0042);
    EXPECT_EQ(r.TypeName(), "");
    EXPECT_EQ(r.ImageNTHeaders(), -1);  // not "PE": nulled by the header step
}

TEST(ReaderFamilies, NeRowsAndLinkerVersion) {
    TPEReader r;
    // The arguments are the target system code and the linker version. The other expected values
    // carry their own field offset: words are 0xA000 plus the offset, double words 0xB0000000 plus
    // it, and bytes 0x80 plus it. A field read from the wrong place therefore shows a wrong
    // number.
    vtest::OpenBytes(r, vtest::neFile(2, 5, 10));
    EXPECT_EQ(r.LinkerVersion(), "5.10");
    const auto& h = r.FileHeader();
    EXPECT_EQ(h.Row(0), "Signature=0x0000454E (New executable (Win 3.1))");
    EXPECT_EQ(h.Row(2), "Offset of Entry Table=0xA004");
    EXPECT_EQ(h.Row(4), "Checksum of whole file=0xB0000008");
    // 0x8C is 0x80 + 0x0C, so the byte comes from offset 0x0C.
    EXPECT_EQ(h.Row(5), "Program flags=0x8C");
    // One byte of the 16-bit field (0xA00E) is shown.
    EXPECT_EQ(h.Row(7), "Automatic data segment number=0x000E");
    EXPECT_EQ(h.Row(24), "Target Operating system=Windows");
    EXPECT_EQ(h.Row(25), "Other .EXE flags=0xB7");
    // The word 0xA03E is split into high and low byte: 0xA0 is 160 and 0x3E is 62.
    EXPECT_EQ(h.Row(29), "Expected Windows version number=160.62");
}

TEST(ReaderFamilies, LeRows) {
    TPEReader r;
    vtest::OpenBytes(r, vtest::leFile(2, 4));
    const auto& h = r.FileHeader();
    EXPECT_EQ(h.Row(0), "Signature=0x0000454C (Linear Executable)");
    EXPECT_EQ(h.Row(1), "Byte ordering for the VXD=Little endian");
    // This field is printed as signed: 0xB0000004 minus 2^32 is -1342177276.
    EXPECT_EQ(h.Row(3), "The EXE format level=-1342177276");
    EXPECT_EQ(h.Row(4), "CPU type=Intel 80386+");
    EXPECT_EQ(h.Row(5), "OS type=Windows 386");
    EXPECT_EQ(h.Row(14), "Last page size in VXD=0xB000002C");
    EXPECT_EQ(h.Row(46), "Reserverd[0]=0x00000000");
    // Device ID is a decimal word, 0xA0C0 = 41152. The next row splits 0xA0C2 into its bytes, 160
    // and 194.
    EXPECT_EQ(h.Row(60), "Device ID for VxD=41152");
    EXPECT_EQ(h.Row(61), "DDK version for VxD=160.194");
    TPEReader r7;
    vtest::OpenBytes(r7, vtest::leFile(7, 9));
    // Codes without a name in the tables are shown as plain decimal numbers instead of being left
    // blank.
    EXPECT_EQ(r7.FileHeader().Row(4), "CPU type=7");
    EXPECT_EQ(r7.FileHeader().Row(5), "OS type=9");
}

// The second reserved block repeats the labels of the first; lookups by name give the first
// block's values, displays each row's own.
TEST(ReaderRows, RepeatedDosLabelsKeepTheirOwnValues) {
    auto bytes = vtest::PeBuilder().build();
    // DOS header rows are 16-bit words up to the last one, so the row number is half the offset:
    // offset 28 is row 14 and offset 40 is row 20.
    vtest::put16(bytes, 28, 0x1111);  // e_res[0]
    vtest::put16(bytes, 40, 0x2222);  // e_res2[0]
    TPEReader r;
    vtest::OpenBytes(r, bytes);
    EXPECT_EQ(r.DOSHeaderName(20), "Reserved[0]");
    EXPECT_EQ(r.DOSHeaderValue(20), "0x1111");          // lookup by name
    EXPECT_EQ(r.DOSHeader().RowValue(20), "0x2222");    // the row's own value
    EXPECT_EQ(r.DOSHeader().RowValue(14), "0x1111");
}

TEST(ReaderRows, ValueFormats) {
    // Each field gets a value at the edge of its format: a code without a name, a count with all
    // bits set, a 64-bit base and a zero timestamp.
    auto bytes = vtest::PeBuilder()
                     .pe64()
                     .machine(0x01C5)
                     .numberOfSymbols(0xFFFFFFFF)
                     .checksum(0x2A)
                     .subsystem(16)
                     .imageBase(0x123456789000ull)
                     .sizeOfImage(0x3000)
                     .osVersion(6, 4)
                     .timeDateStamp(0)
                     .build();
    TPEReader r;
    vtest::OpenBytes(r, bytes);
    EXPECT_EQ(r.FileHeader().ValueOf("Machine"), "0x01C5");
    // All bits set is read as a signed 32-bit number, hence -1.
    EXPECT_EQ(r.FileHeader().ValueOf("Number of symbols"), "-1");
    EXPECT_EQ(r.FileHeader().ValueOf("Timestamp"), "1970-01-01");
    // The checksum format depends on the optional header kind: the same 0x2A is padded hex here
    // for PE32+ and decimal 42 for the 32-bit file below.
    EXPECT_EQ(r.OptionalHeader().ValueOf("Checksum"), "0x0000002A");
    EXPECT_EQ(r.OptionalHeader().ValueOf("Subsystem"), "0x0010");
    EXPECT_EQ(r.OptionalHeader().ValueOf("Image base"), "0x0000123456789000");
    EXPECT_EQ(r.OptionalHeader().ValueOf("Size of image"), "12288 B");
    // A PE file with an unlisted version pair gives a question mark, whereas a file without PE
    // headers gives an empty string.
    EXPECT_EQ(r.OperatingSystem(), "?");

    auto pe32 = vtest::PeBuilder().checksum(0x2A).magic(0x107).osVersion(10, 5).build();
    vtest::OpenBytes(r, pe32);
    EXPECT_EQ(r.OptionalHeader().ValueOf("Checksum"), "42");
    // An unknown magic keeps the 32-bit layout and leaves the brackets for its name empty.
    EXPECT_EQ(r.OptionalHeader().ValueOf("Magic"), "0x0107 ()");
    // The minor version 5 does not stop major version 10 from being recognised.
    EXPECT_EQ(r.OperatingSystem(), "Windows 10/11");
}

TEST(ReaderRows, NameTables) {
    EXPECT_EQ(MachineName(0x8664), "AMD 64-bit");
    EXPECT_EQ(MachineName(0x01C2), "ARM or Thumb (\u201Cinterworking\u201D)");
    EXPECT_EQ(SubsystemName(4), "0x0004");
    EXPECT_EQ(OperatingSystemName(5, 2), "Windows XP");
    EXPECT_EQ(OperatingSystemName(3, 51), "Windows NT 3.51");
    // The function looks at the full 32-bit value, so a nonzero upper half yields no name even
    // though the low half spells PE.
    EXPECT_EQ(ExecutableTypeName(0x00014550), "");
    EXPECT_EQ(DirectoryName(15), "reserved [15]");
    EXPECT_EQ(DirectoryName(13), "Delay Load Import");
    EXPECT_EQ(DateTimeToText(UnixTimeToDateTime(1600000000)), "2020-09-13 12:26:40");
    // Timestamps are unsigned 32-bit seconds; read as signed, this value would be one second
    // before 1970.
    EXPECT_EQ(DateTimeToText(UnixTimeToDateTime(0xFFFFFFFF)), "2106-02-07 06:28:15");
}

// ---- sections, entry point, overlay ----------------------------------------------------------

TEST(ReaderSections, OptionalHeaderSizeDecidesWhereTheTableStarts) {
    // 224 is the size of a PE32 optional header with 16 directories. The other two sizes move the
    // section table 32 bytes later and 16 bytes earlier, so a reader that assumed 224 would find
    // garbage names.
    for (std::uint16_t sizeOpt : {std::uint16_t{224}, std::uint16_t{224 + 32}, std::uint16_t{224 - 16}}) {
        SCOPED_TRACE(sizeOpt);
        auto bytes = vtest::PeBuilder()
                         .sizeOfOptionalHeader(sizeOpt)
                         .section(MakeSection(".text", 0x1000, 0x100, 0x200, 0x400))
                         .section(MakeSection(".data", 0x2000, 0x100, 0x200, 0x600))
                         .entryPoint(0x2010)
                         .build();
        TPEReader r;
        vtest::OpenBytes(r, bytes);
        ASSERT_EQ(r.SectionCount(), 2);
        EXPECT_EQ(Sec(r, 0).Name, ".text");
        EXPECT_EQ(Sec(r, 1).Name, ".data");
        EXPECT_EQ(r.EPSection(), ".data");
        // The entry RVA 0x2010 lies 0x10 into .data, whose raw data begins at 0x600, giving 0x610.
        EXPECT_EQ(r.FileOffset(), 0x610u);
        // The last raw data ends at 0x600 + 0x200 = 0x800, which is the end of the file, so there
        // is no overlay.
        EXPECT_EQ(r.OverlayStart(), -1);
    }
}

TEST(ReaderSections, EntryPointAndOverlayEdges) {
    // Entry point exactly at the end of the last section belongs to it (end included).
    auto atEnd = vtest::PeBuilder()
                     .section(MakeSection(".text", 0x1000, 0x100, 0x200, 0x400))
                     .entryPoint(0x1200)
                     .overlay({1, 2, 3})
                     .build();
    TPEReader r;
    vtest::OpenBytes(r, atEnd);
    // The raw size 0x200 is larger than the virtual size 0x100, so the section runs to 0x1000 +
    // 0x200 = 0x1200, and that address still counts as inside.
    EXPECT_EQ(r.EPSection(), ".text");
    EXPECT_EQ(r.EPSectionIndex(), 0);
    // Raw data ends at 0x400 + 0x200 = 0x600, where the three added bytes begin.
    EXPECT_EQ(r.OverlayStart(), 0x600);

    // No section at the entry point: no section, offset 0.
    auto none = vtest::PeBuilder().dll().entryPoint(0).build();
    vtest::OpenBytes(r, none);
    EXPECT_EQ(r.TypeName(), "PE32 DLL");
    EXPECT_EQ(r.EPSection(), "");
    EXPECT_EQ(r.FileOffset(), 0u);

    // Last section ending one byte before the end of the file.
    auto oneShort = vtest::PeBuilder()
                        .section(MakeSection(".text", 0x1000, 0x100, 0x1FF, 0x400))
                        .overlay({7})
                        .build();
    vtest::OpenBytes(r, oneShort);
    // Even one byte after the last section counts as an overlay; its start is the offset of that
    // byte, not -1.
    EXPECT_EQ(r.OverlayStart(), r.MappedSize() - 1);
}

TEST(ReaderSections, AdjacentAndOverlappingSectionsFollowEachRule) {
    auto bytes = vtest::PeBuilder()
                     .section(MakeSection(".a", 0x1000, 0x1000, 0x200, 0x400))
                     .section(MakeSection(".b", 0x2000, 0x1000, 0x200, 0x600))
                     .section(MakeSection(".c", 0x2800, 0x100, 0x200, 0x800))  // overlaps .b
                     .section(MakeSection(".bss", 0x4000, 0x800, 0, 0))
                     .directory(1, 0x2000, 0x10)  // exactly at the start of .b
                     .directory(2, 0x2900, 0x10)  // inside both .b and .c
                     .directory(3, 0x4000 + 0x800, 4)  // end of .bss (VirtualSize, end included)
                     .build();
    TPEReader r;
    vtest::OpenBytes(r, bytes);
    EXPECT_EQ(r.Directories(1).Section, ".b");
    EXPECT_EQ(r.Directories(1).SectionIndex, 1);
    // 0x2000 is also the end of .a. Translation excludes a section's end, so the address goes to
    // .b and not to 0x400 + 0x1000.
    EXPECT_EQ(r.RvaToOffset(0x2000), 0x600u);
    // Overlap: translation uses the first match, the directory view the last.
    EXPECT_EQ(r.RvaToOffset(0x2900), 0x600u + 0x900u);
    EXPECT_EQ(r.Directories(2).Section, ".c");
    EXPECT_EQ(r.Directories(3).Section, ".bss");
    EXPECT_EQ(r.Directories(0).Section, "");
    // An unmatched directory also has index 0, the same as a match in the first section; the empty
    // section name is what tells them apart.
    EXPECT_EQ(r.Directories(0).SectionIndex, 0);
    EXPECT_EQ(r.Directories(15).Name, "reserved [15]");
    EXPECT_EQ(r.DirectoryCount(), 16);
}

TEST(ReaderSections, TranslationRules) {
    auto bytes = vtest::PeBuilder()
                     .imageBase(0x400000)
                     .section(MakeSection(".raw", 0x1000, 0, 0x200, 0x400))  // VirtualSize 0
                     .section(MakeSection(".text", 0x2000, 0x100, 0x200, 0x600))
                     .build();
    TPEReader r;
    vtest::OpenBytes(r, bytes);
    EXPECT_EQ(r.RvaToOffset(0x10), 0x10u);           // inside the headers
    // 0x1FF bytes into .raw gives 0x400 + 0x1FF = 0x5FF, although the virtual size is 0.
    EXPECT_EQ(r.RvaToOffset(0x11FF), 0x5FFu);         // raw size counts
    // An RVA that no section covers comes back unchanged, so the caller cannot tell from the
    // result that translation failed.
    EXPECT_EQ(r.RvaToOffset(0x1200), 0x1200u);        // end excluded
    EXPECT_EQ(r.RvaToOffset(0x900000), 0x900000u);    // beyond every section
    // The flag selects the address kind: false returns the RVA itself, true its file offset.
    EXPECT_EQ(r.RvaToPointer(0x2010, false), 0x2010u);
    EXPECT_EQ(r.RvaToPointer(0x2010, true), 0x610u);
    EXPECT_EQ(r.VaToOffset(0), 0u);
    // The virtual address route uses VirtualSize alone, unlike RvaToOffset above. With no match
    // the input returns whole, without the image base taken off.
    EXPECT_EQ(r.VaToOffset(0x401010), 0x401010u);     // VirtualSize 0: never matches
    // 0x402010 less the base 0x400000 is RVA 0x2010, which is 0x10 into .text at raw offset 0x600.
    EXPECT_EQ(r.VaToOffset(0x402010), 0x610u);
    EXPECT_EQ(r.VaToOffset(0x1000), 0x1000u);         // below the image base
    const auto size = static_cast<std::uint64_t>(r.MappedSize());
    // The address one past the last byte still counts as mapped, so a true result does not mean
    // that a byte can be read there.
    EXPECT_TRUE(r.IsMappedAddress(size));
    EXPECT_FALSE(r.IsMappedAddress(size + 1));
}

TEST(ReaderSections, NameLookups) {
    auto bytes = vtest::PeBuilder()
                     .section(MakeSection(".text", 0x1000, 0x100, 0x200, 0x400))
                     .section(MakeSection("ABCDEFGH", 0x2000, 0x100, 0x200, 0x600))
                     .build();
    TPEReader r;
    vtest::OpenBytes(r, bytes);
    // Eight characters fill the name field completely and leave no terminator, so the read must
    // stop at the field's length.
    EXPECT_EQ(Sec(r, 1).Name, "ABCDEFGH");
    EXPECT_EQ(r.GetSectionIndexByName(".TEXT"), 0);
    // Lookup by index ignores case but compares the whole name. SectionExists below cuts the
    // request to eight characters, so there a longer name does match.
    EXPECT_EQ(r.GetSectionIndexByName("ABCDEFGHIJ"), -1);
    // A failed lookup returns an item with an empty name and raises nothing.
    EXPECT_EQ(r.GetSectionByName("nope").Name, "");
    std::int64_t hdr = 0;
    EXPECT_TRUE(r.SectionExists("abcdefghIJ", hdr));
    // The section table follows the headers and each entry takes 40 bytes, so the second entry
    // starts 40 bytes in.
    EXPECT_EQ(hdr, r.HeadersAddress() + r.HeadersSize() + 40);
    EXPECT_FALSE(r.SectionExists(".data", hdr));
}

TEST(ReaderSections, FindSecDirFromAddress) {
    auto bytes = vtest::PeBuilder()
                     .section(MakeSection(".text", 0x1000, 0x100, 0x200, 0x400))
                     .section(MakeSection(".bss", 0x2000, 0x100, 0, 0))
                     .section(MakeSection(".rsrc", 0x3000, 0x100, 0x200, 0x600))
                     .directory(2, 0x3000, 0x20)
                     .build();
    TPEReader r;
    vtest::OpenBytes(r, bytes);
    std::string sec, dir;
    // The address is a file offset here. The raw data of .text covers 0x400 up to but not
    // including 0x600.
    r.FindSecDirFromAddress(0x5FF, sec, dir);
    EXPECT_EQ(sec, ".text");
    EXPECT_EQ(dir, "");
    r.FindSecDirFromAddress(0x600, sec, dir);
    EXPECT_EQ(sec, ".rsrc");
    EXPECT_EQ(dir, "Resources");
    // The directory's 0x20 bytes map to 0x600 through 0x61F, so at 0x620 the section still matches
    // and the directory no longer does. Both outputs are overwritten on each call, which the stale
    // "Resources" text would reveal.
    r.FindSecDirFromAddress(0x620, sec, dir);
    EXPECT_EQ(sec, ".rsrc");
    EXPECT_EQ(dir, "");
    r.FindSecDirFromAddress(0, sec, dir);  // .bss (raw size 0) is never reported
    EXPECT_EQ(sec, "");
}

// ---- Rich header ----------------------------------------------------------------------------

TEST(ReaderRich, EntriesInReverseOrderWithTheZeroEntryDropped) {
    auto bytes = vtest::PeBuilder()
                     .richHeader({{0x0102, 30000, 5}, {0x0104, 30001, 7}}, 0xA5A5A5A5)
                     .build();
    TPEReader r;
    vtest::OpenBytes(r, bytes);
    ASSERT_EQ(r.RichHeaderCount(), 2);
    // The walk starts at the end marker and moves toward the start of the file, so the entry
    // stored last comes out first.
    EXPECT_EQ(r.RichHeader()[0].ID, 0x0104);
    EXPECT_EQ(r.RichHeader()[0].Version, 30001);
    EXPECT_EQ(r.RichHeader()[0].Count, 7u);
    EXPECT_EQ(r.RichHeader()[1].ID, 0x0102);
    EXPECT_EQ(r.RichHeader()[1].Count, 5u);
    // Read from the file on access, kept once the file is released.
    r.ReleaseFile();
    ASSERT_EQ(r.RichHeaderCount(), 2);
    EXPECT_EQ(r.RichHeader(0).Version, 30001);
    EXPECT_EQ(r.RichHeader(1).Count, 5u);
}

TEST(ReaderRich, WithoutDansTheWalkGoesBackToTheStartOfTheFile) {
    auto bytes = vtest::PeBuilder().richHeader({{0x0102, 30000, 5}}, 0x11111111, false).build();
    TPEReader r;
    vtest::OpenBytes(r, bytes);
    // The walk runs over the decoy word, the zero padding and the DOS header down to offset 4;
    // the entries it reads all carry the key-xored DOS header words, and the real entry is first.
    ASSERT_GE(r.RichHeaderCount(), 1);
    EXPECT_EQ(r.RichHeader()[0].ID, 0x0102);
    EXPECT_EQ(r.RichHeader()[0].Count, 5u);
    EXPECT_FALSE(r.RichHeader().back().ID == 0 && r.RichHeader().back().Version == 0);
}

TEST(ReaderRich, ZeroKeyOrNoMarkerGivesNoEntries) {
    // XOR with a zero key would leave the entries in plain form, yet the reader treats such a
    // header as absent.
    auto bytes = vtest::PeBuilder().richHeader({{0x0102, 30000, 5}}, 0).build();
    TPEReader r;
    vtest::OpenBytes(r, bytes);
    EXPECT_EQ(r.RichHeaderCount(), 0);
    vtest::OpenBytes(r, vtest::PeBuilder().build());
    EXPECT_EQ(r.RichHeaderCount(), 0);
}

// ---- entropy and strings --------------------------------------------------------------------

TEST(Entropy, KnownValues) {
    std::vector<std::uint8_t> same(1000, 0x41), all(256), two;
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < 500; ++i) two.insert(two.end(), {0, 1});
    // A null pointer is accepted together with length zero.
    EXPECT_EQ(ComputeEntropy(nullptr, 0), 0.0);
    EXPECT_EQ(ComputeEntropy(same.data(), same.size()), 0.0);
    // Each of 256 values occurs once, so the entropy is log2(256) = 8 bits; two equally frequent
    // values give exactly 1. These powers of two are exact in floating point, so plain equality
    // works.
    EXPECT_EQ(ComputeEntropy(all.data(), all.size()), 8.0);
    EXPECT_EQ(ComputeEntropy(two.data(), two.size()), 1.0);
}

TEST(Entropy, DataEntropyClipsToTheView) {
    TPEReader r;
    r.SetFileName(vtest::FixturePath("bin/pe32_console.exe"));
    const auto size = static_cast<std::uint32_t>(r.MappedSize());
    EXPECT_DOUBLE_EQ(r.GetDataEntropy(0, size + 100), r.Entropy());
    // A range starting at or past the end holds no bytes and gives 0, not an error.
    EXPECT_EQ(r.GetDataEntropy(size, 10), 0.0);
    EXPECT_EQ(r.GetDataEntropy(size + 1, 10), 0.0);
}

// Many ranges over the same bytes: once the bytes hashed pass a few times the file, ranges are
// answered from block prefix histograms; every answer must equal hashing the range directly.
TEST(Entropy, ManyLargeRangesStayExact) {
    // The extra 777 bytes make the last block a partial one.
    constexpr std::size_t kSize = 3 * 1024 * 1024 + 777;
    std::vector<std::uint8_t> bytes(kSize);
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < kSize; ++i) {
        // Unsigned arithmetic wraps by definition, so the fixed seed yields the same bytes on
        // every run and platform.
        x = x * 1103515245u + 12345u;
        // Skewed values with long runs, so that a misplaced block boundary changes the result.
        bytes[i] = static_cast<std::uint8_t>((i / 5000) % 3 == 0 ? 0 : (x >> 24) % (1 + i % 97));
    }
    TPEReader r;
    vtest::OpenBytes(r, bytes);
    const auto direct = [&](std::uint64_t off, std::uint64_t len) {
        // This check comes first because kSize - off would wrap to a huge length for a start past
        // the end.
        if (off >= kSize) return 0.0;
        return ComputeEntropy(bytes.data() + off, std::min<std::uint64_t>(len, kSize - off));
    };
    // The ranges cover the whole file, starts on and just before multiples of 4096, ends beyond
    // the file, a start at the end and an empty length. One round hashes about 8.4 million bytes,
    // roughly 2.7 times the file.
    const std::pair<std::uint64_t, std::uint64_t> ranges[] = {
        {0, kSize}, {1, kSize - 2}, {4096, 8192 * 3}, {4095, 8193 * 5}, {12345, 2000000},
        {kSize - 9000, 100000}, {kSize - 1, 5}, {kSize, 10}, {0, 8192}, {100, 0},
    };
    // Each round moves the ranges by a byte (answers are remembered per range): the first
    // rounds use up the direct budget, the later ones go through the prefix histograms.
    for (std::uint64_t round = 0; round < 8; ++round)
        for (const auto& [off, len] : ranges) {
            SCOPED_TRACE(testing::Message() << "round " << round << " range " << off << "+" << len);
            // Equality is exact: both routes must arrive at the same integer byte counts, and so
            // at the same sum.
            EXPECT_EQ(r.FileRangeEntropy(off + round, len), direct(off + round, len));
        }
}

// Past the work budget a new range is not computed (NaN); ranges answered before keep their value.
TEST(Entropy, RangesPastTheWorkBudgetAreNotComputed) {
    std::vector<std::uint8_t> bytes(64 * 1024);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 % 251);
    TPEReader r;
    vtest::OpenBytes(r, bytes);
    const double first = r.FileRangeEntropy(0, 20000);
    EXPECT_EQ(first, ComputeEntropy(bytes.data(), 20000));
    int computed = 0, notComputed = 0;
    // The loop begins at 1 because range 0 is already remembered. Every start is new, and the
    // highest end, 39999 + 20000 = 59999, stays inside the 65536 bytes, so no range is clipped.
    for (std::uint64_t i = 1; i < 40000; ++i) {
        const double h = r.FileRangeEntropy(i % 40000, 20000);
        if (std::isnan(h)) {
            ++notComputed;
        } else {
            // Running out is final for this file: after the first NaN no later new range may
            // produce a number.
            EXPECT_EQ(notComputed, 0) << "a range was computed after the budget ran out";
            ++computed;
        }
    }
    // That allows about 31,000 ranges out of the 39,999 requested, so both counts clear 1000 by a
    // wide margin.
    EXPECT_GT(computed, 1000);  // 256 MiB of work at about 8.4 KiB a range
    EXPECT_GT(notComputed, 1000);
    EXPECT_EQ(r.FileRangeEntropy(0, 20000), first);
    // The same file opened again starts with a new budget.
    vtest::OpenBytes(r, bytes);
    // This range was also requested before the reopen.
    EXPECT_FALSE(std::isnan(r.FileRangeEntropy(5, 20000)));
}

TEST(Strings, RunBounds) {
    // Callers pass explicit lengths so that the zero bytes inside the literals are part of the
    // scanned data.
    auto scan = [](const std::string& s) {
        TStringList out;
        FindAnsiStrings(reinterpret_cast<const std::uint8_t*>(s.data()),
                        static_cast<std::int64_t>(s.size()), out);
        return out;
    };
    // A run needs at least 5 characters, so 4 are dropped. The upper limit is 1024, and a run of
    // 1025 is discarded whole, not cut short.
    EXPECT_TRUE(scan(std::string("abcd\0", 5)).empty());
    EXPECT_EQ(scan(std::string("abcde\0", 6)), TStringList{"abcde"});
    EXPECT_EQ(scan(std::string(1024, 'x') + '\0').size(), 1u);
    EXPECT_TRUE(scan(std::string(1025, 'x') + '\0').empty());
    // A tab ends a run just as a zero byte does.
    EXPECT_EQ(scan(std::string("first\tsecond\0", 13)), (TStringList{"first", "second"}));
    // A run that reaches the end of the data without a terminator is not reported.
    EXPECT_TRUE(scan("trailing run").empty());
    // Repeated text is kept once per occurrence, in file order.
    EXPECT_EQ(scan(std::string("again\0again\0", 12)), (TStringList{"again", "again"}));
}

TEST(Strings, UnicodeRunsAtEvenOffsetsOnly) {
    // Five letters of two bytes each and a two-byte terminator make 12 bytes; the length is
    // explicit because the literal contains zero bytes.
    const std::string setup16("S\0e\0t\0u\0p\0\0\0", 12);
    for (std::size_t shift : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(shift);
        auto bytes = vtest::PeBuilder().overlay({}).build();
        // The shift puts one zero byte before the text, moving it to an odd offset where each
        // 16-bit unit would pair halves of different characters.
        const std::size_t at = bytes.size() + shift;
        bytes.resize(at);
        bytes.insert(bytes.end(), setup16.begin(), setup16.end());
        TPEReader r;
        r.SetFindStrings(true);
        vtest::OpenBytes(r, bytes);
        const auto& uni = r.UnicodeStrings();
        const bool found = std::find(uni.begin(), uni.end(), "Setup") != uni.end();
        EXPECT_EQ(found, shift == 0);
        // In the 8-bit scan a zero byte follows each letter, leaving one-character runs far below
        // the minimum.
        EXPECT_EQ(std::find(r.Strings().begin(), r.Strings().end(), "Setup"), r.Strings().end());
    }
}

// The reader keeps the runs compactly and spells them on demand: one at a time, or as the
// whole lists; both match the public scans of the same bytes, before and after the file's
// bytes are released.
TEST(Strings, KeptRunsMatchTheScansAfterRelease) {
    for (const char* name : {"bin/ver_one32.exe", "bin/res64.exe"}) {
        SCOPED_TRACE(name);
        const auto bytes = vtest::ReadFileBytes(vtest::FixturePath(name));
        TStringList ansi, uni;
        FindAnsiStrings(bytes.data(), static_cast<std::int64_t>(bytes.size()), ansi);
        // The length is given in 16-bit units, hence half the byte count; an odd last byte is
        // ignored.
        FindUnicodeStrings(bytes.data(), static_cast<std::int64_t>(bytes.size() / 2), uni);
        // Empty lists would make every comparison below pass without testing anything.
        ASSERT_FALSE(ansi.empty());
        ASSERT_FALSE(uni.empty());

        TPEReader r;
        r.SetFindStrings(true);
        vtest::OpenBytes(r, bytes);
        const auto each = [&](bool unicode) {
            TStringList out;
            const std::int32_t n = unicode ? r.UnicodeStringCount() : r.StringCount();
            for (std::int32_t i = 0; i < n; ++i)
                out.push_back(unicode ? r.UnicodeStrings(i) : r.Strings(i));
            return out;
        };
        // Reading one by one comes before the whole lists are requested, so the single-item path
        // is tested on its own, both before and after the release.
        EXPECT_EQ(each(false), ansi);
        EXPECT_EQ(each(true), uni);
        r.ReleaseFile();
        EXPECT_EQ(each(false), ansi);
        EXPECT_EQ(each(true), uni);
        EXPECT_EQ(r.Strings(), ansi);
        EXPECT_EQ(r.UnicodeStrings(), uni);
    }
}

TEST(Strings, OffByDefaultAndNotForNonPe) {
    TPEReader r;
    r.SetFileName(vtest::FixturePath("bin/pe32_console.exe"));
    EXPECT_TRUE(r.Strings().empty());
    // Changing the option does not scan a file already loaded, so the same fixture is opened
    // again.
    r.SetFindStrings(true);
    r.SetFileName(vtest::FixturePath("bin/pe32_console.exe"));
    const auto& s = r.Strings();
    EXPECT_NE(std::find(s.begin(), s.end(), "Hello from vestrel fixture"), s.end());
    // The search is still switched on here, so the empty result comes from the file family and not
    // from the option.
    vtest::OpenBytes(r, vtest::neFile());
    EXPECT_TRUE(r.Strings().empty());
}

}  // namespace
