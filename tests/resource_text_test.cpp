// Resource content as script text: the decoders over the windres fixtures against golden
// files, and over hand-made bytes for the cases no resource compiler writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "resources/ResourceDecoders.h"
#include "test_util.h"

namespace {

using vestrel::TResourceRawStream;
using vestrel::TStringList;
using namespace std::string_literals;

std::string GoldenDir() { return std::string(VESTREL_FIXTURES) + "/../golden/resources"; }

// Golden files are rewritten when the variable is exactly 1; unset or with another value, the run
// just compares.
bool Regenerate() {
    const char* v = std::getenv("VESTREL_REGEN_GOLDEN");
    return v != nullptr && std::string(v) == "1";
}

// Every line gets a newline, the last one too, so the golden files end with one.
std::string Join(const TStringList& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

// A file that cannot be opened reads as empty, so a missing golden file shows up as a mismatch
// against the decoded text.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Golden file name of an item: type, name and language.
std::string GoldenName(const vestrel::TResourceItem& item) {
    std::string type = item.TypeName;
    // A type with a name of its own is listed in quotes, which do not belong in a file name. A
    // menu gives MENU_200_1033.txt.
    std::erase(type, '"');
    return type + "_" + item.Name + "_" + item.Lang + ".txt";
}

bool HasScriptText(std::uint32_t typ) {
    switch (typ) {
        // These are numeric resource types, among them 4 for menus, 5 for dialogs, 6 for string
        // tables, 9 for accelerators and 11 for message tables. Pictures and raw data are left out
        // because they have no text form to compare.
        case 4: case 5: case 6: case 9: case 11: case 23: case 24: case 125: return true;
        default: return false;
    }
}

// Both fixtures come from the same .rc, so both must give the same texts; res32.exe writes
// the golden files when they are regenerated.
class FixtureText : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureText, MatchesGoldenFiles) {
    vestrel::TPEReader r;
    r.SetFileName(vtest::FixturePath(std::string("bin/") + GetParam()));
    ASSERT_TRUE(r.Valid());
    // With a single writer, the second fixture is still compared against what the first one wrote,
    // so a difference between the two shows up even while regenerating.
    const bool regen = Regenerate() && std::string(GetParam()) == "res32.exe";
    int checked = 0;
    for (std::int32_t i = 0; i < r.ResourceCount(); ++i) {
        const auto& item = r.Resources(i);
        if (!HasScriptText(item.Typ)) continue;
        TStringList lines;
        vestrel::ResourceItemToText(r.View(), item, lines);
        const std::string path = GoldenDir() + "/" + GoldenName(item);
        if (regen) {
            std::filesystem::create_directories(GoldenDir());
            // The temporary stream closes at the end of this statement, so the comparison below
            // already reads the finished file.
            std::ofstream(path, std::ios::binary) << Join(lines);
        }
        EXPECT_EQ(Join(lines), ReadFile(path)) << path;
        ++checked;
    }
    // An exact count, so that a resource dropped by the reader or by the type filter fails the
    // test instead of going unchecked.
    EXPECT_EQ(checked, 16);
}

INSTANTIATE_TEST_SUITE_P(Resources, FixtureText, ::testing::Values("res32.exe", "res64.exe"));

}  // namespace

// ---- hand-made resource bytes --------------------------------------------------------------

namespace {

// Little-endian resource bytes.
struct Bytes {
    // The adding methods return the object itself, so a resource can be written as one chain in
    // the order of its fields.
    std::vector<std::uint8_t> b;
    Bytes& u8(std::uint8_t v) {
        b.push_back(v);
        return *this;
    }
    // Low byte first; u32 builds on this with the low word first.
    Bytes& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8)); }
    Bytes& u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16)); }
    // UTF-16 text of ASCII characters, optionally zero-terminated.
    Bytes& w(const std::string& s, bool zero = true) {
        // Widened as an unsigned byte, so a char above 127 would not fill the high byte with sign
        // bits.
        for (char c : s) u16(static_cast<std::uint8_t>(c));
        if (zero) u16(0);
        return *this;
    }
    // A counted string-table entry.
    Bytes& counted(const std::string& s) { return u16(static_cast<std::uint16_t>(s.size())).w(s, false); }
    // Copies the bytes as they are. Text with zeros inside needs the s suffix or an explicit
    // length, or it ends at the first zero.
    Bytes& raw(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Pads to a multiple of 4 counted from the start of the resource, the boundary on which a
    // dialog's controls begin.
    Bytes& pad4() {
        while (b.size() % 4) b.push_back(0);
        return *this;
    }
    // Works on a copy, so one resource can be cut at many lengths. An n above the size would add
    // zeros instead of cutting.
    Bytes cut(std::size_t n) const {
        Bytes c = *this;
        c.b.resize(n);
        return c;
    }
    // The stream is made from a view of b, so the object has to stay alive and unchanged while the
    // stream is read.
    TResourceRawStream stream() const { return TResourceRawStream(vestrel::ByteView(b.data(), b.size())); }
};

TStringList StringTable(const Bytes& data, const std::string& name) {
    auto s = data.stream();
    TStringList out;
    vestrel::DecodeStringTable(name, s, out);
    return out;
}

TEST(StringTableText, IdsFollowTheBlockName) {
    Bytes block;
    // A block has sixteen places, and an empty string takes up its place without giving a line,
    // which is why "three" has id 3. The spaces before it and the line break after it are trimmed.
    block.counted("zero").counted("").counted("").counted("  three\r\n");
    for (int i = 4; i < 16; ++i) block.counted("");
    EXPECT_EQ(StringTable(block, "1"),
              (TStringList{"STRINGTABLE", "BEGIN", "  0, \"zero\"", "  3, \"three\"", "END"}));
    // Block n starts at id (n - 1) * 16, so block 7 starts at 96 and its fourth string is 99. A
    // name that is not a number counts from 0.
    EXPECT_EQ(StringTable(block, "7")[2], "  96, \"zero\"");
    EXPECT_EQ(StringTable(block, "7")[3], "  99, \"three\"");
    EXPECT_EQ(StringTable(block, "NAMED")[2], "  0, \"zero\"");

    Bytes empty;
    for (int i = 0; i < 16; ++i) empty.counted("");
    EXPECT_EQ(StringTable(empty, "2"), (TStringList{"STRINGTABLE", "BEGIN", "END"}));
}

// A block that ends early keeps the strings before the cut and still closes.
TEST(StringTableText, TruncatedBlockEndsTheList) {
    Bytes block;
    // The third entry claims 40 characters and has three, so it is dropped whole rather than shown
    // in part.
    block.counted("one").counted("two").u16(40).w("abc", false);
    EXPECT_EQ(StringTable(block, "1"),
              (TStringList{"STRINGTABLE", "BEGIN", "  0, \"one\"", "  1, \"two\"", "END"}));
    // "one" takes 2 + 6 = 8 bytes, so the ninth byte is half of the next count.
    EXPECT_EQ(StringTable(block.cut(9), "1"),
              (TStringList{"STRINGTABLE", "BEGIN", "  0, \"one\"", "END"}));
    EXPECT_EQ(StringTable(Bytes(), "1"), (TStringList{"STRINGTABLE", "BEGIN", "END"}));
}

TStringList Accelerators(const Bytes& data) {
    auto s = data.stream();
    TStringList out;
    vestrel::DecodeAccelerators("9", s, out);
    return out;
}

TEST(AcceleratorText, EntriesUpToTheLastFlag) {
    Bytes t;
    // An entry is four words: flags, key, command id and padding. Flag 0x01 marks a virtual key,
    // 0x02 no-invert, 0x04 shift, 0x08 control, 0x10 alt and 0x80 the last entry. The fifth entry
    // has 0x80, so the sixth must not show.
    t.u16(0x01 | 0x08).u16(0x74).u16(101).u16(0)          // VK_F5 + Control
        .u16(0x00).u16(3).u16(7).u16(0)                   // character code 3
        .u16(0x01).u16(0x5E).u16(5).u16(0)                // a key without a name
        .u16(0x02 | 0x1C).u16('a').u16(8).u16(0)          // character, modifiers, no-invert
        .u16(0x80 | 0x01 | 0x04 | 0x10).u16(0x10).u16(9).u16(0)
        .u16(0x01).u16(0x41).u16(10).u16(0);              // after the last entry
    // Shift, control and alt are written for virtual keys alone: the "a" entry has their bits set
    // and still shows just NOINVERT. A key without a name leaves its place empty, and a control
    // character gives empty quotes.
    EXPECT_EQ(Accelerators(t), (TStringList{"9 ACCELERATORS", "BEGIN",
                                            "  VK_F5, 101, VIRTKEY, CONTROL", "  \"\", 7",
                                            "  , 5, VIRTKEY", "  \"a\", 8, NOINVERT",
                                            "  VK_SHIFT, 9, VIRTKEY, SHIFT, ALT", "END"}));
    Bytes one;
    // The command id is unsigned, so 65535 must not come out as -1.
    one.u16(0x80).u16('Q').u16(65535).u16(0);
    EXPECT_EQ(Accelerators(one), (TStringList{"9 ACCELERATORS", "BEGIN", "  \"Q\", 65535", "END"}));
}

// Without the last-entry flag the table ends with the last whole entry.
TEST(AcceleratorText, TableWithoutLastFlagEndsWithTheData) {
    Bytes t;
    // The third entry has 4 of its 8 bytes and is left out.
    t.u16(0x01).u16(0x70).u16(1).u16(0).u16(0x01).u16(0x71).u16(2).u16(0).u16(0x01).u16(0x72);
    EXPECT_EQ(Accelerators(t), (TStringList{"9 ACCELERATORS", "BEGIN", "  VK_F1, 1, VIRTKEY",
                                            "  VK_F2, 2, VIRTKEY", "END"}));
}

TEST(AcceleratorText, VirtualKeyNames) {
    // The values are mostly the edges of the named ranges and the gaps beside them: 112 to 135 are
    // F1 to F24, and 136 has no name.
    const std::pair<int, const char*> keys[] = {
        {0, ""},           {1, "VK_LBUTTON"}, {5, ""},           {8, "VK_BACK"},
        {13, "VK_RETURN"}, {16, "VK_SHIFT"},  {21, "VK_KANA"},   {22, "VK_HANGUL"},
        {26, "VK_KANJI"},  {27, "VK_ESCAPE"}, {32, "VK_SPACE"},  {40, "VK_DOWN"},
        {47, "VK_HELP"},   {48, "VK_0"},      {57, "VK_9"},      {58, ""},
        {65, "VK_A"},      {90, "VK_Z"},      {91, "VK_LWIN"},   {94, ""},
        {96, "VK_NUMPAD0"}, {105, "VK_NUMPAD9"}, {106, "VK_MULTIPLY"}, {111, "VK_DIVIDE"},
        {112, "VK_F1"},    {135, "VK_F24"},   {136, ""},         {144, "VK_NUMLOCK"},
        {145, "VK_SCROLL"}, {146, ""},        {160, "VK_LSHIFT"}, {165, "VK_RMENU"},
        {166, ""},         {229, "VK_PROCESSKEY"}, {230, ""},    {246, "VK_ATTN"},
        {254, "VK_OEM_CLEAR"}, {255, ""},
    };
    for (const auto& [key, name] : keys)
        EXPECT_EQ(vestrel::VirtualKeyName(static_cast<std::uint8_t>(key)), name) << key;
    // 31 is the last control code and gives no text; 0xE9 comes out as two bytes of UTF-8.
    EXPECT_EQ(vestrel::AcceleratorCharText(31), "");
    EXPECT_EQ(vestrel::AcceleratorCharText(0xE9), "\xC3\xA9");
}

TStringList Messages(const Bytes& data) {
    auto s = data.stream();
    // The list starts with a line of its own to show that DecodeMessageTable appends and does not
    // clear, even when it finds nothing.
    TStringList out{"kept"};
    vestrel::DecodeMessageTable(s, out);
    return out;
}

TEST(MessageTableText, BlocksAndEntries) {
    Bytes t;
    // After the count come blocks of lowest id, highest id and offset, 12 bytes each. Three of
    // them end at 4 + 36 = 40, where the first block's entries start.
    t.u32(3)
        .u32(0x80000001).u32(0x80000002).u32(40)  // two 8-bit messages
        .u32(9).u32(8).u32(0)                     // highest below lowest: skipped
        .u32(5).u32(5).u32(80);                   // one UTF-16 message
    // An entry's length counts its own 4-byte header: 4 + 12 = 16, then 4 + 20 = 24, which reaches
    // offset 80. The second text stops at its first zero, so "tail" must not show.
    t.u16(16).u16(0).raw(" first\r\n\0\0\0\0"s).u16(24).u16(0).raw("second\0tail\0\0\0\0\0\0\0\0\0"s);
    // The entries above already fill 80 bytes; this ties the next one to the offset that the third
    // block names.
    t.b.resize(80);
    // Flag 1 marks UTF-16 text. Five units with the terminator, one word of padding and the header
    // make 16 bytes.
    t.u16(16).u16(1).w("wide").u16(0);
    EXPECT_EQ(Messages(t), (TStringList{"kept", "[0x80000001] first", "[0x80000002] second",
                                        "[0x00000005] wide"}));
    EXPECT_EQ(Messages(Bytes().u32(0)), TStringList{"kept"});
    // The largest possible count with no block behind it must stop at the end of the data and not
    // run through the count.
    EXPECT_EQ(Messages(Bytes().u32(0xFFFFFFFF)), TStringList{"kept"});
}

// Offsets, lengths and id ranges that do not fit end the decoding; a text without a
// terminator is cut at the end of its entry.
TEST(MessageTableText, DamagedTablesEndCleanly) {
    Bytes zeroLength;
    // The entry of length 12 has 8 bytes of text and no zero. The next entry has length 0 and
    // would never move the position forward, so it has to end a block whose ids run up to
    // 0xFFFFFFFF.
    zeroLength.u32(1).u32(1).u32(0xFFFFFFFF).u32(16).u16(12).u16(0).raw("abcdefgh").u16(0).u16(0);
    // The text runs to the end of its entry without a terminator.
    EXPECT_EQ(Messages(zeroLength), (TStringList{"kept", "[0x00000001] abcdefgh"}));

    Bytes offsetOutside;
    offsetOutside.u32(1).u32(1).u32(1).u32(1000);
    EXPECT_EQ(Messages(offsetOutside), TStringList{"kept"});

    Bytes countTooBig;
    // One whole block follows the huge count. The second would be read from the 8 bytes of the
    // entry itself and lacks its offset, so decoding ends after one message.
    countTooBig.u32(0x7FFFFFFF).u32(1).u32(1).u32(16).u16(8).u16(0).raw("xyzw");
    EXPECT_EQ(Messages(countTooBig), (TStringList{"kept", "[0x00000001] xyzw"}));

    // Many blocks over the same entries, each claiming the whole id range: bounded work.
    Bytes overlapping;
    overlapping.u32(2000);
    // Each block points behind the last one, at 4 + 12 * 2000 = 24004, where the 2000 shared
    // entries begin.
    for (int i = 0; i < 2000; ++i) overlapping.u32(0).u32(0xFFFFFFFF).u32(4 + 12 * 2000);
    for (int i = 0; i < 2000; ++i) overlapping.u16(8).u16(0).raw("abc\0"s);
    const auto lines = Messages(overlapping);
    // At most one message for every 8 bytes, the size of an entry here, plus the "kept" line:
    // 40004 / 8 + 1 = 5001. Reading the shared entries once per block would give 4,000,000.
    EXPECT_LE(lines.size(), overlapping.b.size() / 8 + 1);
}

TStringList Menu(const Bytes& data) {
    auto s = data.stream();
    TStringList out;
    vestrel::DecodeMenu("MAIN", s, out);
    return out;
}

TEST(MenuText, NestedPopupsCloseTheirLevels) {
    Bytes m;
    // The menu header is two words, both zero. An item is flags, id and text; a popup, flag 0x10,
    // has no id. Flag 0x80 marks the last item of its level.
    m.u32(0)
        .u16(0x10).w("File")
        .u16(0).u16(100).w("Open")
        .u16(0x80 | 0x01).u16(101).w("Exit")
        .u16(0x10 | 0x80).w("Help")
        .u16(0x10 | 0x80).w("More")                 // last item of Help, a popup itself
        .u16(0x80 | 0x09).u16(102).w("About");
    // "Exit" closes File. "About" closes More, and since More was itself the last item of Help,
    // that level closes with it, which gives two END lines in a row.
    EXPECT_EQ(Menu(m), (TStringList{"MAIN MENU", "POPUP \"File\"", "BEGIN",
                                    "  MENUITEM \"Open\", 100", "  MENUITEM \"Exit\", 101, GRAYED",
                                    "END", "POPUP \"Help\"", "BEGIN", "  POPUP \"More\"",
                                    "  BEGIN", "    MENUITEM \"About\", 102, GRAYED, CHECKED",
                                    "  END", "END"}));
}

TEST(MenuText, SeparatorsEmptyPopupsAndFlags) {
    Bytes m;
    m.u32(0)
        .u16(0).u16(0).w("")                   // separator
        .u16(0).u16(0).w("Zero")               // id 0 with a text: an item
        .u16(0x10 | 0x80).w("")                // popup without text: no block, 0x80 ignored
        .u16(0x1FF ^ 0x10 ^ 0x80).u16(7).w("All")
        .u16(0x80).u16(8).w("Last");
    // The combined value is 0x16F, the seven flags that have a name. The popup without text leaves
    // no line, and its 0x80 does not end the menu, because "All" and "Last" still follow.
    EXPECT_EQ(Menu(m), (TStringList{"MAIN MENU", "MENUITEM SEPARATOR", "MENUITEM \"Zero\", 0",
                                    "MENUITEM \"All\", 7, GRAYED, INACTIVE, BITMAP, OWNERDRAW, "
                                    "CHECKED, MENUBARBREAK, MENUBREAK",
                                    "MENUITEM \"Last\", 8"}));
    EXPECT_EQ(vestrel::MenuFlagsText(0), "");
    // 0x10 and 0x80 describe the structure of the menu and are not written as options.
    EXPECT_EQ(vestrel::MenuFlagsText(0x90), "");
}

// No last-item flag anywhere: the items are written and the open levels stay open; a text or
// an id cut by the end of the data ends the menu.
TEST(MenuText, MenuWithoutLastFlagEndsWithTheData) {
    Bytes m;
    m.u32(0).u16(0x10).w("File").u16(0).u16(100).w("Open").u16(0).u16(101).w("Cut", false);
    EXPECT_EQ(Menu(m), (TStringList{"MAIN MENU", "POPUP \"File\"", "BEGIN",
                                    "  MENUITEM \"Open\", 100", "  MENUITEM \"Cut\", 101"}));
    // Dropping one byte halves the last character, so the text keeps its whole characters, "Cu".
    EXPECT_EQ(Menu(m.cut(m.b.size() - 1)).back(), "  MENUITEM \"Cu\", 101");
    // Three bytes are less than the 4-byte menu header, so nothing but the title line is written.
    EXPECT_EQ(Menu(m.cut(3)), TStringList{"MAIN MENU"});

    // Thousands of nested popups: the indentation stops growing, the output stays linear.
    Bytes deep;
    deep.u32(0);
    for (int i = 0; i < 5000; ++i) deep.u16(0x10).w("p");
    std::size_t total = 0;
    for (const auto& line : Menu(deep)) total += line.size();
    // Each popup gives two lines, allowed 50 characters on average, 500,000 in all. Two more
    // spaces for each of 5000 levels would add up to about 50 million.
    EXPECT_LT(total, 5000u * 2 * 50);
}

TStringList Dialog(const Bytes& data) {
    auto s = data.stream();
    TStringList out;
    vestrel::DecodeDialog("DLG", s, out);
    return out;
}

TEST(DialogText, StandardTemplate) {
    Bytes d;
    // The fixed header is 18 bytes: style, extended style, number of controls, then position and
    // size as signed words, so -5 stays negative. Style bit 0x40 says that the font fields follow
    // the title.
    d.u32(0x10CF0000 | 0x40).u32(0).u16(3).u16(static_cast<std::uint16_t>(-5)).u16(10).u16(100).u16(50)
        .u16(0xFFFF).u16(7)      // menu by ordinal
        .w("MyClass")            // class by name
        .w("Title")
        .u16(8).w("Font")
        .pad4();
    // A button with a title ordinal, a combo box, and a control of an unknown atom.
    d.u32(0x50010000).u32(0).u16(1).u16(2).u16(3).u16(4).u16(0xFFFF)
        .u16(0xFFFF).u16(0x80).u16(0xFFFF).u16(0x0065).u16(0).pad4();
    // The three extra bytes must be skipped and the padding after them too, or the next control
    // would be read from the wrong place.
    d.u32(0).u32(0x100).u16(5).u16(6).u16(7).u16(8).u16(9)
        .u16(0xFFFF).u16(0x85).w("").u16(3).raw("abc").pad4();
    d.u32(0).u32(0).u16(0).u16(0).u16(0).u16(0).u16(10).u16(0xFFFF).u16(0x86).w("x").u16(0);
    // Bits 0x10000 and 0x20000 each have two names, and both are written. An id of a standard
    // template is 16 bits and unsigned, hence 65535. An unknown class number and a zero style
    // leave their places empty.
    EXPECT_EQ(Dialog(d),
              (TStringList{
                  "DLG DIALOG -5, 10, 100, 50",
                  "STYLE DS_SETFONT | WS_BORDER | WS_DLGFRAME | WS_GROUP | WS_MAXIMIZEBOX | "
                  "WS_MINIMIZEBOX | WS_SYSMENU | WS_TABSTOP | WS_THICKFRAME | WS_VISIBLE",
                  "CAPTION \"Title\"", "FONT 8, \"Font\"", "BEGIN",
                  "  CONTROL \"101\", 65535, BUTTON, WS_CHILD | WS_MAXIMIZEBOX | WS_TABSTOP | "
                  "WS_VISIBLE, 1, 2, 3, 4",
                  "  CONTROL \"\", 9, COMBOBOX, WS_EX_WINDOWEDGE | WS_EX_LEFT | WS_EX_LTRREADING | "
                  "WS_EX_RIGHTSCROLLBAR, 5, 6, 7, 8",
                  "  CONTROL \"x\", 10, , , 0, 0, 0, 0", "END"}));
}

TEST(DialogText, ExtendedTemplate) {
    Bytes d;
    // Version 1 and 0xFFFF mark the extended form, which has a help id and puts the extended style
    // before the style. The font adds weight, italic and character set; the last two are shown as
    // one number, 1 * 256 + 204 = 460.
    d.u16(1).u16(0xFFFF).u32(0).u32(0).u32(0x80000000 | 0x40).u16(1).u16(0).u16(0).u16(20).u16(10)
        .u16(0).w("Cls").w("")                   // no menu, class by name, empty title
        .u16(9).u16(700).u8(1).u8(0xCC).w("Face")
        .pad4();
    // The id is 32 bits here and prints as -1, where the standard form gives 65535. The help id
    // comes first in the data and last in the line.
    d.u32(0xFFFFFFFF).u32(0).u32(0x40000000).u16(1).u16(2).u16(3).u16(4).u32(0xFFFFFFFF)
        .w("custom").w("Text").u16(0);
    EXPECT_EQ(Dialog(d), (TStringList{"DLG DIALOGEX 0, 0, 20, 10", "STYLE DS_SETFONT | WS_POPUP",
                                      "FONT 9, \"Face\", 700, 460", "BEGIN",
                                      "  CONTROL \"Text\", -1, custom, WS_CHILD, 1, 2, 3, 4, -1",
                                      "END"}));
}

// No font style: no font fields; a dialog cut inside its controls keeps its lines and
// closes; one shorter than its fixed header gives nothing.
TEST(DialogText, NoFontAndTruncatedTemplates) {
    Bytes d;
    // Style bit 0x40 is clear, so the controls follow the title directly and no FONT line is
    // written.
    d.u32(0x40000000).u32(0).u16(2).u16(1).u16(2).u16(3).u16(4).u16(0).u16(0).w("").pad4();
    d.u32(0).u32(0).u16(0).u16(0).u16(0).u16(0).u16(1).u16(0xFFFF).u16(0x81).w("Edit").u16(0).pad4();
    d.u32(0).u32(0).u16(0).u16(0).u16(0).u16(0).u16(2).u16(0xFFFF).u16(0x82).w("Second").u16(0);
    const TStringList full = Dialog(d);
    EXPECT_EQ(full, (TStringList{"DLG DIALOG 1, 2, 3, 4", "STYLE WS_CHILD", "BEGIN",
                                 "  CONTROL \"Edit\", 1, EDIT, , 0, 0, 0, 0",
                                 "  CONTROL \"Second\", 2, STATIC, , 0, 0, 0, 0", "END"}));
    for (std::size_t n = 0; n < d.b.size(); ++n) {
        const TStringList part = Dialog(d.cut(n));
        // 18 bytes are the fixed header. From there on, any cut must still give an opened and
        // closed dialog with no more lines than the whole one.
        if (n < 18) {
            EXPECT_TRUE(part.empty()) << n;
        } else {
            ASSERT_GE(part.size(), 3u) << n;
            EXPECT_EQ(part.back(), "END") << n;
            EXPECT_LE(part.size(), full.size()) << n;
        }
    }
    // Left, left-to-right and right scroll bar are the defaults, named when their opposite bits
    // are clear. An extended style of 0, as in the dialogs above, gives no names at all.
    EXPECT_EQ(vestrel::WindowStyleText(0, 0x100),
              "WS_EX_WINDOWEDGE | WS_EX_LEFT | WS_EX_LTRREADING | WS_EX_RIGHTSCROLLBAR");
    // 0x1000, 0x2000 and 0x4000 select the three opposites, which replace the default names.
    EXPECT_EQ(vestrel::WindowStyleText(0, 0x77000),
              "WS_EX_RIGHT | WS_EX_RTLREADING | WS_EX_LEFTSCROLLBAR | WS_EX_CONTROLPARENT | "
              "WS_EX_STATICEDGE | WS_EX_APPWINDOW");
    EXPECT_EQ(vestrel::ControlClassName(0x84), "SCROLLBAR");
}

TEST(TextResource, BytesUpToZeroSplitIntoLines) {
    auto lines = [](const std::string& text) {
        Bytes b;
        b.raw(text);
        auto s = b.stream();
        // Starting with a line in the list shows that DecodeTextResource replaces its content,
        // unlike the message table decoder.
        TStringList out{"old"};
        vestrel::DecodeTextResource(s, out);
        return out;
    };
    // CR LF, a lone LF and a lone CR each end one line, and an empty line between them is kept.
    // The explicit length lets the zero and the "f" after it into the data, and the "f" must not
    // show.
    EXPECT_EQ(lines(std::string("a\r\nb\nc\rd\r\n\r\ne\0f", 16)),
              (TStringList{"a", "b", "c", "d", "", "e"}));
    EXPECT_EQ(lines("caf\xE9"), TStringList{"caf\xC3\xA9"});
    // Empty data gives no lines, not one empty line.
    EXPECT_EQ(lines(""), TStringList{});
}

}  // namespace
