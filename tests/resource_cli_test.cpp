// vestrel-cli --resources and --resource: listing, the four output forms, and usage errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "pe_builder.h"
#include "sha256.h"
#include "test_util.h"

namespace {

// The arguments are pasted in unquoted, so a test can add a shell redirection such as 2>/dev/null
// to them; a path with a space would split into two arguments.
std::string Cli(const std::string& args) { return std::string(VESTREL_CLI) + " " + args; }
std::string Res32() { return vtest::FixturePath("bin/res32.exe"); }

// Binary mode keeps the bytes exact for the hash and size checks. A file that cannot be opened
// gives an empty string, the same as an empty file, so a comparison with expected content is what
// exposes it.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// A final newline adds no empty last line, so the size is the number of printed rows; blank lines
// in between are kept.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

TEST(ResourceCli, ListsEveryResourceWithItsIndex) {
    const auto res = vtest::RunCommand(Cli("--resources " + Res32()));
    ASSERT_EQ(res.status, 0);
    const auto lines = Lines(res.out);
    // One heading line, 38 resources and one summary line: resource i is at lines[i + 1], so
    // lines[38] holds index 37. The index is right-aligned in five columns with two spaces after
    // it.
    ASSERT_EQ(lines.size(), 1u + 38 + 1);
    EXPECT_EQ(lines[1].substr(0, 7), "    0  ");
    EXPECT_NE(lines[1].find("\"MYTYPE\""), std::string::npos);
    EXPECT_NE(lines[1].find("MYDATA"), std::string::npos);
    EXPECT_EQ(lines[38].substr(0, 7), "   37  ");
    EXPECT_NE(lines[38].find("MANIFEST"), std::string::npos);
    EXPECT_EQ(lines.back().substr(0, 15), "38 resource(s),");
}

// Text is the golden script text; raw is wrestool's bytes; image is the source BMP file;
// hex starts with the dump's first row.
TEST(ResourceCli, EachOutputForm) {
    const auto menu = vtest::RunCommand(Cli("--resource 17 --as text " + Res32()));
    ASSERT_EQ(menu.status, 0);
    EXPECT_EQ(menu.out,
              ReadFile(std::string(VESTREL_FIXTURES) + "/../golden/resources/MENU_200_1033.txt"));

    vtest::TempDir tmp;
    const auto raw = vtest::RunCommand(Cli("--resource 4 --as raw " + Res32() + " -o " +
                                           tmp.file("raw.bin")));
    ASSERT_EQ(raw.status, 0);
    EXPECT_TRUE(raw.out.empty());
    std::ifstream sums(vtest::FixturePath("expected/res32.exe.raw-sha256.txt"));
    std::string line;
    // Line n of the list belongs to resource n, so five reads leave the line of resource 4: its
    // digest, a space and its size in bytes.
    for (int i = 0; i <= 4; ++i) std::getline(sums, line);
    EXPECT_EQ(vtest::Sha256Hex(ReadFile(tmp.file("raw.bin"))) + " 852", line);

    // Binary output to a pipe is allowed without -o.
    const auto bmp = vtest::RunCommand(Cli("--resource 4 --as image " + Res32()));
    ASSERT_EQ(bmp.status, 0);
    // A bitmap resource is stored without the 14-byte BITMAPFILEHEADER; the image form puts it in
    // front, so 852 bytes become 866, beginning with "BM".
    EXPECT_EQ(bmp.out.size(), 852u + 14);
    EXPECT_EQ(bmp.out.substr(0, 2), "BM");

    const auto hex = vtest::RunCommand(Cli("--resource 28 --as hex " + Res32()));
    ASSERT_EQ(hex.status, 0);
    // Bytes below 32 show as dots, the others as the Latin-1 characters of their codes.
    EXPECT_EQ(hex.out, "00000000  72 61 77 00 34 12 EF CD AB 89   raw.4.\xC3\xAF\xC3\x8D\xC2\xAB\xC2\x89\n");
}

TEST(ResourceCli, HexDumpOfABigResourceWarnsAndStopsAt64KiB) {
    // One RCDATA resource of 70000 bytes.
    std::vector<std::uint8_t> rsrc(0x60 + 70000, 0x5A);
    auto put32 = [&rsrc](std::size_t at, std::uint32_t v) { vtest::put32(rsrc, at, v); };
    std::fill(rsrc.begin(), rsrc.begin() + 0x60, 0);
    // Three directory levels, each a 16-byte header with its count of ID entries at offset 14,
    // then one 8-byte entry: type 10 (RCDATA), name 1, language 1033. The high bit in 0x80000018
    // marks an offset to a subdirectory, here at 0x18; the language entry has 0x48 without that
    // bit, which leads to the data entry.
    vtest::put16(rsrc, 14, 1);
    put32(16, 10);
    put32(20, 0x80000018);
    vtest::put16(rsrc, 0x18 + 14, 1);
    put32(0x18 + 16, 1);
    put32(0x18 + 20, 0x80000030);
    vtest::put16(rsrc, 0x30 + 14, 1);
    put32(0x30 + 16, 1033);
    put32(0x30 + 20, 0x48);
    // The data entry holds an RVA, not an offset within the section, hence the section's 0x1000 is
    // added.
    put32(0x48, 0x1000 + 0x60);
    put32(0x48 + 4, 70000);
    vtest::Section s;
    s.name = ".rsrc";
    s.virtualAddress = 0x1000;
    s.virtualSize = s.sizeOfRawData = static_cast<std::uint32_t>(rsrc.size());
    s.pointerToRawData = 0x400;
    s.data = rsrc;
    vtest::TempDir tmp;
    const std::string file = tmp.file("big.exe");
    vtest::writeFile(file, vtest::PeBuilder().section(s).directory(vtest::kDirResource, 0x1000, 0x60).build());
    // The warning goes to a file of its own, so the row count below sees the dump alone.
    const auto res = vtest::RunCommand(Cli("--resource 0 --as hex " + file + " 2>" + tmp.file("err")));
    ASSERT_EQ(res.status, 0);
    const auto lines = Lines(res.out);
    // 65536 bytes at 16 a row make 4096 rows, the last at 65520 = 0xFFF0; all 70000 bytes would
    // need 4375.
    ASSERT_EQ(lines.size(), 4096u);
    EXPECT_EQ(lines.back().substr(0, 8), "0000FFF0");
    EXPECT_EQ(ReadFile(tmp.file("err")), "Resource is too big and it will be truncated for viewing.\n");
}

TEST(ResourceCli, UsageAndFileErrors) {
    vtest::TempDir tmp;
    const std::string copy = tmp.file("copy.exe");
    // The cases work on a copy because one of them names the analysed file as its own output.
    std::filesystem::copy_file(Res32(), copy);
    const std::string before = ReadFile(copy);
    struct Case {
        std::string args;
        int status;
    };
    // Status 64 is a bad command line, including an index out of range; 1 is a path that cannot be
    // opened or written; 2 is a file or resource that does not suit the request.
    const Case cases[] = {
        {"--resource 38 --as text " + copy, 64},               // one past the last
        {"--resource -1 --as text " + copy, 64},
        {"--resource x --as text " + copy, 64},
        {"--resource 0 --as pdf " + copy, 64},
        {"--resource 0 " + copy, 64},                           // no --as
        {"--resources", 64},                                    // no file
        {"--resource 0 --as raw " + copy + " -o " + copy, 64},  // never the analysed file
        {"--resources " + tmp.file("missing.exe"), 1},
        {"--resources " + vtest::FixturePath("expected/resource-pictures.txt"), 2},
        {"--resource 17 --as image " + copy + " -o " + tmp.file("menu.bmp"), 2},  // a menu
        {"--resource 28 --as text " + copy, 2},                 // RCDATA: no text form
        {"--resource 0 --as text " + copy, 2},                  // a named type
        {"--resource 34 --as text " + copy + " -o " + tmp.file("group.txt"), 2},
        {"--resource 0 --as raw " + copy + " -o " + tmp.file("no/such/dir"), 1},
    };
    for (const auto& c : cases) {
        const auto res = vtest::RunCommand(Cli(c.args + " 2>/dev/null"));
        EXPECT_EQ(res.status, c.status) << c.args;
    }
    // Compared after all cases have run, so a write to the input by any one of them shows here.
    EXPECT_EQ(ReadFile(copy), before);
    // A refused conversion must not leave an output file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(tmp.file("group.txt")));
    // The refusal says why, in the words of the picture's; nothing goes to stdout.
    const auto text = vtest::RunCommand(Cli("--resource 28 --as text " + copy + " 2>&1"));
    EXPECT_EQ(text.out,
              "vestrel-cli: resource 28 is not text: RCDATA has no text form (--as hex or raw "
              "shows its bytes)\n");
}

}  // namespace
