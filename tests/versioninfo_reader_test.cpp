// The version resource reader: blocks made by hand for the layout's corner cases, and the
// windres-built fixtures (tests/fixtures/src/version) read through the reader's pipeline.
#include <gtest/gtest.h>

#include <algorithm>

#include "Orvane_PE.h"
#include "delphi_images.h"
#include "test_util.h"
#include "version_blocks.h"
#include "versioninfo/VersionBlockReader.h"

namespace {

using namespace vestrel;
using vtest::VerFixed;
using vtest::VerRoot;
using vtest::VerString;
using vtest::VerStringFileInfo;
using vtest::VerTable;
using vtest::VerVarFileInfo;

// Feeds version resources to TVersionInformation and checks what it reports. The VersionBlock
// tests build a block in memory and pass it through Read, which keeps the bytes beside the object
// so that they outlive any view of them. The VersionFixtures tests go through files or a whole
// image instead, either by way of TPEReader or with the object opening the file itself, and both
// ways must agree. Damaged or absent input is expected to give empty values, and a broken resource
// tree a warning, rather than a failure.
struct Read {
    std::vector<std::uint8_t> bytes;
    TVersionInformation vi;
    explicit Read(std::vector<std::uint8_t> b) : bytes(std::move(b)) { vi.ReadBlock({bytes.data(), bytes.size()}); }
};

// Language first, code page second. The packed translations below hold them the other way round:
// 0x04E40409 has code page 04E4 in its high half and language 0409 in its low half.
TTranslation Tr(std::uint16_t lang, std::uint16_t cp) { return {lang, cp}; }

// Translations from VarFileInfo replace the table keys by position, wherever VarFileInfo stands in
// the block. With two translations and three tables, the second table's key 0407 gives way to
// 0411, while the third keeps its own 040C04E4. A translation without a table still gets an entry,
// so one table and two translations make two entries.
TEST(VersionBlock, TranslationsAndTables) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> block;
        std::vector<TTranslation> want;
    };
    // The key doubles as the CompanyName value, so the tables of one block can be told apart by
    // their strings.
    const auto table = [](const char16_t* key) { return VerTable(key, {VerString(u"CompanyName", key)}); };
    const Case cases[] = {
        {"translation wins over the key",
         VerRoot(VerFixed(), {VerStringFileInfo({table(u"040904B0")}), VerVarFileInfo({0x04E40409})}),
         {Tr(0x0409, 0x04E4)}},
        {"no VarFileInfo: each key",
         VerRoot(VerFixed(), {VerStringFileInfo({table(u"040904B0"), table(u"0407FDE9")})}),
         {Tr(0x0409, 0x04B0), Tr(0x0407, 0xFDE9)}},
        {"two translations, three tables",
         VerRoot(VerFixed(), {VerStringFileInfo({table(u"040904B0"), table(u"040704B0"), table(u"040C04E4")}),
                              VerVarFileInfo({0x04E40409, 0x04B00411})}),
         {Tr(0x0409, 0x04E4), Tr(0x0411, 0x04B0), Tr(0x040C, 0x04E4)}},
        {"VarFileInfo first",
         VerRoot(VerFixed(), {VerVarFileInfo({0x04E40409}), VerStringFileInfo({table(u"040904B0")})}),
         {Tr(0x0409, 0x04E4)}},
        // A key is read as 18 bytes whatever its length: the characters present count.
        {"short key", VerRoot(VerFixed(), {VerStringFileInfo({table(u"04")})}), {Tr(0x0004, 0)}},
        {"bad digits", VerRoot(VerFixed(), {VerStringFileInfo({table(u"0409ZZZZ"), table(u"ZZZZ04B0")})}),
         {Tr(0x0409, 0), Tr(0, 0x04B0)}},
        {"more translations than tables",
         VerRoot(VerFixed(), {VerStringFileInfo({table(u"040904B0")}), VerVarFileInfo({0x04B00409, 0x04B00407})}),
         {Tr(0x0409, 0x04B0), Tr(0x0407, 0x04B0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read r(c.block);
        ASSERT_TRUE(r.vi.Valid());
        const TStringVersionInfo& t = r.vi.StringTables();
        ASSERT_EQ(t.size(), c.want.size());
        for (std::size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i].Translation, c.want[i]) << i;
        // The object's own translation is that of the first table, and CompanyName() is likewise
        // compared with that table's string below.
        EXPECT_EQ(r.vi.Translation(), c.want[0]);
        if (!t[0].Values.empty() && t[0].Values[0].Name == "CompanyName") {
            EXPECT_EQ(r.vi.CompanyName(), t[0].Values[0].Value);
        }
    }
}

TEST(VersionBlock, FixedInformation) {
    // A flag counts only where the mask has its bit too: flags 0x3F under mask 0x17 leave 0x17, so
    // ffPrivateBuild (8) and ffSpecialBuild (0x20) drop out. The version is packed in two halves,
    // 0x00050002 and 0x00030004 giving 5.2.3.4.
    Read r(VerRoot(VerFixed(0x00050002, 0x00030004, 0x3F, 0x17), {}));
    ASSERT_TRUE(r.vi.Valid());
    EXPECT_EQ(r.vi.FileVersionNumber(), (TVersionNumber{5, 2, 3, 4}));
    EXPECT_EQ(r.vi.FileFlags(), (TVersionFileFlags{TFileFlags::ffDebug, TFileFlags::ffPreRelease,
                                                   TFileFlags::ffPatched, TFileFlags::ffInfoInferred}));
    EXPECT_EQ(r.vi.FileOS(), 0x40004u);
    EXPECT_EQ(r.vi.FileType(), 1u);
    // Without a string table the accessors give zero or empty values, so callers need not check
    // for a table first.
    EXPECT_EQ(r.vi.ItemCount(), 0);
    EXPECT_EQ(r.vi.Translation(), TTranslation{});
    EXPECT_EQ(r.vi.CompanyName(), "");

    // Flags above the low eight bits never count.
    Read high(VerRoot(VerFixed(0, 0, 0x1FF20, 0xFFFFFFFF), {}));
    EXPECT_EQ(high.vi.FileFlags(), (TVersionFileFlags{TFileFlags::ffSpecialBuild}));

    // A wrong signature: not valid, nothing read.
    auto bad = VerRoot(VerFixed(0x00050002), {VerStringFileInfo({VerTable(u"040904B0", {VerString(u"A", u"b")})})});
    // Byte 40 is the first of the signature: 6 bytes of head and 32 of the key "VS_VERSION_INFO"
    // with its NUL make 38, padded to 40.
    bad[40] ^= 1;
    Read wrong(bad);
    EXPECT_FALSE(wrong.vi.Valid());
    EXPECT_EQ(wrong.vi.FileVersionNumber(), TVersionNumber{});
    EXPECT_EQ(wrong.vi.ItemCount(), 0);
}

TEST(VersionBlock, StringsAsStored) {
    Read r(VerRoot(VerFixed(), {VerStringFileInfo({VerTable(
                                    u"040904B0", {VerString(u"companyNAME", u"Acme"), VerString(u"Comments", u""),
                                                  VerString(u"FileVersion", u"1.2"),
                                                  VerString(u"ProductName", u"Caf\u00E9 \u4E2D")})}),
                                VerVarFileInfo({0x04B00409})}));
    ASSERT_EQ(r.vi.ItemCount(), 4);
    EXPECT_EQ(r.vi.Items(0).Name, "companyNAME");  // as stored
    EXPECT_EQ(r.vi.CompanyName(), "Acme");         // found whatever the case
    EXPECT_EQ(r.vi.Items(1), (TVersionStringValue{"Comments", ""}));
    EXPECT_EQ(r.vi.FileVersion(), "1.2");
    // The stored UTF-16 comes out as UTF-8: U+00E9 becomes two bytes and U+4E2D three.
    EXPECT_EQ(r.vi.ProductName(), "Caf\xC3\xA9 \xE4\xB8\xAD");
    EXPECT_EQ(r.vi.InternalName(), "");

    // A value with wValueLength 0 gives its name and an empty value.
    vtest::VerBlock zero = VerString(u"LegalTrademarks", u"");
    // This drops even the NUL that VerString stores for an empty text. The string X behind it must
    // still be found, which shows that the reader steps on correctly over a block without a value.
    zero.value.clear();
    Read z(VerRoot(VerFixed(), {VerStringFileInfo({VerTable(u"040904B0", {zero, VerString(u"X", u"y")})})}));
    ASSERT_EQ(z.vi.ItemCount(), 2);
    EXPECT_EQ(z.vi.Items(0), (TVersionStringValue{"LegalTrademarks", ""}));
    EXPECT_EQ(z.vi.Items(1), (TVersionStringValue{"X", "y"}));
}

// Every prefix of a block reads without touching bytes past it (the sanitizer build checks the
// reads); the strings that fit whole are read as they are.
TEST(VersionBlock, CutShortReadsZeros) {
    const auto full = VerRoot(VerFixed(0x00010002), {VerStringFileInfo({VerTable(
                                                         u"040904B0", {VerString(u"CompanyName", u"Acme"),
                                                                       VerString(u"ProductName", u"Tool")})}),
                                                     VerVarFileInfo({0x04B00409})});
    // The bound is inclusive, so the last round reads the uncut block. The bytes are copied into a
    // vector of exactly n, which puts the end of the memory right behind the cut.
    for (std::size_t n = 0; n <= full.size(); ++n) {
        std::vector<std::uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        Read r(cut);
        // The signature occupies bytes 40 to 43, so a block counts as valid from 44 bytes on, even
        // though the fixed information runs on to byte 92. A cut between the two is valid but
        // incomplete.
        EXPECT_EQ(r.vi.Valid(), n >= 44) << n;
        if (n == full.size()) {
            EXPECT_EQ(r.vi.ProductName(), "Tool");
        }
    }
    // A root that claims more than it holds, and a string whose value has no NUL.
    auto longer = full;
    // Both bytes of the root's wLength are set, making it claim 65535 bytes. The reader has to
    // hold to the real size of the data.
    longer[0] = 0xFF, longer[1] = 0xFF;
    Read r(longer);
    EXPECT_EQ(r.vi.CompanyName(), "Acme");
    vtest::VerBlock noNul = VerString(u"CompanyName", u"");
    // Four UTF-16 characters with no terminator: the text has to end with the value itself, and
    // its last character must not be lost as if it were the NUL.
    noNul.value = {'A', 0, 'B', 0, 'C', 0, 'D', 0};
    Read n(VerRoot(VerFixed(), {VerStringFileInfo({VerTable(u"040904B0", {noNul})})}));
    EXPECT_EQ(n.vi.CompanyName(), "ABCD");
}

TEST(VersionBlock, ReadBlockKeySkipsPadding) {
    const std::uint8_t bytes[] = {'K', 0, 'e', 0, 0, 0, 0, 0, 0, 0, 'v', 0, 0, 0};
    TVersionStream s({bytes, sizeof bytes});
    EXPECT_EQ(s.ReadBlockKey(), "Ke");
    // The key's NUL at offset 4 and the zero units at 6 and 8 are passed, and the cursor stands
    // before the 'v' at 10, which is still to be read.
    EXPECT_EQ(s.Cursor().Position(), 10u);
    // At the end: no step back.
    const std::uint8_t tail[] = {'K', 0, 0, 0, 0, 0};
    TVersionStream t({tail, sizeof tail});
    EXPECT_EQ(t.ReadBlockKey(), "K");
    EXPECT_EQ(t.Cursor().Position(), 6u);
    t.Cursor().Seek(5);
    // Alignment is plain arithmetic on the position: 5 goes to 8 although the data ends at 6. Code
    // that reads afterwards must cope with a cursor past the end.
    t.AlignToDword();
    EXPECT_EQ(t.Cursor().Position(), 8u);
}

// ---------------------------------------------------------------- fixtures

struct FixtureCase {
    const char* file;
    TVersionNumber fileVersion, productVersion;
    TVersionFileFlags flags;
    std::uint32_t fileOS, fileType;
    std::vector<TTranslation> tables;
    std::uint16_t resourceLang;
    int resources;
    const char* companyName;
    int items;
};

const FixtureCase kFixtures[] = {
    {"ver_one32.exe", {5, 2, 3, 4}, {1, 0, 0, 7},
     {TFileFlags::ffDebug, TFileFlags::ffPreRelease, TFileFlags::ffPrivateBuild}, 0x40004, 1,
     {Tr(0x409, 1200)}, 1033, 1, "Fixture Works", 9},
    {"ver_one64.exe", {5, 2, 3, 4}, {1, 0, 0, 7},
     {TFileFlags::ffDebug, TFileFlags::ffPreRelease, TFileFlags::ffPrivateBuild}, 0x40004, 1,
     {Tr(0x409, 1200)}, 1033, 1, "Fixture Works", 9},
    {"ver_multi64.exe", {2, 0, 0, 1}, {2, 0, 0, 0},
     {TFileFlags::ffDebug, TFileFlags::ffPreRelease, TFileFlags::ffPatched, TFileFlags::ffInfoInferred}, 4, 2,
     {Tr(0x409, 1252), Tr(0x407, 1200), Tr(0x40C, 0x4E4)}, 1033, 1, "Multi Table Ltd", 3},
    {"ver_novar32.exe", {3, 1, 0, 0}, {3, 1, 0, 0}, {}, 0x40004, 1,
     {Tr(0x411, 0x4B0), Tr(0x409, 0xFDE9)}, 1033, 1, "No Var KK", 2},
    {"ver_varfirst64.exe", {4, 3, 2, 1}, {4, 3, 0, 0}, {TFileFlags::ffSpecialBuild}, 0x40004, 1,
     {Tr(0x409, 1200)}, 1033, 1, "Var First Corp", 3},
    {"ver_twolang32.exe", {6, 0, 0, 1}, {6, 0, 0, 1}, {}, 0x40004, 1,
     {Tr(0x407, 1200)}, 1031, 2, "Zwei Sprachen GmbH", 1},
    {"ver_nostrings64.exe", {7, 7, 7, 7}, {7, 0, 0, 0}, {TFileFlags::ffDebug}, 4, 2, {}, 0, 1, "", 0},
    {"ver_signed64.exe", {5, 2, 3, 4}, {1, 0, 0, 7},
     {TFileFlags::ffDebug, TFileFlags::ffPreRelease, TFileFlags::ffPrivateBuild}, 0x40004, 1,
     {Tr(0x409, 1200)}, 1033, 1, "Fixture Works", 9},
};

TEST(VersionFixtures, ReadThroughThePipeline) {
    for (const FixtureCase& c : kFixtures) {
        SCOPED_TRACE(c.file);
        TPEReader reader;
        reader.SetFileName(vtest::FixturePath(std::string("bin/") + c.file));
        const TVersionInformation* vi = reader.VersionInfo();
        ASSERT_NE(vi, nullptr);
        ASSERT_TRUE(vi->Valid());
        EXPECT_EQ(vi->FileVersionNumber(), c.fileVersion);
        EXPECT_EQ(vi->ProductVersionNumber(), c.productVersion);
        EXPECT_EQ(vi->FileFlags(), c.flags);
        EXPECT_EQ(vi->FileOS(), c.fileOS);
        EXPECT_EQ(vi->FileType(), c.fileType);
        // A fatal check, because the loop below indexes the object's tables by the expected count.
        ASSERT_EQ(vi->StringTables().size(), c.tables.size());
        for (std::size_t i = 0; i < c.tables.size(); ++i) EXPECT_EQ(vi->StringTables()[i].Translation, c.tables[i]);
        EXPECT_EQ(vi->ResourceLanguage().Lang, c.resourceLang);
        EXPECT_EQ(static_cast<int>(vi->ResourceList().size()), c.resources);
        EXPECT_EQ(vi->CompanyName(), c.companyName);
        EXPECT_EQ(vi->ItemCount(), c.items);
        EXPECT_FALSE(vi->Modified());

        // The object that reads the file itself gives the same.
        TVersionInformation own;
        own.SetFileName(vtest::FixturePath(std::string("bin/") + c.file));
        EXPECT_EQ(own.StringTables(), vi->StringTables());
        EXPECT_EQ(own.FileVersionNumber(), vi->FileVersionNumber());
    }
}

TEST(VersionFixtures, OneTableInDetail) {
    TVersionInformation vi;
    vi.SetFileName(vtest::FixturePath("bin/ver_one32.exe"));
    EXPECT_EQ(vi.FileDescription(), "Version fixture with one string table");
    EXPECT_EQ(vi.FileVersion(), "5.2.3.4");
    EXPECT_EQ(vi.InternalName(), "one");
    EXPECT_EQ(vi.LegalCopyright(), "Copyright (C) 2020 Fixture Works");
    EXPECT_EQ(vi.LegalTrademarks(), "");
    EXPECT_EQ(vi.OriginalFilename(), "one.exe");
    EXPECT_EQ(vi.ProductName(), "Vestrel fixtures");
    EXPECT_EQ(vi.ProductVersion(), "1.0.0.7");
    EXPECT_EQ(vi.Comments(), "");
    // Comments is the ninth and last of the fixture's nine items. It is present with an empty
    // value, which Comments() alone could not tell from an absent one.
    EXPECT_EQ(vi.Items(8).Name, "Comments");
    // The same name in another letter case does not read again: a change made in memory stays.
    vi.SetCompanyName("changed");
    // On a file system that tells letter cases apart this path names no file, so a real read would
    // have emptied the object.
    vi.SetFileName(vtest::FixturePath("bin/VER_ONE32.EXE"));
    EXPECT_EQ(vi.CompanyName(), "changed");
    // A forced read drops the change in memory and clears the modified mark. It finds the file
    // again, so the name kept is one that can be opened.
    vi.RefreshData();
    EXPECT_EQ(vi.CompanyName(), "Fixture Works");
    EXPECT_FALSE(vi.Modified());
}

TEST(VersionFixtures, FilesWithoutVersionResource) {
    // A path that does not exist ends in the same empty state as an image without the resource,
    // and SetFileName raises nothing for it.
    for (const char* file : {"bin/res32.exe", "bin/pe64_console.exe", "no/such/file.exe"}) {
        SCOPED_TRACE(file);
        TVersionInformation vi;
        vi.SetFileName(vtest::FixturePath(file));
        EXPECT_EQ(vi.BlockSize(), 0u);
        EXPECT_FALSE(vi.Valid());
        EXPECT_EQ(vi.ItemCount(), 0);
        EXPECT_EQ(vi.CompanyName(), "");
        EXPECT_EQ(vi.ResourceLanguage(), TTranslation{});
    }
}

// A fault in the resource tree after the first version resource: the walk ends there, the
// resource listed before it is read as usual, and the reader's warnings say why the list ended.
TEST(VersionFixtures, FaultInTheListIsAWarning) {
    const auto block = VerRoot(VerFixed(0x00020003, 0x00040005),
                               {VerStringFileInfo({VerTable(u"040904B0", {VerString(u"CompanyName", u"Kept")})})});
    auto bytes = vtest::ResourceImage({{16, "1", 1033, block}, {16, "2", 1033, block}}).build();
    // .rsrc lies at file offset 0x600: root -> type 16 -> its second name -> that name's one
    // leaf entry, whose data-entry offset is sent far past the end of the file.
    constexpr std::size_t rsrc = 0x600;
    // A directory has a 16-byte head followed by 8-byte entries whose second half is an offset
    // from the start of the section. The top bit marks a subdirectory and is masked off. The extra
    // 8 in the next line skips the first name, so that only the second is damaged.
    const std::uint32_t typeDir = vtest::get32(bytes, rsrc + 16 + 4) & 0x7FFFFFFFu;
    const std::uint32_t nameDir = vtest::get32(bytes, rsrc + typeDir + 16 + 8 + 4) & 0x7FFFFFFFu;
    // The top bit stays clear in the new value, so the entry is still taken for a leaf and the
    // fault lies in its offset alone.
    vtest::put32(bytes, rsrc + nameDir + 16 + 4, 0x7FFFFFF0u);

    TPEReader reader;
    vtest::OpenBytes(reader, bytes);
    ASSERT_TRUE(reader.Valid());
    const TVersionInformation* vi = reader.VersionInfo();
    ASSERT_NE(vi, nullptr);
    ASSERT_EQ(vi->ResourceList().size(), 1u);
    EXPECT_EQ(vi->ResourceList()[0].Name, "1");
    EXPECT_TRUE(vi->Valid());
    EXPECT_EQ(vi->FileVersionNumber(), (TVersionNumber{2, 3, 4, 5}));
    EXPECT_EQ(vi->CompanyName(), "Kept");
    EXPECT_FALSE(vi->ResourceListError().empty());

    // The warning is looked up by its source, so the test does not depend on its place in the
    // list. The object and the reader must report the same text and offset.
    const auto it = std::find_if(reader.Warnings().begin(), reader.Warnings().end(),
                                 [](const TWarning& w) { return w.Source == "VersionInfo"; });
    ASSERT_NE(it, reader.Warnings().end()) << testing::PrintToString(reader.Warnings().size());
    EXPECT_EQ(it->Text, vi->ResourceListError());
    EXPECT_EQ(it->Offset, vi->ResourceListErrorOffset());
    // The fault stays within the version list: the sections are still read.
    EXPECT_EQ(reader.SectionCount(), 2);

    // An intact tree lists both and warns of nothing.
    TPEReader whole;
    // Built anew, since the bytes above were changed in place.
    vtest::OpenBytes(whole, vtest::ResourceImage({{16, "1", 1033, block}, {16, "2", 1033, block}}).build());
    EXPECT_EQ(whole.VersionInfo()->ResourceList().size(), 2u);
    EXPECT_TRUE(whole.VersionInfo()->ResourceListError().empty());
    EXPECT_TRUE(whole.Warnings().empty());
}

}  // namespace
