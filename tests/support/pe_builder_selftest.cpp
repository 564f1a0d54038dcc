// Self-test of tests/support/pe_builder.h. Builder output is checked
// against llvm-readobj where an independent reader helps, and otherwise by
// reading raw bytes at offsets taken from the format layout rather than from
// the builder's own offset queries.
#include "pe_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Used both for the existence check and to build the command line, so the binary that was looked
// for is the one that runs.
constexpr const char* kReadobj = "/usr/bin/llvm-readobj";

struct ToolResult {
    // Stays -1 when popen fails, so the status check in a test fails instead of passing on empty
    // output. Otherwise it holds the pclose wait status, where 0 means a normal exit with code 0.
    int status = -1;
    std::string out;
};

// Writes the image to a temporary file, runs llvm-readobj on it and captures the text. The tag
// separates calls within one process and the pid separates test processes running in parallel, so
// neither overwrites the other's file.
ToolResult runReadobj(const std::vector<uint8_t>& bytes, const std::string& tag) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("vtest_pe_builder_" + tag + "_" + std::to_string(::getpid()) + ".exe"))
                                 .string();
    vtest::writeFile(path, bytes);
    ToolResult r;
    // Stderr is merged into the output so that a parse error appears in the failure message, which
    // prints r.out.
    const std::string cmd = std::string(kReadobj) + " --file-headers --sections '" + path + "' 2>&1";
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        // The pipe is read to the end before pclose, since closing it early could kill the tool in
        // mid-write and turn a good run into a bad status.
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        r.status = ::pclose(p);
    }
    // Must come after pclose, because the tool may still be reading the file until it exits.
    std::filesystem::remove(path);
    return r;
}

// Every value printed as "  Key: value" (first token of value), in order.
std::vector<std::string> values(const std::string& out, const std::string& key) {
    std::vector<std::string> v;
    // The colon and space, together with the match at the first non-blank character, make the key
    // match as a whole: "Name" finds "  Name: .text (2E 74)" and yields ".text", but skips
    // "NameOffset: 1".
    const std::string needle = key + ": ";
    size_t pos = 0;
    while (pos < out.size()) {
        size_t eol = out.find('\n', pos);
        // A last line without a newline runs to the end of the text; pos then becomes size + 1 and
        // the loop ends.
        if (eol == std::string::npos) eol = out.size();
        const std::string line = out.substr(pos, eol - pos);
        const size_t start = line.find_first_not_of(' ');
        if (start != std::string::npos && line.compare(start, needle.size(), needle) == 0) {
            std::string val = line.substr(start + needle.size());
            v.push_back(val.substr(0, val.find(' ')));
        }
        pos = eol + 1;
    }
    return v;
}

// A missing key gives a marker naming it, so a failed comparison shows what was absent and front()
// is not called on an empty vector.
std::string first(const std::string& out, const std::string& key) {
    auto v = values(out, key);
    return v.empty() ? std::string("<missing " + key + ">") : v.front();
}

// A macro rather than a function because GTEST_SKIP returns from the function it expands in, which
// has to be the test body.
#define SKIP_WITHOUT_READOBJ() \
    if (!std::filesystem::exists(kReadobj)) GTEST_SKIP() << kReadobj << " not installed"

vtest::PeBuilder twoSectionBuilder(bool pe64) {
    vtest::PeBuilder b;
    b.pe64(pe64)
        .imageBase(pe64 ? 0x1'2345'0000ull : 0x0123'0000ull)
        .entryPoint(0x1010)
        .richHeader({{0x0104, 30729, 5}, {0x0001, 0, 12}}, 0xA5C3E1F0)
        .section({.name = ".text", .virtualAddress = 0x1000, .virtualSize = 0x30,
                  .sizeOfRawData = 0x200, .pointerToRawData = 0x400})
        .section({.name = ".rdata", .virtualAddress = 0x2000, .virtualSize = 0x1800,
                  .sizeOfRawData = 0x200, .pointerToRawData = 0x600,
                  .characteristics = vtest::kScnInitData | vtest::kScnRead});
    return b;
}

TEST(PeBuilder, TwoSectionImagesParseWithLlvmReadobj) {
    SKIP_WITHOUT_READOBJ();
    struct Case {
        bool pe64;
        const char* magic;
        const char* machine;
        const char* imageBase;
    };
    for (const Case& c : {Case{false, "0x10B", "IMAGE_FILE_MACHINE_I386", "0x1230000"},
                          Case{true, "0x20B", "IMAGE_FILE_MACHINE_AMD64", "0x123450000"}}) {
        SCOPED_TRACE(c.magic);
        const ToolResult r = runReadobj(twoSectionBuilder(c.pe64).build(), c.pe64 ? "64" : "32");
        // Stops here on failure, since the field checks below would only add noise to a failed
        // parse.
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(first(r.out, "Machine"), c.machine);
        EXPECT_EQ(first(r.out, "SectionCount"), "2");
        EXPECT_EQ(first(r.out, "Magic"), c.magic);
        EXPECT_EQ(first(r.out, "ImageBase"), c.imageBase);
        EXPECT_EQ(first(r.out, "AddressOfEntryPoint"), "0x1010");
        // The fixed part is 112 bytes for PE32+ and 96 for PE32, plus 16 directories of 8 bytes:
        // 240 and 224.
        EXPECT_EQ(first(r.out, "OptionalHeaderSize"), c.pe64 ? "240" : "224");
        EXPECT_EQ(first(r.out, "SizeOfImage"), "16384");  // .rdata ends at 0x3800 -> 0x4000
        // Values are compared as text, so the radix must be the one readobj prints: decimal here,
        // hex for addresses. 1024 is 0x400, where the raw data of .text begins.
        EXPECT_EQ(first(r.out, "SizeOfHeaders"), "1024");
        EXPECT_EQ(first(r.out, "NumberOfRvaAndSize"), "16");
        EXPECT_EQ(first(r.out, "AddressOfNewExeHeader"), "128");
        EXPECT_EQ(values(r.out, "Name"), (std::vector<std::string>{".text", ".rdata"}));
        EXPECT_EQ(values(r.out, "PointerToRawData"), (std::vector<std::string>{"0x400", "0x600"}));
    }
}

TEST(PeBuilder, DefaultBuildIsSaneAndDirectoriesLandWhereReadobjLooks) {
    SKIP_WITHOUT_READOBJ();
    for (bool pe64 : {false, true}) {
        SCOPED_TRACE(pe64 ? "PE32+" : "PE32");
        const auto bytes = vtest::PeBuilder().pe64(pe64).dll().directory(vtest::kDirImport, 0x1100, 0x28).build();
        // 0x400 bytes of headers plus one default section of 0x200 raw bytes.
        EXPECT_EQ(bytes.size(), 0x600u);
        EXPECT_EQ(bytes[0x400], 0xCC);
        const ToolResult r = runReadobj(bytes, pe64 ? "def64" : "def32");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(first(r.out, "SectionCount"), "1");
        EXPECT_EQ(values(r.out, "Name"), std::vector<std::string>{".text"});
        // The import directory is entry 1, at optional header offset 104 in PE32 and 120 in PE32+,
        // so both formats are needed to cover the two positions.
        EXPECT_EQ(first(r.out, "ImportTableRVA"), "0x1100");
        EXPECT_EQ(first(r.out, "ImportTableSize"), "0x28");
        EXPECT_NE(r.out.find("IMAGE_FILE_DLL"), std::string::npos);
    }
}

TEST(PeBuilder, SectionTableFollowsDeclaredOptionalHeaderSize) {
    // Smaller than standard: the section table overwrites the directory tail.
    const auto small = vtest::PeBuilder().sizeOfOptionalHeader(0x60).directory(15, 0x11111111, 0x22222222).build();
    // Signature and file header take 24 bytes, so the table starts at 0x80 + 0x18 + 0x60 = 0xF8.
    const size_t table = 0x80 + 24 + 0x60;
    EXPECT_EQ(std::string(small.begin() + table, small.begin() + table + 5), ".text");
    EXPECT_EQ(vtest::get32(small, table + 12), 0x1000u);  // VirtualAddress
    EXPECT_EQ(vtest::get16(small, 0x80 + 4 + 16), 0x60);  // SizeOfOptionalHeader
    // This field occupies bytes 92 to 95, the last of the PE32 fixed part, so a table starting at
    // 96 leaves it intact.
    EXPECT_EQ(vtest::get32(small, 0x80 + 24 + 92), 16u);  // NumberOfRvaAndSizes still written

    // Larger than standard: readobj must find the table after zero padding.
    SKIP_WITHOUT_READOBJ();
    const auto big = vtest::PeBuilder().lfanew(0x100).sizeOfOptionalHeader(0x120).build();
    // The 224 standard bytes end at 0x1F8 and the declared 288 end at 0x238, leaving 64 bytes of
    // padding.
    for (size_t i = 0x100 + 24 + 224; i < 0x100 + 24 + 0x120; ++i) ASSERT_EQ(big[i], 0) << i;
    const ToolResult r = runReadobj(big, "bigopt");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(first(r.out, "OptionalHeaderSize"), "288");
    EXPECT_EQ(values(r.out, "Name"), std::vector<std::string>{".text"});
}

TEST(PeBuilder, RichHeaderStandardLayout) {
    const uint32_t key = 0xA5C3E1F0;
    const std::vector<vtest::RichEntry> entries = {{0x0104, 30729, 5}, {0x0001, 0, 12}};
    for (bool withDans : {true, false}) {
        SCOPED_TRACE(withDans);
        const auto b = vtest::PeBuilder().richHeader(entries, key, withDans).build();
        // Right after the 64-byte DOS header; 16 + 2*8 + 8 bytes.
        EXPECT_EQ(vtest::get32(b, 0x40) ^ key, withDans ? 0x536E6144u : vtest::kRichNotDans);
        // Three zero padding words follow the marker; zero XOR key is the key itself.
        for (size_t i = 1; i <= 3; ++i) EXPECT_EQ(vtest::get32(b, 0x40 + 4 * i), key);
        // Each entry is two masked words, id and build first, then the count: 0x0104 and 30729
        // pack to 0x01047809.
        EXPECT_EQ(vtest::get32(b, 0x50) ^ key, (0x0104u << 16) | 30729u);
        EXPECT_EQ(vtest::get32(b, 0x54) ^ key, 5u);
        EXPECT_EQ(vtest::get32(b, 0x58) ^ key, 0x00010000u);
        EXPECT_EQ(vtest::get32(b, 0x5C) ^ key, 12u);
        // The end marker and the key after it are stored unmasked, which is how a reader can find
        // the key.
        EXPECT_EQ(std::string(b.begin() + 0x60, b.begin() + 0x64), "Rich");
        EXPECT_EQ(vtest::get32(b, 0x64), key);
        // Two entries end at 0x68, which still fits below the default 0x80.
        EXPECT_EQ(vtest::get32(b, 0x3C), 0x80u);
    }
    // A stub moves it; too many entries for 0x80 move the default e_lfanew.
    const std::vector<vtest::RichEntry> many(10, {1, 2, 3});
    const auto b = vtest::PeBuilder().dosStub(vtest::standardDosStub()).richHeader(many, key).build();
    EXPECT_EQ(vtest::get32(b, 0x80) ^ key, 0x536E6144u);
    const uint32_t lfa = vtest::get32(b, 0x3C);
    // The stub fills 0x40 to 0x7F, and ten entries take 104 bytes, so the PE header starts at
    // 0xE8.
    EXPECT_EQ(lfa, 0x80u + 16 + 80 + 8);
    EXPECT_EQ(vtest::get32(b, lfa), vtest::kPeSignature);
}

TEST(PeBuilder, RawDataOverlayPatchesAndTruncation) {
    vtest::Section claimOnly{.name = "big", .virtualAddress = 0x2000, .virtualSize = 0x10,
                             .sizeOfRawData = 0x7FFF0000, .pointerToRawData = 0x600,
                             .data = {1, 2, 3}};
    // With filling off, the section contributes just its three data bytes while its header still
    // claims nearly 2 GiB.
    claimOnly.fillRaw = false;
    const auto b = vtest::PeBuilder()
                       .section({.name = ".text", .virtualAddress = 0x1000, .virtualSize = 0x10,
                                 .sizeOfRawData = 0x200, .pointerToRawData = 0x400, .data = {0xAB}})
                       .section(claimOnly)
                       .overlay({0xDE, 0xAD})
                       .poke32(0x80 + 8, 0x5EEDF00D)  // TimeDateStamp
                       .build();
    EXPECT_EQ(b.size(), 0x603u + 2);  // claimOnly's 3 bytes, then the overlay
    EXPECT_EQ(b[0x400], 0xAB);
    EXPECT_EQ(b[0x401], 0);  // zero padding to SizeOfRawData
    EXPECT_EQ(b[0x602], 3);
    EXPECT_EQ(b[0x603], 0xDE);
    EXPECT_EQ(vtest::get32(b, 0x80 + 8), 0x5EEDF00Du);
    EXPECT_EQ(vtest::PeBuilder().overlay({1}).overlayOffset(), 0x600u);

    // The signature's low 16 bits still read "PE", so it differs from a valid one only in the
    // upper half. The cut at 0x90 falls inside the file header but after NumberOfSections at 0x86.
    const auto cut = vtest::PeBuilder().numberOfSectionsOverride(0xFFFF).signature(0x14550).truncate(0x90).build();
    ASSERT_EQ(cut.size(), 0x90u);
    EXPECT_EQ(vtest::get32(cut, 0x80), 0x14550u);
    EXPECT_EQ(vtest::get16(cut, 0x86), 0xFFFF);
}

TEST(PeBuilder, TinyLfanewKeepsDosFieldsAndChecksumMatchesFile) {
    const auto tiny = vtest::PeBuilder().lfanew(4).build();
    EXPECT_EQ(vtest::get16(tiny, 0), 0x5A4D);
    // The optional header starts at 4 + 24 = 28, and SectionAlignment at its offset 32 lands on
    // 60, which is 0x3C.
    EXPECT_EQ(vtest::get32(tiny, 0x3C), 4u);  // overlaps SectionAlignment; e_lfanew wins
    EXPECT_EQ(vtest::get32(tiny, 4), vtest::kPeSignature);

    auto b = vtest::PeBuilder().autoChecksum().build();
    const uint32_t stored = vtest::get32(b, 0x80 + 24 + 64);
    EXPECT_NE(stored, 0u);
    // The checksum leaves out its own field, so clearing it must not change the recomputed value.
    vtest::put32(b, 0x80 + 24 + 64, 0);
    EXPECT_EQ(vtest::peChecksum(b, 0x80 + 24 + 64), stored);
    // Worked by hand: 0x5A4D + 0xFFFF = 0x15A4C folds to 0x5A4D; + 0x0002;
    // + file length 6. With the field at 2, bytes 2..5 are not summed.
    const std::vector<uint8_t> six = {0x4D, 0x5A, 0xFF, 0xFF, 0x02, 0x00};
    // Offset 100 lies past the six bytes, so nothing is skipped: 0x5A4D + 2 + 6 = 0x5A55.
    EXPECT_EQ(vtest::peChecksum(six, 100), 0x5A55u);
    EXPECT_EQ(vtest::peChecksum(six, 2), 0x5A53u);
}

TEST(PeBuilder, NonPeLayouts) {
    EXPECT_EQ(vtest::dosOnly(), (std::vector<uint8_t>{'M', 'Z'}));
    EXPECT_EQ(vtest::dosOnly(1), (std::vector<uint8_t>{'M'}));
    const auto mz = vtest::mzWithLfanew(-1, 0x50);
    EXPECT_EQ(mz.size(), 0x50u);
    // The offset is signed on input and stored as 32 bits, so -1 becomes all ones and points far
    // past the 0x50-byte file.
    EXPECT_EQ(vtest::get32(mz, 0x3C), 0xFFFFFFFFu);

    const auto ne = vtest::neFile(4, 6, 1);
    ASSERT_EQ(ne.size(), 0xC0u);
    EXPECT_EQ(vtest::get32(ne, 0x3C), 0x80u);
    EXPECT_EQ(std::string(ne.begin() + 0x80, ne.begin() + 0x82), "NE");
    EXPECT_EQ(ne[0x82], 6);
    EXPECT_EQ(ne[0x83], 1);
    EXPECT_EQ(ne[0x80 + 54], 4);
    // Fields not set by an argument hold a filler that encodes their own header offset: 0xA000
    // plus it for words, 0xB0000000 plus it for dwords, 0x80 plus it for bytes. A reader using the
    // wrong offset therefore returns a value that tells which field it hit.
    EXPECT_EQ(vtest::get16(ne, 0x80 + 4), 0xA004);        // ne_enttab
    EXPECT_EQ(vtest::get32(ne, 0x80 + 8), 0xB0000008u);   // ne_crc
    EXPECT_EQ(ne[0x80 + 13], 0x8D);                       // ne_appflags
    EXPECT_EQ(vtest::get32(ne, 0x80 + 44), 0xB000002Cu);  // ne_nrestab
    EXPECT_EQ(ne[0x80 + 55], 0xB7);                       // ne_flagsothers
    EXPECT_EQ(vtest::get16(ne, 0x80 + 62), 0xA03E);       // ne_expver

    const auto le = vtest::leFile(1, 2);
    ASSERT_EQ(le.size(), 0x80u + 196);
    EXPECT_EQ(std::string(le.begin() + 0x80, le.begin() + 0x82), "LE");
    EXPECT_EQ(vtest::get16(le, 0x82), 0);                  // byte/word order little-endian
    EXPECT_EQ(vtest::get16(le, 0x88), 1);
    EXPECT_EQ(vtest::get16(le, 0x8A), 2);
    EXPECT_EQ(vtest::get32(le, 0x80 + 4), 0xB0000004u);    // e32_level
    EXPECT_EQ(vtest::get32(le, 0x80 + 40), 0xB0000028u);   // e32_pagesize
    EXPECT_EQ(vtest::get32(le, 0x80 + 168), 0xB00000A8u);  // e32_heapsize
    // Reserved space stays zero instead of carrying the offset pattern.
    EXPECT_EQ(vtest::get32(le, 0x80 + 172), 0u);           // e32_res3
    EXPECT_EQ(vtest::get32(le, 0x80 + 188), 0xB00000BCu);  // e32_winreslen
    // The last word of the 196-byte header, at 194 = 0xC2, so it also checks the header's tail.
    EXPECT_EQ(vtest::get16(le, 0x80 + 194), 0xA0C2);       // e32_ddkver
}

TEST(PeBuilder, ByteHelpersGrowAndBoundsCheck) {
    std::vector<uint8_t> b;
    // Writing at offset 2 of an empty vector grows it to 2 + 8 bytes, low byte first.
    vtest::put64(b, 2, 0x0102030405060708ull);
    ASSERT_EQ(b.size(), 10u);
    EXPECT_EQ(b[2], 0x08);
    EXPECT_EQ(b[9], 0x01);
    EXPECT_EQ(vtest::get64(b, 2), 0x0102030405060708ull);
    EXPECT_EQ(vtest::get16(b, 8), 0x0102);
    // Needs bytes 7 to 10, but the last index is 9.
    EXPECT_THROW(vtest::get32(b, 7), std::out_of_range);
    // Adding 2 to SIZE_MAX wraps to 1, so a check written as offset + 2 <= size would let this
    // through.
    EXPECT_THROW(vtest::get16(b, SIZE_MAX), std::out_of_range);
}

}  // namespace
