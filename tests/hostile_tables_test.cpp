// Tables whose declared counts would make the reader's work grow faster than the file: the RVA
// translation over large section tables, strings shared by many table entries, and the debug
// text conversion. Each is checked for the same answers as the plain rule and for ending where
// it must.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Orvane_PE.h"
#include "expimp_images.h"
#include "test_util.h"

namespace {

using vestrel::TPEReader;
using vtest::DataSection;

// ---- RVA to file offset ----------------------------------------------------------------------

// The translation rule written out plainly: the first section in table order whose
// [VA, VA + max(VirtualSize, SizeOfRawData)) holds the RVA, with a wrapping 32-bit end.
std::uint32_t FirstWins(const std::vector<vtest::Section>& table, std::uint32_t rva) {
    for (const auto& s : table) {
        const std::uint32_t end = s.virtualAddress + std::max(s.virtualSize, s.sizeOfRawData);
        if (s.virtualAddress <= rva && rva < end)
            return rva - s.virtualAddress + s.pointerToRawData;
    }
    return rva;
}

vtest::Section Sec(std::uint32_t va, std::uint32_t vsize, std::uint32_t raw, std::uint32_t ptr) {
    vtest::Section s;
    s.virtualAddress = va;
    s.virtualSize = vsize;
    s.sizeOfRawData = raw;
    s.pointerToRawData = ptr;
    s.fillRaw = false;  // raw sizes up to 4 GiB cost nothing
    return s;
}

// Random tables built from a few shapes that stress the first-wins rule: starts and ends shared
// with earlier sections (duplicates, nesting, adjacency), empty sections, and sections near the
// top of the address space whose end reaches, or wraps past, 2^32.
std::vector<vtest::Section> RandomTable(std::mt19937& rng, std::size_t count) {
    const auto pick = [&](std::uint32_t n) {
        return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng);
    };
    std::vector<vtest::Section> table;
    while (table.size() < count) {
        // An earlier section to share a start or an end with (the new one itself when none).
        std::uint32_t start = 0, end = 0;
        if (!table.empty()) {
            const vtest::Section& e = table[pick(static_cast<std::uint32_t>(table.size()))];
            start = e.virtualAddress;
            end = e.virtualAddress + std::max(e.virtualSize, e.sizeOfRawData);
        }
        std::uint32_t va = 0;
        switch (pick(5)) {
            case 0: va = start; break;
            case 1: va = end; break;
            case 2: va = start + pick(0x400); break;
            case 3: va = 0xFFFFFFFFu - pick(0x2000); break;
            default: va = pick(0x8000) & ~0xFu; break;
        }
        std::uint32_t size[2];
        for (std::uint32_t& s : size) {
            switch (pick(6)) {
                case 0: s = 0; break;
                case 1: s = 0u - va; break;       // the end wraps to exactly 0
                case 2: s = 0u - va - 1; break;   // the end is 0xFFFFFFFF
                case 3: s = 0x80000000u + pick(0x1000); break;
                default: s = 1 + pick(0x3000); break;
            }
        }
        table.push_back(Sec(va, size[0], size[1], pick(0x100000)));
    }
    return table;
}

void ExpectSameTranslation(TPEReader& r, const std::vector<vtest::Section>& table,
                           std::mt19937& rng) {
    vtest::PeBuilder builder;
    builder.noDefaultSection();
    for (const auto& s : table) builder.section(s);
    vtest::OpenBytes(r, builder.build());
    ASSERT_TRUE(r.Valid());
    ASSERT_EQ(r.SectionCount(), static_cast<std::int32_t>(table.size()));

    std::vector<std::uint32_t> probes = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    for (const auto& s : table) {
        const std::uint32_t end = s.virtualAddress + std::max(s.virtualSize, s.sizeOfRawData);
        for (const std::uint32_t at : {s.virtualAddress, end})
            for (const std::uint32_t d : {0xFFFFFFFFu, 0u, 1u}) probes.push_back(at + d);
    }
    for (int i = 0; i < 200; ++i) probes.push_back(static_cast<std::uint32_t>(rng()));
    for (const std::uint32_t rva : probes) {
        ASSERT_EQ(r.RvaToOffset(rva), FirstWins(table, rva)) << "RVA 0x" << std::hex << rva;
        ASSERT_EQ(r.RvaToPointer(rva, true), FirstWins(table, rva)) << "RVA 0x" << std::hex << rva;
    }
}

TEST(RvaToOffset, FixedTableFollowsFirstWins) {
    const std::vector<vtest::Section> table = {
        Sec(0x3000, 0x1000, 0, 0x800),             // [3000, 4000)
        Sec(0x3800, 0, 0x2000, 0x10000),           // overlaps the end of the first: [3800, 5800)
        Sec(0x1000, 0x8000, 0x200, 0x400),         // holds both, but comes later
        Sec(0x3000, 0x1000, 0, 0x99999),           // a duplicate of the first: never used
        Sec(0x5800, 0x100, 0x100, 0x20000),        // adjacent to the second
        Sec(0xA000, 0, 0, 0x30000),                // empty
        Sec(0xFFFFF000, 0x1000, 0, 0x40000),       // the end wraps to 0: no match
        Sec(0xFFFFE000, 0x1FFF, 0, 0x50000),       // ends at 0xFFFFFFFF
        Sec(0xFFFFFF00, 0x80000000u, 0, 0x60000),  // wraps below its start: no match
    };
    TPEReader r;
    std::mt19937 rng(1);
    ExpectSameTranslation(r, table, rng);
    EXPECT_EQ(r.RvaToOffset(0x3FFF), 0x17FFu);
    EXPECT_EQ(r.RvaToOffset(0x4000), 0x10800u);
    EXPECT_EQ(r.RvaToOffset(0x2FFF), 0x23FFu);
    EXPECT_EQ(r.RvaToOffset(0x9000), 0x9000u);
    EXPECT_EQ(r.RvaToOffset(0xFFFFF800), 0x51800u);
    EXPECT_EQ(r.RvaToOffset(0xFFFFFFFF), 0xFFFFFFFFu);
}

// Random tables of many sizes opened one after another in the same reader, so that an index
// left over from the previous file would show; then one large table.
TEST(RvaToOffset, RandomTablesMatchTheLinearRule) {
    std::mt19937 rng(20240611);
    TPEReader r;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        ExpectSameTranslation(r, RandomTable(rng, 1 + round % 24), rng);
    }
    ExpectSameTranslation(r, RandomTable(rng, 2000), rng);

    // A file without sections translates nothing.
    vtest::OpenBytes(r, vtest::PeBuilder().noDefaultSection().build());
    EXPECT_EQ(r.SectionCount(), 0);
    EXPECT_EQ(r.RvaToOffset(0x3000), 0x3000u);
}

// ---- strings shared by many table entries ----------------------------------------------------

constexpr std::size_t kLong = 1 << 20;  // one string of 1 MiB, about the whole file

// A debug directory with one entry that has no payload: present when the decoders after the
// stopped one still ran.
std::uint32_t AddDebugEntry(DataSection& d) {
    const std::uint32_t at = d.reserve(28);
    d.set32(at + 12, 16);  // REPRO
    return at;
}

// Every name of an export table points into one long string: at its start, or each one byte
// further. Copying each would take the square of the file's size; the walk stops after about
// two copies, keeps the slots and the names read, and the reader goes on.
TEST(StringBudget, ExportNamesSharingOneString) {
    for (const std::uint32_t step : {0u, 1u}) {
        SCOPED_TRACE(step);
        constexpr std::uint32_t kCount = 2000;
        DataSection d;
        std::vector<std::uint32_t> functions;
        std::vector<std::pair<std::string, std::uint16_t>> names;
        for (std::uint32_t i = 0; i < kCount; ++i) {
            functions.push_back(0x100 + i);
            names.emplace_back("", static_cast<std::uint16_t>(i));
        }
        const auto l = vtest::addExportDirectory(d, 1, functions, names);
        const std::uint32_t text = d.addString(std::string(kLong, 'A'));
        for (std::uint32_t j = 0; j < kCount; ++j) d.set32(l.names + 4 * j, text + j * step);
        const std::uint32_t debug = AddDebugEntry(d);
        const auto bytes = d.builder(false)
                               .dll()
                               .directory(vtest::kDirExport, l.directory, 40)
                               .directory(vtest::kDirDebug, debug, 28)
                               .build();

        TPEReader r;
        vtest::OpenBytes(r, bytes);
        ASSERT_TRUE(r.Valid());
        ASSERT_EQ(r.ExportCount(), static_cast<std::int32_t>(kCount));
        std::int32_t named = 0;
        for (std::int32_t i = 0; i < r.ExportCount(); ++i) {
            EXPECT_TRUE(r.Exports(i).Valid) << i;
            EXPECT_EQ(r.Exports(i).Address, 0x100u + static_cast<std::uint32_t>(i));
            if (!r.Exports(i).Name.empty()) ++named;
        }
        // Twice the file plus the slack holds two copies of the string, not a third.
        EXPECT_EQ(named, 2);
        EXPECT_EQ(r.Exports(0).Name.size(), kLong);
        EXPECT_EQ(r.Exports(1).Name.size(), kLong - step);
        EXPECT_EQ(r.DebugCount(), 1);
    }
}

// The budget counts names as kept, in UTF-8: a byte above 0x7F costs three.
TEST(StringBudget, HighBytesCountAsTheirUtf8) {
    for (const char fill : {'e', '\xE9'}) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(fill)));
        constexpr std::uint32_t kCount = 200, kLength = 64 * 1024;
        DataSection d;
        std::vector<std::uint32_t> functions(kCount, 0x100);
        std::vector<std::pair<std::string, std::uint16_t>> names;
        for (std::uint32_t i = 0; i < kCount; ++i) names.emplace_back("", static_cast<std::uint16_t>(i));
        const auto l = vtest::addExportDirectory(d, 1, functions, names);
        const std::uint32_t text = d.addString(std::string(kLength, fill));
        for (std::uint32_t j = 0; j < kCount; ++j) d.set32(l.names + 4 * j, text);
        const auto bytes =
            d.builder(false).dll().directory(vtest::kDirExport, l.directory, 40).build();
        TPEReader r;
        vtest::OpenBytes(r, bytes);
        ASSERT_EQ(r.ExportCount(), static_cast<std::int32_t>(kCount));
        std::uint64_t named = 0;
        for (std::int32_t i = 0; i < r.ExportCount(); ++i) named += !r.Exports(i).Name.empty();
        const std::uint64_t cost = fill == 'e' ? kLength + 1 : 3 * kLength + 1;
        EXPECT_EQ(named, (2 * bytes.size() + 65536) / cost);
        EXPECT_GE(named, 1u);
    }
}

// The same with the module names of import and delay-import descriptors.
TEST(StringBudget, ModuleNamesSharingOneString) {
    for (const bool delayed : {false, true}) {
        SCOPED_TRACE(delayed ? "delay imports" : "imports");
        std::vector<vtest::ModuleSpec> modules;
        for (int i = 0; i < 1000; ++i) modules.push_back({"m.dll", {vtest::byName("f")}});
        DataSection d;
        const auto l = delayed ? vtest::addDelayImportDirectory(d, modules, false, true, 0)
                               : vtest::addImportDirectory(d, modules, false);
        const std::uint32_t text = d.addString(std::string(kLong, 'B'));
        for (std::size_t i = 0; i < l.descriptors.size(); ++i)
            d.set32(l.descriptors[i] + (delayed ? 4 : 12), text + static_cast<std::uint32_t>(i));
        const std::uint32_t debug = AddDebugEntry(d);
        const auto bytes = d.builder(false)
                               .directory(delayed ? vtest::kDirDelayImport : vtest::kDirImport,
                                          l.directory, l.size)
                               .directory(vtest::kDirDebug, debug, 28)
                               .build();

        TPEReader r;
        vtest::OpenBytes(r, bytes);
        ASSERT_TRUE(r.Valid());
        ASSERT_EQ(r.ImportCount(), 2);
        for (std::int32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(r.Imports(i).Name.size(), kLong - static_cast<std::size_t>(i));
            ASSERT_EQ(r.Imports(i).Functions.size(), 1u);
            EXPECT_EQ(r.Imports(i).Functions[0].Name, "f");
            EXPECT_EQ(r.Imports(i).Functions[0].Delayed, delayed);
        }
        EXPECT_EQ(r.DebugCount(), 1);
    }
}

// Debug entries sharing one payload each keep a copy of its text: the copies share a budget of
// twice the file plus 64 KiB, and the entry whose text would pass it ends the walk, listed with
// a zero payload.
TEST(StringBudget, DebugEntriesSharingOnePayload) {
    constexpr std::uint32_t kEntries = 20000;
    DataSection d;
    const std::uint32_t entries = d.reserve(28 * kEntries);
    const std::uint32_t text = d.addString(std::string(300, 'P'));
    for (std::uint32_t i = 0; i < kEntries; ++i) {
        d.set32(entries + 28 * i + 12, 13);  // POGO: its signature text
        d.set32(entries + 28 * i + 24, static_cast<std::uint32_t>(DataSection::fileOffset(text)));
    }
    const auto bytes = d.builder(false).directory(vtest::kDirDebug, entries, 28 * kEntries).build();
    TPEReader r;
    vtest::OpenBytes(r, bytes);
    ASSERT_TRUE(r.Valid());
    const std::int32_t texts = static_cast<std::int32_t>((2 * bytes.size() + 65536) / 255);
    ASSERT_LT(texts, static_cast<std::int32_t>(kEntries));
    ASSERT_EQ(r.DebugCount(), texts + 1);
    EXPECT_EQ(r.DebugEntries(0).POGO.Signature, std::string(255, 'P'));
    EXPECT_EQ(r.DebugEntries(texts - 1).POGO.Signature.size(), 255u);
    EXPECT_TRUE(r.DebugEntries(texts).POGO.Signature.empty());
}

// ---- debug text through the ANSI code page ---------------------------------------------------

class CodePageGuard {
public:
    CodePageGuard() : saved_(vestrel::AnsiCodePage()) {}
    ~CodePageGuard() { vestrel::SetAnsiCodePage(saved_); }

private:
    unsigned saved_;
};

// A UTF-16 MISC payload maps each character to a byte of the code page in force when the file
// is read; changing the code page between two files changes the result.
TEST(DebugMiscText, FollowsTheCodePageOfEachFile) {
    const std::u16string text = u"\u20AC\u0080\u00E9\uFFFD\u0081\u2122\u00FFz";
    DataSection d;
    const std::uint32_t entry = d.reserve(28);
    // DataType 1, Length (not read), Unicode 1, 3 reserved bytes, then the text.
    std::vector<std::uint8_t> misc = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    for (const char16_t u : text) vtest::put16(misc, misc.size(), u);
    vtest::put16(misc, misc.size(), 0);
    const std::uint32_t payload = d.addBytes(misc);
    d.set32(entry + 12, 4);  // MISC
    d.set32(entry + 24, static_cast<std::uint32_t>(DataSection::fileOffset(payload)));
    const auto bytes = d.builder(false).directory(vtest::kDirDebug, entry, 28).build();

    const CodePageGuard guard;
    struct Case {
        unsigned codePage;
        std::string expected;
    };
    for (const Case& c : {Case{1252, "\u20AC?\u00E9??\u2122\u00FFz"},
                          Case{28591, "?\u0080\u00E9?\u0081?\u00FFz"},
                          Case{1252, "\u20AC?\u00E9??\u2122\u00FFz"}}) {
        SCOPED_TRACE(c.codePage);
        vestrel::SetAnsiCodePage(c.codePage);
        TPEReader r;
        vtest::OpenBytes(r, bytes);
        ASSERT_EQ(r.DebugCount(), 1);
        EXPECT_EQ(r.DebugEntries(0).Misc.Data, c.expected);
    }
}

}  // namespace
