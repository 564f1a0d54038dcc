// Class discovery: method tables laid out by the PE builder in the code section of a 32-bit
// package, passing and failing each test of the scan.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "delphi_images.h"
#include "test_util.h"

namespace {

using vestrel::TPEReader;

constexpr std::uint32_t kBase = 0x400000;
constexpr std::uint32_t kCodeRva = 0x1000;
constexpr std::uint32_t kStart = kBase + kCodeRva;  // first VA of the code section
constexpr std::uint32_t kCodeSize = 0x800;
constexpr std::uint32_t kEnd = kStart + kCodeSize - 4;  // end of the scan

// One method table at code offset `at` (its self slot): T = VA of at + 88. The name (length
// byte and characters) goes 8 bytes after T, unless slot -56 is overridden. Slots not
// overridden hold valid values.
struct Table {
    std::uint32_t at;
    std::string name;
    std::map<int, std::uint32_t> slots;  // slot offset from T (negative) -> value
    std::uint32_t selfDelta = 88;
};

std::uint32_t TableAddress(const Table& t) { return kStart + t.at + 88; }

void Put(std::vector<std::uint8_t>& code, const Table& t) {
    const std::uint32_t T = TableAddress(t);
    const auto off = [&](int slot) { return static_cast<std::size_t>(t.at + 88 + slot); };
    vtest::put32(code, t.at, kStart + t.at + t.selfDelta);
    std::map<int, std::uint32_t> slots = {{-56, T + 8}, {-60, T + 4}, {-64, 0},         {-68, T},
                                          {-72, kStart + 0x10}, {-76, 0}, {-80, kStart}, {-84, kEnd}};
    for (const auto& [k, v] : t.slots) slots[k] = v;
    for (const auto& [k, v] : slots) vtest::put32(code, off(k), v);
    vtest::put8(code, off(8), static_cast<std::uint8_t>(t.name.size()));
    vtest::putBytes(code, off(9), vtest::Bytes(t.name));
}

struct Image {
    std::vector<Table> tables;
    std::string codeName = ".text";
    std::vector<Table> secondText;  // tables of a further ".text" section (VA 0x2000)
    std::vector<std::string> exports = {"Initialize"};
    bool pe64 = false;
    std::size_t truncate = 0;  // file size, 0 for all of it

    std::vector<std::uint8_t> Build() const {
        std::vector<std::uint8_t> code(kCodeSize, 0xCC);
        for (const auto& t : tables) Put(code, t);
        vtest::PeBuilder pe;
        pe.pe64(pe64).dll().imageBase(kBase);
        const auto edata = vtest::ExportSection(exports, 0x3000);
        vtest::Section e;
        e.name = ".edata";
        e.virtualAddress = 0x3000;
        e.virtualSize = static_cast<std::uint32_t>(edata.size());
        e.sizeOfRawData = 0x200;
        e.pointerToRawData = 0x400;
        e.characteristics = vtest::kScnInitData | vtest::kScnRead;
        e.data = edata;
        vtest::Section c;
        c.name = codeName;
        c.virtualAddress = kCodeRva;
        c.virtualSize = kCodeSize;
        c.sizeOfRawData = kCodeSize;
        c.pointerToRawData = 0x600;
        c.data = code;
        pe.section(e).section(c).directory(vtest::kDirExport, 0x3000,
                                           static_cast<std::uint32_t>(edata.size()));
        if (!secondText.empty()) {
            // Tables of this section are written as if it started at kStart, then moved: the
            // scan of this section must not find them at the code section's addresses.
            std::vector<std::uint8_t> more(0x200, 0xCC);
            vtest::Section t;
            t.name = ".text";
            t.virtualAddress = 0x2000;
            t.virtualSize = 0x200;
            t.sizeOfRawData = 0x200;
            t.pointerToRawData = 0xE00;
            for (const auto& x : secondText) Put(more, x);
            t.data = more;
            pe.section(t);
        }
        if (truncate) pe.truncate(truncate);
        return pe.build();
    }
};

std::vector<std::pair<std::uint32_t, std::string>> Found(const Image& image,
                                                         bool scanExports = true) {
    TPEReader r;
    r.SetScanExports(scanExports);
    vtest::OpenBytes(r, image.Build());
    EXPECT_TRUE(r.Valid());
    std::vector<std::pair<std::uint32_t, std::string>> out;
    for (std::int32_t i = 0; i < r.ClassCount(); ++i)
        out.emplace_back(r.Classes(i).Address, r.Classes(i).Name);
    return out;
}

// Each case puts one table at 0x100 and a valid one ("TControl") at 0x300: the scan goes on
// after a rejected candidate and after a hit.
TEST(DelphiClasses, EachTestOfTheScan) {
    const Table control{0x300, "TControl", {}};
    const struct {
        const char* what;
        Table table;
        bool listed;
    } cases[] = {
        {"valid", {0x100, "TFoo", {}}, true},
        {"underscore first, digits later", {0x100, "_Foo9", {}}, true},
        {"after-table slots 0 and at the end of the scan", {0x100, "TFoo", {{-60, 0}, {-68, kEnd}}}, true},
        {"code slots 0 and at the start", {0x100, "TFoo", {{-72, 0}, {-84, kStart}}}, true},
        {"self slot off by four", {0x100, "TFoo", {}, 84}, false},
        {"name slot 0", {0x100, "TFoo", {{-56, 0}}}, false},
        {"one-character name", {0x100, "T", {}}, false},
        {"name starting with a digit", {0x100, "9Lives", {}}, false},
        {"dot inside the name", {0x100, "T.Dot", {}}, false},
        {"blank at the end of the name", {0x100, "TFoo ", {}}, false},
        {"slot -68 below the table", {0x100, "TFoo", {{-68, kStart + 0x100 + 88 - 4}}}, false},
        {"slot -68 past the end", {0x100, "TFoo", {{-68, kEnd + 4}}}, false},
        {"slot -60 below the table", {0x100, "TFoo", {{-60, kStart}}}, false},
        {"slot -84 below the code", {0x100, "TFoo", {{-84, kStart - 4}}}, false},
        {"slot -84 past the end", {0x100, "TFoo", {{-84, kEnd + 1}}}, false},
        {"slot -76 past the end", {0x100, "TFoo", {{-76, 0xFFFFFFFFu}}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Image image;
        image.tables = {c.table, control};
        std::vector<std::pair<std::uint32_t, std::string>> expected;
        if (c.listed) expected.emplace_back(TableAddress(c.table), c.table.name);
        expected.emplace_back(TableAddress(control), "TControl");
        EXPECT_EQ(Found(image), expected);
    }
}

TEST(DelphiClasses, WhichImagesAreScanned) {
    Image image;
    image.tables = {{0x40, "TFirst", {}}, {0x200, "TSecond", {}}};
    const std::vector<std::pair<std::uint32_t, std::string>> both = {
        {kStart + 0x40 + 88, "TFirst"}, {kStart + 0x200 + 88, "TSecond"}};
    EXPECT_EQ(Found(image), both);
    EXPECT_EQ(Found(image, /*scanExports=*/false), both);  // the export test reads for itself

    Image code = image;
    code.codeName = "CODE";
    EXPECT_EQ(Found(code), both);
    // With both sections, only CODE is scanned: the .text tables are not found.
    code.secondText = {{0x80, "TInText", {}}};
    EXPECT_EQ(Found(code), both);

    Image noInit = image;
    noInit.exports = {"Finalize", "initialize", "InitializeX"};
    EXPECT_TRUE(Found(noInit).empty());
    Image plus = image;
    plus.pe64 = true;
    EXPECT_TRUE(Found(plus).empty());
    Image other = image;
    other.codeName = ".code";
    EXPECT_TRUE(Found(other).empty());

    TPEReader off;
    off.SetScanClasses(false);
    vtest::OpenBytes(off, image.Build());
    EXPECT_EQ(off.ClassCount(), 0);
}

// The code section's raw data runs past the end of the file: a table whose name lies beyond
// the file is not listed, the scan goes on, and it ends where the file ends.
TEST(DelphiClasses, SectionCutByTheEndOfTheFile) {
    Image image;
    Table outside{0x100, "TOutside", {{-56, kStart + 0x300}}};  // name at code offset 0x300
    image.tables = {outside, {0x140, "TInside", {}}, {0x400, "TCut", {}}};
    image.truncate = 0x600 + 0x200;  // 0x200 bytes of the code section remain
    EXPECT_EQ(Found(image), (std::vector<std::pair<std::uint32_t, std::string>>{
                                {kStart + 0x140 + 88, "TInside"}}));
}

// A package whose ".text" section (at kCodeRva, image base kBase) holds `code`, exporting
// "Initialize".
std::vector<std::uint8_t> CodeImage(std::vector<std::uint8_t> code) {
    vtest::PeBuilder pe;
    pe.dll().imageBase(kBase);
    const auto edata = vtest::ExportSection({"Initialize"}, 0x3000);
    vtest::Section e;
    e.name = ".edata";
    e.virtualAddress = 0x3000;
    e.virtualSize = static_cast<std::uint32_t>(edata.size());
    e.sizeOfRawData = 0x200;
    e.pointerToRawData = 0x400;
    e.data = edata;
    vtest::Section c;
    c.name = ".text";
    c.virtualAddress = kCodeRva;
    c.virtualSize = static_cast<std::uint32_t>(code.size());
    c.sizeOfRawData = static_cast<std::uint32_t>(code.size());
    c.pointerToRawData = 0x600;
    c.data = std::move(code);
    return pe.section(e).section(c).directory(vtest::kDirExport, 0x3000, 0x100).build();
}

// The worst case for the scan: a 16 MiB code section where every position passes the self
// test and every slot test, so that each one goes on to the name test. The time stays linear
// in the size. No name passes: each length byte and character is a byte of an address.
TEST(DelphiClasses, LargeSectionOfSelfPointers) {
    constexpr std::uint32_t size = 16u << 20;
    std::vector<std::uint8_t> code(size);
    for (std::uint32_t p = 0; p < size; p += 4) vtest::put32(code, p, kStart + p + 88);
    TPEReader r;
    r.SetScanResources(false);
    const auto t0 = std::chrono::steady_clock::now();
    vtest::OpenBytes(r, CodeImage(std::move(code)));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.ClassCount(), 0);  // every name length byte is the low byte of an address
    EXPECT_LT(ms, 20000);          // generous: a quadratic scan would take hours
}

// Method tables every 36 bytes, all naming one 255-character class: the copies of the name
// share a budget of twice the file plus 64 KiB, and the scan ends where it runs out.
TEST(DelphiClasses, TablesSharingOneName) {
    constexpr std::uint32_t size = 1u << 20, nameAt = size - 256;
    std::vector<std::uint8_t> code(size, 0);
    for (std::uint32_t p = 0; p + 36 <= nameAt; p += 36) {
        vtest::put32(code, p, kStart + p + 88);         // the self slot
        vtest::put32(code, p + 32, kStart + nameAt);    // the name slot; the others stay 0
    }
    code[nameAt] = 255;
    for (std::uint32_t i = 1; i <= 255; ++i) code[nameAt + i] = 'A';
    const auto bytes = CodeImage(std::move(code));
    TPEReader r;
    vtest::OpenBytes(r, bytes);
    ASSERT_EQ(r.ClassCount(), static_cast<std::int32_t>((2 * bytes.size() + 65536) / 255));
    EXPECT_LT(r.ClassCount(), static_cast<std::int32_t>(nameAt / 36));
    EXPECT_EQ(r.Classes(r.ClassCount() - 1).Name, std::string(255, 'A'));
    // The records refer to the name in the file; released, they all read a copy of it.
    r.ReleaseFile();
    EXPECT_EQ(r.Classes(0).Name, std::string(255, 'A'));
    EXPECT_EQ(r.Classes(r.ClassCount() - 1).Name, std::string(255, 'A'));
}

}  // namespace
