// Resources by TYPE/NAME[/LANG], --extract-all, and icon and cursor groups as multi-image
// files (checked against wrestool and ImageMagick's identify where they are installed).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "Extract.h"
#include "Orvane_PE.h"
#include "delphi_images.h"
#include "resources/IconGroups.h"
#include "resources/ResourceStream.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

std::string Res32() { return vtest::FixturePath("bin/res32.exe"); }
std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}
std::uint16_t U16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) |
                                      static_cast<std::uint8_t>(b[at + 1]) << 8);
}
std::uint32_t U32(const std::string& b, std::size_t at) {
    return U16(b, at) | static_cast<std::uint32_t>(U16(b, at + 2)) << 16;
}
// The resource TYPE/NAME[/LANG] of the open file, which must hold it.
vestrel::TResourceItem ItemAt(const vestrel::TPEReader& r, const std::string& path) {
    const std::int32_t i = vestrel::cli::FindResource(r, *vestrel::cli::ParseResourcePath(path));
    if (i < 0) throw std::runtime_error("no resource " + path);
    return r.Resources(i);
}

TEST(ResourcePath, FindsByTypeNameAndLanguage) {
    vestrel::TPEReader r;
    r.SetFileName(Res32());
    struct Case {
        const char* path;
        const char* typeName;
        const char* name;
        const char* lang;  // nullptr: no such resource
    } cases[] = {
        {"MENU/200", "MENU", "200", "1033"},
        {"menu/200/1033", "MENU", "200", "1033"},
        {"4/200", "MENU", "200", "1033"},
        {"RCDATA/801/1031", "RCDATA", "801", "1031"},
        {"RCDATA/801", "RCDATA", "801", "1031"},  // the first language in the list
        {"\"MYTYPE\"/MYDATA", "\"MYTYPE\"", "MYDATA", "1033"},
        {"MYTYPE/mydata", "\"MYTYPE\"", "MYDATA", "1033"},
        {"DIALOG/aboutbox", "DIALOG", "ABOUTBOX", "1033"},
        {"REGISTRY/101", "REGISTRY", "101", "1033"},
        {"125/101", "REGISTRY", "101", "1033"},
        {"MENU/201", nullptr, nullptr, nullptr},
        {"RCDATA/801/1036", nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto path = vestrel::cli::ParseResourcePath(c.path);
        ASSERT_TRUE(path);
        const std::int32_t i = vestrel::cli::FindResource(r, *path);
        if (!c.lang) {
            EXPECT_EQ(i, -1);
            continue;
        }
        ASSERT_GE(i, 0);
        EXPECT_EQ(r.Resources(i).TypeName, c.typeName);
        EXPECT_EQ(r.Resources(i).Name, c.name);
        EXPECT_EQ(r.Resources(i).Lang, c.lang);
    }
    for (const char* bad : {"MENU", "MENU/", "/200", "a/b/c/d", "\"MY/200", ""})
        EXPECT_FALSE(vestrel::cli::ParseResourcePath(bad)) << bad;
    const auto quoted = vestrel::cli::ParseResourcePath("\"A/B\"/\"x/y\"/1033");
    ASSERT_TRUE(quoted);
    EXPECT_EQ(quoted->type, "\"A/B\"");
    EXPECT_EQ(quoted->name, "x/y");
}

TEST(ResourcePath, CliTakesANameBesideTheIndex) {
    const std::string cli = std::string(VESTREL_CLI);
    const auto byName = vtest::RunCommand(cli + " --resource MENU/200/1033 --as text " + Res32());
    const auto byIndex = vtest::RunCommand(cli + " --resource 17 --as text " + Res32());
    EXPECT_EQ(byName.status, 0);
    EXPECT_EQ(byName.out, byIndex.out);
    EXPECT_FALSE(byName.out.empty());
    EXPECT_EQ(vtest::RunCommand(cli + " --resource MENU/999 --as text " + Res32() + " 2>/dev/null")
                  .status,
              64);
}

// Every resource gets one file; the names and extensions follow type, name and language.
TEST(ExtractAll, WritesEveryResourceWithAFittingExtension) {
    vtest::TempDir tmp;
    const auto res = vtest::RunCommand(std::string(VESTREL_CLI) + " --extract-all " +
                                       tmp.file("out") + " " + Res32());
    ASSERT_EQ(res.status, 0);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp.path / "out")) names.insert(e.path().filename());
    EXPECT_EQ(names.size(), 38u);
    for (const char* n : {"MYTYPE_MYDATA_1033.bin", "REGISTRY_101_1033.txt", "CURSOR_1_1033.cur",
                          "BITMAP_600_1033.bmp", "ICON_3_1033.ico", "MENU_200_1033.txt",
                          "DIALOG_ABOUTBOX_1033.txt", "STRING_251_1033.txt",
                          "ACCELERATOR_100_1033.txt", "RCDATA_801_1031.bin",
                          "MESSAGETABLE_1_1031.txt", "GROUP_CURSOR_710_1033.cur",
                          "GROUP_ICON_700_1033.ico", "HTML_900_1033.txt", "MANIFEST_1_1033.txt"})
        EXPECT_TRUE(names.count(n)) << n;
    // Script text with CR LF line ends: the golden text of the menu.
    std::string golden =
        ReadAll(std::string(VESTREL_FIXTURES) + "/../golden/resources/MENU_200_1033.txt");
    std::string crlf;
    for (char c : golden) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(ReadAll(tmp.file("out/MENU_200_1033.txt")), crlf);
    // Raw bytes for data the system has no decoder for.
    EXPECT_EQ(ReadAll(tmp.file("out/RCDATA_801_1031.bin")).size(), 15u);
}

// Nothing already in the folder is replaced or followed: a symbolic link to a file outside, a
// dangling one (which a plain create would make its target) and a file from an earlier run
// each keep their name, and the resource is written under the next free "~N" name.
TEST(ExtractAll, NeverWritesThroughWhatIsInTheFolder) {
    vtest::TempDir tmp;
    const fs::path out = tmp.path / "out";
    fs::create_directory(out);
    std::ofstream(tmp.file("outside.txt")) << "keep me";
    fs::create_symlink(tmp.file("outside.txt"), out / "MENU_200_1033.txt");
    fs::create_symlink(tmp.file("nowhere.ico"), out / "ICON_3_1033.ico");
    std::ofstream(out / "RCDATA_801_1031.bin") << "earlier";
    std::ofstream(out / "RCDATA_801_1031~2.bin") << "earlier";

    const auto res = vtest::RunCommand(std::string(VESTREL_CLI) + " --extract-all " +
                                       out.string() + " " + Res32());
    ASSERT_EQ(res.status, 0);
    EXPECT_EQ(ReadAll(tmp.file("outside.txt")), "keep me");
    EXPECT_FALSE(fs::exists(tmp.file("nowhere.ico")));
    EXPECT_TRUE(fs::is_symlink(out / "MENU_200_1033.txt"));
    EXPECT_TRUE(fs::is_symlink(out / "ICON_3_1033.ico"));
    EXPECT_EQ(ReadAll((out / "RCDATA_801_1031.bin").string()), "earlier");
    EXPECT_EQ(ReadAll((out / "RCDATA_801_1031~2.bin").string()), "earlier");
    EXPECT_EQ(ReadAll((out / "MENU_200_1033~2.txt").string()).substr(0, 8), "200 MENU");
    EXPECT_EQ(ReadAll((out / "ICON_3_1033~2.ico").string()).substr(0, 4),
              std::string("\0\0\1\0", 4));
    EXPECT_EQ(ReadAll((out / "RCDATA_801_1031~3.bin").string()).size(), 15u);
    // The names printed are the names written.
    for (const char* n : {"MENU_200_1033~2.txt", "ICON_3_1033~2.ico", "RCDATA_801_1031~3.bin"})
        EXPECT_NE(res.out.find((out / n).string() + "\n"), std::string::npos) << n;
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(out)) ++files;
    EXPECT_EQ(files, 38u + 4);
}

// The group's images in the group's order, each entry pointing at its image.
TEST(IconGroups, IconGroupHoldsEveryImageInOrder) {
    vestrel::TPEReader r;
    r.SetFileName(Res32());
    const auto path = vestrel::cli::ParseResourcePath("GROUP_ICON/700");
    const std::int32_t g = vestrel::cli::FindResource(r, *path);
    ASSERT_GE(g, 0);
    std::vector<std::uint8_t> ico;
    vestrel::IconGroupToStream(r, r.Resources(g), ico);
    const std::string f(ico.begin(), ico.end());
    ASSERT_EQ(U16(f, 2), 1);
    ASSERT_EQ(U16(f, 4), 3);
    for (int k = 0; k < 3; ++k) {
        const auto item = r.Resources(vestrel::cli::FindResource(
            r, *vestrel::cli::ParseResourcePath("ICON/" + std::to_string(k + 1))));
        const std::size_t e = 6 + 16 * static_cast<std::size_t>(k);
        ASSERT_EQ(U32(f, e + 8), item.RawDataSize);
        EXPECT_EQ(f.substr(U32(f, e + 12), U32(f, e + 8)),
                  std::string(vestrel::TResourceRawStream(r.View(), item).Bytes()));
    }
    EXPECT_EQ(U32(f, 6 + 32 + 12) + U32(f, 6 + 32 + 8), f.size());  // the last image ends the file

    // An item that is not a group is refused.
    vestrel::TResourceItem notGroup = r.Resources(g);
    notGroup.Typ = 10;
    EXPECT_THROW(vestrel::IconGroupToStream(r, notGroup, ico), vestrel::EDecodeError);
}

// wrestool -x writes the same header, entries and images. It then appends as many bytes as
// the group resource has (leftover memory, past every image the header declares), and for a
// cursor keeps the group's image size, which counts the 4 hot-spot bytes the file leaves out:
// those bytes are the only ones allowed to differ.
TEST(IconGroups, SameAsWrestool) {
    if (vtest::RunCommand("command -v wrestool >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "wrestool is not installed (Debian package icoutils)";
    vtest::TempDir tmp;
    ASSERT_EQ(vtest::RunCommand(std::string(VESTREL_CLI) + " --extract-all " + tmp.file("ours") +
                                " " + Res32() + " >/dev/null")
                  .status,
              0);
    struct Case {
        const char* file;
        const char* wrestoolArgs;
        std::size_t groupSize;
        bool cursor;
    } cases[] = {{"GROUP_ICON_700_1033.ico", "--type=14 --name=700", 48, false},
                 {"GROUP_ICON_701_1033.ico", "--type=14 --name=701", 20, false},
                 {"GROUP_CURSOR_710_1033.cur", "--type=12 --name=710", 20, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string theirs = tmp.file(std::string("w-") + c.file);
        ASSERT_EQ(vtest::RunCommand("wrestool -x " + std::string(c.wrestoolArgs) + " -o " + theirs +
                                    " " + Res32())
                      .status,
                  0);
        std::string ours = ReadAll(tmp.file(std::string("ours/") + c.file));
        std::string w = ReadAll(theirs);
        ASSERT_EQ(w.size(), ours.size() + c.groupSize);
        w.resize(ours.size());
        if (c.cursor) {
            for (std::size_t k = 0; k < U16(ours, 4); ++k) {
                const std::size_t size = 6 + 16 * k + 8;
                EXPECT_EQ(U32(w, size), U32(ours, size) + 4);
                w.replace(size, 4, ours.substr(size, 4));
            }
        }
        EXPECT_EQ(ours, w);
    }
}

// A 1-bit DIB icon image of n x n pixels: the header (its height counts the mask), black and
// white, stripes, and a mask that hides nothing.
std::vector<std::uint8_t> MonoIcon(std::uint32_t n) {
    const std::uint32_t row = (n / 8 + 3) / 4 * 4;
    std::vector<std::uint8_t> b(40 + 8 + 2 * row * n, 0);
    vtest::put32(b, 0, 40);
    vtest::put32(b, 4, n);
    vtest::put32(b, 8, 2 * n);
    vtest::put16(b, 12, 1);  // planes
    vtest::put16(b, 14, 1);  // bits per pixel
    vtest::put32(b, 44, 0x00FFFFFF);
    for (std::size_t at = 48; at < 48 + row * n; ++at) b[at] = (at / row) % 16 < 8 ? 0xF0 : 0x0F;
    return b;
}

// The .ico/.cur entry's first 8 bytes: width, height, colours, reserved, planes or hot spot x,
// bit count or hot spot y.
struct Entry {
    unsigned width, height, colours, planes, bits;
    bool operator==(const Entry&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Entry& e) {
    return o << e.width << 'x' << e.height << " colours " << e.colours << " planes/x " << e.planes
             << " bits/y " << e.bits;
}

// The group's entries say what the resource compiler wrote, which can contradict the images
// (an installer's group says height 0, that is 256, for a 128x128 image, and ImageMagick then
// rejects the file). The file's entries come from each image's own header; an image without
// one keeps the group's.
TEST(IconGroups, EntriesComeFromTheImagesOwnHeaders) {
    vestrel::TPEReader res32;
    res32.SetFileName(Res32());
    const auto bytesOf = [&](const char* path) {
        const auto b = vestrel::TResourceRawStream(res32.View(), ItemAt(res32, path)).Bytes();
        return std::vector<std::uint8_t>(b.begin(), b.end());
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> image;
        Entry group;  // what the group says
        Entry file;   // what the file must say
    };
    const Case icons[] = {
        {"128x128 said to be 128x256", MonoIcon(128), {128, 0, 0, 1, 1}, {128, 128, 2, 1, 1}},
        {"256x256 said to be 128x128", MonoIcon(256), {128, 128, 2, 1, 1}, {0, 0, 2, 1, 1}},
        {"48x48 PNG, RGBA", bytesOf("ICON/3"), {0, 0, 0, 0, 0}, {48, 48, 0, 1, 32}},
        {"16x16, 32 bits", bytesOf("ICON/1"), {32, 32, 16, 1, 4}, {16, 16, 0, 1, 32}},
        {"32x32, 4 bits", bytesOf("ICON/2"), {0, 0, 0, 0, 0}, {32, 32, 16, 1, 4}},
    };
    const Case unreadable = {"no header", vtest::Bytes("not an image"), {20, 30, 4, 1, 2},
                             {20, 30, 4, 1, 2}};
    // A cursor entry holds the hot spot where an icon's has planes and bits.
    const Case cursor = {"32x32 cursor said to be 0x0", bytesOf("CURSOR/1"), {0, 0, 0, 1, 1},
                         {32, 32, 0, 5, 7}};

    std::vector<vtest::ResItem> items;
    const auto group = [&](std::uint32_t typ, const std::string& name,
                           std::vector<const Case*> cases, std::uint16_t firstId) {
        const bool isCursor = typ == 12;
        std::vector<std::uint8_t> g(6 + 14 * cases.size(), 0);
        vtest::put16(g, 2, isCursor ? 2 : 1);
        vtest::put16(g, 4, static_cast<std::uint16_t>(cases.size()));
        for (std::size_t k = 0; k < cases.size(); ++k) {
            const Case& c = *cases[k];
            const std::size_t e = 6 + 14 * k;
            if (isCursor) {
                vtest::put16(g, e, static_cast<std::uint16_t>(c.group.width));
                vtest::put16(g, e + 2, static_cast<std::uint16_t>(2 * c.group.height));
            } else {
                vtest::put8(g, e, static_cast<std::uint8_t>(c.group.width));
                vtest::put8(g, e + 1, static_cast<std::uint8_t>(c.group.height));
                vtest::put8(g, e + 2, static_cast<std::uint8_t>(c.group.colours));
            }
            vtest::put16(g, e + 4, static_cast<std::uint16_t>(c.group.planes));
            vtest::put16(g, e + 6, static_cast<std::uint16_t>(c.group.bits));
            vtest::put32(g, e + 8, static_cast<std::uint32_t>(c.image.size()));
            const auto id = static_cast<std::uint16_t>(firstId + k);
            vtest::put16(g, e + 12, id);
            items.push_back({isCursor ? 1u : 3u, std::to_string(id), 1033, c.image});
        }
        items.push_back({typ, name, 1033, g});
    };
    group(14, "1", {&icons[0], &icons[1], &icons[2], &icons[3], &icons[4]}, 1);
    group(14, "2", {&unreadable}, 10);
    group(12, "3", {&cursor}, 20);
    vtest::TempDir tmp;
    const std::string file = tmp.file("groups.exe");
    vtest::writeFile(file, vtest::ResourceImage(items).build());

    vestrel::TPEReader r;
    r.SetFileName(file);
    const auto check = [&](const char* path, std::vector<const Case*> cases) {
        std::vector<std::uint8_t> ico;
        vestrel::IconGroupToStream(r, ItemAt(r, path), ico);
        const std::string f(ico.begin(), ico.end());
        ASSERT_EQ(U16(f, 4), cases.size());
        for (std::size_t k = 0; k < cases.size(); ++k) {
            SCOPED_TRACE(cases[k]->what);
            const std::size_t e = 6 + 16 * k;
            EXPECT_EQ((Entry{static_cast<std::uint8_t>(f[e]), static_cast<std::uint8_t>(f[e + 1]),
                             static_cast<std::uint8_t>(f[e + 2]), U16(f, e + 4), U16(f, e + 6)}),
                      cases[k]->file);
            EXPECT_EQ(f[e + 3], 0);
        }
    };
    check("GROUP_ICON/1", {&icons[0], &icons[1], &icons[2], &icons[3], &icons[4]});
    check("GROUP_ICON/2", {&unreadable});
    check("GROUP_CURSOR/3", {&cursor});

    // The files as --resource writes them are ones ImageMagick reads, every image at its size.
    if (vtest::RunCommand("command -v identify >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "identify is not installed (Debian package imagemagick)";
    for (const char* path : {"GROUP_ICON/1", "GROUP_CURSOR/3"}) {
        SCOPED_TRACE(path);
        const std::string out = tmp.file("out") + (path[6] == 'C' ? ".cur" : ".ico");
        ASSERT_EQ(vtest::RunCommand(std::string(VESTREL_CLI) + " --resource " + path +
                                    " --as image " + file + " -o " + out).status, 0);
        const auto id = vtest::RunCommand("identify -format '%wx%h\\n' " + out + " 2>&1");
        EXPECT_EQ(id.status, 0) << id.out;
        EXPECT_EQ(id.out, path[6] == 'C' ? "32x32\n" : "128x128\n256x256\n48x48\n16x16\n32x32\n");
    }
}

}  // namespace
