// The version writer: the block it builds, the resource section rewrite checked against the
// reader and against independent tools, and the safety of saving.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "Orvane_PE.h"
#include "pe_builder.h"
#include "reader/Checksum.h"
#include "test_util.h"
#include "version_blocks.h"
#include "versioninfo/ResourceSectionRewriter.h"
#include "versioninfo/VersionBlockReader.h"
#include "versioninfo/VersionBlockWriter.h"

namespace {

namespace fs = std::filesystem;
using namespace vestrel;

// Changes version information through TVersionInformation and checks the bytes that come out. The
// block tests start from a block in memory, call BuildBlock and compare fields at computed
// offsets, then read the result back. The file tests take a private Copy of a fixture, save it
// with SaveData and open it with fresh objects, so that the comparison is with the disk and not
// with memory. The failure tests compare the file and its folder with their state before the save.
// Where outside tools are installed, they judge the saved file too.
std::uint16_t U16(const std::string& b, std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}
// Copied rather than cast, since the offset need not be aligned for the type. The value is in the
// host's byte order, which matches the little-endian fields on the usual targets. The caller must
// keep at + 4 within the string.
std::uint32_t U32(const std::string& b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Binary mode and a string of counted length keep NUL bytes and line ends as they are. A file that
// cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// An object over a hand-made block (no file).
struct FromBlock {
    std::vector<std::uint8_t> bytes;
    TVersionInformation vi;
    explicit FromBlock(std::vector<std::uint8_t> b) : bytes(std::move(b)) { vi.ReadBlock({bytes.data(), bytes.size()}); }
};

// ---------------------------------------------------------------- the block

TEST(VersionWriter, FixedInformationAndFlags) {
    // Flags 0x12C under mask 0x3F: 0x2C lies within the mask and is replaced by the new set, while
    // 0x100 lies outside it and must survive.
    FromBlock f(vtest::VerRoot(vtest::VerFixed(0x00050002, 0x00030004, 0x12C, 0x3F), {}));
    f.vi.SetFileVersionNumber({1, 2, 3, 4});
    f.vi.SetProductVersionNumber({7, 0x12345, 0, 1});  // a part above 16 bits is cut to them
    f.vi.SetFileFlags({TFileFlags::ffDebug, TFileFlags::ffPreRelease});
    EXPECT_TRUE(f.vi.Modified());
    const std::string b = f.vi.BuildBlock();
    // No string table: the root alone, with its fixed information.
    ASSERT_EQ(b.size(), 92u);
    EXPECT_EQ(U16(b, 0), 92);
    EXPECT_EQ(U16(b, 2), 52);
    EXPECT_EQ(U32(b, 40), VS_FFI_SIGNATURE);
    EXPECT_EQ(U32(b, 48), 0x00010002u);
    EXPECT_EQ(U32(b, 52), 0x00030004u);
    // The part 0x12345 has lost its top digit: 7 in the high half and 0x2345 in the low one.
    EXPECT_EQ(U32(b, 56), 0x00072345u);
    EXPECT_EQ(U32(b, 60), 0x00000001u);
    EXPECT_EQ(U32(b, 68), 0x103u);  // the two flags, the bit outside the mask kept

    // Preconditions: nothing read, nothing changed.
    TVersionInformation empty;
    // Without a block read first the setters do nothing and leave the object unmodified.
    // BuildBlock answers with an empty string, and SaveData fails with a reason in LastError.
    empty.SetFileVersionNumber({1, 2, 3, 4});
    empty.SetFileFlags({TFileFlags::ffDebug});
    empty.SetCompanyName("x");
    empty.SetTranslation({1, 2});
    empty.SetResourceLanguage({1, 2});
    EXPECT_FALSE(empty.Modified());
    EXPECT_EQ(empty.FileVersionNumber(), TVersionNumber{});
    EXPECT_EQ(empty.BuildBlock(), "");
    EXPECT_FALSE(empty.SaveData());
    EXPECT_FALSE(empty.LastError().empty());
}

TEST(VersionWriter, StringBlocks) {
    FromBlock f(vtest::VerRoot(vtest::VerFixed(), {vtest::VerStringFileInfo({vtest::VerTable(
                                                        u"040904B0", {vtest::VerString(u"FileVersion", u"1")})}),
                                                    vtest::VerVarFileInfo({0x04B00409})}));
    // An empty value for a key the table lacks adds nothing but marks the object.
    f.vi.SetCompanyName("");
    EXPECT_EQ(f.vi.ItemCount(), 1);
    EXPECT_TRUE(f.vi.Modified());
    // The lookup ignores case, but the stored spelling "FileVersion" stays and only the value
    // changes.
    f.vi.SetStringFileInfoValue(0, "fileversion", "abc");  // found whatever the case
    f.vi.SetStringFileInfoValue(0, "Comments", "");
    // AddItem adds the name even with an empty value, unlike the setter one line up. That is why
    // the count below is two and not one.
    f.vi.AddItem("Comments", "");
    ASSERT_EQ(f.vi.ItemCount(), 2);
    EXPECT_EQ(f.vi.Items(0), (TVersionStringValue{"FileVersion", "abc"}));

    const std::string b = f.vi.BuildBlock();
    // Root 92, StringFileInfo head and key 36, the table's head and key 24.
    std::size_t at = 92;
    EXPECT_EQ(U16(b, at + 4), 0);  // StringFileInfo wType
    const std::size_t table = at + 36;
    EXPECT_EQ(U16(b, table + 4), 0);
    std::size_t s = table + 24;
    // "FileVersion": 6 + 24 key bytes = 30, padded to 32, then "abc" and its NUL.
    EXPECT_EQ(U16(b, s), 40);
    // For a text, wValueLength counts characters with the NUL, not bytes: "abc" gives 4 although
    // it takes 8 bytes.
    EXPECT_EQ(U16(b, s + 2), 4);
    EXPECT_EQ(U16(b, s + 4), 1);
    // The length is given outright, because a string built from the bare literal would end at its
    // first NUL.
    EXPECT_EQ(b.substr(s + 32, 8), std::string("a\0b\0c\0\0\0", 8));
    // The next block starts at a multiple of four. The padding belongs to no string's own length.
    s = (s + 40 + 3) & ~std::size_t{3};
    // "Comments" with the empty value: one NUL, wValueLength 1.
    EXPECT_EQ(U16(b, s + 2), 1);
    EXPECT_EQ(U16(b, s), 6 + 18 + 2);
    // The enclosing lengths end with the last string's 26 bytes and leave out the padding behind
    // it, so table and StringFileInfo end at the same byte.
    EXPECT_EQ(std::size_t{U16(b, table)}, s + 26 - table);
    EXPECT_EQ(std::size_t{U16(b, at)}, s + 26 - at);
    // VarFileInfo: 6 + 24 head and key, padding, then the Var with one translation.
    const std::size_t var = (s + 26 + 3) & ~std::size_t{3};
    // The Var is 36 bytes: 6 of head, 24 of the key "Translation", 2 of padding and 4 of value.
    // VarFileInfo puts its own 32 in front.
    EXPECT_EQ(U16(b, var), 32 + 36);
    EXPECT_EQ(U16(b, var + 32), 36);
    // Here wValueLength counts bytes, as the value is binary: one translation of two 16-bit
    // halves.
    EXPECT_EQ(U16(b, var + 34), 4);
    EXPECT_EQ(U32(b, var + 64), 0x04B00409u);
    EXPECT_EQ(std::size_t{U16(b, 0)}, b.size());

    TVersionInformation again;
    again.ReadBlock({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()});
    EXPECT_EQ(again.StringTables(), f.vi.StringTables());
}

TEST(VersionWriter, TwoTablesTwoStringFileInfoBlocks) {
    FromBlock f(vtest::VerRoot(
        vtest::VerFixed(),
        {vtest::VerStringFileInfo({vtest::VerTable(u"040904B0", {vtest::VerString(u"CompanyName", u"A")}),
                                   vtest::VerTable(u"040704E4", {vtest::VerString(u"CompanyName", u"B")})})}));
    // The source has no VarFileInfo, so the translations written below come from the tables' keys.
    const std::string b = f.vi.BuildBlock();
    int stringFileInfos = 0, vars = 0;
    // Walks the root's children, starting behind the 92 bytes of root head and fixed information.
    // The condition makes sure that a child's 6-byte head still fits.
    for (std::size_t at = 92; at + 6 <= b.size();) {
        const std::uint16_t len = U16(b, at);
        // Eleven characters suffice to tell the two kinds apart: they are all of "VarFileInfo" and
        // the start of "StringFileInfo".
        const std::u16string key(reinterpret_cast<const char16_t*>(b.data() + at + 6), 11);
        if (key.compare(0, 11, u"StringFileI") == 0) ++stringFileInfos;
        if (key.compare(0, 11, u"VarFileInfo") == 0) {
            ++vars;
            // Two translations of 4 bytes each. The Var starts 32 bytes into VarFileInfo and its
            // value another 32 bytes on.
            EXPECT_EQ(U16(b, at + 32 + 2), 8);  // two translations
            EXPECT_EQ(U32(b, at + 32 + 32), 0x04B00409u);
            EXPECT_EQ(U32(b, at + 32 + 36), 0x04E40407u);
        }
        // wLength leaves out the padding, so the step is rounded up to reach the next child.
        at = (at + len + 3) & ~std::size_t{3};
    }
    // The source held both tables in one StringFileInfo, whereas the writer gives each table a
    // block of its own. The reader must therefore collect tables across several such blocks.
    EXPECT_EQ(stringFileInfos, 2);
    EXPECT_EQ(vars, 1);
    // Read back: both tables, from their two blocks.
    TVersionInformation again;
    again.ReadBlock({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()});
    EXPECT_EQ(again.StringTables(), f.vi.StringTables());
}

TEST(VersionWriter, LongBlockRefused) {
    FromBlock f(vtest::VerRoot(vtest::VerFixed(), {vtest::VerStringFileInfo({vtest::VerTable(
                                                       u"040904B0", {vtest::VerString(u"Comments", u"x")})})}));
    // 40000 characters take 80000 bytes in UTF-16, more than a 16-bit wLength can hold.
    // BuildVersionBlock gives the reason in its error text, and BuildBlock reports the same
    // refusal as an empty string.
    f.vi.SetComments(std::string(40000, 'x'));
    std::string block, error;
    EXPECT_FALSE(BuildVersionBlock(f.vi.FixedInfo(), f.vi.StringTables(), block, error));
    EXPECT_NE(error.find("65535"), std::string::npos) << error;
    EXPECT_EQ(f.vi.BuildBlock(), "");
}

// ---------------------------------------------------------------- files

struct Copy {
    vtest::TempDir dir;
    std::string path;
    explicit Copy(const std::string& fixture, const std::string& as = "") {
        path = dir.file(as.empty() ? fixture : as);
        fs::copy_file(vtest::FixturePath("bin/" + fixture), path);
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
        // The order in which a folder is listed is unspecified, so the names are sorted to make
        // the comparison stable.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The resources as the reader lists them, with their bytes, keyed by type, name and language.
std::map<std::string, std::pair<std::uint32_t, std::string>> ResourcesOf(const std::string& path) {
    TPEReader r;
    r.SetFileName(path);
    std::map<std::string, std::pair<std::uint32_t, std::string>> out;
    const ByteView v = r.View();
    for (int i = 0; i < r.ResourceCount(); ++i) {
        const TResourceItem& it = r.Resources(i);
        const std::string key = it.TypeName + "/" + it.Name + "/" + it.Lang;
        EXPECT_TRUE(v.contains(it.RawDataAddress, it.RawDataSize)) << key;
        // The bytes are copied out of the reader's view, so the map stays usable after the reader
        // is gone and the file has been rewritten. Two resources with the same key would leave
        // just the later one.
        out[key] = {it.CodePage, std::string(v.bytes(it.RawDataAddress, it.RawDataSize))};
    }
    return out;
}

// One change to a fixture and the place where the new resource data is expected to go. A null
// setKey leaves the strings alone and changes the version numbers only.
struct RoundTrip {
    const char* fixture;
    const char* setKey;       // the string changed (added when the table lacks it)
    std::size_t extraBytes;   // length of an extra Comments value: forces the larger placements
    TResourcePlacement placement;
};

TEST(VersionWriter, RoundTripEveryFixture) {
    // The small changes fit where the old data lies. 3000 characters, some 6000 bytes, make the
    // section of ver_last32.exe grow, while the same length in ver_one32.exe needs a new section.
    const RoundTrip cases[] = {
        {"ver_one32.exe", "CompanyName", 0, TResourcePlacement::InPlace},
        {"ver_one64.exe", "ProductName", 0, TResourcePlacement::InPlace},
        {"ver_multi64.exe", "FileDescription", 0, TResourcePlacement::InPlace},
        {"ver_novar32.exe", "CompanyName", 0, TResourcePlacement::InPlace},
        {"ver_varfirst64.exe", "SpecialBuild", 0, TResourcePlacement::InPlace},
        {"ver_twolang32.exe", "CompanyName", 0, TResourcePlacement::InPlace},
        {"ver_nostrings64.exe", nullptr, 0, TResourcePlacement::InPlace},
        {"ver_last32.exe", "Comments", 3000, TResourcePlacement::GrownLastSection},
        {"ver_one32.exe", "Comments", 3000, TResourcePlacement::NewSection},
        {"ver_one64.exe", "Comments", 20000, TResourcePlacement::NewSection},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(c.extraBytes));
        Copy copy(c.fixture);
        // Taken before the save, as the record of what must not change.
        const auto before = ResourcesOf(copy.path);
        ::chmod(copy.path.c_str(), 0640);

        TVersionInformation vi;
        vi.SetFileName(copy.path);
        ASSERT_TRUE(vi.Valid());
        // The short value holds a character outside ASCII, so the conversion to UTF-16 and back is
        // exercised as well.
        const std::string value = c.extraBytes ? std::string(c.extraBytes, 'v') : "Changed \xC3\xA9 value";
        if (c.setKey) vi.SetStringFileInfoValue(0, c.setKey, value);
        vi.SetFileVersionNumber({9, 8, 7, 6});
        vi.SetProductVersionNumber({65535, 0, 1, 2});
        // The block, the tables and the language are taken before the save, so that the file is
        // judged by what was meant to be written.
        const std::string block = vi.BuildBlock();
        const TStringVersionInfo tables = vi.StringTables();
        const std::uint16_t lang = vi.ResourceLanguage().Lang;

        // Placement, as the rewrite on its own decides it.
        {
            std::int64_t size = 0;
            const auto data = ReadFile(copy.path);
            TResourceRewrite plan;
            std::string error;
            // Type 16 is the version type. The language has to be the one the object read, since
            // ver_twolang32.exe has a version resource for each of two languages and only one is
            // replaced. The plan is made in memory and leaves the file as it is.
            ASSERT_TRUE(RewriteResource({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()},
                                        {false, 16, {}}, {false, 1, {}}, {false, lang, {}}, 0, block, false, plan,
                                        error))
                << error;
            EXPECT_EQ(plan.Placement, c.placement);
            (void)size;
        }

        ASSERT_TRUE(vi.SaveData()) << vi.LastError();
        EXPECT_FALSE(vi.Modified());
        EXPECT_EQ(copy.Entries(), std::vector<std::string>{c.fixture});  // no temporary file left
        struct stat st {};
        ASSERT_EQ(::stat(copy.path.c_str(), &st), 0);
        // The mask drops the file type bits. A save that renames a temporary file over the
        // original would otherwise leave that file's own mode, so the 0640 set above must be
        // carried over.
        EXPECT_EQ(st.st_mode & 07777, 0640u);

        TVersionInformation again;
        again.SetFileName(copy.path);
        ASSERT_TRUE(again.Valid());
        EXPECT_EQ(again.FileVersionNumber(), (TVersionNumber{9, 8, 7, 6}));
        EXPECT_EQ(again.ProductVersionNumber(), (TVersionNumber{65535, 0, 1, 2}));
        EXPECT_EQ(again.StringTables(), tables);
        EXPECT_EQ(again.ResourceLanguage().Lang, lang);

        // Every other resource byte for byte as before; the version one holds the new block.
        auto after = ResourcesOf(copy.path);
        const std::string versionKey = "VERSION/1/" + std::to_string(lang);
        ASSERT_TRUE(after.count(versionKey)) << versionKey;
        // The stored resource is the built block byte for byte, with no padding counted in its
        // size.
        EXPECT_EQ(after[versionKey].second, block);
        after.erase(versionKey);
        auto expected = before;
        expected.erase(versionKey);
        // The version entry is removed from both sides first. For ver_twolang32.exe the other
        // language's version resource stays in the comparison and must be untouched.
        EXPECT_EQ(after, expected);

        // The headers: a sane image with a checksum that matches.
        TPEReader r;
        r.SetFileName(copy.path);
        EXPECT_TRUE(r.Valid());
        const ByteView v = r.View();
        // The header offset stored at 0x3C, plus 4 bytes of signature and 20 of file header, gives
        // the optional header. The fields used from here on have the same offsets in 32-bit and
        // 64-bit images.
        const std::uint64_t opt = static_cast<std::uint64_t>(static_cast<std::int32_t>(v.z32(0x3C))) + 24;
        const std::uint32_t stored = v.z32(opt + 64);
        EXPECT_NE(stored, 0u);
        // The checksum does not cover its own field, which is why that field's offset is passed
        // along.
        EXPECT_EQ(stored, ComputePEChecksum(v, opt + 64));
        std::uint64_t imageEnd = 0;
        for (int i = 0; i < r.SectionCount(); ++i) {
            const IMAGE_SECTION_HEADER h = r.Sections(i).Data;
            // The larger of the two sizes counts as the section's extent, and the sum is made in
            // 64 bits so that it cannot wrap.
            imageEnd = std::max<std::uint64_t>(imageEnd, std::uint64_t{h.VirtualAddress} + std::max(h.VirtualSize, h.SizeOfRawData));
        }
        const std::uint32_t sectionAlignment = v.z32(opt + 32);
        // The image size is the highest section end rounded up to the section alignment: with
        // 0x1000, an end at 0x5200 gives 0x6000.
        EXPECT_EQ(v.z32(opt + 56), (imageEnd + sectionAlignment - 1) / sectionAlignment * sectionAlignment);
    }
}

TEST(VersionWriter, SignedFileNeedsDropping) {
    Copy copy("ver_signed64.exe");
    const std::string original = ReadFile(copy.path);
    TVersionInformation vi;
    vi.SetFileName(copy.path);
    vi.SetCompanyName("Unsigned now");
    EXPECT_FALSE(vi.SaveData());
    EXPECT_NE(vi.LastError().find("signature"), std::string::npos) << vi.LastError();
    // The refusal comes before any byte of the file is changed.
    EXPECT_EQ(ReadFile(copy.path), original);

    // Set again, so the second save does not depend on whether the refused one kept the change.
    vi.SetCompanyName("Unsigned now");
    vi.SetDropSignature(true);
    ASSERT_TRUE(vi.SaveData()) << vi.LastError();
    TPEReader r;
    r.SetFileName(copy.path);
    EXPECT_FALSE(r.Signed());
    EXPECT_EQ(r.CertificateCount(), 0);
    EXPECT_EQ(r.OverlayStart(), -1);  // the certificate table is gone from the end
    EXPECT_EQ(r.VersionInfo()->CompanyName(), "Unsigned now");
}

// Layouts the rewrite refuses, and the overlay that moves with the end of the sections.
TEST(VersionWriter, RewriteEdges) {
    // The rewrite takes the new data as plain bytes: this is as long as a root with its fixed
    // information but has no valid content, and it is still accepted below.
    const std::string block(92, '\0');
    const auto rewrite = [&](const std::vector<std::uint8_t>& image, TResourceRewrite& out, std::string& error) {
        return RewriteResource({image.data(), image.size()}, {false, 16, {}}, {false, 1, {}}, {false, 0, {}}, 0, block,
                               false, out, error);
    };
    struct Refused {
        const char* name;
        std::vector<std::uint8_t> image;
        const char* why;
    };
    // Three sections fill the headers up to the first section's data.
    vtest::PeBuilder full;
    // With the NT headers at 0x80, a full-size optional header and three section headers of 40
    // bytes end at 0x1F0 in a 32-bit image and at 0x200 in a 64-bit one. A fourth header would run
    // into the data that starts at 0x200.
    full.sizeOfHeaders(0x200).lfanew(0x80);
    for (std::uint32_t i = 0; i < 3; ++i)
        full.section({.name = ".s" + std::to_string(i), .virtualAddress = 0x1000 * (i + 1), .virtualSize = 0x200,
                      .sizeOfRawData = 0x200, .pointerToRawData = 0x200 * (i + 1)});
    // The third member is a part of the expected message, so a case passes only when it is refused
    // for its own reason and not by some other check.
    const Refused refused[] = {
        {"no room for a section header", full.build(), "no room"},
        {"resource directory outside the file",
         vtest::PeBuilder().directory(vtest::kDirResource, 0x7000, 0x100).build(), "outside"},
        {"resource data outside the file",
         [] {
             // One leaf whose data entry points past the section.
             std::vector<std::uint8_t> rsrc(0x200, 0);
             const auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(rsrc.data() + at, &v, 4); };
             // Three directories, at 0, 0x18 and 0x30, one for each level: type, name and
             // language. Byte 14 of a directory is the low byte of its count of numbered entries.
             // The type is 10, not 16, so the faulty resource is one that the rewrite would have
             // to carry over, not the one it replaces.
             rsrc[14] = 1;
             put32(16, 10), put32(20, 0x80000018);
             rsrc[0x18 + 14] = 1;
             put32(0x28, 1), put32(0x2C, 0x80000030);
             rsrc[0x30 + 14] = 1;
             put32(0x40, 0x409), put32(0x44, 0x48);
             // The data entry claims 0x400 bytes at 0x2F00, while the section covers 0x2000 to
             // 0x21FF.
             put32(0x48, 0x2F00), put32(0x4C, 0x400);
             return vtest::PeBuilder()
                 .section({.name = ".rsrc", .virtualAddress = 0x2000, .virtualSize = 0x200, .sizeOfRawData = 0x200,
                           .pointerToRawData = 0x600, .data = rsrc})
                 .directory(vtest::kDirResource, 0x2000, 0x50)
                 .build();
         }(),
         "lies outside"},
        {"not an image", std::vector<std::uint8_t>(512, 0x4D), "MZ"},
        {"a file alignment of 32 MiB", vtest::PeBuilder().fileAlignment(0x2000000).build(), "alignment"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        TResourceRewrite out;
        std::string error;
        EXPECT_FALSE(rewrite(c.image, out, error));
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }

    // A file with an overlay and no resources: a new section, the overlay after it unchanged.
    const std::string file = ReadFile(vtest::FixturePath("bin/pe32_overlay.exe"));
    const std::vector<std::uint8_t> image(file.begin(), file.end());
    TPEReader before;
    before.SetFileName(vtest::FixturePath("bin/pe32_overlay.exe"));
    // A reader without an overlay reports -1, so this makes sure that the fixture has one before
    // its bytes are cut out.
    ASSERT_GT(before.OverlayStart(), 0);
    const std::string overlay = file.substr(static_cast<std::size_t>(before.OverlayStart()));
    TResourceRewrite out;
    std::string error;
    ASSERT_TRUE(rewrite(image, out, error)) << error;
    EXPECT_EQ(out.Placement, TResourcePlacement::NewSection);
    TPEReader after;
    vtest::OpenBytes(after, out.Image);
    // The new section's data goes in before the overlay, so the overlay has to start later than it
    // did, with the same bytes.
    ASSERT_GT(after.OverlayStart(), before.OverlayStart());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Image.data()) + after.OverlayStart(),
                          out.Image.size() - static_cast<std::size_t>(after.OverlayStart())),
              overlay);
    // The image had no resources, so the tree is built from nothing and holds just the one added.
    ASSERT_EQ(after.ResourceCount(), 1);
    EXPECT_EQ(after.Resources(0).Typ, 16u);
    EXPECT_EQ(after.SectionCount(), before.SectionCount() + 1);
}

// ---------------------------------------------------------------- safety

TEST(VersionWriter, FailedSavesLeaveTheOriginal) {
    for (const TSaveFailPoint point :
         {TSaveFailPoint::AfterTempCreated, TSaveFailPoint::MidWrite, TSaveFailPoint::BeforeRename}) {
        SCOPED_TRACE(static_cast<int>(point));
        Copy copy("ver_one32.exe");
        const std::string original = ReadFile(copy.path);
        TVersionInformation vi;
        vi.SetFileName(copy.path);
        vi.SetCompanyName(std::string(3000, 'n'));  // a new section: the largest rewrite
        // Makes the save stop at the given stage, so that the cleanup after each stage can be
        // checked without a real disk fault.
        vi.SetSaveFailPoint(point);
        EXPECT_FALSE(vi.SaveData());
        EXPECT_FALSE(vi.LastError().empty());
        EXPECT_EQ(ReadFile(copy.path), original);
        // The folder holds the original alone: the unfinished temporary file has been removed.
        EXPECT_EQ(copy.Entries(), std::vector<std::string>{"ver_one32.exe"});
    }
}

TEST(VersionWriter, SaveWhereNothingCanBeWritten) {
    // A file that vanished after it was read.
    {
        Copy copy("ver_one32.exe");
        TVersionInformation vi;
        vi.SetFileName(copy.path);
        vi.SetCompanyName("x");
        fs::remove(copy.path);
        EXPECT_FALSE(vi.SaveData());
        EXPECT_FALSE(vi.LastError().empty());
        // The save fails and does not create the missing file anew.
        EXPECT_TRUE(copy.Entries().empty());
    }
    // A name so long that no temporary file fits beside it: fails for root too.
    {
        // 250 characters are still allowed under the common limit of 255 bytes for a file name,
        // but leave too little for the longer name of a temporary file.
        const std::string name = std::string(246, 'n') + ".exe";
        Copy copy("ver_one32.exe", name);
        const std::string original = ReadFile(copy.path);
        TVersionInformation vi;
        vi.SetFileName(copy.path);
        vi.SetCompanyName("x");
        EXPECT_FALSE(vi.SaveData());
        EXPECT_NE(vi.LastError().find("temporary"), std::string::npos) << vi.LastError();
        EXPECT_EQ(ReadFile(copy.path), original);
        EXPECT_EQ(copy.Entries(), std::vector<std::string>{name});
    }
    // A folder without write permission (root writes anyway; then only the above counts).
    if (::geteuid() != 0) {
        Copy copy("ver_one32.exe");
        const std::string original = ReadFile(copy.path);
        ::chmod(copy.dir.path.c_str(), 0555);
        TVersionInformation vi;
        vi.SetFileName(copy.path);
        vi.SetCompanyName("x");
        // A plain EXPECT lets the test go on after a failure, so the permissions are put back on
        // either outcome.
        EXPECT_FALSE(vi.SaveData());
        ::chmod(copy.dir.path.c_str(), 0755);
        EXPECT_EQ(ReadFile(copy.path), original);
        EXPECT_EQ(copy.Entries(), std::vector<std::string>{"ver_one32.exe"});
    }
    // A long block is refused before anything is written.
    {
        Copy copy("ver_one32.exe");
        const std::string original = ReadFile(copy.path);
        TVersionInformation vi;
        vi.SetFileName(copy.path);
        // 80000 bytes in UTF-16, above the 16-bit length limit, so the save fails while the block
        // is being built.
        vi.SetComments(std::string(40000, 'c'));
        EXPECT_FALSE(vi.SaveData());
        EXPECT_NE(vi.LastError().find("65535"), std::string::npos) << vi.LastError();
        EXPECT_EQ(ReadFile(copy.path), original);
    }
}

// ---------------------------------------------------------------- independent readers

bool Have(const std::string& tool) { return vtest::RunCommand("command -v " + tool + " >/dev/null 2>&1").status == 0; }

TEST(VersionWriter, IndependentReadersAgree) {
    Copy copy("ver_one64.exe");
    TVersionInformation vi;
    vi.SetFileName(copy.path);
    vi.SetProductName("Checked Elsewhere");
    vi.SetFileVersionNumber({3, 4, 5, 6});
    vi.SetComments(std::string(3000, 'c'));  // a new section
    // Taken before the save, to be compared with what the extracting tool finds in the file.
    const std::string block = vi.BuildBlock();
    ASSERT_TRUE(vi.SaveData()) << vi.LastError();

    if (Have("wrestool")) {
        const auto res = vtest::RunCommand("wrestool -x --raw --type=16 --name=1 --language=1033 '" + copy.path + "'");
        EXPECT_EQ(res.status, 0);
        // Raw extraction gives the resource's bytes unchanged, so the comparison covers its size
        // as well as its content.
        EXPECT_EQ(res.out, block);
    } else {
        std::cout << "[ SKIPPED ] wrestool (icoutils) is not installed\n";
    }
    // The Debian package installs for the system's python3, which another python3 may shadow.
    std::string python;
    // The first interpreter that can import the module is kept, and an empty name afterwards means
    // that none was found.
    for (const char* candidate : {"/usr/bin/python3", "python3"})
        if (python.empty() && vtest::RunCommand(std::string(candidate) + " -c 'import pefile' 2>/dev/null").status == 0)
            python = candidate;
    if (!python.empty()) {
        // The script is fed through a here-document. Its quoted end mark keeps the shell from
        // expanding anything inside, and the file's path goes in as an argument.
        const auto res = vtest::RunCommand(
            python + " - '" + copy.path + "' <<'PY'\n"
            "import sys, pefile\n"
            "pe = pefile.PE(sys.argv[1])\n"
            "f = pe.VS_FIXEDFILEINFO[0]\n"
            "print('%08X %08X' % (f.FileVersionMS, f.FileVersionLS))\n"
            "for fi in pe.FileInfo[0]:\n"
            "    for st in getattr(fi, 'StringTable', []):\n"
            "        print(st.entries[b'ProductName'].decode())\n"
            "print(pe.verify_checksum())\n"
            "PY");
        EXPECT_EQ(res.out, "00030004 00050006\nChecked Elsewhere\nTrue\n");
    } else {
        std::cout << "[ SKIPPED ] python3-pefile is not installed\n";
    }
}

TEST(VersionWriter, DroppedSignatureIsGone) {
    if (!Have("osslsigncode")) {
        std::cout << "[ SKIPPED ] osslsigncode is not installed\n";
        return;
    }
    Copy copy("ver_signed64.exe");
    // First makes sure that the fixture counts as signed. grep -c exits with 1 when it finds
    // nothing, so the printed count is compared and not the status.
    EXPECT_EQ(vtest::RunCommand("osslsigncode verify -in '" + copy.path + "' 2>&1 | grep -c 'No signature found'").out, "0\n");
    TVersionInformation vi;
    vi.SetFileName(copy.path);
    vi.SetCompanyName("No signature");
    vi.SetDropSignature(true);
    ASSERT_TRUE(vi.SaveData()) << vi.LastError();
    const auto res = vtest::RunCommand("osslsigncode verify -in '" + copy.path + "' 2>&1");
    EXPECT_NE(res.out.find("No signature found"), std::string::npos) << res.out;
}

}  // namespace
