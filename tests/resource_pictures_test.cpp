// Bitmap, icon and cursor resources as picture files, and the hex view's lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "resources/ResourceDecoders.h"
#include "sha256.h"
#include "test_util.h"

namespace {

using vestrel::TResourceRawStream;

// Gives a header alone, with no palette, masks or pixels, and its width and height stay zero. Size
// 12 has just the depth, so compression and used are ignored there; other sizes must be at least
// 36 for the used field to fit.
std::vector<std::uint8_t> BitmapHeader(std::uint32_t size, std::uint16_t bits,
                                       std::uint32_t compression, std::uint32_t used) {
    std::vector<std::uint8_t> b(size, 0);
    // Writes the low n bytes of v, lowest first, as bitmap headers store their numbers.
    auto put = [&b](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(0, size, 4);
    if (size == 12) {
        put(10, bits, 2);
    } else {
        put(14, bits, 2);
        put(16, compression, 4);
        put(32, used, 4);
    }
    return b;
}

// Decodes a resource and returns the pixel offset stored at bytes 10 to 13 of the BMP file. Along
// the way it checks the BM mark, the 14 bytes of growth and the file size field, of which the low
// three bytes are enough for these inputs. A total above the header's length pads the resource
// with zeros.
std::uint32_t OffBits(std::vector<std::uint8_t> bytes, std::size_t total = 0) {
    if (total > bytes.size()) bytes.resize(total);
    TResourceRawStream s(vestrel::ByteView(bytes.data(), bytes.size()));
    std::vector<std::uint8_t> bmp;
    vestrel::DecodeBitmapResource(s, bmp);
    EXPECT_EQ(bmp.size(), bytes.size() + 14);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(bmp[2] | (bmp[3] << 8) | (bmp[4] << 16), static_cast<int>(bytes.size() + 14));
    return static_cast<std::uint32_t>(bmp[10] | (bmp[11] << 8) | (bmp[12] << 16) | (bmp[13] << 24));
}

TEST(BitmapFile, PixelOffsetForEachHeaderKind) {
    // Without a used count, 8 bits mean a full palette of 256 entries of 4 bytes: 14 + 40 + 1024 =
    // 1078.
    EXPECT_EQ(OffBits(BitmapHeader(40, 8, 0, 0)), 1078u);
    // A used count replaces the full palette: 14 + 40 + 20 * 4 = 134.
    EXPECT_EQ(OffBits(BitmapHeader(40, 8, 0, 20)), 134u);
    EXPECT_EQ(OffBits(BitmapHeader(40, 24, 0, 0)), 54u);
    // The palette of a 12-byte header has 3-byte entries: 14 + 12 + 16 * 3 = 74 for 4 bits, and 14
    // + 12 + 2 * 3 = 32 for 1 bit below.
    EXPECT_EQ(OffBits(BitmapHeader(12, 4, 0, 0)), 74u);
    EXPECT_EQ(OffBits(BitmapHeader(12, 1, 0, 0), 1000), 32u);  // a 1000-byte resource
    // Masks after a 40-byte header; inside the larger headers.
    EXPECT_EQ(OffBits(BitmapHeader(40, 16, 3, 0)), 66u);
    // Compression 6 brings four masks of 4 bytes, 14 + 40 + 16 = 70, where compression 3 above
    // brings three and gives 66.
    EXPECT_EQ(OffBits(BitmapHeader(40, 32, 6, 0)), 70u);
    EXPECT_EQ(OffBits(BitmapHeader(108, 32, 3, 0)), 122u);
    EXPECT_EQ(OffBits(BitmapHeader(124, 8, 0, 0)), 14u + 124 + 1024);
    // A used count matters at 24 bits too: two palette entries of 4 bytes still lie between header
    // and pixels.
    EXPECT_EQ(OffBits(BitmapHeader(124, 24, 0, 2)), 14u + 124 + 8);
}

TEST(BitmapFile, TooShortForItsHeaderThrows) {
    for (const auto& bytes : {std::vector<std::uint8_t>{40, 0}, BitmapHeader(40, 8, 0, 0),
                              BitmapHeader(12, 8, 0, 0)}) {
        auto cut = bytes;
        // The cuts fall just inside the last field needed: 35 bytes lack the final byte of the
        // used count at 32 to 35, and 11 bytes lack the second byte of the depth at 10 and 11. The
        // two-byte input cannot even hold the header size.
        cut.resize(bytes.size() == 2 ? 2 : (bytes[0] == 40 ? 35 : 11));
        TResourceRawStream s(vestrel::ByteView(cut.data(), cut.size()));
        std::vector<std::uint8_t> bmp;
        EXPECT_THROW(vestrel::DecodeBitmapResource(s, bmp), vestrel::EDecodeError);
    }
}

// Returns the icon or cursor file made from one image: a 6-byte directory header, one 16-byte
// entry, then the image at offset 22.
std::vector<std::uint8_t> Image(const std::vector<std::uint8_t>& resource, bool cursor) {
    TResourceRawStream s(vestrel::ByteView(resource.data(), resource.size()));
    std::vector<std::uint8_t> out;
    vestrel::DecodeIconImage(s, cursor, out);
    return out;
}

TEST(IconFile, DirectoryEntryFromTheImage) {
    // A 256x256 PNG image: its size bytes are 0.
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
                                     0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 1, 0, 0, 0, 1, 0, 8, 6};
    auto ico = Image(png, false);
    ASSERT_EQ(ico.size(), 22 + png.size());
    // A side of 256 does not fit in the entry's single byte and is written as 0. The depth of 32
    // comes from the PNG header, which gives 8 bits for each of the four channels of colour type
    // 6.
    EXPECT_EQ(std::vector<std::uint8_t>(ico.begin(), ico.begin() + 22),
              (std::vector<std::uint8_t>{0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0,
                                         static_cast<std::uint8_t>(png.size()), 0, 0, 0, 22, 0, 0, 0}));
    // A cursor: hot spot (3, 4), 32x64 DIB of 1 bit; the image follows without the hot spot.
    std::vector<std::uint8_t> cur = {3, 0, 4, 0, 40, 0, 0, 0, 32, 0, 0, 0, 64, 0, 0, 0, 1, 0, 1, 0};
    // The resource is 4 bytes of hot spot followed by a 40-byte header.
    cur.resize(4 + 40, 0);
    auto file = Image(cur, true);
    // The header's height of 64 counts the colour rows and the mask rows, so the entry says 32.
    // One bit gives 2 colours, and the hot spot takes the place of the planes and depth that an
    // icon entry has.
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 16),
              (std::vector<std::uint8_t>{0, 0, 2, 0, 1, 0, 32, 32, 2, 0, 3, 0, 4, 0, 40, 0}));
    EXPECT_EQ(file.size(), 22u + 40);
    // Three bytes are fewer than the hot spot needs, and the five bytes of the next case end
    // inside the 40-byte header they announce.
    EXPECT_THROW(Image({3, 0, 4}, true), vestrel::EDecodeError);
    EXPECT_THROW(Image({40, 0, 0, 0, 1}, false), vestrel::EDecodeError);
}

TEST(HexDumpLines, RowsAndCharacters) {
    std::string bytes;
    for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<char>(0x41 + i));
    vestrel::TStringList lines;
    // The result tells whether the dump was cut short, which one full row is not.
    EXPECT_FALSE(vestrel::HexDump(bytes, lines));
    EXPECT_EQ(lines, vestrel::TStringList{
                         "00000000  41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50   ABCDEFGHIJKLMNOP"});
    bytes.push_back(static_cast<char>(0xE9));
    vestrel::HexDump(bytes, lines);
    ASSERT_EQ(lines.size(), 2u);
    // A short last row is not padded, so its characters follow three spaces after the last byte.
    // The lines of the earlier call are gone, since HexDump replaces the list.
    EXPECT_EQ(lines[1], "00000010  E9   \xC3\xA9");
    // The length is given because the text begins with a zero byte, which would otherwise end it
    // at once. The space at 0x20 is the first code shown as itself.
    vestrel::HexDump(std::string("\x00\x1F\x20\x7E", 4), lines);
    EXPECT_EQ(lines, vestrel::TStringList{"00000000  00 1F 20 7E   .. ~"});
    EXPECT_FALSE(vestrel::HexDump("", lines));
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(vestrel::HexDump(std::string(70000, 'x'), lines));
    ASSERT_EQ(lines.size(), 4096u);
    EXPECT_EQ(lines.back().substr(0, 10), "0000FFF0  ");
}

// ---- the windres fixtures ------------------------------------------------------------------

// The picture files given to windres: sha256 and identify's "%w %h %z %#" per image.
struct Picture {
    std::string sha256;
    std::vector<std::string> images;
};
std::map<std::string, Picture> SourcePictures() {
    std::map<std::string, Picture> pictures;
    std::ifstream f(vtest::FixturePath("expected/resource-pictures.txt"));
    std::string line, current;
    while (std::getline(f, line)) {
        const auto first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        line = line.substr(first);
        const auto sp = line.find(' ');
        const std::string head = line.substr(0, sp);
        // The name of a picture file has a dot in its first word and starts a new entry, with the
        // digest after the space. An image line starts with its width, a whole number, and goes to
        // the file named last.
        if (head.find('.') != std::string::npos) {
            current = head;
            pictures[current].sha256 = line.substr(sp + 1);
        } else {
            pictures[current].images.push_back(line);
        }
    }
    return pictures;
}

bool HaveIdentify() { return vtest::RunCommand("command -v identify >/dev/null 2>&1").status == 0; }

// identify's "%w %h %z %#" of each image in a file.
std::vector<std::string> Identify(const std::string& path) {
    // The shell gets backslash and n as two characters and leaves them to identify, which ends
    // each image's line with them. If identify fails there is no output and the list is empty.
    const auto res = vtest::RunCommand("identify -format '%w %h %z %#\\n' '" + path + "' 2>/dev/null");
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(res.out);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Which picture file each image resource of the fixtures came from (resources.rc).
const std::map<std::string, std::pair<std::string, int>> kImageSources = {
    {"600", {"bmp1_core.bmp", 0}},      {"601", {"bmp8_core.bmp", 0}},
    {"602", {"bmp4_info.bmp", 0}},      {"603", {"bmp8_used20.bmp", 0}},
    {"604", {"bmp24_info.bmp", 0}},     {"605", {"bmp16_bitfields.bmp", 0}},
    {"606", {"bmp32_bitfields.bmp", 0}}, {"607", {"bmp24_v4.bmp", 0}},
    {"608", {"bmp32_v5.bmp", 0}},       {"609", {"bmp8_v5.bmp", 0}},
};

class PictureFixture : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        r.SetFileName(vtest::FixturePath(std::string("bin/") + GetParam()));
        ASSERT_TRUE(r.Valid());
        pictures = SourcePictures();
        // Ten bitmaps, two icon files and one cursor. A failed ASSERT in SetUp keeps the test body
        // from running, so the lookups with at() can count on a complete list.
        ASSERT_EQ(pictures.size(), 13u);
    }
    vestrel::TPEReader r;
    std::map<std::string, Picture> pictures;
};

// Each bitmap resource becomes exactly the BMP file that windres was given, and identify
// reads our file with the same size, depth and pixels.
TEST_P(PictureFixture, BitmapsBecomeTheirSourceFiles) {
    const bool identify = HaveIdentify();
    vtest::TempDir tmp;
    int bitmaps = 0;
    for (std::int32_t i = 0; i < r.ResourceCount(); ++i) {
        const auto& item = r.Resources(i);
        // Type 2 is the numeric id of bitmap resources. A bitmap with a name that is not in
        // kImageSources makes at() throw and fails the test.
        if (item.Typ != 2) continue;
        const auto& source = kImageSources.at(item.Name);
        const Picture& pic = pictures.at(source.first);
        SCOPED_TRACE(source.first);
        std::vector<std::uint8_t> bmp;
        vestrel::BitmapResourceToStream(r.View(), item, bmp);
        const std::string bytes(bmp.begin(), bmp.end());
        EXPECT_EQ(vtest::Sha256Hex(bytes), pic.sha256);
        if (identify) {
            const std::string path = tmp.file(item.Name + ".bmp");
            std::ofstream(path, std::ios::binary) << bytes;
            EXPECT_EQ(Identify(path), pic.images);
        }
        ++bitmaps;
    }
    EXPECT_EQ(bitmaps, 10);
    // Skipping comes last because it leaves the test at once; by now the digests of the ten
    // bitmaps have been compared.
    if (!identify) GTEST_SKIP() << "identify (imagemagick) not installed; sizes checked by digest only";
}

// The single-image icon and the cursor come out as the files windres was given; each image
// of the three-image icon reads in identify like the same image of the source file.
TEST_P(PictureFixture, IconsAndCursorsBecomeSingleImageFiles) {
    // Gives the saved file of the first resource with this type and name. It returns a value, so
    // it cannot use ASSERT; a missing resource is recorded as a failure and yields an empty
    // string.
    auto file = [&](const std::string& type, const std::string& name) {
        for (std::int32_t i = 0; i < r.ResourceCount(); ++i) {
            const auto& item = r.Resources(i);
            if (item.TypeName == type && item.Name == name) {
                std::vector<std::uint8_t> out;
                vestrel::IconResourceToStream(r.View(), item, out);
                return std::string(out.begin(), out.end());
            }
        }
        ADD_FAILURE() << type << " " << name << " not found";
        return std::string();
    };
    // windres numbers the images of multi.ico 1 to 3 and that of single.ico 4.
    EXPECT_EQ(vtest::Sha256Hex(file("ICON", "4")), pictures.at("single.ico").sha256);
    EXPECT_EQ(vtest::Sha256Hex(file("CURSOR", "1")), pictures.at("pointer.cur").sha256);
    if (!HaveIdentify()) GTEST_SKIP() << "identify (imagemagick) not installed";
    vtest::TempDir tmp;
    const auto& multi = pictures.at("multi.ico").images;
    ASSERT_EQ(multi.size(), 3u);
    for (int k = 1; k <= 3; ++k) {
        const std::string path = tmp.file(std::to_string(k) + ".ico");
        std::ofstream(path, std::ios::binary) << file("ICON", std::to_string(k));
        // The resources are numbered from 1 and the list from 0. The file made from one resource
        // must hold a single image, hence the list of one.
        EXPECT_EQ(Identify(path), std::vector<std::string>{multi[static_cast<std::size_t>(k - 1)]}) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Windres, PictureFixture, ::testing::Values("res32.exe", "res64.exe"));

}  // namespace
