// The warnings list: faults of the file's shape that the reader notices, and why a decoder
// stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pe_builder.h"
#include "test_util.h"

using vestrel::TPEReader;
using vestrel::TWarning;

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// vector and no error, so a caller has to check the size before it relies on the contents.
std::vector<std::uint8_t> ReadFixture(const std::string& name) {
    std::ifstream in(vtest::FixturePath("bin/" + name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One line per warning, in the order of the list. Comparing the result with a vector therefore
// checks the number, order and wording of the warnings at once, and a failure prints them. Offsets
// are left out; tests that care about them compare Offset themselves.
std::vector<std::string> Texts(const TPEReader& r) {
    std::vector<std::string> out;
    for (const TWarning& w : r.Warnings()) out.push_back(w.Source + ": " + w.Text);
    return out;
}

// Both strings must match in full, but other warnings may stand beside the one looked for. Where
// the list must hold nothing else, the tests compare Texts instead.
bool Has(const TPEReader& r, const std::string& source, const std::string& text) {
    return std::any_of(r.Warnings().begin(), r.Warnings().end(),
                       [&](const TWarning& w) { return w.Source == source && w.Text == text; });
}

}  // namespace

// The fixtures come from real linkers (and one signing tool): none of them has a fault, apart
// from the overlay fixture, whose data was appended after linking without a new checksum.
TEST(Warnings, WellFormedFixturesListNone) {
    for (const char* name :
         {"pe32_console.exe", "pe32_gui.dll", "pe64.dll", "pe64_console.exe", "res32.exe",
          "res64.exe", "dirs32.exe", "dirs64.exe", "dirs64_signed.exe", "expimp32.dll",
          "expimp32.exe", "expimp64.dll", "expimp64.exe", "expimp_merge32.exe", "dotnet_app.exe",
          "dotnet_lib.dll", "delphi_std.exe", "delphi_pro.exe", "delphi_ent.exe"}) {
        // The assertions are shared by all the fixtures, so a failure would not tell which one it
        // concerns without this.
        SCOPED_TRACE(name);
        TPEReader r;
        r.SetFileName(vtest::FixturePath(std::string("bin/") + name));
        ASSERT_TRUE(r.Valid());
        // Compared with an empty vector instead of testing for emptiness, so that a failure shows
        // the unexpected warnings.
        EXPECT_EQ(Texts(r), std::vector<std::string>{});
    }
    TPEReader r;
    r.SetFileName(vtest::FixturePath("bin/pe32_overlay.exe"));
    EXPECT_EQ(Texts(r), std::vector<std::string>{
                            "Checksum: Checksum 0x00006F3C differs from the computed 0x000129A4"});
    // The warning points at the CheckSum field: 4 bytes of signature and 20 of file header lead to
    // the optional header, and CheckSum lies 64 bytes into that.
    EXPECT_EQ(r.Warnings()[0].Offset, r.ImageNTHeaders() + 24 + 64);
}

// The first 1,000 bytes of a fixture: the headers are whole, the sections' raw data is gone.
TEST(Warnings, TruncatedFileSaysSo) {
    auto bytes = ReadFixture("pe32_console.exe");
    // Without this check, resize would pad a shorter file with zeros, and a fixture that failed to
    // open would become 1,000 zero bytes.
    ASSERT_GT(bytes.size(), 1000u);
    bytes.resize(1000);
    TPEReader r;
    vtest::OpenBytes(r, bytes);
    ASSERT_TRUE(r.Valid());
    EXPECT_TRUE(Has(r, "File", "Section .text raw data runs past the end of the file (truncated file)"))
        << testing::PrintToString(Texts(r));
    // The offset expected is where the section's raw data begins, not where the file breaks off.
    const auto text = r.GetSectionByName(".text");
    const auto it = std::find_if(r.Warnings().begin(), r.Warnings().end(),
                                 [](const TWarning& w) { return w.Text.find(".text") != std::string::npos; });
    ASSERT_NE(it, r.Warnings().end());
    EXPECT_EQ(it->Offset, text.Data.PointerToRawData);
    // What is left no longer sums to the stored checksum either.
    EXPECT_TRUE(std::any_of(r.Warnings().begin(), r.Warnings().end(),
                            [](const TWarning& w) { return w.Source == "Checksum"; }));
}

// Faults of the section table, each in a built image with a correct checksum.
TEST(Warnings, ShapeFaultsOfBuiltImages) {
    // Each block starts from a fresh builder, so its changes do not reach the next one. The entry
    // point 0x1000 is the start of the .text section that the blocks add, which keeps an entry
    // point warning out of the lists unless a block moves it.
    const auto base = [] {
        vtest::PeBuilder b;
        b.noDefaultSection().autoChecksum().entryPoint(0x1000);
        return b;
    };
    {
        auto b = base();
        // In memory .text covers 0x1000 to 0x27FF, so .data at 0x2000 begins inside it. In the
        // file the two lie side by side, at 0x400 to 0x5FF and 0x600 to 0x7FF: only the virtual
        // addresses overlap.
        b.section({.name = ".text", .virtualAddress = 0x1000, .virtualSize = 0x1800,
                   .sizeOfRawData = 0x200, .pointerToRawData = 0x400})
            .section({.name = ".data", .virtualAddress = 0x2000, .virtualSize = 0x100,
                      .sizeOfRawData = 0x200, .pointerToRawData = 0x600});
        TPEReader r;
        vtest::OpenBytes(r, b.build());
        EXPECT_EQ(Texts(r), std::vector<std::string>{"Sections: Section .data overlaps section .text"});
    }
    {
        auto b = base();
        // Three faults at once, which also fixes their order in the list. The entry point 0x5000
        // is below SizeOfImage but not in .text, which ends at 0x1100; rounded up, that end gives
        // the 0x2000 of the second text. SizeOfHeaders 0x800 reaches past 0x400, where the raw
        // data of .text starts.
        b.entryPoint(0x5000).sizeOfImage(0x8000).sizeOfHeaders(0x800).section(
            {.name = ".text", .virtualAddress = 0x1000, .virtualSize = 0x100,
             .sizeOfRawData = 0x200, .pointerToRawData = 0x400});
        TPEReader r;
        vtest::OpenBytes(r, b.build());
        EXPECT_EQ(Texts(r),
                  (std::vector<std::string>{
                      "Entry point: Entry point 0x5000 lies outside every section",
                      "Optional header: SizeOfImage 0x8000 does not match the sections (0x2000)",
                      "Optional header: SizeOfHeaders 0x800 does not match the headers and sections"}));
    }
    {
        auto b = base();
        // The section runs from 0x1000 to 0x2000, so an image of 0x1800 bytes ends in the middle
        // of it. Has is enough here, as the same wrong size may bring other warnings too.
        b.sizeOfImage(0x1800).section({.name = ".text", .virtualAddress = 0x1000,
                                       .virtualSize = 0x1000, .sizeOfRawData = 0x200,
                                       .pointerToRawData = 0x400});
        TPEReader r;
        vtest::OpenBytes(r, b.build());
        EXPECT_TRUE(Has(r, "Sections", "Section .text lies outside the image (SizeOfImage 0x1800)"))
            << testing::PrintToString(Texts(r));
    }
    {
        auto b = base();
        b.checksum(0x1234).section({.name = ".text", .virtualAddress = 0x1000, .virtualSize = 0x100,
                                    .sizeOfRawData = 0x200, .pointerToRawData = 0x400});
        TPEReader r;
        vtest::OpenBytes(r, b.build());
        // Must stop the test on failure, because the next lines read element 0.
        ASSERT_EQ(r.Warnings().size(), 1u) << testing::PrintToString(Texts(r));
        EXPECT_EQ(r.Warnings()[0].Source, "Checksum");
        // rfind with position 0 tests for a prefix. The computed sum is left out, since it depends
        // on the bytes of the whole built image.
        EXPECT_EQ(r.Warnings()[0].Text.rfind("Checksum 0x00001234 differs from the computed 0x", 0), 0u);
        // A stored 0 means "not set".
        auto unset = base();
        unset.checksum(0).section({.name = ".text", .virtualAddress = 0x1000, .virtualSize = 0x100,
                                   .sizeOfRawData = 0x200, .pointerToRawData = 0x400});
        TPEReader u;
        vtest::OpenBytes(u, unset.build());
        EXPECT_TRUE(u.Warnings().empty()) << testing::PrintToString(Texts(u));
    }
}

// A decoder that stops records why, where, and under its step's name; the next file starts
// with an empty list.
TEST(Warnings, DecoderStopsAreRecorded) {
    vtest::PeBuilder b;
    // The directory claims 0x200 entries of 28 bytes, 0x3800 bytes in all. That fits the virtual
    // size of .rdata, 0x10000, but only 0x200 bytes of it are in the file. So the entries have
    // valid addresses, and what stops the decoder is the missing data.
    b.noDefaultSection().autoChecksum().entryPoint(0x1000)
        .section({.name = ".text", .virtualAddress = 0x1000, .virtualSize = 0x200,
                  .sizeOfRawData = 0x200, .pointerToRawData = 0x400})
        // 0x200 debug entries at file offset 0x600: the 19th runs out of the file.
        .section({.name = ".rdata", .virtualAddress = 0x2000, .virtualSize = 0x10000,
                  .sizeOfRawData = 0x200, .pointerToRawData = 0x600})
        .directory(vtest::kDirDebug, 0x2000, 28 * 0x200);
    // 0x200 / 28 is 18, the number of entries that fit whole; they take 504 bytes. Only these get
    // a Type, at byte 12 of the entry.
    for (std::size_t i = 0; i < 0x200 / 28; ++i) b.poke32(0x600 + 28 * i + 12, 99);  // Type
    TPEReader r;
    vtest::OpenBytes(r, b.build());
    // Entries read before the stop are kept: 18 of them.
    EXPECT_EQ(r.DebugCount(), static_cast<int>(0x200 / 28));
    EXPECT_TRUE(Has(r, "Debug", "read outside the file")) << testing::PrintToString(Texts(r));
    const auto it = std::find_if(r.Warnings().begin(), r.Warnings().end(),
                                 [](const TWarning& w) { return w.Source == "Debug"; });
    ASSERT_NE(it, r.Warnings().end());
    // The offset is the start of the entry that could not be read, 0x600 + 504 = 0x7F8, and not
    // the end of the raw data at 0x800.
    EXPECT_EQ(it->Offset, 0x600 + 28 * static_cast<std::int64_t>(0x200 / 28));
    EXPECT_TRUE(Has(r, "File", "Directory Debug runs past the end of the file (truncated file)"));

    // The same reader is used again on purpose: warnings left over from the first file would show
    // up here.
    r.SetFileName(vtest::FixturePath("bin/pe64.dll"));
    EXPECT_TRUE(r.Warnings().empty());
}

// Why a file is not read as a PE image: the first fault of its headers, one warning under
// "Headers" with the offset it concerns. Valid stays as the reader decides it ("MZ" first).
TEST(Warnings, HeaderFaultsSayWhy) {
    const auto pe = [] {
        vtest::PeBuilder b;
        return b;
    };
    // The case texts below spell this offset out as 0x80, so another default in the builder would
    // make them fail.
    const std::size_t lfa = pe().effectiveLfanew();
    // Both files have their header at 0x80. Cut there plus 30 and plus 100 bytes, they keep 30 of
    // the 64 bytes of an NE header and 100 of the 196 of an LE header.
    std::vector<std::uint8_t> shortNe = vtest::neFile(), shortLe = vtest::leFile();
    shortNe.resize(0x80 + 30);
    shortLe.resize(0x80 + 100);
    // One input and what the reader must make of it. The marker -2 cannot be mistaken for a real
    // expectation, as the offsets in the table are 0 or more; text is not looked at in those
    // cases.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool valid;
        std::int64_t offset;  // of the warning; -2: no header warning
        std::string text;
    };
    // Its first two bytes, 'j' (0x6A) and 'u' (0x75), read as a little-endian word give the 0x756A
    // of the expected text.
    const std::string text = "just some text\n";
    // The offsets name the field at fault: 0x3C is e_lfanew, lfa the signature, lfa + 20
    // SizeOfOptionalHeader and lfa + 24 the optional header, which starts with Magic. Hence the 26
    // bytes in one text: 4 of signature, 20 of file header, 2 of Magic. The signature 0x00014550
    // is "PE" in its low word and 1 in its high word, where zero is due.
    const Case cases[] = {
        {"empty", {}, false, 0, "the file is empty"},
        {"one byte", {'M'}, false, 0, "file is too short for the DOS signature \"MZ\" (1 of 2 bytes)"},
        {"text", {text.begin(), text.end()}, false, 0,
         "no DOS signature: the file starts with 0x756A, not \"MZ\" (0x5A4D)"},
        {"MZ alone", vtest::dosOnly(2), true, 0,
         "file is shorter than the DOS header (2 of 64 bytes): read as an MS-DOS program"},
        {"negative e_lfanew", vtest::mzWithLfanew(-4, 0x80), true, 0x3C,
         "e_lfanew -4 is negative: read as an MS-DOS program"},
        {"e_lfanew at the end", vtest::mzWithLfanew(0x80, 0x80), true, 0x3C,
         "e_lfanew 0x80 lies past the end of the file (128 bytes): read as an MS-DOS program"},
        {"no signature", pe().signature(0x5858).build(), true, static_cast<std::int64_t>(lfa),
         "no PE, NE or LE signature at e_lfanew 0x80 (found 0x5858): read as an MS-DOS program"},
        {"PE not followed by zeros", pe().signature(0x00014550).build(), true,
         static_cast<std::int64_t>(lfa),
         "PE signature at 0x80 is followed by 0x0001, not two zero bytes: not read as a PE image"},
        {"NT headers cut", pe().truncate(lfa + 10).build(), true, static_cast<std::int64_t>(lfa),
         "NT headers cut short by the end of the file: 10 of the 26 bytes of signature, file "
         "header and optional header Magic: not read as a PE image"},
        {"optional header cut", pe().truncate(lfa + 24 + 100).build(), true,
         static_cast<std::int64_t>(lfa + 24),
         "optional header cut short by the end of the file: 100 of 224 bytes (SizeOfOptionalHeader)"},
        {"PE32+ optional header cut", pe().pe64().truncate(lfa + 24 + 200).build(), true,
         static_cast<std::int64_t>(lfa + 24),
         "optional header cut short by the end of the file: 200 of 240 bytes (SizeOfOptionalHeader)"},
        {"unknown Magic", pe().magic(0x107).build(), true, static_cast<std::int64_t>(lfa + 24),
         "optional header Magic 0x0107 is neither PE32 (0x010B) nor PE32+ (0x020B)"},
        {"small SizeOfOptionalHeader", pe().sizeOfOptionalHeader(80).build(), true,
         static_cast<std::int64_t>(lfa + 20),
         "SizeOfOptionalHeader 80 is smaller than the PE32 optional header's fixed fields (96 bytes)"},
        {"NE header cut", shortNe, true, 0x80, "NE header cut short by the end of the file: 30 of 64 bytes"},
        {"LE header cut", shortLe, true, 0x80, "LE header cut short by the end of the file: 100 of 196 bytes"},
        {"whole PE32", pe().build(), true, -2, ""},
        {"whole PE32+", pe().pe64().build(), true, -2, ""},
        {"whole NE", vtest::neFile(), true, -2, ""},
        {"whole LE", vtest::leFile(), true, -2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPEReader r;
        vtest::OpenBytes(r, c.bytes);
        EXPECT_EQ(r.Valid(), c.valid);
        std::vector<TWarning> headers;
        // Only this source counts here; the built files may draw warnings from other checks, which
        // these cases do not judge.
        for (const TWarning& w : r.Warnings())
            if (w.Source == "Headers") headers.push_back(w);
        if (c.offset == -2) {
            EXPECT_TRUE(headers.empty()) << testing::PrintToString(Texts(r));
            continue;
        }
        // Exactly one: a second header warning is a failure too. As an ASSERT it leaves the whole
        // test, so the cases after a failing one do not run.
        ASSERT_EQ(headers.size(), 1u) << testing::PrintToString(Texts(r));
        EXPECT_EQ(headers[0].Offset, c.offset);
        EXPECT_EQ(headers[0].Text, c.text);
    }
}
