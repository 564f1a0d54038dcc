// The file's regions, the address converter and the entropy curve on real mingw-built files,
// against the section tables llvm-readobj recorded (tests/fixtures/expected/*.headers.txt).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "display/DisplayTable.h"
#include "reader/FileMap.h"
#include "test_util.h"

using namespace vestrel;

namespace {

struct Fixture {
    TPEReader r;
    std::map<std::string, std::string> kv;
    explicit Fixture(const std::string& name) {
        r.SetFileName(vtest::FixturePath("bin/" + name));
        kv = vtest::ReadKeyValues(vtest::FixturePath("expected/" + name + ".headers.txt"));
    }
    std::uint64_t Num(const std::string& key) {
        EXPECT_TRUE(kv.count(key)) << key;
        return std::strtoull(kv[key].c_str(), nullptr, 10);
    }
    std::uint64_t Sec(int i, const char* field) {
        return Num(fmt::format("section.{}.{}", i, field));
    }
};

std::vector<TFileRegion> OfKind(const std::vector<TFileRegion>& all, TRegionKind kind) {
    std::vector<TFileRegion> out;
    for (const auto& g : all)
        if (g.Kind == kind) out.push_back(g);
    return out;
}

TEST(FileRegions, SectionsHeadersAndOverlayTileTheFileAsRecorded) {
    Fixture f("pe32_overlay.exe");
    ASSERT_TRUE(f.r.Valid());
    const auto regions = FileRegions(f.r);

    const auto headers = OfKind(regions, TRegionKind::rkHeaders);
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0].Offset, 0u);
    EXPECT_EQ(headers[0].Size, f.Num("opt.SizeOfHeaders"));

    // Every section with file data, in table order; .bss has none and is left out.
    std::vector<TFileRegion> expected;
    for (int i = 0; i < static_cast<int>(f.Num("section.count")); ++i)
        if (f.Sec(i, "SizeOfRawData") > 0)
            expected.push_back({f.kv[fmt::format("section.{}.Name", i)], TRegionKind::rkSection,
                                f.Sec(i, "PointerToRawData"), f.Sec(i, "SizeOfRawData"), i});
    const auto sections = OfKind(regions, TRegionKind::rkSection);
    ASSERT_EQ(sections.size(), expected.size());
    ASSERT_EQ(sections.size(), 8u);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        EXPECT_EQ(sections[i].Name, expected[i].Name);
        EXPECT_EQ(sections[i].Offset, expected[i].Offset) << expected[i].Name;
        EXPECT_EQ(sections[i].Size, expected[i].Size) << expected[i].Name;
        EXPECT_EQ(sections[i].Index, expected[i].Index);
    }

    const auto overlay = OfKind(regions, TRegionKind::rkOverlay);
    ASSERT_EQ(overlay.size(), 1u);
    EXPECT_EQ(overlay[0].Offset, f.Num("overlay.Offset"));
    EXPECT_EQ(overlay[0].Size, f.Num("overlay.Size"));
    EXPECT_EQ(overlay[0].End(), f.Num("file.Size"));

    // Imports at RVA 0x7000, the start of .idata (file offset 0x2C00); the import address
    // table inside it; the relocations at the start of .reloc. Each is named by its slot.
    const auto dirs = OfKind(regions, TRegionKind::rkDirectory);
    ASSERT_EQ(dirs.size(), 4u);
    EXPECT_EQ(dirs[0].Name, "Imports");
    EXPECT_EQ(dirs[0].Offset, f.Sec(5, "PointerToRawData"));
    EXPECT_EQ(dirs[0].Size, f.Num("dir.1.Size"));
    EXPECT_EQ(dirs[1].Name, "Base Relocations");
    EXPECT_EQ(dirs[1].Offset, f.Sec(8, "PointerToRawData"));
    EXPECT_EQ(dirs[2].Name, "Thread Local Storage");
    EXPECT_EQ(dirs[2].Offset, f.Sec(2, "PointerToRawData") + f.Num("dir.9.VirtualAddress") -
                                  f.Sec(2, "VirtualAddress"));
    EXPECT_EQ(dirs[3].Name, "Import Address Table");
    EXPECT_TRUE(OfKind(regions, TRegionKind::rkCertificates).empty());

    // The innermost region names a place: the directory inside its section, else the section.
    const auto nameAt = [&](std::uint64_t off) {
        const int i = RegionAt(regions, off);
        return i < 0 ? std::string("-") : regions[static_cast<std::size_t>(i)].Name;
    };
    EXPECT_EQ(nameAt(0), "Headers");
    EXPECT_EQ(nameAt(dirs[0].Offset), "Imports");
    // The import address table (0x70EC, 0xB0 bytes) lies inside the imports (0x7000, 0x4B4).
    EXPECT_EQ(nameAt(dirs[3].Offset), "Import Address Table");
    EXPECT_EQ(nameAt(dirs[3].End()), "Imports");
    EXPECT_EQ(nameAt(f.Sec(5, "PointerToRawData") + f.Sec(5, "SizeOfRawData") - 1), ".idata");
    EXPECT_EQ(nameAt(f.Num("overlay.Offset")), "Overlay");
    EXPECT_EQ(nameAt(f.Num("file.Size")), "-");

    // The display table lists the same rows.
    const auto table = MakeRegionTable(f.r);
    ASSERT_EQ(table->RowCount(), static_cast<int>(regions.size()));
    EXPECT_EQ(table->Text(1, 0), ".text");
    EXPECT_EQ(table->Text(1, 1), "0x00000400");
    EXPECT_EQ(table->Text(1, 2), "0x00001C00");
    EXPECT_EQ(table->Text(1, 3), "6144");
    EXPECT_EQ(table->Text(1, 4), "section");
}

TEST(FileRegions, CertificateTableIsAFileOffset) {
    TPEReader r;
    r.SetFileName(vtest::FixturePath("bin/dirs64_signed.exe"));
    const auto certs = OfKind(FileRegions(r), TRegionKind::rkCertificates);
    ASSERT_EQ(certs.size(), 1u);
    // llvm-readobj: CertificateTableRVA 0x3E00, CertificateTableSize 0x5F8, the file's end.
    EXPECT_EQ(certs[0].Offset, 0x3E00u);
    EXPECT_EQ(certs[0].Size, 0x5F8u);
    EXPECT_EQ(certs[0].End(), static_cast<std::uint64_t>(r.Size()));
}

TEST(FileRegions, NoneWithoutPEHeaders) {
    TPEReader r;
    std::vector<std::uint8_t> mz(256, 0);
    mz[0] = 'M';
    mz[1] = 'Z';
    vtest::OpenBytes(r, mz);
    EXPECT_TRUE(FileRegions(r).empty());
    const TAddressPlace p = ResolveAddress(r, "rva:1000");
    EXPECT_FALSE(p.Offset);
    EXPECT_EQ(p.Reason, "no PE headers");
    EXPECT_TRUE(ResolveAddress(r, "10").InFile);
}

// Every section start under each of the three forms lands on its PointerToRawData, in a PE32
// and a PE32+ image (a 64-bit image base).
TEST(ResolveAddress, EachFormOfEverySectionStart) {
    for (const char* name : {"pe32_overlay.exe", "pe64_console.exe"}) {
        Fixture f(name);
        const std::uint64_t base = f.Num("opt.ImageBase");
        for (int i = 0; i < static_cast<int>(f.Num("section.count")); ++i) {
            if (f.Sec(i, "SizeOfRawData") == 0) continue;
            const std::uint64_t rva = f.Sec(i, "VirtualAddress"), off = f.Sec(i, "PointerToRawData");
            const std::string texts[] = {fmt::format("0x{:X}", off), fmt::format("{:x}", off),
                                         fmt::format("rva:{:X}", rva),
                                         fmt::format(" RVA: 0x{:x} ", rva),
                                         fmt::format("va:0x{:X}", base + rva)};
            for (const std::string& text : texts) {
                SCOPED_TRACE(std::string(name) + " " + text);
                const TAddressPlace p = ResolveAddress(f.r, text);
                ASSERT_TRUE(p.Parsed);
                ASSERT_TRUE(p.Offset);
                EXPECT_EQ(*p.Offset, off);
                ASSERT_TRUE(p.Rva);
                EXPECT_EQ(*p.Rva, rva);
                ASSERT_TRUE(p.Va);
                EXPECT_EQ(*p.Va, base + rva);
                EXPECT_EQ(p.Section, i);
                EXPECT_EQ(p.SectionName, f.kv[fmt::format("section.{}.Name", i)]);
                EXPECT_TRUE(p.InFile);
                EXPECT_EQ(p.Reason, "");
            }
        }
    }
}

TEST(ResolveAddress, PlacesWithoutASection) {
    // pe32_overlay.exe: image base 0x400000, headers 0x400 bytes, .text RVAs 0x1000..0x2800,
    // .data from 0x3000, .bss at 0x6000 with no file data, image 0xB000, file 0x4A00 bytes
    // with the overlay from 0x3A00.
    Fixture f("pe32_overlay.exe");
    struct Case {
        const char* text;
        std::optional<std::uint64_t> offset;
        std::optional<std::uint32_t> rva;
        int section;
        const char* reason;
        bool inFile;
    };
    const Case cases[] = {
        {"0x80", 0x80, 0x80, -1, "in the headers", true},
        {"rva:0x80", 0x80, 0x80, -1, "in the headers", true},
        {"rva:0x2900", {}, 0x2900, -1, "between sections", false},
        {"va:0x402900", {}, 0x2900, -1, "between sections", false},
        {"rva:6000", {}, 0x6000, 4, "not in the section's file data", false},
        {"3A00", 0x3A00, {}, -1, "in the overlay", true},
        {"0x49FF", 0x49FF, {}, -1, "in the overlay", true},
        {"0x4A00", 0x4A00, {}, -1, "past the end of the file", false},
        {"rva:0xB000", {}, 0xB000, -1, "past the end of the image", false},
        {"rva:0x100000000", {}, {}, -1, "past the end of the image", false},
        {"va:0x1000", {}, {}, -1, "below the image base", false},
        {"", {}, {}, -1, "no number", false},
        {"rva:", {}, {}, -1, "no number", false},
        {"12g", {}, {}, -1, "not a hexadecimal number", false},
        {"0x-1", {}, {}, -1, "not a hexadecimal number", false},
        {"12345678901234567", {}, {}, -1, "the number is too large", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TAddressPlace p = ResolveAddress(f.r, c.text);
        EXPECT_EQ(p.Offset, c.offset);
        EXPECT_EQ(p.Rva, c.rva);
        EXPECT_EQ(p.Section, c.section);
        EXPECT_EQ(p.Reason, c.reason);
        EXPECT_EQ(p.InFile, c.inFile);
    }
}

TEST(FileEntropyCurve, WindowsAgreeWithTheReadersRangeEntropy) {
    const std::string path = vtest::FixturePath("bin/pe32_overlay.exe");
    TPEReader r;
    r.SetFileName(path);
    const std::uint64_t size = static_cast<std::uint64_t>(r.Size());
    // 18944 bytes in 100 windows of 190 bytes, the last one 134.
    const std::vector<double> curve = FileEntropyCurve(path, 100, {});
    ASSERT_EQ(curve.size(), 100u);
    for (std::size_t i = 0; i < curve.size(); ++i)
        EXPECT_DOUBLE_EQ(curve[i], r.FileRangeEntropy(i * 190, 190)) << i;
    EXPECT_DOUBLE_EQ(curve.back(), r.FileRangeEntropy(99 * 190, size - 99 * 190));

    // More windows than bytes: one per byte, each of entropy 0.
    vtest::TempDir dir;
    {
        std::ofstream(dir.file("three"), std::ios::binary) << "MZx";
    }
    const auto perByte = FileEntropyCurve(dir.file("three"), 2048, {});
    EXPECT_EQ(perByte, std::vector<double>(3, 0.0));

    // Stopping gives nothing; a missing file throws.
    int calls = 0;
    EXPECT_TRUE(FileEntropyCurve(path, 100, [&](double) { return ++calls < 10; }).empty());
    EXPECT_EQ(calls, 10);
    EXPECT_THROW(FileEntropyCurve(dir.file("missing"), 10, {}), EPEReaderError);
}

}  // namespace
