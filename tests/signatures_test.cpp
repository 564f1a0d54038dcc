// The signature tables, pattern texts, the pattern scan (single and many patterns per pass,
// against a plain position-by-position reference) and the regions FindPattern searches.
#include <gtest/gtest.h>

#include <random>

#include "delphi_images.h"
#include "identify/PatternSearch.h"
#include "pe_builder.h"
#include "test_util.h"

namespace {

using vestrel::ByteView;
using vestrel::TSearchPattern;
using vestrel::TSearchStartType;
using enum vestrel::TSearchStartType;

// ---- the tables ----------------------------------------------------------------------------

TEST(SignatureTables, RowCounts) {
    EXPECT_EQ(std::size(vestrel::ProtectorSignatures), 14u);
    EXPECT_EQ(std::size(vestrel::PackerSignatures), 14u);
    EXPECT_EQ(std::size(vestrel::OverlaySignatures), 13u);
    EXPECT_EQ(std::size(vestrel::InstallerSignatures), 13u);
    EXPECT_EQ(std::size(vestrel::CompilerSignatures), 63u);
    EXPECT_EQ(std::size(vestrel::RichBuildNames), 80u);
}

void ExpectRow(const TSearchPattern& row, std::string_view name, std::string_view net, int major,
               int minor, TSearchStartType kind, std::string_view object, std::int64_t offset,
               std::string_view pattern) {
    EXPECT_EQ(row.Name, name);
    EXPECT_EQ(row.NETName, net);
    EXPECT_EQ(row.LinkerMajor, major);
    EXPECT_EQ(row.LinkerMinor, minor);
    EXPECT_EQ(row.SearchStart, kind);
    EXPECT_EQ(row.ObjectName, object);
    EXPECT_EQ(row.Offset, offset);
    EXPECT_EQ(row.Pattern, pattern);
}

TEST(SignatureTables, SampleRows) {
    using namespace vestrel;
    ExpectRow(ProtectorSignatures[0], "ASProtect", "", 0, 0, sstEP, "", -1,
              "6801??????E801000000C3C3");
    ExpectRow(ProtectorSignatures[8], "Confuser", "", 0, 0, sstNETStream, "#Strings", -1,
              "436F6E66757365644279417474726962757465");
    ExpectRow(ProtectorSignatures[12], "Enigma Protector", "", 0, 0, sstLastSection, "", -1,
              "000000454E49474D41");
    ExpectRow(ProtectorSignatures[13], "SmartAssembly", "", 0, 0, sstSection, "", 0,
              "536D617274417373656D626C79");
    ExpectRow(PackerSignatures[4], "PECompact 2.78a-3.11", "", 0, 0, sstEP, "", -1,
              "B8????????5064ff35????????648925????????33c0890800000000");
    ExpectRow(PackerSignatures[10], "WinUPack 0.32", "", 0, 0, sstOrigin, "", -1,
              "4D5A4B45524E454C33322E444C4C00004C6F61644C696272617279410000000047657450726F63416464726573730000");
    ExpectRow(PackerSignatures[13], "UPX", "", 0, 0, sstEP, "", -1, "60BE????????8DBE????????57");
    ExpectRow(OverlaySignatures[0], "CAB archive", "", 0, 0, sstOverlay, "", 0, "4D53434600000000");
    ExpectRow(OverlaySignatures[9], "WinRAR Installer data", "", 0, 0, sstOverlay, "", -1,
              "fffe2a002a002a006d0065007300730061006700650073002a002a002a00");
    ExpectRow(OverlaySignatures[12], "ZIP archive", "", 0, 0, sstOverlay, "", -1, "504B0304");
    ExpectRow(InstallerSignatures[3], "Inno Setup", "", 0, 0, sstResource, "11111", -1,
              "72446C507453CDE6D77B0B2A01000000");
    ExpectRow(InstallerSignatures[10], "InstallShield", "", 0, 0, sstResource, "MANIFEST.1", 0,
              "496E7374616C6C536869656C64");
    ExpectRow(InstallerSignatures[12], "WinZip", "", 0, 0, sstSection, "_winzip_", -1, "504B0304");
    ExpectRow(CompilerSignatures[1], "Microsoft Cabinet", "", 0, 0, sstResource, "CABINET", 16,
              "4D53434600000000");
    ExpectRow(CompilerSignatures[7], "Borland Delphi", "", 2, 25, sstEP, "", -1,
              "558BEC83C4F0B8????4500E8??????FFA1????45008B00E8????FFFF8B0D");
    ExpectRow(CompilerSignatures[16], "", "Borland Delphi 8", 0, 0, sstNETStream, "#Strings", -1,
              "426F726C616E642E56636C2E5479706573");
    ExpectRow(CompilerSignatures[33], "Microsoft Visual C++", "Microsoft Visual C# / Basic.NET", 0,
              0, sstEP, "", -1,
              "5589E583EC188975FC8B750C895DF883FE01745C897424048B5510895424088B5508891424E89601000083EC0C83FE0189C3742C85F6750C8B0D0030001085C9751031DB89D88B5DF88B75FC89EC5DC20C00E859000000EBEB8DB4260000000085C075D0E847000000EBC9908D742600C7042480000000E8F4050000A30030001085C0741AC70000000000A310300010E83B020000E8C6010000E975FFFFFFE8BC050000C7000C00000031C0EB9889F65589E583EC08895DFC8B150030001085D274298B1D1030001083EB0439D3720D8B0385C0752A83EB0439D373F3891424E86B05000031C0A300300010C7042400000000E8480500008B5DFC89EC5DC3");
    ExpectRow(CompilerSignatures[41], "MinGW", "", 0, 0, sstOrigin, "", -1,
              "4D5A90000300000004000000FFFF0000B800000000000000400000000000000000000000000000000000000000000000000000000000000000000000800000000E1FBA0E00B409CD21B8014CCD21546869732070726F6772616D2063616E6E6F742062652072756E20696E20444F53206D6F64652E0D0D0A240000000000000050450000");
    ExpectRow(CompilerSignatures[54], "GO Programming Language", "", 3, 0, sstEP, "", -1,
              "488D742408488B3C24488D0510000000FFE0CCCCCCCCCCCCCCCCCCCCCCCCCCCC488D05????FFFFFFE0CCCCCCCCCCCCCC5148");
    ExpectRow(CompilerSignatures[62], "Virtual Pascal", "", 2, 0, sstEP, "", -1, "83EC??FC51E8");
}

TEST(SignatureTables, RichBuildNames) {
    using vestrel::RichBuildName;
    EXPECT_EQ(RichBuildName(2148), "Microsoft Visual Studio 7.1 2003");
    EXPECT_EQ(RichBuildName(8078), "MASM 5.12.8087");
    EXPECT_EQ(RichBuildName(27023), "Microsoft Visual Studio 15.9 2017");
    EXPECT_EQ(RichBuildName(27400), "Microsoft Visual Studio 15.9 2017");
    EXPECT_EQ(RichBuildName(27401), "Microsoft Visual Studio 16.0 2019");
    EXPECT_EQ(RichBuildName(27669), "Microsoft Visual Studio 16.0 2019");
    EXPECT_EQ(RichBuildName(27670), "");
    EXPECT_EQ(RichBuildName(27699), "");
    EXPECT_EQ(RichBuildName(30401), "Microsoft Visual Studio 17.0 2022");
    EXPECT_EQ(RichBuildName(30710), "Microsoft Visual Studio 17.0 2022");
    EXPECT_EQ(RichBuildName(30716), "Microsoft Visual Studio 10.0 2010");
    EXPECT_EQ(RichBuildName(30729), "Microsoft Visual Studio 9.0 2008 SP1");
    // Every build number names the first row that lists it, as a walk of the rows finds it.
    for (std::uint32_t b = 0; b <= 0xFFFF; ++b) {
        std::string_view first;
        for (const auto& row : vestrel::RichBuildNames) {
            for (const auto& r : row.Builds)
                if (r.First <= b && b <= r.Last) first = row.Name;
            if (!first.empty()) break;
        }
        ASSERT_EQ(RichBuildName(static_cast<std::uint16_t>(b)), first) << b;
    }
    EXPECT_EQ(RichBuildName(51025), "Microsoft Visual Studio 11.0 2012");
    EXPECT_EQ(RichBuildName(65501), "Microsoft Visual Studio 11.0 2012 SP5");
    EXPECT_EQ(RichBuildName(65502), "");
    EXPECT_EQ(RichBuildName(0), "");
    EXPECT_EQ(RichBuildName(1), "");
}

// ---- pattern texts -------------------------------------------------------------------------

struct ParseCase {
    const char* text;
    std::vector<int> bytes;  // -1: wildcard
};

TEST(ParsePattern, Cases) {
    const ParseCase cases[] = {
        {"6801E8", {0x68, 0x01, 0xE8}},
        {"68 01 E8", {0x68, 0x01, 0xE8}},
        {"68,01,E8", {0x68, 0x01, 0xE8}},
        {"68????????E8", {0x68, -1, -1, -1, -1, 0xE8}},
        {"60e8", {0x60, 0xE8}},
        {"60E8", {0x60, 0xE8}},
        {"6G0x", {-1, -1}},       // a pair that is not two hex digits is a wildcard
        {"6801E", {0x68, 0x01}},  // a lone trailing digit is ignored
        {"  ", {}},
        {"\t\r\n", {}},
        {"", {}},
        {" 68 01", {-1, -1}},  // a leading blank shifts the pairs: ",68,01" gives ",6" and ",0"
        {"68 01 ", {0x68, 0x01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::uint8_t> bytes;
        std::vector<bool> wild;
        vestrel::ParsePattern(c.text, bytes, wild);
        ASSERT_EQ(bytes.size(), c.bytes.size());
        ASSERT_EQ(wild.size(), c.bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            EXPECT_EQ(wild[i], c.bytes[i] < 0) << i;
            if (c.bytes[i] >= 0) {
                EXPECT_EQ(bytes[i], c.bytes[i]) << i;
            }
        }
    }
}

// ---- the scan --------------------------------------------------------------------------------

// The plain rule: every position in order, first byte first.
std::int64_t ReferenceScan(const std::vector<std::uint8_t>& data, std::uint64_t start,
                           std::uint64_t length, const std::vector<std::uint8_t>& bytes,
                           const std::vector<bool>& wild) {
    const std::size_t n = bytes.size();
    if (length == 0 || n == 0 || length < n) return -1;
    for (std::uint64_t k = 0; k + n <= length; ++k) {
        bool ok = true;
        for (std::size_t i = 0; i < n && ok; ++i)
            ok = wild[i] || data[start + k + i] == bytes[i];
        if (ok) return static_cast<std::int64_t>(k);
    }
    return -1;
}

TEST(ScanForPattern, EdgesOfTheRegion) {
    const std::vector<std::uint8_t> data = {0x10, 0x68, 0x01, 0xE8, 0x68, 0x02, 0xE8, 0x00};
    const ByteView v(data.data(), data.size());
    std::vector<std::uint8_t> b;
    std::vector<bool> w;
    vestrel::ParsePattern("68??E8", b, w);
    EXPECT_EQ(vestrel::ScanForPattern(v, 0, 8, b, w, sstEP), 1);
    EXPECT_EQ(vestrel::ScanForPattern(v, 2, 6, b, w, sstEP), 4);       // file offset
    EXPECT_EQ(vestrel::ScanForPattern(v, 2, 6, b, w, sstOverlay), 2);  // from the start
    EXPECT_EQ(vestrel::ScanForPattern(v, 4, 3, b, w, sstEP), 4);       // ends on the last byte
    EXPECT_EQ(vestrel::ScanForPattern(v, 4, 2, b, w, sstEP), -1);      // one byte too long
    EXPECT_EQ(vestrel::ScanForPattern(v, 0, 0, b, w, sstEP), -1);
    EXPECT_EQ(vestrel::ScanForPattern(v, 6, 4, b, w, sstEP), -1);      // leaves the view
    EXPECT_EQ(vestrel::ScanForPattern(v, 0, 8, {}, {}, sstEP), -1);
    EXPECT_EQ(vestrel::ScanForPattern(v, 0, 8, b, {true}, sstEP), -1);  // wildcards too short
    EXPECT_EQ(vestrel::ScanForPattern(v, 0, 8, {0x68, 0x02}, {}, sstEP), 4);  // none wild
    vestrel::ParsePattern("????E8", b, w);  // a leading wildcard matches where the rest fits
    EXPECT_EQ(vestrel::ScanForPattern(v, 0, 8, b, w, sstEP), 1);
    vestrel::ParsePattern("????", b, w);
    EXPECT_EQ(vestrel::ScanForPattern(v, 3, 5, b, w, sstEP), 3);
}

// Random regions and patterns cut from them (with wildcards and mutations), over block
// boundaries: the one-pass search of many patterns gives each pattern's first match, with few
// patterns (each searched on its own) and with many (through the table of byte pairs), short
// ones and ones with long runs of fixed bytes.
TEST(ScanForPattern, ManyPatternsAgreeWithThePlainRule) {
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        const std::size_t size = round < 30 ? 1 + rng() % 3000 : 600000 + rng() % 10000;
        std::vector<std::uint8_t> data(size);
        const auto alphabet = static_cast<unsigned>(2 + rng() % 6);  // few byte values: many partial matches
        for (auto& b : data) b = static_cast<std::uint8_t>(0x40 + rng() % alphabet);
        const ByteView v(data.data(), data.size());
        const std::uint64_t start = rng() % (size / 4 + 1);
        const std::uint64_t length = rng() % (size - start + 1);
        std::vector<vestrel::TCompiledPattern> patterns;
        const int count = round % 2 == 0 ? 12 : 40;
        for (int p = 0; p < count; ++p) {
            const std::size_t n = 1 + rng() % (p % 4 == 3 ? 40 : 12);
            std::vector<std::uint8_t> bytes(n);
            std::vector<bool> wild(n);
            const std::size_t from = rng() % size;
            for (std::size_t i = 0; i < n; ++i) {
                bytes[i] = data[(from + i) % size];
                if (rng() % 5 == 0) bytes[i] = static_cast<std::uint8_t>(0x40 + rng() % alphabet);
                wild[i] = rng() % 4 == 0;
            }
            patterns.emplace_back(bytes, wild);
        }
        std::vector<const vestrel::TCompiledPattern*> ptrs;
        for (const auto& p : patterns) ptrs.push_back(&p);
        const auto found = vestrel::ScanForPatterns(v, start, length, ptrs);
        for (std::size_t p = 0; p < patterns.size(); ++p)
            ASSERT_EQ(found[p], ReferenceScan(data, start, length, patterns[p].Bytes,
                                              patterns[p].Wildcards))
                << "round " << round << " pattern " << p;
    }
}

// The search tells how far back it may still read, so that a caller can release those pages of
// a large file. Poisoning the bytes as they are reported must change no result, even for a match
// that straddles a report point (found only in the block after it), with the mark searched
// alone and among enough patterns to go through the table of byte pairs.
TEST(ScanForPattern, PassedBytesAreNeverReadAgain) {
    std::vector<std::uint8_t> data(std::size_t{40} << 20, 0x11);
    // Zeros first: the pair the table keys the mark by (CA FE) stands at offset 4.
    const std::vector<std::uint8_t> mark = {0x00, 0x00, 0x00, 0x00, 0xCA, 0xFE, 0xBA, 0xBE};
    const std::uint64_t at = (std::uint64_t{32} << 20) - 3;  // reports come every 16 MiB
    std::copy(mark.begin(), mark.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
    for (const std::size_t others : {0u, 20u}) {
        SCOPED_TRACE(testing::Message() << others << " other patterns");
        std::vector<std::uint8_t> bytes = data;
        std::vector<vestrel::TCompiledPattern> patterns;
        patterns.emplace_back(mark, std::vector<bool>{});
        for (std::size_t i = 0; i < others; ++i)
            patterns.emplace_back(std::vector<std::uint8_t>{0x40, static_cast<std::uint8_t>(0x41 + i), 0x42},
                                  std::vector<bool>{});
        std::vector<const vestrel::TCompiledPattern*> ptrs;
        for (const auto& p : patterns) ptrs.push_back(&p);
        std::uint64_t released = 0;
        int reports = 0;
        const auto found = vestrel::ScanForPatterns(
            ByteView(bytes.data(), bytes.size()), 0, bytes.size(), ptrs, [&](std::uint64_t below) {
                ASSERT_GE(below, released);
                std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(released),
                          bytes.begin() + static_cast<std::ptrdiff_t>(below), 0xEE);
                released = below;
                ++reports;
            });
        EXPECT_EQ(found[0], static_cast<std::int64_t>(at));
        // Alone, the mark is found in the block before 32 MiB; through the table, by its pair
        // at 32 MiB + 1, after the report at 32 MiB.
        EXPECT_EQ(reports, others == 0 ? 1 : 2);
        for (std::size_t i = 1; i < found.size(); ++i) EXPECT_EQ(found[i], -1);
    }
}

// ---- FindPattern's regions -------------------------------------------------------------------

constexpr std::string_view kMark = "CAFEBABE";
const std::vector<std::uint8_t> kMarkBytes = {0xCA, 0xFE, 0xBA, 0xBE};

vtest::Section MakeSection(const std::string& name, std::uint32_t rva, std::uint32_t raw,
                           std::uint32_t size, std::vector<std::uint8_t> data = {}) {
    vtest::Section s;
    s.name = name;
    s.virtualAddress = rva;
    s.virtualSize = size;
    s.sizeOfRawData = size;
    s.pointerToRawData = raw;
    s.data = std::move(data);
    return s;
}

std::vector<std::uint8_t> At(std::size_t offset, const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> v(offset, 0x90);
    v.insert(v.end(), bytes.begin(), bytes.end());
    return v;
}

TSearchPattern Row(TSearchStartType kind, std::string_view object = {}, std::int64_t offset = -1,
                   std::string_view pattern = kMark, std::uint8_t major = 0, std::uint8_t minor = 0) {
    return {"", "", major, minor, kind, object, offset, pattern};
}

// Three sections: .text (entry point) with the mark 0x10 in, .data with it 0x20 in, .rsrc
// last with it 0x30 in; an overlay with it 100 bytes in.
vtest::PeBuilder ThreeSections() {
    vtest::PeBuilder pe;
    pe.linkerVersion(2, 25)
        .entryPoint(0x1000)
        .section(MakeSection(".text", 0x1000, 0x400, 0x200, At(0x10, kMarkBytes)))
        .section(MakeSection(".data", 0x2000, 0x600, 0x200, At(0x20, kMarkBytes)))
        .section(MakeSection(".rsrc", 0x3000, 0x800, 0x200, At(0x30, kMarkBytes)))
        .overlay(At(100, kMarkBytes));
    return pe;
}

TEST(FindPattern, Regions) {
    struct Case {
        const char* what;
        TSearchPattern row;
        std::int64_t expected;
    };
    vestrel::TPEReader r;
    vtest::OpenBytes(r, ThreeSections().build());
    ASSERT_EQ(r.OverlayStart(), 0xA00);
    const Case cases[] = {
        {"entry-point section, anywhere in it", Row(sstEP), 0x410},
        {"section by name, any case", Row(sstSection, ".DATA"), 0x620},
        {"section by index", Row(sstSection, {}, 2), 0x830},
        {"no name and index -1", Row(sstSection, {}, -1), -1},
        {"no such section", Row(sstSection, ".nope"), -1},
        {"index past the table", Row(sstSection, {}, 3), -1},
        {"last section", Row(sstLastSection), 0x830},
        {"overlay: distance from its start", Row(sstOverlay), 100},
        {"overlay: the first of overlapping candidates", Row(sstOverlay, {}, -1, "90909090CAFE"), 96},
        {"file offset: compared there only", Row(sstOffset, {}, 0x410), 0x410},
        {"file offset: not there", Row(sstOffset, {}, 0x411), -1},
        {"file offset -1", Row(sstOffset, {}, -1), -1},
        {"file offset past the end", Row(sstOffset, {}, 0xA00 + 102), -1},
        {"file offset ending on the last byte", Row(sstOffset, {}, 0xA00 + 100), 0xA64},
        {"file start: the MZ", Row(sstOrigin, {}, -1, "4D5A"), 0},
        {"file start reaches into .text", Row(sstOrigin), 0x410},
        {"linker 2.25 applies", Row(sstEP, {}, -1, kMark, 2, 25), 0x410},
        {"linker 2.24 does not", Row(sstEP, {}, -1, kMark, 2, 24), -1},
        {"resource without resources", Row(sstResource, "X"), -1},
        {"stream without CLR header", Row(sstNETStream, "#Strings"), -1},
        {"empty pattern", Row(sstEP, {}, -1, ""), -1},
        {"pattern not in the region", Row(sstEP, {}, -1, "CAFEBABF"), -1},
    };
    for (const auto& c : cases) EXPECT_EQ(r.FindPattern(c.row), c.expected) << c.what;
}

TEST(FindPattern, SectionEdges) {
    vestrel::TPEReader r;
    // The last section has no raw data: the one before it is searched.
    auto pe = ThreeSections();
    auto bss = MakeSection(".bss", 0x4000, 0, 0);
    bss.virtualSize = 0x100;
    pe.section(bss);
    vtest::OpenBytes(r, pe.build());
    EXPECT_EQ(r.FindPattern(Row(sstLastSection)), 0x830);
    EXPECT_EQ(r.FindPattern(Row(sstSection, ".bss")), -1);  // PointerToRawData 0

    // The entry point in no section.
    vtest::OpenBytes(r, ThreeSections().entryPoint(0x9000).build());
    EXPECT_EQ(r.FindPattern(Row(sstEP)), -1);

    // Raw data that passes the end of the file is no region.
    auto cut = ThreeSections();
    cut.overlay({});
    vtest::OpenBytes(r, cut.truncate(0x900).build());
    EXPECT_EQ(r.FindPattern(Row(sstLastSection)), -1);
    EXPECT_EQ(r.FindPattern(Row(sstSection, ".data")), 0x620);
    EXPECT_EQ(r.FindPattern(Row(sstOverlay)), -1);  // no overlay

    // The file start ends at e_lfanew (0x80) + 1024 = 0x480.
    auto origin = ThreeSections();
    vtest::OpenBytes(r, origin.poke(0x47C, {0xDE, 0xAD, 0xBE, 0xEF}).poke(0x470, {0xFE, 0xED, 0xFA, 0xCE}).build());
    EXPECT_EQ(r.FindPattern(Row(sstOrigin, {}, -1, "DEADBEEF")), 0x47C);  // ends on its last byte
    EXPECT_EQ(r.FindPattern(Row(sstOrigin, {}, -1, "DEADBEEF90")), -1);   // one byte past it
    EXPECT_EQ(r.FindPattern(Row(sstOrigin, {}, -1, "FEEDFACE")), 0x470);

    // Only the first match counts.
    auto twice = ThreeSections();
    vtest::OpenBytes(r, twice.poke(0x500, kMarkBytes).build());
    EXPECT_EQ(r.FindPattern(Row(sstEP)), 0x410);
}

TEST(FindPattern, Resources) {
    vestrel::TPEReader r;
    const auto data = At(3, kMarkBytes);
    auto pe = vtest::ResourceImage({{24, "1", 1033, data}, {10, "11111", 1033, data}, {10, "EMPTY", 1033, {}}});
    vtest::OpenBytes(r, pe.build());
    ASSERT_EQ(r.ResourceCount(), 3);
    const auto offsetOf = [&](int i) { return static_cast<std::int64_t>(r.Resources(i).Offset); };
    // "MANIFEST.1": type MANIFEST, name 1.
    EXPECT_EQ(r.FindPattern(Row(sstResource, "MANIFEST.1")), offsetOf(0) + 3);
    // Type and name that find nothing: the whole text as a name of any type.
    EXPECT_EQ(r.FindPattern(Row(sstResource, "RCDATA.1")), -1);
    EXPECT_EQ(r.FindPattern(Row(sstResource, "11111")), offsetOf(1) + 3);
    EXPECT_EQ(r.FindPattern(Row(sstResource, "RCDATA.11111")), offsetOf(1) + 3);
    EXPECT_EQ(r.FindPattern(Row(sstResource, "EMPTY")), -1);  // no bytes
    EXPECT_EQ(r.FindPattern(Row(sstResource, "")), -1);

    // A resource named ".x" has its dot first: no split.
    vtest::OpenBytes(r, vtest::ResourceImage({{10, ".X", 1033, data}}).build());
    EXPECT_EQ(r.FindPattern(Row(sstResource, ".X")), static_cast<std::int64_t>(r.Resources(0).Offset) + 3);

    // Data that reaches the end of the file: Offset + size must stay below the mapped size.
    vtest::OpenBytes(r, vtest::ResourceImage({{10, "LAST", 1033, data}}).build());
    const auto item = r.Resources(0);
    const std::size_t end = item.Offset + item.RawDataSize;
    auto exact = vtest::ResourceImage({{10, "LAST", 1033, data}}).truncate(end).build();
    vtest::OpenBytes(r, exact);
    EXPECT_EQ(r.FindPattern(Row(sstResource, "LAST")), -1);
    vtest::OpenBytes(r, vtest::ResourceImage({{10, "LAST", 1033, data}}).truncate(end + 1).build());
    EXPECT_EQ(r.FindPattern(Row(sstResource, "LAST")), static_cast<std::int64_t>(item.Offset) + 3);
}

TEST(FindPattern, NetStreams) {
    vestrel::TPEReader r;
    r.SetFileName(vtest::FixturePath("bin/dotnet_lib.dll"));
    ASSERT_TRUE(r.Valid());
    std::int32_t strings = -1;
    for (std::int32_t i = 0; i < r.MetadataStreamCount(); ++i)
        if (r.MetadataStreams(i).Name == "#Strings") strings = i;
    ASSERT_GE(strings, 0);
    const auto& s = r.MetadataStreams(strings);
    // "<Module>" is the first name of every #Strings stream, right after its empty name.
    EXPECT_EQ(r.FindPattern(Row(sstNETStream, "#strings", -1, "3C4D6F64756C653E")),
              static_cast<std::int64_t>(s.DataOffset) + 1);
    EXPECT_EQ(r.FindPattern(Row(sstNETStream, "#Nope", -1, "3C4D6F64756C653E")), -1);
}

}  // namespace
