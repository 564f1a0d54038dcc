// Resources by TYPE/NAME[/LANG], --extract-all, and icon and cursor groups as multi-image
// files (checked against wrestool where icoutils is installed).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "Extract.h"
#include "Orvane_PE.h"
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

}  // namespace
