// The resource tree: the windres fixtures against llvm-readobj and wrestool, lookups, the raw
// stream, and malformed trees from the PE builder.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "pe_builder.h"
#include "resources/ResourceDecoders.h"
#include "sha256.h"
#include "test_util.h"

namespace {

using vestrel::TPEReader;
using vestrel::TResourceItem;
using vestrel::TResourceRawStream;

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream f(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(f, line)) lines.push_back(line);
    return lines;
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, sep)) parts.push_back(part);
    return parts;
}

bool IsNumber(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// ---- the windres fixtures ------------------------------------------------------------------

class ResourceFixture : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        r.SetFileName(vtest::FixturePath(std::string("bin/") + GetParam()));
        ASSERT_TRUE(r.Valid());
    }
    std::string Expected(const char* suffix) const {
        return vtest::FixturePath(std::string("expected/") + GetParam() + suffix);
    }
    TPEReader r;
};

// Every resource in stored order with the type, name, language, size, code page and address
// that llvm-readobj reads from the tree (cross-checked with wrestool -l by the fixture script).
TEST_P(ResourceFixture, ListMatchesIndependentTools) {
    const auto expected = ReadLines(Expected(".resources.txt"));
    ASSERT_EQ(expected.size(), 38u);
    ASSERT_EQ(r.ResourceCount(), static_cast<std::int32_t>(expected.size()));
    std::int64_t total = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        const auto f = Split(expected[i], '|');
        ASSERT_EQ(f.size(), 6u);
        const TResourceItem& item = r.Resources(static_cast<std::int32_t>(i));
        if (IsNumber(f[0])) {
            EXPECT_EQ(item.Typ, std::stoul(f[0]));
            EXPECT_EQ(item.TypeName, vestrel::ResourceTypeName(item.Typ));
        } else if (f[0] == "REGISTRY") {
            EXPECT_EQ(item.Typ, 125u);
            EXPECT_EQ(item.TypeName, "REGISTRY");
        } else {
            EXPECT_NE(item.Typ & 0x80000000u, 0u);
            EXPECT_EQ(item.TypeName, "\"" + f[0] + "\"");
        }
        EXPECT_EQ(item.Name, f[1]);
        EXPECT_EQ(item.Lang, f[2]);
        EXPECT_EQ(item.RawDataSize, std::stoul(f[3]));
        EXPECT_EQ(item.CodePage, std::stoul(f[4]));
        EXPECT_EQ(item.RawDataOffset, std::stoul(f[5]));
        EXPECT_EQ(item.Offset, r.RvaToOffset(item.RawDataOffset));
        EXPECT_EQ(item.RawDataAddress, item.Offset);
        EXPECT_GT(item.Entropy, 0.0);
        total += item.RawDataSize;
    }
    EXPECT_EQ(r.TotalResourceSize(), total);
    EXPECT_FALSE(r.IsPackageInfo());
}

// The raw stream gives exactly the bytes wrestool -x --raw extracts.
TEST_P(ResourceFixture, RawBytesEqualWrestoolExtraction) {
    const auto expected = ReadLines(Expected(".raw-sha256.txt"));
    ASSERT_EQ(r.ResourceCount(), static_cast<std::int32_t>(expected.size()));
    for (std::int32_t i = 0; i < r.ResourceCount(); ++i) {
        const TResourceRawStream s(r.View(), r.Resources(i));
        EXPECT_EQ(vtest::Sha256Hex(s.Bytes()) + " " + std::to_string(s.Size()),
                  expected[static_cast<std::size_t>(i)])
            << "resource " << i;
    }
}

TEST_P(ResourceFixture, LookupsByName) {
    EXPECT_EQ(r.GetResourceByName("aboutbox", "dialog").TypeName, "DIALOG");
    EXPECT_EQ(r.GetResourceByName("ABOUTBOX", "RCDATA").TypeName, "");
    // The first of the two languages, in stored order.
    EXPECT_EQ(r.GetResourceByName("801", "").Lang, "1031");
    EXPECT_EQ(r.GetResourceByName("MYDATA", "\"MYTYPE\"").RawDataSize, 14u);
    EXPECT_EQ(r.GetResourceByName("MYDATA", "MYTYPE").RawDataSize, 0u);  // quotes belong to it
    const TResourceItem none = r.GetResourceByName("nothing", "");
    EXPECT_TRUE(none.Name.empty() && none.TypeName.empty() && none.Typ == 0);
    EXPECT_EQ(r.Resources(r.GetResourceIndexByName("AboutBox")).Name, "ABOUTBOX");
    EXPECT_EQ(r.GetResourceIndexByName("nothing"), -1);
    EXPECT_TRUE(r.ResourceExists("mydata"));
    EXPECT_FALSE(r.ResourceExists("MYTYPE"));
}

INSTANTIATE_TEST_SUITE_P(Windres, ResourceFixture, ::testing::Values("res32.exe", "res64.exe"));

TEST(ResourceFixtureOptions, ScanResourcesOffLeavesTheListEmpty) {
    TPEReader r;
    r.SetScanResources(false);
    r.SetFileName(vtest::FixturePath("bin/res32.exe"));
    EXPECT_EQ(r.ResourceCount(), 0);
    EXPECT_EQ(r.TotalResourceSize(), 0);
}

// ---- trees from the builder ----------------------------------------------------------------

// Lays out a resource directory inside one section (.rsrc at RVA 0x1000, file offset 0x400).
// Offsets are relative to the start of the directory, as in the tree itself.
class ResTree {
public:
    static constexpr std::uint32_t kRva = 0x1000, kFileOffset = 0x400;
    static constexpr std::uint32_t kSub = 0x80000000u;

    ResTree& dir(std::uint32_t at, std::uint16_t named, std::uint16_t ids) {
        vtest::put16(b_, at + 12, named);
        vtest::put16(b_, at + 14, ids);
        return *this;
    }
    // Entry `index` of the directory at `dirAt`.
    ResTree& entry(std::uint32_t dirAt, std::uint32_t index, std::uint32_t name,
                   std::uint32_t target) {
        vtest::put32(b_, dirAt + 16 + 8 * index, name);
        vtest::put32(b_, dirAt + 16 + 8 * index + 4, target);
        return *this;
    }
    ResTree& str(std::uint32_t at, const std::string& ascii) {
        vtest::put16(b_, at, static_cast<std::uint16_t>(ascii.size()));
        for (std::size_t i = 0; i < ascii.size(); ++i)
            vtest::put16(b_, at + 2 + 2 * i, static_cast<std::uint8_t>(ascii[i]));
        return *this;
    }
    // A data entry whose bytes are at `dataAt` (relative to the directory), unless an RVA is
    // forced.
    ResTree& data(std::uint32_t at, std::uint32_t dataAt, std::uint32_t size,
                  std::uint32_t codePage = 1252) {
        return dataRva(at, kRva + dataAt, size, codePage);
    }
    ResTree& dataRva(std::uint32_t at, std::uint32_t rva, std::uint32_t size,
                     std::uint32_t codePage = 1252) {
        vtest::put32(b_, at, rva);
        vtest::put32(b_, at + 4, size);
        vtest::put32(b_, at + 8, codePage);
        return *this;
    }
    ResTree& bytes(std::uint32_t at, const std::vector<std::uint8_t>& v) {
        vtest::putBytes(b_, at, v);
        return *this;
    }
    // The image; the section's raw data is exactly the bytes laid out, so a tree may end the
    // file wherever the test wants.
    std::vector<std::uint8_t> build(std::uint32_t dirSize = 0) const {
        vtest::Section s;
        s.name = ".rsrc";
        s.virtualAddress = kRva;
        s.virtualSize = static_cast<std::uint32_t>(b_.size());
        s.sizeOfRawData = static_cast<std::uint32_t>(b_.size());
        s.pointerToRawData = kFileOffset;
        s.characteristics = vtest::kScnInitData | vtest::kScnRead;
        s.data = b_;
        return vtest::PeBuilder()
            .section(s)
            .directory(vtest::kDirResource, kRva, dirSize ? dirSize : static_cast<std::uint32_t>(b_.size()))
            .build();
    }

private:
    std::vector<std::uint8_t> b_;
};

TPEReader& Open(TPEReader& r, const std::vector<std::uint8_t>& bytes) {
    vtest::OpenBytes(r, bytes);
    EXPECT_TRUE(r.Valid());
    return r;
}

// Type names: the table, decimal text for ids it lacks, named types in quotes, and the three
// named types that get ids of their own in any letter case. Two-level and four-level trees
// take the name of the level just above the leaf.
TEST(ResourceTree, TypeNamesAndLevels) {
    ResTree t;
    t.dir(0, 2, 4)
        .entry(0, 0, ResTree::kSub | 0x300, ResTree::kSub | 0x40)   // "registry"
        .entry(0, 1, ResTree::kSub | 0x320, ResTree::kSub | 0x40)   // "MyData"
        .entry(0, 2, 10, ResTree::kSub | 0x40)
        .entry(0, 3, 240, ResTree::kSub | 0x40)
        .entry(0, 4, 13, ResTree::kSub | 0x100)                    // two levels
        .entry(0, 5, 6, ResTree::kSub | 0x140)                     // four levels
        .str(0x300, "registry")
        .str(0x320, "MyData")
        // name directory: id 7 -> language directory: 1033 -> data
        .dir(0x40, 0, 1).entry(0x40, 0, 7, ResTree::kSub | 0x60)
        .dir(0x60, 0, 1).entry(0x60, 0, 1033, 0x200)
        .dir(0x100, 0, 1).entry(0x100, 0, 2052, 0x210)
        .dir(0x140, 0, 1).entry(0x140, 0, 9, ResTree::kSub | 0x160)
        .dir(0x160, 1, 0).entry(0x160, 0, ResTree::kSub | 0x340, ResTree::kSub | 0x180)
        .str(0x340, "Deep")
        .dir(0x180, 0, 1).entry(0x180, 0, 1031, 0x220)
        .data(0x200, 0x400, 16, 1252).data(0x210, 0x400, 8, 0).data(0x220, 0x400, 4, 65001)
        .bytes(0x400, std::vector<std::uint8_t>(32, 0x41));
    TPEReader r;
    Open(r, t.build());
    ASSERT_EQ(r.ResourceCount(), 6);
    struct Row {
        std::uint32_t typ;
        const char* typeName;
        const char* name;
        const char* lang;
    };
    const Row rows[] = {
        {125, "REGISTRY", "7", "1033"},
        {0x80000320, "\"MyData\"", "7", "1033"},
        {10, "RCDATA", "7", "1033"},
        {240, "240", "7", "1033"},
        {13, "13", "13", "2052"},
        {6, "STRING", "Deep", "1031"},
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const auto& item = r.Resources(i);
        EXPECT_EQ(item.Typ, rows[i].typ);
        EXPECT_EQ(item.TypeName, rows[i].typeName);
        EXPECT_EQ(item.Name, rows[i].name);
        EXPECT_EQ(item.Lang, rows[i].lang);
    }
    EXPECT_EQ(r.Resources(5).CodePage, 65001u);
    EXPECT_EQ(r.Resources(0).Offset, ResTree::kFileOffset + 0x400);
    EXPECT_EQ(r.TotalResourceSize(), 4 * 16 + 8 + 4);
    EXPECT_EQ(vestrel::ResourceTypeName(24), "MANIFEST");
    EXPECT_EQ(vestrel::ResourceTypeName(127), "AVI");
    EXPECT_EQ(vestrel::ResourceTypeName(0), "0");
}

// RCDATA named PACKAGEINFO sets IsPackageInfo; a dialog of that name only makes it exist.
TEST(ResourceTree, PackageInfoNeedsTheRcdataType) {
    for (std::uint32_t type : {5u, 10u}) {
        ResTree t;
        t.dir(0, 0, 1)
            .entry(0, 0, type, ResTree::kSub | 0x20)
            .dir(0x20, 1, 0).entry(0x20, 0, ResTree::kSub | 0x100, ResTree::kSub | 0x40)
            .dir(0x40, 0, 1).entry(0x40, 0, 0, 0x60)
            .data(0x60, 0x80, 4)
            .str(0x100, "PackageInfo")
            .bytes(0x80, {1, 2, 3, 4, 5, 6, 7, 8});
        TPEReader r;
        Open(r, t.build());
        ASSERT_EQ(r.ResourceCount(), 1);
        EXPECT_TRUE(r.ResourceExists("PACKAGEINFO"));
        EXPECT_EQ(r.IsPackageInfo(), type == 10u) << type;
    }
}

// Entropy is computed only for data that ends strictly before the end of the file; data past
// the end still gives an item, and its stream holds what lies inside the file.
TEST(ResourceTree, DataAtAndPastTheEndOfTheFile) {
    // The section is the last thing in the file: its end is the end of the file.
    auto make = [](std::uint32_t dataRva, std::uint32_t size) {
        ResTree t;
        t.dir(0, 0, 1)
            .entry(0, 0, 10, ResTree::kSub | 0x20)
            .dir(0x20, 0, 1).entry(0x20, 0, 1, ResTree::kSub | 0x40)
            .dir(0x40, 0, 1).entry(0x40, 0, 1033, 0x60)
            .dataRva(0x60, dataRva, size);
        std::vector<std::uint8_t> tail(0x40);
        for (std::size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<std::uint8_t>(i);
        t.bytes(0x80, tail);
        return t.build();
    };
    const std::uint32_t end = ResTree::kRva + 0xC0;  // RVA of the end of the file
    struct Case {
        std::uint32_t rva, size;
        bool entropy;
        std::uint64_t streamSize;
    };
    const Case cases[] = {
        {end - 0x40, 0x3F, true, 0x3F},   // ends one byte before the end
        {end - 0x40, 0x40, false, 0x40},  // ends exactly at the end
        {end - 0x10, 0x40, false, 0x10},  // runs past the end
        {end + 0x1000, 0x10, false, 0},   // starts past the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        TPEReader r;
        Open(r, make(c.rva, c.size));
        ASSERT_EQ(r.ResourceCount(), 1);
        const auto& item = r.Resources(0);
        EXPECT_EQ(item.RawDataSize, c.size);
        EXPECT_EQ(item.Entropy > 0, c.entropy);
        const TResourceRawStream s(r.View(), item);
        EXPECT_EQ(s.Size(), c.streamSize);
        EXPECT_EQ(s.Truncated(), c.streamSize < c.size);
    }
}

// Cycles end the walk cleanly: an entry pointing back at the directory it is the first entry
// of, a longer cycle, and a root entry pointing at the root; the leaves found stay.
TEST(ResourceTree, CyclesEndCleanly) {
    ResTree selfRef;
    selfRef.dir(0, 0, 2)
        .entry(0, 0, 10, ResTree::kSub | 0x30)
        .entry(0, 1, 3, ResTree::kSub | 0x60)
        .dir(0x30, 0, 2)
        .entry(0x30, 0, 1, ResTree::kSub | 0x30)  // first entry of 0x30 points at 0x30
        .entry(0x30, 1, 2, 0x90)
        .dir(0x60, 0, 1).entry(0x60, 0, 4, 0x90)
        .data(0x90, 0xA0, 4);
    ResTree longCycle;
    longCycle.dir(0, 0, 2)
        .entry(0, 0, 10, ResTree::kSub | 0x30)
        .entry(0, 1, 10, ResTree::kSub)  // the root again
        .dir(0x30, 0, 2)
        .entry(0x30, 0, 1, ResTree::kSub | 0x60)
        .entry(0x30, 1, 2, 0x90)
        .dir(0x60, 0, 1).entry(0x60, 0, 5, ResTree::kSub | 0x30)  // back to 0x30
        .data(0x90, 0xA0, 4);
    for (const auto* t : {&selfRef, &longCycle}) {
        TPEReader r;
        Open(r, t->build());
        ASSERT_EQ(r.ResourceCount(), t == &selfRef ? 2 : 1);
        EXPECT_EQ(r.Resources(0).Name, "10");
        EXPECT_EQ(r.Resources(0).Lang, "2");
    }
}

// Every directory level holds two entries that both point at the next level: 2^20 paths to
// the leaf. The work budget ends the walk quickly with the leaves found so far. A chain deeper
// than any real tree ends at the depth bound.
TEST(ResourceTree, SharedSubtreesAndDepthAreBounded) {
    auto chain = [](int levels, bool twoWays) {
        ResTree t;
        t.dir(0, 0, 1).entry(0, 0, 10, ResTree::kSub | 0x20);
        std::uint32_t at = 0x20;
        for (int level = 0; level < levels; ++level, at += 0x20) {
            t.dir(at, 0, twoWays ? 2 : 1).entry(at, 0, 1, ResTree::kSub | (at + 0x20));
            if (twoWays) t.entry(at, 1, 2, ResTree::kSub | (at + 0x20));
        }
        t.dir(at, 0, 1).entry(at, 0, 1033, at + 0x20).data(at + 0x20, at + 0x40, 4);
        return t.build();
    };
    const auto start = std::chrono::steady_clock::now();
    TPEReader shared;
    const auto bytes = chain(20, true);
    Open(shared, bytes);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_GE(shared.ResourceCount(), 1);
    EXPECT_LT(shared.ResourceCount(), static_cast<std::int32_t>(bytes.size() / 8));
    EXPECT_EQ(shared.Resources(0).Name, "1");

    // 100 names sharing one language directory of 1,000 leaves: no more leaves are listed than
    // the 24 bytes of a real leaf (its entry and data entry) allow, plus 64.
    ResTree wide;
    wide.dir(0, 0, 1).entry(0, 0, 10, ResTree::kSub | 0x20).dir(0x20, 0, 100);
    for (std::uint32_t i = 0; i < 100; ++i) wide.entry(0x20, i, i + 1, ResTree::kSub | 0x400);
    wide.dir(0x400, 0, 1000);
    for (std::uint32_t i = 0; i < 1000; ++i) wide.entry(0x400, i, i, 0x2400);
    const auto wideBytes = wide.data(0x2400, 0x2410, 4).build();
    TPEReader leaves;
    Open(leaves, wideBytes);
    EXPECT_EQ(leaves.ResourceCount(), static_cast<std::int32_t>(wideBytes.size() / 24 + 64));

    TPEReader shallow, deep;
    Open(shallow, chain(25, false));
    EXPECT_EQ(shallow.ResourceCount(), 1);
    Open(deep, chain(40, false));
    EXPECT_EQ(deep.ResourceCount(), 0);
}

// A directory whose entries run out of the file ends the walk; items found before stay and
// the other decoders are unaffected.
TEST(ResourceTree, EntriesOutsideTheFileEndTheWalk) {
    ResTree t;
    t.dir(0, 0, 2)
        .entry(0, 0, 10, ResTree::kSub | 0x30)
        .entry(0, 1, 11, ResTree::kSub | 0x70)
        .dir(0x30, 0, 1).entry(0x30, 0, 1, 0x50)
        .data(0x50, 0x60, 8)
        .bytes(0x60, {1, 2, 3, 4, 5, 6, 7, 8})
        .dir(0x70, 0, 0xFFFF)  // 65535 entries; the file ends after the first
        .entry(0x70, 0, 2, 0x50);
    TPEReader r;
    Open(r, t.build());
    ASSERT_EQ(r.ResourceCount(), 2);
    EXPECT_EQ(r.Resources(1).TypeName, "MESSAGETABLE");
    EXPECT_EQ(r.SectionCount(), 1);

    // A name string whose length runs past the end of the file.
    ResTree u;
    u.dir(0, 1, 0).entry(0, 0, ResTree::kSub | 0x20, ResTree::kSub | 0x30);
    u.bytes(0x20, {0xFF, 0x7F}).dir(0x30, 0, 0);
    TPEReader r2;
    Open(r2, u.build());
    EXPECT_EQ(r2.ResourceCount(), 0);
}

// The stream reads the item's bytes and nothing else; writing does nothing.
TEST(ResourceStream, ReadsSeeksAndNeverWrites) {
    const std::vector<std::uint8_t> file = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const vestrel::ByteView view(file.data(), file.size());
    TResourceItem item;
    item.RawDataAddress = 6;
    item.RawDataSize = 8;  // runs 4 bytes past the end
    TResourceRawStream s(view, item);
    EXPECT_EQ(s.Size(), 4u);
    EXPECT_EQ(s.DeclaredSize(), 8u);
    std::uint8_t buf[8] = {};
    EXPECT_EQ(s.Read(buf, 3), 3u);
    EXPECT_EQ(buf[0], 6);
    EXPECT_EQ(s.Read(buf, 8), 1u);
    EXPECT_EQ(buf[0], 9);
    EXPECT_EQ(s.Read(buf, 8), 0u);
    EXPECT_EQ(s.Write(buf, 8), 0u);
    EXPECT_EQ(s.Seek(-2, TResourceRawStream::TSeekOrigin::soEnd), 2u);
    EXPECT_EQ(s.ReadU32(), 0x0908u);  // two bytes there, two missing read as zero
    EXPECT_EQ(s.Seek(100, TResourceRawStream::TSeekOrigin::soCurrent), 104u);
    EXPECT_TRUE(s.AtEnd());
    EXPECT_EQ(file[6], 6);

    item.RawDataAddress = 50;  // entirely outside
    EXPECT_EQ(TResourceRawStream(view, item).Size(), 0u);
}

}  // namespace
