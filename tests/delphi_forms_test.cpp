// Form resources and their text: the fixture forms against golden texts and against Free
// Pascal's reading of the same streams, each value type, malformed streams, the form list on
// builder layouts, and vestrel-cli --form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/Format.h"
#include "delphi/FormText.h"
#include "delphi_images.h"
#include "test_util.h"

namespace {

using vestrel::ByteView;
using vestrel::EFormStreamError;
using vestrel::FormStreamToString;
using vestrel::TPEReader;
using vestrel::TStringList;

std::string GoldenDir() { return std::string(VESTREL_FIXTURES) + "/../golden/forms"; }

bool Regenerate() {
    const char* v = std::getenv("VESTREL_REGEN_GOLDEN");
    return v != nullptr && std::string(v) == "1";
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string StdExe() { return vtest::FixturePath("bin/delphi_std.exe"); }

// The bytes of the first RCDATA item named `name`.
std::string FormBytes(const TPEReader& r, const std::string& name) {
    const auto item = r.GetResourceByName(name, "RCDATA");
    return std::string(vestrel::TResourceRawStream(r.View(), item).Bytes());
}

std::string ToText(std::string_view bytes) {
    return FormStreamToString(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// ---- the fixture's form list ------------------------------------------------------------------

TEST(DelphiForms, FixtureList) {
    TPEReader r;
    r.SetFileName(StdExe());
    ASSERT_TRUE(r.Valid());
    // Stored order; TFORM2 twice (two languages), 101 named by number; SHORTDATA (3 bytes),
    // NOTAFORM and FAKEFORM (type 240, a form's bytes) are not forms.
    const std::vector<std::string> forms = {"TBROKENFORM", "TDOUBLEFORM", "TEXTRASFORM",
                                            "TFENETRE",    "TFORM1",      "TFORM2",
                                            "TFORM2",      "TVALUESFORM", "101"};
    ASSERT_EQ(r.FormCount(), static_cast<std::int32_t>(forms.size()));
    std::int64_t total = 0;
    for (std::int32_t i = 0; i < r.ResourceCount(); ++i) {
        const auto& item = r.Resources(i);
        if (item.Typ == 10 && std::find(forms.begin(), forms.end(), item.Name) != forms.end())
            total += item.RawDataSize;
    }
    for (std::size_t i = 0; i < forms.size(); ++i)
        EXPECT_EQ(r.Forms(static_cast<std::int32_t>(i)), forms[i]);
    EXPECT_EQ(r.TotalFormSize(), total);
    EXPECT_EQ(total, 2745);
}

// ---- golden texts ---------------------------------------------------------------------------

// Every fixture form as the conversion writes it (CR LF, BOM when needed); GetFormSource gives
// the same text as lines. The golden files were checked by eye.
TEST(DelphiForms, GoldenTexts) {
    TPEReader r;
    r.SetFileName(StdExe());
    ASSERT_TRUE(r.Valid());
    for (std::int32_t i = 1; i < r.FormCount(); ++i) {  // all but TBROKENFORM
        if (i == 6) continue;  // the second TFORM2 shows the first one's text (below)
        const std::string name = r.Forms(i);
        SCOPED_TRACE(name);
        const std::string text = ToText(FormBytes(r, name));
        const std::string path = GoldenDir() + "/" + name + ".txt";
        if (Regenerate()) {
            std::ofstream(path, std::ios::binary) << text;
        }
        const std::string golden = ReadFile(path);
        ASSERT_FALSE(golden.empty()) << path;
        EXPECT_EQ(text, golden);
        TStringList lines = {"old line"};
        r.GetFormSource(static_cast<std::uint32_t>(i), lines);
        EXPECT_EQ(lines, vestrel::SplitFormText(golden));
        // A byte-order mark exactly when the text needs more than ASCII.
        const bool ascii = std::all_of(text.begin(), text.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0) == 0, !ascii);
        EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
    }
    // Both TFORM2 lines give the text of the first TFORM2 in resource order (German, 1031).
    TStringList a, b;
    r.GetFormSource(5, a);
    r.GetFormSource(6, b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.at(1), "  Caption = 'Zweites Formular'");
    // Non-ASCII component names come out as their letters, after a byte-order mark.
    TStringList u;
    r.GetFormSource(3, u);
    EXPECT_EQ(u.at(0), "object Fen\u00eatre: TFen\u00eatre");
    EXPECT_EQ(u.at(2), "  object Kn\u00f6pfchen: TButton");
}

// ---- against Free Pascal's reading of the same streams --------------------------------------

// Tokens of a form text, independent of layout: words, punctuation, strings (quoted parts and
// #n characters decoded to UTF-8), integers, floats (compared by value) and the hex runs of
// binary data (so that the 32-bytes-per-line split is compared too).
std::vector<std::string> Tokens(std::string_view t) {
    if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
    std::vector<std::string> out;
    bool binary = false;
    const auto wordChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' ||
               static_cast<unsigned char>(c) >= 0x80;
    };
    for (std::size_t i = 0; i < t.size();) {
        const char c = t[i];
        if (c == ' ' || c == '\r' || c == '\n' || c == '\t') {
            ++i;
        } else if (c == '\'' || c == '#') {
            std::string s;
            while (i < t.size() && (t[i] == '\'' || t[i] == '#')) {
                if (t[i] == '#') {
                    std::size_t k = ++i;
                    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
                    vestrel::AppendUtf8(s, static_cast<char32_t>(std::stoul(std::string(t.substr(k, i - k)))));
                    continue;
                }
                for (++i; i < t.size(); ++i) {
                    if (t[i] == '\'' && i + 1 < t.size() && t[i + 1] == '\'') {
                        s += '\'';
                        ++i;
                    } else if (t[i] == '\'') {
                        ++i;
                        break;
                    } else {
                        s += t[i];
                    }
                }
            }
            out.push_back("s:" + s);
        } else if (binary && std::isxdigit(static_cast<unsigned char>(c))) {
            std::size_t k = i;
            while (i < t.size() && std::isxdigit(static_cast<unsigned char>(t[i]))) ++i;
            out.push_back("h:" + std::string(t.substr(k, i - k)));
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '-' && i + 1 < t.size() && std::isdigit(static_cast<unsigned char>(t[i + 1])))) {
            std::size_t k = i++;
            while (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '.' ||
                                    ((t[i] == '+' || t[i] == '-') && (t[i - 1] == 'E' || t[i - 1] == 'e'))))
                ++i;
            const std::string n(t.substr(k, i - k));
            if (n.find_first_of(".Ee") == std::string::npos) out.push_back("i:" + n);
            else out.push_back(vestrel::Fmt("f:%.17g", std::strtod(n.c_str(), nullptr)));
        } else if (wordChar(c)) {
            std::size_t k = i;
            while (i < t.size() && wordChar(t[i])) ++i;
            out.push_back("w:" + std::string(t.substr(k, i - k)));
        } else {
            if (c == '{') binary = true;
            if (c == '}') binary = false;
            out.push_back(std::string("p:") + c);
            ++i;
        }
    }
    return out;
}

// Component header lines and component ends, with their indentation and without trailing
// blanks. Free Pascal writes a child position without the blank in front of "[".
std::vector<std::string> Structure(const std::string& text, bool fromFpc) {
    std::vector<std::string> out;
    for (std::string line : vestrel::SplitFormText(text)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos) continue;
        const std::string_view body = std::string_view(line).substr(indent);
        const bool header = body.rfind("object ", 0) == 0 || body.rfind("inherited ", 0) == 0 ||
                            body.rfind("inline ", 0) == 0;
        if (!header && body != "end") continue;
        if (header && fromFpc) {
            const std::size_t bracket = line.find('[');
            if (bracket != std::string::npos && line[bracket - 1] != ' ') line.insert(bracket, " ");
        }
        out.push_back(line);
    }
    return out;
}

// Free Pascal's ObjectBinaryToText, run by the fixture script on the same bytes, agrees with
// our conversion on component headers, nesting, property names and values. Differences in
// the text's shape that are not compared: Free Pascal ends lines with LF, writes no byte-order
// mark, escapes non-ASCII characters as #n, prints floats as 1.50000000000000000000E+0000,
// puts closing ")" and "}" on lines of their own and leaves trailing blanks after "<" and
// "end". It cannot read single, currency, date or null values (TVALUESFORM is not compared),
// expects a collection item's index in place of the item's list marker rather than before it,
// and reads value type 21 (a double) as a string, which the TDOUBLEFORM case names.
TEST(DelphiForms, AgreeWithFreePascal) {
    TPEReader r;
    r.SetFileName(StdExe());
    ASSERT_TRUE(r.Valid());
    struct Case {
        const char* resource;
        const char* fpcFile;
        std::uint16_t lang;
    } cases[] = {{"TFORM1", "TFORM1", 1033},       {"TFORM2", "TFORM2", 1033},
                 {"TFORM2", "TFORM2.de", 1031},    {"101", "101", 1033},
                 {"TEXTRASFORM", "TEXTRASFORM", 1033}, {"TDOUBLEFORM", "TDOUBLEFORM", 1033},
                 {"TFENETRE", "TFENETRE", 1033}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fpcFile);
        std::string ours;
        for (std::int32_t i = 0; i < r.ResourceCount(); ++i) {
            const auto& item = r.Resources(i);
            if (item.Typ == 10 && item.Name == c.resource && item.Lang == std::to_string(c.lang))
                ours = ToText(vestrel::TResourceRawStream(r.View(), item).Bytes());
        }
        ASSERT_FALSE(ours.empty());
        const std::string fpc =
            ReadFile(vtest::FixturePath(std::string("expected/delphi_std.exe.") + c.fpcFile + ".fpc.txt"));
        ASSERT_FALSE(fpc.empty());
        EXPECT_EQ(Structure(ours, false), Structure(fpc, true));
        auto fpcTokens = Tokens(fpc);
        if (std::string(c.resource) == "TDOUBLEFORM") {
            const auto at = std::find(fpcTokens.begin(), fpcTokens.end(), "w:DoubleValue");
            ASSERT_NE(at, fpcTokens.end());
            ASSERT_EQ(*(at + 2), "s:");  // Free Pascal: an empty string
            *(at + 2) = "f:0.5";
        }
        EXPECT_EQ(Tokens(ours), fpcTokens);
    }
}

// ---- value types ----------------------------------------------------------------------------

// Bytes from hexadecimal digits; blanks are ignored.
std::string Hex(const char* hex) {
    std::string digits, b;
    for (const char* p = hex; *p; ++p)
        if (*p != ' ') digits += *p;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        b += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return b;
}

// A form "Test: TTest" with the one property P whose value bytes (type byte first) are given.
std::string OneProperty(const std::string& value) {
    return std::string("TPF0\x05TTest\x04Test\x01P", 17) + value + std::string(2, '\0');
}

TEST(DelphiFormText, EachValueType) {
    const struct {
        const char* what;
        std::string value;
        const char* text;
    } cases[] = {
        {"null", Hex("00"), "Null"},
        {"int8", Hex("02FF"), "-1"},
        {"int16", Hex("030080"), "-32768"},
        {"int32", Hex("0400000080"), "-2147483648"},
        {"int64", Hex("130000000000000080"), "-9223372036854775808"},
        {"extended 1.5", Hex("05 00000000000000C0 FF3F"), "1.5"},
        {"extended 0.1 keeps 64 bits", Hex("05 CDCCCCCCCCCCCCCC FB3F"), "0.1"},
        {"extended zero", Hex("05 00000000000000000000"), "0"},
        {"extended -INF", Hex("05 0000000000000080 FFFF"), "-INF"},
        {"extended NaN", Hex("05 00000000000000C0 FF7F"), "NAN"},
        {"extended smallest denormal", Hex("05 0100000000000000 0000"), "4E-4951"},
        {"single", Hex("0F CDCCCC3D"), "0.1s"},
        {"double tiny", Hex("15 59F3F8C21F6EA501"), "1E-300"},
        {"double big", Hex("15 50EFE2D6E41A4B44"), "1E21"},
        {"double whole", Hex("150000000000005940"), "100"},
        {"date", Hex("110000000000000000"), "0d"},
        {"currency min", Hex("100000000000000080"), "-922337203685477.5808c"},
        {"currency whole", Hex("1050C3000000000000"), "5c"},
        {"currency 1/10000", Hex("100100000000000000"), "0.0001c"},
        {"string with controls", Hex("0605") + "\x01" "A'B" "\x7F", "#1'A''B'#127"},
        {"empty string", Hex("0600"), "''"},
        {"long string", Hex("0C03000000") + "abc", "'abc'"},
        {"UTF-8 string with C1 control", Hex("1403000000C28578"), "#133'x'"},
        {"wide string, lone surrogate", Hex("12 02000000 4100 00D8"), "'A\xEF\xBF\xBD'"},
        {"identifier", Hex("0703") + "alX", "alX"},
        {"false, true, nil", Hex("08"), "False"},
        {"true", Hex("09"), "True"},
        {"nil", Hex("0D"), "nil"},
        {"set", Hex("0B02") + "ab" + Hex("0163") + Hex("00"), "[ab, c]"},
        {"empty set", Hex("0B00"), "[]"},
        {"empty list", Hex("0100"), "()"},
        {"empty binary", Hex("0A00000000"), "{}"},
        {"empty collection", Hex("0E00"), "<>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines;
        ASSERT_NO_THROW(lines = vestrel::SplitFormText(ToText(OneProperty(c.value))));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "object Test: TTest");
        EXPECT_EQ(lines[1], std::string("  P = ") + c.text);
        EXPECT_EQ(lines[2], "end");
    }
}

TEST(DelphiFormText, BinaryLinesAndNonAsciiText) {
    std::string value = Hex("0A21000000");
    for (int i = 0; i < 33; ++i) value += static_cast<char>(i);
    EXPECT_EQ(ToText(OneProperty(value)),
              "object Test: TTest\r\n"
              "  P = {\r\n"
              "    000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F\r\n"
              "    20}\r\n"
              "end\r\n");
    // ANSI text (code page 1252) becomes UTF-8 behind a byte-order mark.
    EXPECT_EQ(ToText(OneProperty(Hex("0601E9"))),
              "\xEF\xBB\xBFobject Test: TTest\r\n  P = '\xC3\xA9'\r\nend\r\n");
    // A class name that is not UTF-8 is taken as ANSI text.
    EXPECT_EQ(ToText(std::string("TPF0\x05TCaf\xE9\x00\x00\x00", 13)),
              "\xEF\xBB\xBFobject TCaf\xC3\xA9\r\nend\r\n");
}

// ---- malformed streams ----------------------------------------------------------------------

std::string Nested(int objects) {
    std::string s = "TPF0";
    for (int i = 0; i < objects; ++i) s += std::string("\x01T\x00\x00", 4);  // class, name, props
    for (int i = 0; i < objects; ++i) s += '\0';                             // end of children
    return s;
}

TEST(DelphiFormText, MalformedStreamsRaiseErrors) {
    const struct {
        const char* what;
        std::string stream;
        const char* message;
    } cases[] = {
        {"unknown value type", OneProperty(Hex("16")), "value type 22"},
        {"value type 255", OneProperty(Hex("FF")), "value type 255"},
        {"negative binary length", OneProperty(Hex("0AFFFFFFFF")), "Invalid length -1"},
        {"long string past the end", OneProperty(Hex("0C10000000") + "abc"), "data ends"},
        {"wide string past the end", OneProperty(Hex("12FFFFFF7F")), "data ends"},
        {"item without its list marker", OneProperty(Hex("0E020109")), "list marker"},
        {"child position that is no integer", std::string("TPF0\xF2\x06\x01x", 8), "Invalid integer value"},
        {"flags byte only", std::string("TPF0\xF1", 5), "data ends"},
        {"no end of children", std::string("TPF0\x01T\x01N\x00", 9), "data ends"},
        {"signature only", "TPF0", "data ends"},
        {"65 nested components", Nested(65), "nesting deeper than 64"},
        {"100000 nested lists", OneProperty(std::string(100000, '\x01')), "nesting deeper than 64"},
        // One byte per line at the deepest indentation: the text would be ~100 times the stream.
        {"deeply indented one-byte items",
         OneProperty(std::string(60, '\x01') + std::string(200000, '\x08') + std::string(60, '\0')),
         "grows past 16 times"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            ToText(c.stream);
            ADD_FAILURE() << "no error";
        } catch (const EFormStreamError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    EXPECT_NO_THROW(ToText(Nested(64)));
    // Bytes after the root component are not read; no signature is no form (no error).
    EXPECT_EQ(ToText(Nested(1) + "garbage"), "object T\r\nend\r\n");
    EXPECT_EQ(ToText("TPF"), "");
    EXPECT_EQ(ToText("XPF0\x01T\x00\x00\x00"), "");
}

// Every prefix of a real form is an error and every single corrupted byte gives an error or a
// text, never a crash or a read past the data (the sanitizer build runs this too).
TEST(DelphiFormText, TruncatedAndCorruptedFixtureForms) {
    TPEReader r;
    r.SetFileName(StdExe());
    ASSERT_TRUE(r.Valid());
    for (const char* name : {"TFORM1", "TVALUESFORM"}) {
        SCOPED_TRACE(name);
        const std::string full = FormBytes(r, name);
        ASSERT_GT(full.size(), 500u);
        ASSERT_NO_THROW(ToText(full));
        for (std::size_t n = 4; n < full.size(); ++n) {
            // Each prefix in its own buffer, so that a read past its end is a sanitizer error.
            const std::vector<char> prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_THROW(ToText({prefix.data(), prefix.size()}), EFormStreamError) << n;
        }
        for (std::size_t i = 4; i < full.size(); ++i) {
            std::string bad = full;
            bad[i] = static_cast<char>(bad[i] ^ 0xA5);
            try {
                ToText(bad);
            } catch (const EFormStreamError&) {
            }
        }
    }
}

// The error of a malformed form reaches the caller of GetFormSource, with the lines emptied.
TEST(DelphiForms, GetFormSourceErrors) {
    TPEReader r;
    r.SetFileName(StdExe());
    ASSERT_TRUE(r.Valid());
    ASSERT_EQ(r.Forms(0), "TBROKENFORM");
    TStringList lines = {"old"};
    EXPECT_THROW(r.GetFormSource(0, lines), EFormStreamError);
    EXPECT_TRUE(lines.empty());
    EXPECT_THROW(r.GetFormSource(static_cast<std::uint32_t>(r.FormCount()), lines), std::out_of_range);
}

// ---- the form list on builder layouts --------------------------------------------------------

std::vector<std::uint8_t> FormOfSize(std::size_t size) {
    auto b = vtest::Bytes(Nested(1));
    b.resize(size, 0xEE);  // trailing bytes are not part of the component
    return b;
}

TEST(DelphiForms, WhichItemsAreForms) {
    TPEReader r;
    auto pe = vtest::ResourceImage({
        {2, "BMPFORM", 1033, FormOfSize(64)},  // TPF0, but a bitmap
        {10, "TFORM1", 1033, FormOfSize(1000)},
        {10, "TFORM2", 1033, FormOfSize(2000)},
        {10, "SHORT", 1033, vtest::Bytes("TPF")},
        {10, "NOTAFORM", 1033, vtest::Bytes("TPF1 and more")},
        {10, "101", 1033, FormOfSize(20)},
    });
    vtest::OpenBytes(r, pe.build());
    ASSERT_TRUE(r.Valid());
    ASSERT_EQ(r.FormCount(), 3);
    EXPECT_EQ(r.Forms(0), "TFORM1");
    EXPECT_EQ(r.Forms(1), "TFORM2");
    EXPECT_EQ(r.Forms(2), "101");
    EXPECT_EQ(r.TotalFormSize(), 3020);
    TStringList lines;
    r.GetFormSource(2, lines);
    EXPECT_EQ(lines, (TStringList{"object T", "end"}));

    for (const bool scanForms : {false, true}) {
        TPEReader off;
        off.SetScanForms(scanForms);
        off.SetScanResources(false);
        vtest::OpenBytes(off, pe.build());
        EXPECT_EQ(off.FormCount(), 0);
        EXPECT_EQ(off.TotalFormSize(), 0);
    }
}

// A form whose data ends exactly at the end of the file is listed; one byte less of file and
// it is not examined.
TEST(DelphiForms, DataAtTheEndOfTheFile) {
    const auto rsrc = vtest::ResourceSection({{10, "LAST", 1033, FormOfSize(40)}}, 0x2000);
    const std::size_t end = 0x600 + rsrc.size();  // the form's data is the last in the section
    for (const std::size_t size : {end, end - 1}) {
        TPEReader r;
        vtest::OpenBytes(r, vtest::ResourceImage({{10, "LAST", 1033, FormOfSize(40)}}).truncate(size).build());
        ASSERT_TRUE(r.Valid());
        ASSERT_EQ(r.MappedSize(), static_cast<std::int64_t>(size));
        EXPECT_EQ(r.FormCount(), size == end ? 1 : 0) << size;
    }
}

// ---- vestrel-cli --form -----------------------------------------------------------------------

TEST(DelphiFormsCli, FormCommand) {
    const std::string cli = VESTREL_CLI;
    auto run = vtest::RunCommand(cli + " --form tform1 " + StdExe());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, ReadFile(GoldenDir() + "/TFORM1.txt"));

    run = vtest::RunCommand(cli + " --form NOSUCHFORM " + StdExe() + " 2>&1");
    EXPECT_EQ(run.status, 64);
    EXPECT_NE(run.out.find("no form named 'NOSUCHFORM'; the forms are: TBROKENFORM"), std::string::npos)
        << run.out;

    run = vtest::RunCommand(cli + " --form TBrokenForm " + StdExe() + " 2>&1");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("form TBROKENFORM: Stream read error"), std::string::npos) << run.out;

    run = vtest::RunCommand(cli + " --form TFORM1 2>&1");
    EXPECT_EQ(run.status, 64);
    run = vtest::RunCommand(cli + " --form TFORM1 " + vtest::FixturePath("bin/pe32_console.exe") + " 2>&1");
    EXPECT_EQ(run.status, 64);
    EXPECT_NE(run.out.find("the file has no forms"), std::string::npos) << run.out;
}

TEST(DelphiFormsCli, Reports) {
    const std::string cli = VESTREL_CLI;
    auto run = vtest::RunCommand(cli + " " + StdExe());
    ASSERT_EQ(run.status, 0);
    for (const char* line :
         {"\n[Packages]\n  Flags = 0x4C000009\n  Package description: Vestrel sample package",
          "  Producer Edition: Standard/Personal\n  3 required package(s)\n  rtl\n  vcl\n  vclx\n",
          "\n[Units]\n  40 unit(s)\n  VstUnit00\n", "  ... 20 more (--all lists every entry)\n",
          "\n[Forms]\n  9 form(s), 2745 bytes\n  TBROKENFORM\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line;

    run = vtest::RunCommand(cli + " --json " + StdExe() + " " + vtest::FixturePath("bin/pe32_console.exe"));
    ASSERT_EQ(run.status, 0);
    const auto second = run.out.find('\n');
    EXPECT_NE(run.out.find("\"GDAL\":4294967280"), std::string::npos);
    EXPECT_NE(run.out.find("\"GDAL\":-1", second), std::string::npos);
    EXPECT_NE(run.out.find("\"Forms\":[\"TBROKENFORM\",\"TDOUBLEFORM\""), std::string::npos);
}

}  // namespace
