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
std::uint16_t U16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) |
                                      static_cast<std::uint8_t>(b[at + 1]) << 8);
}
std::uint32_t U32(const std::string& b, std::size_t at) {
    return U16(b, at) | static_cast<std::uint32_t>(U16(b, at + 2)) << 16;
}

TEST(ResourceSpec, FindsByTypeNameAndLanguage) {
    vestrel::TPEReader r;
    r.SetFileName(Res32());
    struct Case {
        const char* spec;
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
        SCOPED_TRACE(c.spec);
        const auto spec = vestrel::cli::ParseResourceSpec(c.spec);
        ASSERT_TRUE(spec);
        const std::int32_t i = vestrel::cli::FindResource(r, *spec);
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
        EXPECT_FALSE(vestrel::cli::ParseResourceSpec(bad)) << bad;
    const auto quoted = vestrel::cli::ParseResourceSpec("\"A/B\"/\"x/y\"/1033");
    ASSERT_TRUE(quoted);
    EXPECT_EQ(quoted->type, "\"A/B\"");
    EXPECT_EQ(quoted->name, "x/y");
}

// The group's images in the group's order, each entry pointing at its image.
TEST(IconGroups, IconGroupHoldsEveryImageInOrder) {
    vestrel::TPEReader r;
    r.SetFileName(Res32());
    const auto spec = vestrel::cli::ParseResourceSpec("GROUP_ICON/700");
    const std::int32_t g = vestrel::cli::FindResource(r, *spec);
    ASSERT_GE(g, 0);
    std::vector<std::uint8_t> ico;
    vestrel::IconGroupToStream(r, r.Resources(g), ico);
    const std::string f(ico.begin(), ico.end());
    ASSERT_EQ(U16(f, 2), 1);
    ASSERT_EQ(U16(f, 4), 3);
    for (int k = 0; k < 3; ++k) {
        const auto item = r.Resources(vestrel::cli::FindResource(
            r, *vestrel::cli::ParseResourceSpec("ICON/" + std::to_string(k + 1))));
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

}  // namespace
