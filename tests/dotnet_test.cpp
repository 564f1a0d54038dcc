// .NET metadata: the CLI header rows, the metadata root, the stream headers and the present
// tables. Real assemblies built by mono's C# compiler are checked against what pedump and
// monodis recorded about them; the PE builder makes the layouts no compiler writes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Orvane_PE.h"
#include "core/Format.h"
#include "pe_builder.h"
#include "test_util.h"

namespace {

using vestrel::Fmt;
using vestrel::TPEReader;

// Keeps the order and any repeated name, so comparing the result with a list checks the row order
// as well. Rows below loses both.
std::vector<std::string> Names(const vestrel::NameValueList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list.Name(i));
    return out;
}

// For lookups by name. emplace does not overwrite, so of two rows with one name the first is kept.
std::map<std::string, std::string> Rows(const vestrel::NameValueList& list) {
    std::map<std::string, std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.emplace(list.Name(i), list.RowValue(i));
    return out;
}

// A table without a name gives an empty string and is not skipped, so the list is as long as
// MetadataTableCount().
std::vector<std::string> TableNames(const TPEReader& r) {
    std::vector<std::string> out;
    for (int i = 0; i < r.MetadataTableCount(); ++i) out.push_back(r.MetadataTables(i).Name);
    return out;
}

// The order counts: this list is compared whole with the rows read from a file. There are 20
// entries, the same number that the JSON check and the damage cases expect.
const std::vector<std::string> kClrRowNames = {
    "Version",
    "Metadata virtual address",
    "Metadata size",
    "Flags",
    "Entry point token",
    "Entry point RVA",
    "Resources virtual address",
    "Resources size",
    "StrongNameSignature virtual address",
    "StrongNameSignature size",
    "CodeManagerTable virtual address",
    "CodeManagerTable size",
    "VTableFixups virtual address",
    "VTableFixups size",
    "ExportAddressTableJumps virtual address",
    "ExportAddressTableJumps size",
    "ManagedNativeHeader virtual address",
    "ManagedNativeHeader size",
    "EEInfoTable virtual address",
    "EEInfoTable size",
};

// Names of the tables by number; the numbers missing here have none.
const std::map<int, std::string> kTableNames = {
    {0, "00 - Module"},           {1, "01 - TypeRef"},
    {2, "02 - TypeDef"},          {4, "04 - Field"},
    {6, "06 - MethodDef"},        {8, "08 - Param"},
    {9, "09 - InterfaceImpl"},    {10, "10 - MemberRef"},
    {11, "11 - Constant"},        {12, "12 - CustomAttribute"},
    {13, "13 - FieldMarshal"},    {14, "14 - DeclSecurity"},
    {15, "15 - ClassLayout"},     {16, "16 - FieldLayout"},
    {17, "17 - StandAloneSig"},   {18, "18 - EventMap"},
    {20, "20 - Event"},           {21, "21 - PropertyMap"},
    {23, "23 - Property"},        {24, "24 - MethodSemantics"},
    {25, "25 - MethodImpl"},      {26, "26 - ModuleRef"},
    {27, "27 - TypeSpec"},        {28, "28 - ImplMap"},
    {29, "29 - FieldRVA"},        {32, "32 - Assembly"},
    {33, "33 - AssemblyProcessor"}, {34, "34 - AssemblyOS"},
    {35, "35 - AssemblyRef"},     {36, "36 - AssemblyRefProcessor"},
    {37, "37 - AssemblyRefOS"},   {38, "38 - File"},
    {39, "39 - ExportedType"},    {40, "40 - ManifestResource"},
    {41, "41 - NestedClass"},
};

// The numbers 0 to 62 are the bits of the Valid mask that the reader examines. A number missing
// from the map must have an empty name; one that gained a name would fail here.
TEST(MetadataTableNames, EveryNumberFrom0To62) {
    for (int i = 0; i < 63; ++i) {
        const auto it = kTableNames.find(i);
        EXPECT_EQ(std::string(vestrel::MetadataTableNames[i]),
                  it == kTableNames.end() ? "" : it->second)
            << i;
    }
}

// ---- real assemblies -----------------------------------------------------------------------

struct Assembly {
    // The name serves twice: the image is read from bin/ and the recorded values from expected/
    // with ".metadata.txt" appended.
    const char* file;
    const char* typeName;
};

// GoogleTest finds this overload by argument type and uses it to print the parameter. Without it
// the struct would be printed as raw bytes, here two pointers that tell nothing about the failing
// file.
void PrintTo(const Assembly& a, std::ostream* os) { *os << a.file; }

class DotnetFixture : public ::testing::TestWithParam<Assembly> {};

// Streams, tables and header values as pedump recorded them (monodis agreed on every row count
// it prints when the fixture script ran).
TEST_P(DotnetFixture, AgreesWithMonoReaders) {
    const Assembly a = GetParam();
    auto kv = vtest::ReadKeyValues(vtest::FixturePath(std::string("expected/") + a.file +
                                                      ".metadata.txt"));
    ASSERT_FALSE(kv.empty());
    // The check for the key is not fatal: a missing one is reported by name, then kv[key] inserts
    // an empty string and stoull throws on it, which ends the test. Values are read as decimal, so
    // hexadecimal rows are compared by formatting the number with Fmt.
    auto num = [&](const std::string& key) {
        EXPECT_TRUE(kv.count(key)) << key;
        return std::stoull(kv[key]);
    };

    TPEReader r;
    r.SetFileName(vtest::FixturePath(std::string("bin/") + a.file));
    ASSERT_TRUE(r.Valid());
    EXPECT_EQ(r.TypeName(), a.typeName);
    EXPECT_EQ(r.CLRHeaderOffset(), static_cast<std::int64_t>(num("clr.HeaderOffset")));

    // The names are compared as a list first, since the map built next no longer shows order or
    // repeats.
    EXPECT_EQ(Names(r.CLRHeader()), kClrRowNames);
    auto clr = Rows(r.CLRHeader());
    EXPECT_EQ(clr["Version"], kv["clr.RuntimeVersion"]);
    EXPECT_EQ(clr["Metadata virtual address"], Fmt("0x%8.8X", num("clr.MetadataRVA")));
    EXPECT_EQ(clr["Metadata size"], Fmt("0x%8.8X", num("clr.MetadataSize")));
    EXPECT_EQ(clr["Entry point token"], Fmt("0x%8.8X", num("clr.EntryPointToken")));
    // The CLI header has one field for both meanings, so the two rows show the same word,
    // whichever of them applies to the file.
    EXPECT_EQ(clr["Entry point RVA"], clr["Entry point token"]);
    EXPECT_EQ(clr["Resources virtual address"], Fmt("0x%8.8X", num("clr.ResourcesRVA")));
    EXPECT_EQ(clr["Resources size"], Fmt("0x%8.8X", num("clr.ResourcesSize")));

    auto md = Rows(r.MetadataHeader());
    EXPECT_EQ(Names(r.MetadataHeader()),
              (std::vector<std::string>{"Signature", "Version", "Version string", "Streams"}));
    EXPECT_EQ(md["Signature"], "0x424A5342");  // "BSJB"
    EXPECT_EQ(md["Version"], kv["metadata.Version"]);
    EXPECT_EQ(md["Version string"], kv["metadata.VersionString"]);
    EXPECT_EQ(md["Streams"], "5");

    // pedump prints the five streams in an order of its own; the compiler stores them in the
    // usual one.
    const std::uint64_t root = num("metadata.Offset");
    ASSERT_EQ(r.MetadataStreamCount(), 5);
    std::vector<std::string> order;
    for (int i = 0; i < r.MetadataStreamCount(); ++i) {
        const vestrel::TMetadataStream& s = r.MetadataStreams(i);
        order.push_back(s.Name);
        // The recorded values are keyed by stream name, so their order does not matter here; the
        // stored order is checked separately through the collected names.
        EXPECT_EQ(s.Address, num("stream." + s.Name + ".Offset")) << s.Name;
        EXPECT_EQ(s.Size, num("stream." + s.Name + ".Size")) << s.Name;
        EXPECT_EQ(s.DataOffset, root + s.Address) << s.Name;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"#~", "#Strings", "#US", "#GUID", "#Blob"}));

    // The present tables, in ascending number; numbers 42 and up carry no name.
    std::set<int> present;
    for (const auto& entry : kv)
        if (entry.first.rfind("table.", 0) == 0) present.insert(std::stoi(entry.first.substr(6)));
    // Guards against a record without table lines, which would make an empty result count as
    // agreement.
    ASSERT_FALSE(present.empty());
    std::vector<std::string> expected;
    // A present table without a name still takes a place in the list, as an empty string.
    for (int n : present) expected.push_back(kTableNames.count(n) ? kTableNames.at(n) : "");
    EXPECT_EQ(TableNames(r), expected);
    for (int i = 0; i < r.MetadataTableCount(); ++i)
        EXPECT_TRUE(r.MetadataTables(i).Members.empty());
}

INSTANTIATE_TEST_SUITE_P(Mcs, DotnetFixture,
                         ::testing::Values(Assembly{"dotnet_lib.dll", "PE32 DLL CLR 2.5"},
                                           Assembly{"dotnet_app.exe", "PE32+ CLR 2.5"}),
                         [](const auto& p) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so the dot has to go: "dotnet_lib.dll" becomes
                             // "dotnet_lib_dll".
                             std::string n = p.param.file;
                             for (char& c : n)
                                 if (c == '.') c = '_';
                             return n;
                         });

// Results are refilled per file: a native image opened after an assembly shows none.
TEST(Dotnet, NextFileStartsEmpty) {
    // One reader is used for both files on purpose; a fresh one for the second file could not show
    // values left over from the first.
    TPEReader r;
    r.SetFileName(vtest::FixturePath("bin/dotnet_lib.dll"));
    // Makes sure there is something to clear before the native image is opened.
    ASSERT_GT(r.MetadataTableCount(), 0);
    r.SetFileName(vtest::FixturePath("bin/pe32_console.exe"));
    EXPECT_EQ(r.TypeName(), "PE32");
    // No CLI header is -1 and not 0, because 0 is a possible file offset.
    EXPECT_EQ(r.CLRHeaderOffset(), -1);
    EXPECT_EQ(r.CLRHeaderCount(), 0);
    EXPECT_EQ(r.MetadataHeaderCount(), 0);
    EXPECT_EQ(r.MetadataStreamCount(), 0);
    EXPECT_EQ(r.MetadataTableCount(), 0);
}

TEST(Dotnet, CliReports) {
    const std::string file = vtest::FixturePath("bin/dotnet_app.exe");
    auto json = vtest::RunCommand(std::string(VESTREL_CLI) + " --json " + file);
    ASSERT_EQ(json.status, 0);
    auto j = nlohmann::json::parse(json.out);
    EXPECT_EQ(j["TypeName"], "PE32+ CLR 2.5");
    // Fatal size checks stand before the fixed indexes below. Rows are [name, value] arrays in
    // header order, so index 4 is the fifth row.
    ASSERT_EQ(j["CLRHeader"].size(), 20u);
    EXPECT_EQ(j["CLRHeader"][4], nlohmann::json::array({"Entry point token", "0x06000001"}));
    EXPECT_EQ(j["MetadataHeader"][3], nlohmann::json::array({"Streams", "5"}));
    ASSERT_EQ(j["MetadataStreams"].size(), 5u);
    EXPECT_EQ(j["MetadataStreams"][1]["Name"], "#Strings");
    // Stream addresses are numbers in the JSON report, unlike the header rows, where values are
    // text such as "0x06000001".
    EXPECT_TRUE(j["MetadataStreams"][1]["Address"].is_number_unsigned());
    EXPECT_EQ(j["MetadataStreams"][1]["DataOffset"].get<std::uint64_t>(),
              j["MetadataStreams"][1]["Address"].get<std::uint64_t>() + 900);  // root at 900
    // The braces make an object, because both inner lists are pairs that start with a string.
    // Comparing objects of this JSON type does not depend on key order.
    EXPECT_EQ(j["MetadataTables"][0],
              (nlohmann::json{{"Name", "00 - Module"}, {"Members", nlohmann::json::array()}}));

    auto text = vtest::RunCommand(std::string(VESTREL_CLI) + " " + file);
    ASSERT_EQ(text.status, 0);
    for (const char* line : {"\n[CLR]\n  Version = 2.5\n",
                             "\n[Metadata]\n  Signature = 0x424A5342\n",
                             "\n  #~          0x0000006C  0x000003F0  476\n",
                             "\n[Metadata tables]\n  00 - Module\n", "\n  (no name)\n"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line;
}

// ---- synthetic layouts ---------------------------------------------------------------------
//
// One .text section (RVA 0x1000, file offset 0x400, 0x1000 bytes) with the CLI header at its
// start and the metadata root 0x100 bytes further.

constexpr std::uint32_t kTextRva = 0x1000;
// The section starts here in the file and at RVA 0x1000 in memory, so a file offset is the RVA
// less 0xC00. The poke32 and truncate calls below take file offsets, while Image writes at offsets
// from the section start.
constexpr std::size_t kHeader = 0x400;         // file offset of the CLI header
constexpr std::size_t kRoot = kHeader + 0x100;  // file offset of the metadata root
// The low part 0x557 sets bits 0, 1, 2, 4, 6, 8 and 10, the high part 0x400 sets bit 42. That
// makes eight tables, the last of them without a name.
constexpr std::uint64_t kValid8 = 0x0000040000000557;  // tables 0 1 2 4 6 8 10 42

// The size is given by hand for each header and not computed. "#~" needs 3 bytes with its
// terminator, padded to 4, so 8 + 4 = 12; "#Strings" needs 9, padded to 12, so 20. A wrong value
// here shifts the headers after it.
struct StreamHeader {
    std::string name;
    std::uint32_t offset, size;
    std::size_t bytes;  // what the header takes: 8 + name, terminator and zero padding
};

struct Layout {
    // The explicit length keeps the two zero bytes; without it the string would end at the first
    // one and Length would be 10 instead of 12. With 12 the first stream header lies at root + 32.
    std::string version = std::string("v4.0.30319\0\0", 12);  // Length is its size
    std::uint16_t flags = 0;
    std::vector<StreamHeader> streams = {{"#~", 0x400, 0x40, 12},
                                         {"#Strings", 0x440, 0x20, 20},
                                         {"#US", 0x460, 0x8, 12},
                                         {"#GUID", 0x468, 0x10, 16},
                                         {"#Blob", 0x478, 0x8, 16}};
    // A value of 0 or more goes into the field as it is, so the image can claim more streams than
    // it has headers.
    int count = -1;  // the Streams field; the number of headers when negative
    // (offset from the root, Valid) of each "#~" stream's data
    std::vector<std::pair<std::uint32_t, std::uint64_t>> valid = {{0x400, kValid8}};
};

// Builds the section bytes from the layout and wraps them in a PE image. The caller gets the
// builder and not the finished bytes, so a test can still poke, truncate or change directories
// before Open builds it.
vtest::PeBuilder Image(const Layout& l) {
    using vtest::put16, vtest::put32, vtest::put64;
    // The zero fill matters: terminators and padding of the stream names are never written below,
    // they are the zeros already here.
    std::vector<std::uint8_t> t(0x1000, 0);
    put32(t, 0, 72);
    // Major 2 and minor 5 are where the "2.5" in the Version row and in the type name suffix "CLR
    // 2.5" comes from.
    put16(t, 4, 2);
    put16(t, 6, 5);
    put32(t, 8, kTextRva + 0x100);  // MetaData
    put32(t, 12, 0x600);
    put32(t, 16, 0x00000001);  // Flags
    put32(t, 20, 0x06000001);  // EntryPointToken
    put32(t, 24, 0x1A00);      // Resources
    put32(t, 28, 0x40);
    put32(t, 32, 0x1B00);  // StrongNameSignature
    put32(t, 36, 0x80);
    put32(t, 40, 0x11111111);  // CodeManagerTable
    put32(t, 44, 0x22222222);
    put32(t, 48, 0x1C00);  // VTableFixups
    put32(t, 52, 0x10);
    put32(t, 56, 0x33333333);  // ExportAddressTableJumps
    put32(t, 60, 0x44444444);
    put32(t, 64, 0);  // ManagedNativeHeader: a size without an address
    put32(t, 68, 0x1234);

    const std::size_t root = 0x100;
    const auto length = static_cast<std::uint32_t>(l.version.size());
    put32(t, root, 0x424A5342);
    put16(t, root + 4, 1);
    put16(t, root + 6, 1);
    put32(t, root + 12, length);
    for (std::size_t i = 0; i < l.version.size(); ++i)
        t[root + 16 + i] = static_cast<std::uint8_t>(l.version[i]);
    // Fields after the version text move with its length: Flags at 16 + length, Streams at 18 +
    // length, the first header at 20 + length. For the default 12 bytes these are 28, 30 and 32
    // from the root.
    put16(t, root + 16 + length, l.flags);
    put16(t, root + 18 + length,
          static_cast<std::uint16_t>(l.count < 0 ? l.streams.size()
                                                 : static_cast<std::size_t>(l.count)));
    std::size_t p = root + 20 + length;
    for (const StreamHeader& s : l.streams) {
        put32(t, p, s.offset);
        put32(t, p + 4, s.size);
        for (std::size_t i = 0; i < s.name.size(); ++i)
            t[p + 8 + i] = static_cast<std::uint8_t>(s.name[i]);
        // Advances by the stated size and not by the name length, so the name's terminator and
        // padding are stepped over.
        p += s.bytes;
    }
    // Valid lies 8 bytes into the tables stream. The masks are written at their own offsets
    // whether or not a stream points there, so a case can store a good mask that should not be
    // read.
    for (const auto& [offset, mask] : l.valid) put64(t, root + offset + 8, mask);

    vtest::PeBuilder b;
    b.section({.name = ".text",
               .virtualAddress = kTextRva,
               .virtualSize = 0x1000,
               .sizeOfRawData = 0x1000,
               .pointerToRawData = static_cast<std::uint32_t>(kHeader),
               .data = t})
        .directory(vtest::kDirClrRuntime, kTextRva, 72);
    return b;
}

void Open(TPEReader& r, const vtest::PeBuilder& b) { vtest::OpenBytes(r, b.build()); }

TEST(DotnetLayout, HeaderRowsWithTheirQuirks) {
    TPEReader r;
    Open(r, Image({}));
    EXPECT_EQ(r.CLRHeaderOffset(), static_cast<std::int64_t>(kHeader));
    EXPECT_EQ(r.TypeName(), "PE32 CLR 2.5");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Version", "2.5"},
        {"Metadata virtual address", "0x00001100"},
        {"Metadata size", "0x00000600"},
        {"Flags", "0x00000001"},
        {"Entry point token", "0x06000001"},
        {"Entry point RVA", "0x06000001"},
        {"Resources virtual address", "0x00001A00"},
        {"Resources size", "0x00000040"},
        {"StrongNameSignature virtual address", "0x00001B00"},
        {"StrongNameSignature size", "0x00000080"},
        {"CodeManagerTable virtual address", "0x11111111"},
        {"CodeManagerTable size", "0x22222222"},
        {"VTableFixups virtual address", "0x00001C00"},
        {"VTableFixups size", "0x00000010"},
        {"ExportAddressTableJumps virtual address", "0x33333333"},
        {"ExportAddressTableJumps size", "0x44444444"},
        {"ManagedNativeHeader virtual address", "0x00000000"},
        {"ManagedNativeHeader size", "0x00000000"},  // no address: shown as 0
        {"EEInfoTable virtual address", "0x00000000"},
        {"EEInfoTable size", "0x00001234"},  // the raw word
    };
    // The last four rows come from two words, at header offsets 64 and 68. The address there is 0,
    // so the ManagedNativeHeader size is shown as 0, while the EEInfoTable size shows the stored
    // 0x1234.
    EXPECT_EQ(r.CLRHeader().Pairs(), expected);
    EXPECT_EQ(r.CLRHeaderValue(0), "2.5");
    // Length is 12, but the version string ends at its first zero byte, so the padding is not part
    // of the value.
    EXPECT_EQ(r.MetadataHeader().Pairs(),
              (std::vector<std::pair<std::string, std::string>>{{"Signature", "0x424A5342"},
                                                                 {"Version", "1.1"},
                                                                 {"Version string", "v4.0.30319"},
                                                                 {"Streams", "5"}}));

    // With an address the size shows in both rows. A PE32+ DLL keeps its own type name.
    Open(r, Image({}).poke32(kHeader + 64, 0x1D00).pe64().dll());
    // Only the word at header offset 64 was changed; the size 0x1234 was in the image before and
    // now appears in both rows.
    const auto rows = Rows(r.CLRHeader());
    EXPECT_EQ(rows.at("ManagedNativeHeader size"), "0x00001234");
    EXPECT_EQ(rows.at("EEInfoTable virtual address"), "0x00001D00");
    EXPECT_EQ(r.TypeName(), "PE32+ DLL CLR 2.5");
}

// Names of 2 to 8 characters: name plus terminator padded to 4 bytes, so a wrong step misreads
// every header after it. The version text fills Length without a terminator, and the Flags
// after it are not part of it.
TEST(DotnetLayout, StreamHeaderPadding) {
    Layout l;
    l.version = "v9.8.7.6";
    // These letters follow the version text directly. Text read up to a zero byte, and not up to
    // Length, would pick them up.
    l.flags = 0x4141;  // "AA"
    // "#US" and "#Schema" fill their 4 and 8 bytes exactly with the terminator and get no further
    // padding; "#Pdb" needs 5 bytes and takes 8. A reader that always added padding would go wrong
    // after the first kind.
    l.streams = {{"#~", 0x400, 0x40, 12},       {"#US", 0x440, 0x1, 12},
                 {"#Pdb", 0x450, 0x2, 16},      {"#GUID", 0x460, 0x3, 16},
                 {"#Schema", 0x470, 0x4, 16},   {"#Strings", 0x480, 0x5, 20},
                 {"#-", 0x490, 0x6, 12},        {"#Blob", 0x4A0, 0x7, 16}};
    TPEReader r;
    Open(r, Image(l));
    EXPECT_EQ(Rows(r.MetadataHeader()).at("Version string"), "v9.8.7.6");
    ASSERT_EQ(r.MetadataStreamCount(), static_cast<std::int32_t>(l.streams.size()));
    for (std::size_t i = 0; i < l.streams.size(); ++i) {
        const vestrel::TMetadataStream& s = r.MetadataStreams(static_cast<std::int32_t>(i));
        EXPECT_EQ(s.Name, l.streams[i].name);
        EXPECT_EQ(s.Address, l.streams[i].offset) << s.Name;
        EXPECT_EQ(s.Size, l.streams[i].size) << s.Name;
        EXPECT_EQ(s.DataOffset, kRoot + l.streams[i].offset) << s.Name;
    }
    EXPECT_EQ(r.MetadataTableCount(), 8);  // "#~" is read, "#-" is not
}

TEST(DotnetLayout, TablesComeFromTheLastTildeStream) {
    // What kValid8 has to produce: seven names, then an empty one for bit 42.
    const std::vector<std::string> eight = {"00 - Module",    "01 - TypeRef", "02 - TypeDef",
                                            "04 - Field",     "06 - MethodDef", "08 - Param",
                                            "10 - MemberRef", ""};
    struct Case {
        const char* what;
        std::vector<StreamHeader> streams;
        // Pairs of offset from the root and mask, as in Layout. In the two-stream case the masks
        // differ, 0x3 against kValid8, so the result tells which stream was used.
        std::vector<std::pair<std::uint32_t, std::uint64_t>> valid;
        std::vector<std::string> tables;
    } cases[] = {
        {"one stream, bit 42 has no name", {{"#~", 0x400, 0x40, 12}}, {{0x400, kValid8}}, eight},
        {"bit 63 is not examined",
         {{"#~", 0x400, 0x40, 12}},
         {{0x400, 0x8000000000000001}},
         {"00 - Module"}},
        {"two streams, the later wins",
         {{"#~", 0x400, 0x40, 12}, {"#Strings", 0x480, 0x10, 20}, {"#~", 0x440, 0x40, 12}},
         {{0x400, 0x3}, {0x440, kValid8}},
         eight},
        {"the later one has offset 0",
         {{"#~", 0x400, 0x40, 12}, {"#~", 0, 0x40, 12}},
         {{0x400, kValid8}},
         {}},
        {"uncompressed tables are not read", {{"#-", 0x400, 0x40, 12}}, {{0x400, kValid8}}, {}},
        {"no tables stream", {{"#Strings", 0x400, 0x40, 20}}, {{0x400, kValid8}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout l;
        l.streams = c.streams;
        l.valid = c.valid;
        TPEReader r;
        Open(r, Image(l));
        // The headers are listed in full in each case, also where their stream gives no tables;
        // only the table list depends on which stream was chosen.
        EXPECT_EQ(r.MetadataStreamCount(), static_cast<std::int32_t>(c.streams.size()));
        EXPECT_EQ(TableNames(r), c.tables);
    }
}

// Damage at each level ends the walk there; what was read before it stays, and the type name
// gets its suffix whenever the header rows exist.
TEST(DotnetLayout, DamageEndsTheWalkAndKeepsWhatWasRead) {
    // The cuts below are sums of header sizes from here: 12, 20, 12, 16 and 16, together 76.
    // Cutting after 12 + 20 + 6 leaves two whole headers and six bytes of the third, so two
    // streams are expected.
    constexpr std::size_t kFirstHeader = kRoot + 32;  // after a 12-byte version text
    struct Case {
        const char* what;
        // Runs before the image is built and changes what is written; null keeps the default
        // layout.
        std::function<void(Layout&)> layout;
        // Runs on the finished builder and damages the image afterwards; null leaves it as built.
        std::function<void(vtest::PeBuilder&)> image;
        // -1 means that the directory has no address or no size. An address alone does not prove a
        // readable header: 0x7000 lies in no section and is returned unchanged, with no header
        // rows.
        std::int64_t header;
        // Rows or entries expected at each level. The header rows come complete or not at all: a
        // CLI header cut at 71 of its 72 bytes gives 0 rows, and a root cut inside Streams gives 0
        // of its 4.
        int clr, metadata, streams, tables;
        const char* typeName;
    } cases[] = {
        {"intact", nullptr, nullptr, kHeader, 20, 4, 5, 8, "PE32 CLR 2.5"},
        {"no CLR directory", nullptr, [](auto& b) { b.directory(vtest::kDirClrRuntime, 0, 0); },
         -1, 0, 0, 0, 0, "PE32"},
        {"directory with an address but size 0", nullptr,
         [](auto& b) { b.directory(vtest::kDirClrRuntime, kTextRva, 0); }, -1, 0, 0, 0, 0, "PE32"},
        {"CLI header cut by the end of the file", nullptr,
         [](auto& b) { b.truncate(kHeader + 71); }, kHeader, 0, 0, 0, 0, "PE32"},
        {"CLI header past the end of the file", nullptr,
         [](auto& b) { b.directory(vtest::kDirClrRuntime, 0x7000, 72); }, 0x7000, 0, 0, 0, 0,
         "PE32"},
        {"metadata address 0", nullptr, [](auto& b) { b.poke32(kHeader + 8, 0); }, kHeader, 20, 0,
         0, 0, "PE32 CLR 2.5"},
        {"metadata size 0", nullptr, [](auto& b) { b.poke32(kHeader + 12, 0); }, kHeader, 20, 0, 0,
         0, "PE32 CLR 2.5"},
        {"root cut before Length", nullptr, [](auto& b) { b.truncate(kRoot + 14); }, kHeader, 20,
         0, 0, 0, "PE32 CLR 2.5"},
        {"version text longer than the file", nullptr,
         [](auto& b) { b.poke32(kRoot + 12, 0xFFFFFFF0); }, kHeader, 20, 0, 0, 0, "PE32 CLR 2.5"},
        {"root cut before Streams", nullptr, [](auto& b) { b.truncate(kRoot + 31); }, kHeader, 20,
         0, 0, 0, "PE32 CLR 2.5"},
        {"third stream header cut", nullptr,
         [](auto& b) { b.truncate(kFirstHeader + 12 + 20 + 6); }, kHeader, 20, 4, 2, 0,
         "PE32 CLR 2.5"},
        {"last name without its terminator", nullptr,
         [](auto& b) { b.truncate(kFirstHeader + 12 + 20 + 12 + 16 + 8 + 5); }, kHeader, 20, 4,
         4, 0, "PE32 CLR 2.5"},
        {"Streams far larger than the headers", [](Layout& l) { l.count = 0xFFFF; },
         [](auto& b) { b.truncate(kFirstHeader + 76); }, kHeader, 20, 4, 5, 0, "PE32 CLR 2.5"},
        {"Valid mask past the end", [](Layout& l) { l.streams[0].offset = 0x00F00000; }, nullptr,
         kHeader, 20, 4, 5, 0, "PE32 CLR 2.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh default layout, so damage from one does not reach the
        // next.
        Layout l;
        if (c.layout) c.layout(l);
        vtest::PeBuilder b = Image(l);
        if (c.image) c.image(b);
        TPEReader r;
        Open(r, b);
        // Damaged metadata does not make the file invalid: the image around it still counts as a
        // PE file in each case.
        EXPECT_TRUE(r.Valid());
        EXPECT_EQ(r.CLRHeaderOffset(), c.header);
        EXPECT_EQ(r.CLRHeaderCount(), c.clr);
        EXPECT_EQ(r.MetadataHeaderCount(), c.metadata);
        EXPECT_EQ(r.MetadataStreamCount(), c.streams);
        EXPECT_EQ(r.MetadataTableCount(), c.tables);
        EXPECT_EQ(r.TypeName(), c.typeName);
    }
}

}  // namespace
