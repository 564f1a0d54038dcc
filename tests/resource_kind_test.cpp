// What a resource is and the file it is saved as (resources/ResourceKind.h), and the
// resource page's property table, over the resource fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Extract.h"
#include "Orvane_PE.h"
#include "core/Format.h"
#include "display/DisplayTable.h"
#include "resources/ResourceKind.h"
#include "test_util.h"

namespace {

using vestrel::TResourceKind;

// The path must be one that ParseResourcePath accepts, because its result is dereferenced
// unchecked. A resource that is not found records a failure and gives an empty item, so the caller
// runs on. The item is returned by value, which lets a test change its fields without touching the
// reader.
vestrel::TResourceItem Find(const vestrel::TPEReader& r, const char* path) {
    const std::int32_t i = vestrel::cli::FindResource(r, *vestrel::cli::ParseResourcePath(path));
    EXPECT_GE(i, 0) << path;
    return i >= 0 ? r.Resources(i) : vestrel::TResourceItem{};
}

// Each char goes through an unsigned byte first, since a signed char of 0x80 or more would spread
// its sign bit over the high byte. The caller makes sure that at + 1 is inside the string.
std::uint16_t U16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) |
                                      static_cast<std::uint8_t>(b[at + 1]) << 8);
}

class ResourceKindFixture : public ::testing::TestWithParam<const char*> {};

// Kind, saved extension, and the first bytes of the saved file: a BMP file header, an icon
// directory of type 1 (icon) or 2 (cursor), script text, or the resource's own bytes.
TEST_P(ResourceKindFixture, KindAndSavedFile) {
    vestrel::TPEReader r;
    r.SetFileName(vtest::FixturePath(std::string("bin/") + GetParam()));
    struct Case {
        const char* path;
        TResourceKind kind;
        const char* extension;
        const char* starts;  // nullptr: the resource's bytes
        int iconType;        // 1 icon, 2 cursor, 0 no icon directory
    } cases[] = {
        {"MENU/200", TResourceKind::ScriptText, ".txt", "200 MENU", 0},
        {"DIALOG/ABOUTBOX", TResourceKind::ScriptText, ".txt", "ABOUTBOX DIALOG", 0},
        {"STRING/251", TResourceKind::ScriptText, ".txt", "STRINGTABLE\r\n", 0},
        {"ACCELERATOR/100", TResourceKind::ScriptText, ".txt", "100 ACCELERATORS\r\n", 0},
        {"MESSAGETABLE/1", TResourceKind::ScriptText, ".txt", "[0x", 0},
        {"HTML/900", TResourceKind::PlainText, ".txt", nullptr, 0},
        {"MANIFEST/1", TResourceKind::PlainText, ".txt", nullptr, 0},
        {"REGISTRY/101", TResourceKind::PlainText, ".txt", nullptr, 0},
        {"BITMAP/600", TResourceKind::Bitmap, ".bmp", "BM", 0},
        {"ICON/3", TResourceKind::Icon, ".ico", nullptr, 1},
        {"CURSOR/1", TResourceKind::Cursor, ".cur", nullptr, 2},
        {"GROUP_ICON/700", TResourceKind::IconGroup, ".ico", nullptr, 1},
        {"GROUP_CURSOR/710", TResourceKind::CursorGroup, ".cur", nullptr, 2},
        {"RCDATA/801", TResourceKind::Raw, ".bin", nullptr, 0},
        {"MYTYPE/MYDATA", TResourceKind::Raw, ".bin", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const vestrel::TResourceItem item = Find(r, c.path);
        EXPECT_EQ(vestrel::ResourceKindOf(item), c.kind);
        const vestrel::TResourceFile file = vestrel::ResourceFile(r, item);
        // The kind is checked a second time because the saved file carries its own copy, which has
        // to agree with ResourceKindOf.
        EXPECT_EQ(file.Kind, c.kind);
        EXPECT_EQ(file.Extension, c.extension);
        if (c.starts) {
            // Searching backwards from position 0 can match at the very start and nowhere else, so
            // a result of 0 means that the file begins with the text.
            EXPECT_EQ(file.Bytes.rfind(c.starts, 0), 0u) << file.Bytes.substr(0, 40);
        } else if (c.iconType != 0) {
            // An icon directory opens with three 16-bit words: a reserved zero, the type and the
            // number of images. The size is asserted before U16 reads the first two; a failure
            // here ends the whole test and not just this case.
            ASSERT_GE(file.Bytes.size(), 6u);
            EXPECT_EQ(U16(file.Bytes, 0), 0);
            EXPECT_EQ(U16(file.Bytes, 2), c.iconType);
        } else {
            EXPECT_EQ(file.Bytes, vestrel::RawResourceFile(r, item).Bytes);
        }
        // A picture kind is its own picture; anything else is tried as a bitmap and refused.
        if (vestrel::IsPictureKind(c.kind)) {
            const vestrel::TResourcePicture picture = vestrel::ResourcePicture(r, item);
            EXPECT_EQ(picture.Extension, c.extension);
            // The picture route and the save route must give the same bytes, so what is shown as a
            // picture is also what is saved.
            EXPECT_EQ(std::string(picture.Bytes.begin(), picture.Bytes.end()), file.Bytes);
        } else {
            EXPECT_THROW(vestrel::ResourcePicture(r, item), vestrel::EDecodeError);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Windres, ResourceKindFixture, ::testing::Values("res32.exe", "res64.exe"));

// Header sizes the bitmap formats define, with a depth a bitmap can have.
TEST(ResourceKind, LooksLikeBitmap) {
    // Builds a header that is zero but for its size field and bit depth. The length is independent
    // of the size field, so a header can claim more bytes than it has; it must be at least 4 for
    // the size to fit.
    const auto header = [](std::uint32_t size, std::uint16_t bits, std::size_t length = 40) {
        std::vector<std::uint8_t> b(length);
        for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
        // The 12-byte header has 16-bit width and height, which puts the depth at offset 10; the
        // larger headers have it at 14. With a length of 15 the depth does not fit and is left
        // out.
        const std::size_t at = size == 12 ? 10 : 14;
        if (at + 2 <= length) {
            b[at] = static_cast<std::uint8_t>(bits);
            b[at + 1] = static_cast<std::uint8_t>(bits >> 8);
        }
        return b;
    };
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool bitmap;
    } cases[] = {
        {header(40, 24), true},  {header(12, 8), true},   {header(124, 32), true},
        {header(40, 3), false},  {header(20, 24), false}, {header(40, 24, 15), false},
    };
    // The refused cases fail for one reason each: 3 is not a bitmap depth, 20 is not a header
    // size, and 15 bytes end in the middle of the depth field.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes[0] << " " << c.bytes.size());
        EXPECT_EQ(vestrel::LooksLikeBitmap(vestrel::ByteView(c.bytes.data(), c.bytes.size())),
                  c.bitmap);
    }
}

// The rows the resource page shows; an entropy that was not computed reads "-".
TEST(ResourceProperties, RowsOfAResource) {
    vestrel::TPEReader r;
    r.SetFileName(vtest::FixturePath("bin/res32.exe"));
    vestrel::TResourceItem item = Find(r, "MENU/200");
    auto table = vestrel::MakeResourcePropertyTable(item);
    ASSERT_EQ(table->ColumnCount(), 2);
    std::vector<std::string> titles, values;
    for (int row = 0; row < table->RowCount(); ++row) {
        titles.push_back(table->Text(row, 0));
        values.push_back(table->Text(row, 1));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Name", "Type", "Language", "Code page", "RVA",
                                                "Offset", "Size", "Entropy"}));
    EXPECT_EQ(values[0], "200");
    EXPECT_EQ(values[1], "MENU");
    EXPECT_EQ(values[2], "1033");
    // The fifth row, titled RVA, is filled from RawDataOffset, padded with zeros to eight hex
    // digits.
    EXPECT_EQ(values[4], vestrel::Fmt("0x%8.8X", item.RawDataOffset));
    EXPECT_EQ(values[6], std::to_string(item.RawDataSize) + " B");
    // The text carries the unit, while Raw keeps the plain number. std::get throws if the cell
    // holds another type, so this also pins the type to uint64_t.
    EXPECT_EQ(std::get<std::uint64_t>(table->Raw(6, 1)), item.RawDataSize);
    EXPECT_EQ(values[7], vestrel::Fmt("%1.3f", item.Entropy));

    // NaN is how an item says that its entropy was not computed. The table is built again
    // afterwards, so the new value is sure to be the one read.
    item.Entropy = std::numeric_limits<double>::quiet_NaN();
    table = vestrel::MakeResourcePropertyTable(item);
    EXPECT_EQ(table->Text(7, 1), "-");
    // Besides the dash in the text, the raw cell must be empty, so that NaN is not handed on as a
    // number.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(table->Raw(7, 1)));
}

}  // namespace
