// The debug directory: real linker output checked against llvm-readobj, and built layouts for
// each payload type, the entry-count rules and tables or payloads that leave the file.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Orvane_PE.h"
#include "core/Format.h"
#include "core/Text.h"
#include "pe_builder.h"
#include "readobj_text.h"

using vestrel::TDebugItem;
using vestrel::TPEReader;

namespace {

// VESTREL_FIXTURES is a macro that has to come from the build. Wrapping it in std::string first
// makes the additions below string concatenation.
std::string Fixture(const std::string& name) { return std::string(VESTREL_FIXTURES) + "/" + name; }

// The reader receives a pointer and length, not the vector. Several tests pass a temporary that is
// gone once this call returns and then go on reading entries, so they rely on the reader not
// needing the caller's bytes afterwards.
void Open(TPEReader& r, const std::vector<std::uint8_t>& bytes) {
    r.OpenBuffer({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// One data section at RVA 0x1000 / file offset 0x400 holding the directory at its start;
// payload offsets below are file offsets.
constexpr std::uint32_t kSecRaw = 0x400;
// The section covers file offsets 0x400 up to 0x1400, which the tests use as the end of the file.
// An offset maps to an RVA by subtracting 0x400 and adding 0x1000: payload 0x640 is at RVA 0x1240.
constexpr std::uint32_t kSecSize = 0x1000;

// Fields are ordered for the tests' designated initializers, which must follow declaration order;
// type and pointer come first because nearly every entry sets them. The on-disk order is different
// and is produced by DebugImage::build(). Whatever a test leaves out stays zero.
struct Entry {
    std::uint32_t type = 0;
    std::uint32_t pointer = 0;  // PointerToRawData
    std::uint32_t sizeOfData = 0;
    std::uint32_t characteristics = 0;
    std::uint32_t timeDateStamp = 0;
    std::uint16_t major = 0, minor = 0;
    std::uint32_t rva = 0;  // AddressOfRawData
};

// Collects entries, payloads and size overrides through chained setters and turns them into file
// bytes in build(). Nothing is checked for consistency, so a test can describe a directory or
// pointer that leaves the file.
class DebugImage {
public:
    DebugImage& entries(std::vector<Entry> e) {
        entries_ = std::move(e);
        return *this;
    }
    // Overrides the size that build() would derive from the entry count. The value is kept in an
    // optional so that 0 counts as a real override, distinct from not calling this at all.
    DebugImage& dirSize(std::uint32_t s) {
        dirSize_ = s;
        return *this;
    }
    // Repeated calls accumulate, and build() applies them in call order. The offset is a file
    // offset, the same number that goes into Entry::pointer.
    DebugImage& payload(std::uint32_t fileOff, const std::vector<std::uint8_t>& bytes) {
        payloads_.emplace_back(fileOff, bytes);
        return *this;
    }
    // The text goes in exactly as long as the string is: no terminating zero is added, and
    // embedded zeros survive. Use Text() when the payload needs a terminator.
    DebugImage& payload(std::uint32_t fileOff, const std::string& text) {
        return payload(fileOff, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // Takes the total file size to keep, not the number of bytes to cut off.
    DebugImage& truncate(std::size_t size) {
        truncate_ = size;
        return *this;
    }
    std::vector<std::uint8_t> build() const {
        std::vector<std::uint8_t> sec(kSecSize, 0);
        std::size_t at = 0;
        for (const auto& e : entries_) {
            // Writes one 28-byte IMAGE_DEBUG_DIRECTORY record: two dwords, two words, then four
            // dwords. The offsets are relative to `at`, which steps by 28, so entries are
            // contiguous from the start of the section.
            vtest::put32(sec, at + 0, e.characteristics);
            vtest::put32(sec, at + 4, e.timeDateStamp);
            vtest::put16(sec, at + 8, e.major);
            vtest::put16(sec, at + 10, e.minor);
            vtest::put32(sec, at + 12, e.type);
            vtest::put32(sec, at + 16, e.sizeOfData);
            vtest::put32(sec, at + 20, e.rva);
            vtest::put32(sec, at + 24, e.pointer);
            at += 28;
        }
        vtest::PeBuilder b;
        b.section({.name = ".rdata", .virtualAddress = 0x1000, .virtualSize = kSecSize,
                   .sizeOfRawData = kSecSize, .pointerToRawData = kSecRaw,
                   .characteristics = vtest::kScnInitData | vtest::kScnRead, .data = sec});
        // Without an override the directory covers exactly the entries written: 14 entries give
        // 392 bytes, ending at file offset 0x588. Payloads placed from 0x600 on stay clear of a
        // directory of up to 18 entries (504 bytes).
        b.directory(vtest::kDirDebug, 0x1000,
                    dirSize_ ? *dirSize_ : static_cast<std::uint32_t>(28 * entries_.size()));
        // Payloads are poked by file offset into the image, not into `sec`, so a test can use the
        // same number for the pointer and for the data.
        for (const auto& [off, bytes] : payloads_) b.poke(off, bytes);
        if (truncate_) b.truncate(*truncate_);
        return b.build();
    }

private:
    std::vector<Entry> entries_;
    std::optional<std::uint32_t> dirSize_;
    // File offset and bytes, in the order the payload() calls were made.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> payloads_;
    std::optional<std::size_t> truncate_;
};

// Builds a payload from little-endian dwords. Writing at b.size() means put32 has to grow the
// vector. For example 0x53445352 becomes the bytes 52 53 44 53, the text "RSDS".
std::vector<std::uint8_t> Le32(std::initializer_list<std::uint32_t> words) {
    std::vector<std::uint8_t> b;
    for (auto w : words) vtest::put32(b, b.size(), w);
    return b;
}

// The first argument is taken by value and extended, so a caller's named vector is left as it was,
// and calls can be nested.
std::vector<std::uint8_t> Cat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Appends the terminating zero that the payload texts normally end with. The test for a name
// running to the end of the file removes it again.
std::vector<std::uint8_t> Text(const std::string& s) {
    std::vector<std::uint8_t> b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

// Writes code units, not characters: U+1F600 takes a surrogate pair, so four bytes. The terminator
// is a full 16-bit zero.
std::vector<std::uint8_t> Utf16(const std::u16string& s) {
    std::vector<std::uint8_t> b;
    for (char16_t u : s) vtest::put16(b, b.size(), u);
    vtest::put16(b, b.size(), 0);
    return b;
}

// Copied into the payload byte by byte and compared with memcmp, so the reader must keep the GUID
// in file order, without swapping its parts.
constexpr std::uint8_t kGuid[16] = {0x7E, 0xD9, 0x64, 0x46, 0x27, 0xEA, 0xF0, 0x4A,
                                    0x35, 0xED, 0x35, 0xF7, 0x0E, 0xCE, 0x6F, 0x17};

// RSDS layout: signature at +0, GUID at +4, age at +20, zero-terminated name at +24. The smallest
// useful offset arithmetic in the tests below comes from this 24-byte header.
std::vector<std::uint8_t> Rsds(const std::string& pdb, std::uint32_t age = 3) {
    std::vector<std::uint8_t> b = Le32({0x53445352});
    b.insert(b.end(), std::begin(kGuid), std::end(kGuid));
    return Cat(Cat(b, Le32({age})), Text(pdb));
}

// IMAGE_DEBUG_MISC: DataType 1, Length, Unicode, 3 reserved bytes, then the text.
std::vector<std::uint8_t> Misc(bool unicode, const std::vector<std::uint8_t>& data) {
    // Length counts the 12-byte header as well as the data: "app.exe" with its zero is 8 bytes,
    // giving 20.
    std::vector<std::uint8_t> b = Le32({1, static_cast<std::uint32_t>(12 + data.size())});
    b.push_back(unicode ? 1 : 0);
    b.insert(b.end(), 3, 0);
    return Cat(b, data);
}

}  // namespace

// ---- real files ----------------------------------------------------------------------------

// ld --build-id --pdb writes one CodeView RSDS entry; every field llvm-readobj prints agrees.
TEST(DebugFixture, AgreesWithReadobj) {
    for (const char* name : {"dirs32.exe", "dirs64.exe", "dirs64_signed.exe"}) {
        SCOPED_TRACE(name);
        const auto blocks = vtest::ReadobjBlocks(
            vtest::ReadTextFile(Fixture(std::string("expected/") + name + ".dirs.readobj.txt")),
            "DebugEntry");
        // This has to be an ASSERT because blocks[0] is read next. A failure leaves the whole
        // test, so the remaining file names are not tried.
        ASSERT_EQ(blocks.size(), 1u);
        const auto& ro = blocks[0];
        TPEReader r;
        r.SetFileName(Fixture(std::string("bin/") + name));
        ASSERT_EQ(r.DebugCount(), 1);
        const TDebugItem& d = r.DebugEntries(0);
        EXPECT_EQ(d.Characteristics, vtest::ReadobjNumber(ro.at("Characteristics")));
        // The dumped value is in Unix seconds while the item holds a converted time, so the
        // expected side goes through the same conversion. The conversion itself is checked against
        // a literal date in EachTypeDecodes.
        EXPECT_EQ(d.TimeStamp, vestrel::UnixTimeToDateTime(static_cast<std::uint32_t>(
                                   vtest::ReadobjNumber(ro.at("TimeDateStamp")))));
        EXPECT_EQ(d.MajorVersion, vtest::ReadobjNumber(ro.at("MajorVersion")));
        EXPECT_EQ(d.MinorVersion, vtest::ReadobjNumber(ro.at("MinorVersion")));
        EXPECT_EQ(d.Typ, vtest::ReadobjNumber(ro.at("Type")));
        EXPECT_EQ(d.TypeName, "CODEVIEW");  // the tool says "CodeView"
        EXPECT_EQ(d.SizeOfData, vtest::ReadobjNumber(ro.at("SizeOfData")));
        EXPECT_EQ(d.AddressOfRawData, vtest::ReadobjNumber(ro.at("AddressOfRawData")));
        EXPECT_EQ(d.PointerToRawData, vtest::ReadobjNumber(ro.at("PointerToRawData")));
        EXPECT_EQ(d.CodeView.Signature, vtest::ReadobjNumber(ro.at("PDBSignature")));
        std::string guid;  // "(7E D9 64 ...)"
        // The first byte is printed without a leading blank because guid is still empty then;
        // later ones bring their own separator, matching the tool's spacing.
        for (std::uint8_t g : d.CodeView.GUID) guid += vestrel::Fmt(guid.empty() ? "%02X" : " %02X", g);
        EXPECT_EQ("(" + guid + ")", ro.at("PDBGUID"));
        EXPECT_EQ(d.CodeView.Age, vtest::ReadobjNumber(ro.at("PDBAge")));
        EXPECT_EQ(d.CodeView.PDBFilename, ro.at("PDBFileName"));
        // With a single CodeView entry there is no type-20 payload, and the reader then reports 0.
        EXPECT_EQ(r.DebugExtDLLChars(), 0);
    }
}

// ---- built layouts -------------------------------------------------------------------------

// One directory with an entry of every kind of payload, in one pass.
TEST(DebugPayloads, EachTypeDecodes) {
    // Eight distinct dwords make 32 bytes, so a swapped or skipped field would show up in the
    // memcmp below.
    const std::vector<std::uint8_t> coff = Le32({11, 22, 33, 44, 55, 66, 77, 88});
    // NB10 header: signature, a zero offset, a time stamp, then age 9, with the name following at
    // +16.
    auto nb10 = Cat(Le32({0x3031424E, 0, 0x5F5E1000, 9}), Text("old.pdb"));
    // SizeOfData does not limit decoding here: most entries leave it 0, and entry 1 says 30
    // although its payload takes 24 + 17 = 41 bytes and the full name is expected. Entry 3 has a
    // valid RSDS block four bytes after a foreign signature, so a reader that searched ahead would
    // fail. Types 1, 7, 3 and 0x1234 share the bytes at 0x600 to show that only type 1 decodes
    // them.
    const auto img =
        DebugImage()
            .entries({
                {.type = 1, .pointer = 0x600, .sizeOfData = 32},
                {.type = 2, .pointer = 0x640, .sizeOfData = 30, .characteristics = 5,
                 .timeDateStamp = 1600000000, .major = 1, .minor = 2, .rva = 0x1240},
                {.type = 2, .pointer = 0x680},
                {.type = 2, .pointer = 0x6C0},  // signature "XXXX"
                {.type = 2, .pointer = 0},      // start of file: "MZ.."
                {.type = 4, .pointer = 0x700},
                {.type = 4, .pointer = 0x740},
                {.type = 12, .pointer = 0x780},
                {.type = 13, .pointer = 0x7C0},
                {.type = 20, .pointer = 0x800},
                {.type = 20, .pointer = 0x804},
                {.type = 7, .pointer = 0x600},
                {.type = 3, .pointer = 0x600},
                {.type = 0x1234, .pointer = 0x600},
            })
            .payload(0x600, coff)
            .payload(0x640, Rsds("C:\\build\\app.pdb"))
            .payload(0x680, nb10)
            .payload(0x6C0, Cat(Le32({0x58585858}), Rsds("x.pdb")))
            .payload(0x700, Misc(false, Text("app.exe")))
            .payload(0x740, Misc(true, Utf16(u"Caf\u00E9 \u20AC \u4E2D \U0001F600!")))
            .payload(0x780, Le32({1, 2, 3, 4, 5}))
            .payload(0x7C0, std::string("PGU\0more", 8))
            .payload(0x800, Le32({0x41, 0x99}))
            .build();
    // No code page is set in this test, so the text expected for entry 6 depends on 1252 being in
    // force.
    TPEReader r;
    Open(r, img);
    ASSERT_EQ(r.DebugCount(), 14);

    const TDebugItem& c = r.DebugEntries(0);
    EXPECT_EQ(c.TypeName, "COFF");
    // Comparing raw memory requires the COFF member to have the same layout as the 32 bytes in the
    // file.
    EXPECT_EQ(0, std::memcmp(&c.COFF, coff.data(), 32));

    const TDebugItem& cv = r.DebugEntries(1);
    EXPECT_EQ(cv.TypeName, "CODEVIEW");
    EXPECT_EQ(cv.Characteristics, 5u);
    // 1600000000 seconds after the Unix epoch, shown in UTC.
    EXPECT_EQ(vestrel::DateTimeToText(cv.TimeStamp), "2020-09-13 12:26:40");
    EXPECT_EQ(cv.MajorVersion, 1);
    EXPECT_EQ(cv.MinorVersion, 2);
    EXPECT_EQ(cv.SizeOfData, 30u);
    EXPECT_EQ(cv.AddressOfRawData, 0x1240u);
    EXPECT_EQ(cv.PointerToRawData, 0x640u);
    EXPECT_EQ(cv.CodeView.Signature, 0x53445352u);
    EXPECT_EQ(0, std::memcmp(cv.CodeView.GUID, kGuid, 16));
    EXPECT_EQ(cv.CodeView.Age, 3u);
    EXPECT_EQ(cv.CodeView.PDBFilename, "C:\\build\\app.pdb");

    // NB10: age at +12, name at +16, no GUID.
    const TDebugItem& nb = r.DebugEntries(2);
    EXPECT_EQ(nb.CodeView.Signature, 0x3031424Eu);
    EXPECT_EQ(nb.CodeView.Age, 9u);
    EXPECT_EQ(nb.CodeView.PDBFilename, "old.pdb");
    // The OR is 0 only if both the first and the last GUID byte are 0.
    EXPECT_EQ(nb.CodeView.GUID[0] | nb.CodeView.GUID[15], 0);

    // An unknown signature and a pointer of 0 (the file's "MZ") leave the payload zero.
    for (int i : {3, 4}) {
        const auto& z = r.DebugEntries(i).CodeView;
        EXPECT_EQ(z.Signature, 0u) << i;
        EXPECT_EQ(z.Age, 0u) << i;
        EXPECT_EQ(z.PDBFilename, "") << i;
    }

    EXPECT_EQ(r.DebugEntries(5).TypeName, "MISC");
    EXPECT_EQ(r.DebugEntries(5).Misc.Data, "app.exe");
    // UTF-16 goes through the ANSI code page: what 1252 lacks becomes "?", one per character.
    EXPECT_EQ(r.DebugEntries(6).Misc.Data, "Caf\u00E9 \u20AC ? ?!");

    const auto& vc = r.DebugEntries(7);
    EXPECT_EQ(vc.TypeName, "VC_FEATURE");
    // The five counters are the consecutive dwords 1 to 5 of the payload, so the values also check
    // their order.
    EXPECT_EQ(vc.VC.PreVCCPP11, 1u);
    EXPECT_EQ(vc.VC.CCPP, 2u);
    EXPECT_EQ(vc.VC.GS, 3u);
    EXPECT_EQ(vc.VC.SDL, 4u);
    EXPECT_EQ(vc.VC.GuardN, 5u);

    EXPECT_EQ(r.DebugEntries(8).TypeName, "POGO");
    // The payload is "PGU", a zero and "more"; the text must stop at the zero.
    EXPECT_EQ(r.DebugEntries(8).POGO.Signature, "PGU");

    // Two type-20 entries: each keeps its own value, the reader reports the first.
    EXPECT_EQ(r.DebugEntries(9).TypeName, "EXTDLLCHARACTERISTICS");
    // The entries point to 0x800 and 0x804, two neighbouring dwords of one payload.
    EXPECT_EQ(r.DebugEntries(9).ExtDllChars, 0x41u);
    EXPECT_EQ(r.DebugEntries(10).ExtDllChars, 0x99u);
    EXPECT_EQ(r.DebugExtDLLChars(), 0x41);

    EXPECT_EQ(r.DebugEntries(11).TypeName, "unknown 0x00000007");
    EXPECT_EQ(r.DebugEntries(12).TypeName, "FPO");
    EXPECT_EQ(r.DebugEntries(13).TypeName, "unknown 0x00001234");
    // Types without a payload decode none, though their pointer leads to COFF bytes.
    for (int i : {11, 12, 13}) EXPECT_EQ(r.DebugEntries(i).COFF.NumberOfSymbols, 0u) << i;
}

TEST(DebugPayloads, TypeNames) {
    // Includes unassigned numbers next to named ones, and the largest value to check the
    // eight-digit form. Type 0 must stay out: such entries are not listed, which would shift the
    // index that pairs an entry with its name.
    const std::pair<std::uint32_t, const char*> names[] = {
        {1, "COFF"},       {2, "CODEVIEW"},    {3, "FPO"},          {4, "MISC"},
        {5, "EXCEPTION"},  {6, "FIXUP"},       {8, "unknown 0x00000008"},
        {9, "BORLAND"},    {10, "RESERVED10"}, {11, "CLSID"},       {12, "VC_FEATURE"},
        {13, "POGO"},      {14, "ILCTG"},      {15, "MPX"},         {16, "REPRO"},
        {17, "unknown 0x00000011"},            {19, "unknown 0x00000013"},
        {20, "EXTDLLCHARACTERISTICS"},         {21, "unknown 0x00000015"},
        {0xFFFFFFFF, "unknown 0xFFFFFFFF"},
    };
    std::vector<Entry> entries;
    // With 20 entries the directory is 560 bytes long and reaches 0x630, so 0x600 lies inside it.
    // That is enough here, because only names are compared and the pointer merely has to stay
    // within the file for the walk to go on.
    for (const auto& n : names) entries.push_back({.type = n.first, .pointer = 0x600});
    TPEReader r;
    Open(r, DebugImage().entries(entries).build());
    ASSERT_EQ(r.DebugCount(), static_cast<int>(std::size(names)));
    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(r.DebugEntries(static_cast<int>(i)).TypeName, names[i].second) << names[i].first;
}

// Every field of an entry, as text, to compare two reads of it.
std::string Describe(const TDebugItem& d) {
    std::string s = vestrel::Fmt("%u %s %d.%d %s %u %u %u %u|", d.Characteristics,
                                 vestrel::DateTimeToText(d.TimeStamp), d.MajorVersion,
                                 d.MinorVersion, d.TypeName, d.SizeOfData, d.AddressOfRawData,
                                 d.PointerToRawData, d.Typ);
    // The COFF member is dumped as raw bytes, so a difference in one of its fields changes the
    // text without naming them one by one.
    const auto* coff = reinterpret_cast<const std::uint8_t*>(&d.COFF);
    for (std::size_t i = 0; i < sizeof(d.COFF); ++i) s += vestrel::Fmt("%02X", coff[i]);
    s += vestrel::Fmt("|%u %u ", d.CodeView.Signature, d.CodeView.Age);
    for (std::uint8_t g : d.CodeView.GUID) s += vestrel::Fmt("%02X", g);
    // The bars keep neighbouring texts apart, so characters moving from one field to the next
    // still make the descriptions differ.
    s += "|" + d.CodeView.PDBFilename + "|" + d.Misc.Data + "|" + d.POGO.Signature;
    s += vestrel::Fmt("|%u %u %u %u %u %u", d.VC.PreVCCPP11, d.VC.CCPP, d.VC.GS, d.VC.SDL,
                      d.VC.GuardN, d.ExtDllChars);
    return s;
}

// Texts referred to in the file and texts converted when the directory was read (8-bit names
// with bytes above 0x7F, UTF-16 MISC data, one payload shared by two entries) read the same
// once the file's bytes are released.
TEST(DebugEntries, ReadTheSameAfterTheFileIsReleased) {
    // The code page is a process-wide setting, so it is saved here and put back after the file is
    // opened.
    const unsigned codePage = vestrel::AnsiCodePage();
    vestrel::SetAnsiCodePage(1252);
    auto nb10 = Cat(Le32({0x3031424E, 0, 0x5F5E1000, 9}), Text("old.pdb"));
    // Entries 0 and 1 share one payload but differ in time stamp and major version, so their
    // headers must stay separate. In code page 1252, byte 0xE9 is é and 0x80 is the euro sign. The
    // last two entries read the same 32 bytes, VC_FEATURE using the first 20 of them.
    const auto img = DebugImage()
                         .entries({
                             {.type = 2, .pointer = 0x640, .timeDateStamp = 1600000000},
                             {.type = 2, .pointer = 0x640, .major = 3},
                             {.type = 2, .pointer = 0x680},
                             {.type = 4, .pointer = 0x700},
                             {.type = 4, .pointer = 0x740},
                             {.type = 13, .pointer = 0x780},
                             {.type = 12, .pointer = 0x7C0},
                             {.type = 1, .pointer = 0x7C0},
                         })
                         .payload(0x640, Rsds("C:\\b\\\xE9t\xE9\\app.pdb"))
                         .payload(0x680, nb10)
                         .payload(0x700, Misc(true, Utf16(u"Caf\u00E9 \u20AC \u4E2D")))
                         .payload(0x740, Misc(false, Text("\x80uro.dbg")))
                         .payload(0x780, Text("PGU"))
                         .payload(0x7C0, Le32({1, 2, 3, 4, 5, 6, 7, 8}))
                         .build();
    TPEReader r;
    Open(r, img);
    // Restored before the first ASSERT, which could otherwise leave the test with 1252 still set.
    // The texts expected below must therefore have been converted during Open or not depend on the
    // current setting.
    vestrel::SetAnsiCodePage(codePage);
    ASSERT_EQ(r.DebugCount(), 8);
    std::vector<std::string> before;
    // The snapshot has to be taken before ReleaseFile(), while the file's bytes are still held.
    for (std::int32_t i = 0; i < r.DebugCount(); ++i) before.push_back(Describe(r.DebugEntries(i)));
    EXPECT_EQ(r.DebugEntries(0).CodeView.PDBFilename, "C:\\b\\\u00E9t\u00E9\\app.pdb");
    EXPECT_EQ(r.DebugEntries(1).CodeView.PDBFilename, "C:\\b\\\u00E9t\u00E9\\app.pdb");
    EXPECT_EQ(r.DebugEntries(3).Misc.Data, "Caf\u00E9 \u20AC ?");
    EXPECT_EQ(r.DebugEntries(4).Misc.Data, "\u20ACuro.dbg");

    r.ReleaseFile();
    // An empty view shows the bytes are really gone, so the comparison below cannot pass by
    // reading the file again.
    EXPECT_TRUE(r.View().empty());
    // The count must be unchanged, or the loop could index past `before` or compare too few items.
    ASSERT_EQ(r.DebugCount(), 8);
    for (std::int32_t i = 0; i < r.DebugCount(); ++i)
        EXPECT_EQ(Describe(r.DebugEntries(i)), before[static_cast<std::size_t>(i)]) << i;
}

// Size / 28 entries, a remainder ignored; type-0 entries are not listed.
TEST(DebugEntries, CountRules) {
    struct Case {
        std::uint32_t dirSize;
        std::vector<std::uint32_t> types;
        int items;
    };
    // The entries are written to the section whatever dirSize says, so only the directory size
    // hides the surplus ones. 30 / 28 gives 1 although a second whole entry follows; 84 / 28 gives
    // 3, of which the two type-0 entries are dropped.
    const Case cases[] = {
        {56, {2, 0}, 1},      // CodeView + type 0
        {30, {2, 2}, 1},      // one entry, 2 bytes left over
        {27, {2}, 0},         // less than one entry
        {0, {2, 2}, 0},       // no directory
        {84, {0, 4, 0}, 1},   // type 0 on both sides
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dirSize);
        std::vector<Entry> entries;
        for (auto t : c.types) entries.push_back({.type = t, .pointer = 0x600});
        TPEReader r;
        Open(r, DebugImage().entries(entries).dirSize(c.dirSize).payload(0x600, Rsds("a.pdb")).build());
        EXPECT_EQ(r.DebugCount(), c.items);
        // The shared payload is RSDS data, so its name is checked only where the listed entry is
        // CodeView. In the last case the listed entry is type 4, and only the count matters.
        if (c.items == 1 && c.types[0] == 2) {
            EXPECT_EQ(r.DebugEntries(0).CodeView.PDBFilename, "a.pdb");
        }
    }
}

// Texts keep their first 255 characters, whatever kind of text.
TEST(DebugPayloads, LongTextsKeep255Characters) {
    const std::string longName = "C:\\" + std::string(296, 'p') + ".pdb";  // 303 characters
    ASSERT_GT(longName.size(), 300u);
    // The payloads are spaced so that none overlaps the next. The widest is the UTF-16 one: 12 +
    // 304 * 2 = 620 bytes, from 0xA00 to 0xC6C.
    const auto img = DebugImage()
                         .entries({{.type = 2, .pointer = 0x600},
                                   {.type = 4, .pointer = 0x800},
                                   {.type = 4, .pointer = 0xA00},
                                   {.type = 13, .pointer = 0xE00}})
                         .payload(0x600, Rsds(longName))
                         .payload(0x800, Misc(false, Text(longName)))
                         .payload(0xA00, Misc(true, Utf16(std::u16string(longName.begin(), longName.end()))))
                         .payload(0xE00, Text("LTCG" + std::string(300, 'x')))
                         .build();
    TPEReader r;
    Open(r, img);
    ASSERT_EQ(r.DebugCount(), 4);
    EXPECT_EQ(r.DebugEntries(0).CodeView.PDBFilename, longName.substr(0, 255));
    EXPECT_EQ(r.DebugEntries(1).Misc.Data, longName.substr(0, 255));
    // The limit counts characters, not bytes: 255 of them take 510 bytes in this payload.
    EXPECT_EQ(r.DebugEntries(2).Misc.Data, longName.substr(0, 255));
    // The four letters "LTCG" are part of the text and count towards the limit: 4 + 251 = 255.
    EXPECT_EQ(r.DebugEntries(3).POGO.Signature, "LTCG" + std::string(251, 'x'));
}

// Nothing is read past the view: the walk ends at an entry or payload outside it, keeping the
// items before, and the item whose payload is outside keeps its header with a zero payload.
TEST(DebugEntries, EndsAtTheEndOfTheView) {
    {
        SCOPED_TRACE("payload outside the file");
        // Pointer plus size is 0x80000008, beyond the signed 32-bit range, so a bounds check must
        // not wrap. The third entry has a good payload, which shows that the walk stops and does
        // not merely skip the bad entry.
        const auto img = DebugImage()
                             .entries({{.type = 2, .pointer = 0x600},
                                       {.type = 2, .pointer = 0x7FFFFFF0, .sizeOfData = 24},
                                       {.type = 4, .pointer = 0x700}})
                             .payload(0x600, Rsds("a.pdb"))
                             .payload(0x700, Misc(false, Text("b")))
                             .build();
        TPEReader r;
        Open(r, img);
        ASSERT_EQ(r.DebugCount(), 2);
        EXPECT_EQ(r.DebugEntries(0).CodeView.PDBFilename, "a.pdb");
        EXPECT_EQ(r.DebugEntries(1).TypeName, "CODEVIEW");
        EXPECT_EQ(r.DebugEntries(1).SizeOfData, 24u);
        EXPECT_EQ(r.DebugEntries(1).CodeView.Signature, 0u);
    }
    {
        SCOPED_TRACE("RSDS cut in its GUID: no partial payload");
        const std::uint32_t end = kSecRaw + kSecSize;
        // The pointer is 0x13F6, leaving 10 bytes: the 4-byte signature and 6 of the 16 GUID
        // bytes. The signature alone would match, and a partial copy would leave 0x11 in GUID[0].
        const auto img = DebugImage()
                             .entries({{.type = 2, .pointer = end - 10}})
                             .payload(end - 10, Le32({0x53445352, 0x11111111}))
                             .build();
        TPEReader r;
        Open(r, img);
        ASSERT_EQ(r.DebugCount(), 1);
        EXPECT_EQ(r.DebugEntries(0).CodeView.Signature, 0u);
        EXPECT_EQ(r.DebugEntries(0).CodeView.GUID[0], 0);
    }
    {
        SCOPED_TRACE("PDB name running to the end of the file");
        const std::uint32_t end = kSecRaw + kSecSize;
        auto rsds = Rsds("abcdef");
        rsds.pop_back();  // no terminating zero: the name ends with the file
        // The payload is 24 + 6 = 30 bytes, so it starts at 0x13E2 and its last letter is the last
        // byte of the file.
        const auto img = DebugImage()
                             .entries({{.type = 2, .pointer = end - static_cast<std::uint32_t>(rsds.size())}})
                             .payload(end - static_cast<std::uint32_t>(rsds.size()), rsds)
                             .build();
        TPEReader r;
        Open(r, img);
        ASSERT_EQ(r.DebugCount(), 1);
        EXPECT_EQ(r.DebugEntries(0).CodeView.PDBFilename, "abcdef");
    }
    {
        SCOPED_TRACE("first type-20 payload outside the file");
        // The walk ends at the first entry, so the 7 behind the second is not reached and the
        // reported value stays 0.
        const auto img = DebugImage()
                             .entries({{.type = 20, .pointer = 0x00FFFFFF}, {.type = 20, .pointer = 0x600}})
                             .payload(0x600, Le32({7}))
                             .build();
        TPEReader r;
        Open(r, img);
        ASSERT_EQ(r.DebugCount(), 1);
        EXPECT_EQ(r.DebugExtDLLChars(), 0);
    }
    {
        SCOPED_TRACE("directory running out of the file");
        // A directory claiming 1000 entries at the end of the file: the 2 whole entries
        // inside the view are listed, the third (cut) ends the walk.
        std::vector<Entry> entries(3, Entry{.type = 16, .pointer = 0x600});
        // 28000 is 1000 * 28. The file is cut to 1024 + 56 + 20 = 1100 bytes, leaving 20 of the
        // third entry's 28. The pointer 0x600 is now outside the file as well, yet two entries are
        // listed: type 16 has no payload to decode, so its pointer does not end the walk.
        const auto img = DebugImage().entries(entries).dirSize(28000).truncate(kSecRaw + 28 * 2 + 20).build();
        TPEReader r;
        Open(r, img);
        EXPECT_EQ(r.DebugCount(), 2);
        EXPECT_EQ(r.DebugEntries(1).TypeName, "REPRO");
    }
}

// Closing a file and opening another leaves nothing of the first.
TEST(DebugEntries, ResetBetweenFiles) {
    TPEReader r;
    Open(r, DebugImage().entries({{.type = 20, .pointer = 0x600}}).payload(0x600, Le32({5})).build());
    // Confirms that the first file really set the value, so that the 0 below proves a reset.
    ASSERT_EQ(r.DebugExtDLLChars(), 5);
    // Opens on the same reader with no explicit close between, so opening itself has to clear the
    // earlier entries and the type-20 value.
    Open(r, DebugImage().entries({}).dirSize(0).build());
    EXPECT_EQ(r.DebugCount(), 0);
    EXPECT_EQ(r.DebugExtDLLChars(), 0);
}
