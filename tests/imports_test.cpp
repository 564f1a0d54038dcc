// The import and delay-import decoders: real programs and DLLs against llvm-readobj and objdump,
// and edge layouts made with the PE builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Orvane_PE.h"
#include "Report.h"
#include "core/Format.h"
#include "core/Text.h"
#include "expimp_images.h"

namespace {

using vestrel::TImportFunction;
using vestrel::TImportItem;
using vestrel::TPEReader;
using vtest::byName;
using vtest::byOrdinal;
using vtest::DataSection;
using vtest::ModuleSpec;

std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    EXPECT_TRUE(f.good()) << path;
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string Expected(const std::string& file, const std::string& suffix) {
    return ReadText(std::string(VESTREL_FIXTURES) + "/expected/" + file + suffix);
}

// ---- what the independent tools say -------------------------------------------------------

struct ToolSymbol {
    std::string name;           // empty for an import by ordinal
    unsigned number = 0;        // the hint, or the ordinal
    std::uint64_t address = 0;  // delay imports: the address-table entry
};
struct ToolModule {
    std::string name;
    bool delayed = false;
    std::uint32_t attributes = 0;
    std::vector<ToolSymbol> symbols;
};

// Import and DelayImport blocks of llvm-readobj --coff-imports, in file order.
std::vector<ToolModule> ParseReadobjImports(const std::string& text) {
    std::vector<ToolModule> out;
    std::istringstream in(text);
    std::string line;
    std::smatch m;
    const std::regex symbol(R"(\s+Symbol: ?(.*) \((\d+)\))"), name(R"(  Name: (.*))"),
        attributes(R"(  Attributes: 0x([0-9A-F]+))"), address(R"(    Address: 0x([0-9A-F]+))");
    bool inside = false;  // in an Import or DelayImport block (not an Export block)
    while (std::getline(in, line)) {
        if (line == "Import {" || line == "DelayImport {") {
            out.emplace_back();
            out.back().delayed = line == "DelayImport {";
            inside = true;
        } else if (line == "}") {
            inside = false;
        } else if (!inside) {
            continue;
        } else if (std::regex_match(line, m, name)) {
            out.back().name = m[1];
        } else if (std::regex_match(line, m, attributes)) {
            out.back().attributes = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
        } else if (line == "  Import {") {
            out.back().symbols.emplace_back();
        } else if (std::regex_match(line, m, symbol)) {
            if (!out.back().delayed) out.back().symbols.emplace_back();
            out.back().symbols.back().name = m[1];
            out.back().symbols.back().number = static_cast<unsigned>(std::stoul(m[2]));
        } else if (std::regex_match(line, m, address)) {
            out.back().symbols.back().address = std::stoull(m[1], nullptr, 16);
        }
    }
    return out;
}

// The thunk values objdump -p prints for each import descriptor, in file order.
std::vector<std::vector<std::uint64_t>> ParseObjdumpThunks(const std::string& text,
                                                           std::vector<std::string>& dlls) {
    const std::regex dll(R"(\tDLL Name: (.*))"), thunk(R"(\t([0-9a-f]+)\t\s*\d+\s.*)");
    std::vector<std::vector<std::uint64_t>> out;
    std::istringstream in(text);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, dll)) {
            dlls.push_back(m[1]);
            out.emplace_back();
        } else if (!out.empty() && std::regex_match(line, m, thunk)) {
            out.back().push_back(std::stoull(m[1], nullptr, 16));
        }
    }
    return out;
}

std::string OrdinalName(unsigned ordinal) { return vestrel::Fmt("Ordinal: 0x%8.8X", ordinal); }

struct Fn {
    std::string name;
    unsigned ordinal = 0;
    std::uint32_t address = 0;
    bool delayed = false;
};
struct Mod {
    std::string name;
    std::vector<Fn> fns;
};

void Add(std::vector<Mod>& mods, const std::string& module, Fn fn) {
    auto m = std::find_if(mods.begin(), mods.end(),
                          [&](const Mod& x) { return vestrel::SameTextAscii(x.name, module); });
    if (m == mods.end()) m = mods.insert(mods.end(), Mod{module, {}});
    for (const Fn& f : m->fns)
        if (vestrel::SameTextAscii(f.name, fn.name)) return;
    m->fns.push_back(std::move(fn));
}

// ---- real files ----------------------------------------------------------------------------

class RealImports : public ::testing::TestWithParam<const char*> {};

// Each imported function agrees with llvm-readobj (module, name, hint or ordinal, delayed or
// not, delay address-table entry) and objdump (thunk values), except where the decoder
// deliberately reports otherwise:
//   - descriptors that name one DLL in different letter case, and a DLL in both tables, make one
//     module, named as first met, and a name already in the module is not repeated;
//   - an import by ordinal is named "Ordinal: 0x%8.8X", where the tools print no name;
//   - Ordinal holds the hint of an import by name;
//   - Address is 32 bits: the thunk (PE32 by ordinal: bit 31 included; PE32+: the low half), or
//     for a delay import the low half of its address-table entry, where llvm-readobj prints the
//     whole 64-bit value.
TEST_P(RealImports, AgreeWithReadobjAndObjdump) {
    const std::string file = GetParam();
    TPEReader r;
    r.SetFileName(std::string(VESTREL_FIXTURES) + "/bin/" + file);
    ASSERT_TRUE(r.Valid());

    const auto readobj = ParseReadobjImports(Expected(file, ".exports-imports.txt"));
    std::vector<std::string> objdumpDlls;
    const auto thunks = ParseObjdumpThunks(Expected(file, ".objdump-tables.txt"), objdumpDlls);

    std::vector<Mod> want;
    std::size_t normal = 0;
    for (const ToolModule& tm : readobj) {
        if (tm.delayed) {
            ASSERT_EQ(tm.attributes & 1u, 1u) << "the fixtures' delay tables hold RVAs";
        } else {
            ASSERT_LT(normal, thunks.size());
            ASSERT_EQ(objdumpDlls[normal], tm.name);
            ASSERT_EQ(thunks[normal].size(), tm.symbols.size()) << tm.name;
        }
        for (std::size_t i = 0; i < tm.symbols.size(); ++i) {
            const ToolSymbol& s = tm.symbols[i];
            Fn f;
            f.name = s.name.empty() ? OrdinalName(s.number) : s.name;
            f.ordinal = s.number;
            f.delayed = tm.delayed;
            f.address = static_cast<std::uint32_t>(tm.delayed ? s.address : thunks[normal][i]);
            Add(want, tm.name, f);
        }
        if (!tm.delayed) {
            Add(want, tm.name, Fn{});  // a module without functions is listed all the same
            ++normal;
        }
    }
    for (Mod& m : want)  // drop the placeholders
        m.fns.erase(
            std::remove_if(m.fns.begin(), m.fns.end(), [](const Fn& f) { return f.name.empty(); }),
            m.fns.end());

    ASSERT_EQ(r.ImportCount(), static_cast<std::int32_t>(want.size()));
    for (std::int32_t i = 0; i < r.ImportCount(); ++i) {
        const TImportItem& got = r.Imports(i);
        const Mod& m = want[static_cast<std::size_t>(i)];
        SCOPED_TRACE(m.name);
        EXPECT_EQ(got.Name, m.name);
        EXPECT_FALSE(got.Delayed);
        ASSERT_EQ(got.Functions.size(), m.fns.size());
        for (std::size_t k = 0; k < m.fns.size(); ++k) {
            SCOPED_TRACE(m.fns[k].name);
            EXPECT_EQ(got.Functions[k].Name, m.fns[k].name);
            EXPECT_EQ(got.Functions[k].Ordinal, m.fns[k].ordinal);
            EXPECT_EQ(got.Functions[k].Address, m.fns[k].address);
            EXPECT_EQ(got.Functions[k].Delayed, m.fns[k].delayed);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RealImports,
                         ::testing::Values("expimp32.exe", "expimp64.exe", "expimp_merge32.exe",
                                           "expimp32.dll", "expimp64.dll"),
                         [](const auto& p) {
                             std::string n = p.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// What the fixtures were built to contain, so the comparison above cannot pass on empty tables.
TEST(RealImports, FixtureContents) {
    TPEReader r;
    r.SetFileName(std::string(VESTREL_FIXTURES) + "/bin/expimp64.exe");
    ASSERT_EQ(r.ImportCount(), 4);
    const TImportItem expimp = r.Imports(2);
    EXPECT_EQ(expimp.Name, "expimp.dll");
    ASSERT_EQ(expimp.Functions.size(), 3u);
    EXPECT_EQ(expimp.Functions[1].Name, "Ordinal: 0x00000003");
    EXPECT_EQ(expimp.Functions[1].Address, 3u);
    const TImportItem late = r.Imports(3);
    EXPECT_EQ(late.Name, "expdelay.dll");
    ASSERT_EQ(late.Functions.size(), 2u);
    EXPECT_TRUE(late.Functions[0].Delayed);
    EXPECT_EQ(late.Functions[0].Name, "ei_late");
    EXPECT_EQ(late.Functions[1].Name, "Ordinal: 0x00000007");

    // Linked by GNU ld from two import libraries: "expimp.dll" and "EXPIMP.DLL" descriptors.
    r.SetFileName(std::string(VESTREL_FIXTURES) + "/bin/expimp_merge32.exe");
    ASSERT_EQ(r.ImportCount(), 4);
    EXPECT_EQ(r.Imports(3).Name, "expimp.dll");
    ASSERT_EQ(r.Imports(3).Functions.size(), 3u);
    EXPECT_EQ(r.Imports(3).Functions[1].Address, 0x80000003u);
    EXPECT_EQ(r.Imports(3).Functions[2].Name, "ei_twice");
}

// The readable summary lists the exports (empty slots left out) and each module with its
// functions.
TEST(RealImports, TextReportSections) {
    const auto report = [](const std::string& file) {
        TPEReader r;
        r.SetFileName(std::string(VESTREL_FIXTURES) + "/bin/" + file);
        std::ostringstream out;
        vestrel::cli::TextReport(r, {}, out);
        return out.str();
    };
    const std::string dll = report("expimp64.dll");
    EXPECT_NE(dll.find("[Exports]\n  7 exports in 10 slots\n"), std::string::npos) << dll;
    EXPECT_NE(dll.find("        4  0x00000000  ei_forward -> KERNEL32.GetTickCount\n"),
              std::string::npos);
    EXPECT_NE(dll.find("        9  0x00001382  (no name)\n"), std::string::npos);
    EXPECT_NE(dll.find("       10  0x0000809B  (no name) -> (forwarder)\n"), std::string::npos);
    const std::string exe = report("expimp32.exe");
    EXPECT_NE(exe.find("[Imports]\n  4 modules\n"), std::string::npos) << exe;
    EXPECT_NE(exe.find("  expdelay.dll (2 functions)\n"
                       "           0  0x00402CC2  ei_late  (delayed)\n"
                       "           7  0x00402CCC  Ordinal: 0x00000007  (delayed)\n"),
              std::string::npos);
    EXPECT_NE(exe.find("           3  0x80000003  Ordinal: 0x00000003\n"), std::string::npos);
    EXPECT_EQ(exe.find("[Exports]"), std::string::npos);
}

// ---- edge layouts --------------------------------------------------------------------------

void Open(TPEReader& r, const std::vector<std::uint8_t>& bytes) {
    r.OpenBuffer({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(r.Valid());
}

// Module names and, per module, "name/ordinal/address/D" for each function.
std::vector<std::string> Modules(const TPEReader& r) {
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < r.ImportCount(); ++i) out.push_back(r.Imports(i).Name);
    return out;
}
std::vector<std::string> Functions(const TImportItem& m) {
    std::vector<std::string> out;
    for (const TImportFunction& f : m.Functions)
        out.push_back(
            vestrel::Fmt("%s/%d/0x%X%s", f.Name, f.Ordinal, f.Address, f.Delayed ? "/D" : ""));
    return out;
}

using Strings = std::vector<std::string>;

// Names in the ANSI code page read back as UTF-8, and a module that two descriptors name (ASCII
// letter case aside) keeps its functions in walk order though another module's lie between
// them; both hold after the file's bytes are released.
TEST(Imports, NamesAndMergedModulesAfterRelease) {
    for (const bool pe64 : {false, true}) {
        SCOPED_TRACE(pe64 ? "PE32+" : "PE32");
        DataSection d;
        const auto l = vtest::addImportDirectory(
            d,
            {{"caf\xE9.dll", {byName("\xE9t\xE9", 1), byName("A", 2)}},
             {"b.dll", {byName("B", 3)}},
             {"CAF\xE9.DLL", {byName("C", 4), byName("a", 5), byOrdinal(9, pe64)}}},
            pe64);
        TPEReader r;
        Open(r, d.builder(pe64).directory(vtest::kDirImport, l.directory, l.size).build());
        const auto names = [&](std::int32_t m) {
            Strings out;
            for (const TImportFunction& f : r.Imports(m).Functions) out.push_back(f.Name);
            return out;
        };
        ASSERT_EQ(Modules(r), (Strings{"caf\u00e9.dll", "b.dll"}));
        EXPECT_EQ(names(0), (Strings{"\u00e9t\u00e9", "A", "C", "Ordinal: 0x00000009"}));
        EXPECT_EQ(names(1), (Strings{"B"}));
        ASSERT_EQ(r.ImportFunctionCount(0), 4);
        EXPECT_EQ(r.ImportFunctions(0, 2).Name, "C");
        EXPECT_EQ(r.ImportFunctions(0, 2).Ordinal, 4);
        const Strings first = Functions(r.Imports(0)), second = Functions(r.Imports(1));
        r.ReleaseFile();
        EXPECT_EQ(Modules(r), (Strings{"caf\u00e9.dll", "b.dll"}));
        EXPECT_EQ(Functions(r.Imports(0)), first);
        EXPECT_EQ(Functions(r.Imports(1)), second);
    }
}

// Names are told apart by the text they read as: under 1252 the five undefined bytes all read as
// U+FFFD and meet; under another code page they stay apart, as do non-ASCII letters differing in
// case. Both the first few names (compared one by one) and a longer module (looked up in a
// table) follow the rule.
TEST(Imports, EightBitNamesMeetByTheirText) {
    struct Case {
        unsigned codePage;
        Strings want;
    };
    const Case cases[] = {
        {1252, {"x\uFFFD", "\u00e9", "\u00c9"}},
        {1250, {"x\u0081", "X\u008D", "\u00e9", "\u00c9"}},
    };
    const unsigned saved = vestrel::AnsiCodePage();
    for (const Case& c : cases) {
        for (const int filler : {0, 10}) {
            SCOPED_TRACE(testing::Message() << c.codePage << " after " << filler << " names");
            std::vector<vtest::ImportSpec> fns;
            for (int i = 0; i < filler; ++i) fns.push_back(byName("F" + std::to_string(i), 1));
            for (const char* n : {"x\x81", "X\x8D", "\xE9", "\xC9", "x\x90"})
                fns.push_back(byName(n, 2));
            DataSection d;
            const auto l = vtest::addImportDirectory(d, {{"m.dll", fns}}, false);
            vestrel::SetAnsiCodePage(c.codePage);
            TPEReader r;
            Open(r, d.builder(false).directory(vtest::kDirImport, l.directory, l.size).build());
            vestrel::SetAnsiCodePage(saved);
            Strings names;
            for (const TImportFunction& f : r.Imports(0).Functions)
                if (f.Name[0] != 'F') names.push_back(f.Name);
            Strings want = c.want;
            if (c.codePage != 1252) want.push_back("x\u0090");
            EXPECT_EQ(names, want);
        }
    }
}

TEST(Imports, ByOrdinal) {
    for (const bool pe64 : {false, true}) {
        SCOPED_TRACE(pe64 ? "PE32+" : "PE32");
        DataSection d;
        const auto l = vtest::addImportDirectory(
            d,
            {{"ord.dll", {byOrdinal(42, pe64), byOrdinal(0, pe64), byName("Named", 7)}},
             {"zero.dll", {byOrdinal(0, pe64)}}},
            pe64);
        TPEReader r;
        Open(r, d.builder(pe64).directory(vtest::kDirImport, l.directory, l.size).build());
        ASSERT_EQ(Modules(r), (Strings{"ord.dll", "zero.dll"}));
        const auto fns = Functions(r.Imports(0));
        ASSERT_EQ(fns.size(), 2u);
        EXPECT_EQ(fns[0],
                  pe64 ? "Ordinal: 0x0000002A/42/0x2A" : "Ordinal: 0x0000002A/42/0x8000002A");
        EXPECT_EQ(r.Imports(0).Functions[1].Name, "Named");
        EXPECT_EQ(r.Imports(0).Functions[1].Ordinal, 7);
        EXPECT_TRUE(r.Imports(1).Functions.empty());
    }
}

// Modules meet case-insensitively across descriptors and the two tables; a function name is
// kept once per module, the first one met.
TEST(Imports, MergesModulesAndNames) {
    for (const bool pe64 : {false, true}) {
        SCOPED_TRACE(pe64 ? "PE32+" : "PE32");
        DataSection d;
        const auto imports =
            vtest::addImportDirectory(d,
                                      {{"Kernel32.dll", {byName("Alpha", 1), byName("Beta", 2)}},
                                       {"other.dll", {byName("X", 3)}},
                                       {"KERNEL32.DLL", {byName("BETA", 4), byName("Gamma", 5)}}},
                                      pe64);
        auto late = byName("Delta", 7);
        late.address = 0x4321;
        const auto delayed = vtest::addDelayImportDirectory(
            d, {{"kernel32.dll", {byName("alpha", 6), late}}, {"late.dll", {byName("L", 8)}}}, pe64,
            true, 0);
        TPEReader r;
        Open(r, d.builder(pe64)
                    .directory(vtest::kDirImport, imports.directory, imports.size)
                    .directory(vtest::kDirDelayImport, delayed.directory, delayed.size)
                    .build());
        ASSERT_EQ(Modules(r), (Strings{"Kernel32.dll", "other.dll", "late.dll"}));
        const auto& k = r.Imports(0);
        ASSERT_EQ(k.Functions.size(), 4u);
        EXPECT_EQ(k.Functions[0].Name, "Alpha");
        EXPECT_EQ(k.Functions[1].Name, "Beta");
        EXPECT_EQ(k.Functions[1].Ordinal, 2);
        EXPECT_EQ(k.Functions[2].Name, "Gamma");
        EXPECT_EQ(Functions(k)[3], "Delta/7/0x4321/D");
        EXPECT_FALSE(k.Functions[0].Delayed);
        EXPECT_TRUE(r.Imports(2).Functions[0].Delayed);
        for (std::int32_t i = 0; i < r.ImportCount(); ++i) EXPECT_FALSE(r.Imports(i).Delayed);
    }
}

// Size 45 holds two whole descriptors and the start of a third: PE32 reads two, PE32+ three.
TEST(Imports, WalkLengthOfPe32AndPe32Plus) {
    for (const bool pe64 : {false, true}) {
        SCOPED_TRACE(pe64 ? "PE32+" : "PE32");
        DataSection d;
        const auto l = vtest::addImportDirectory(
            d,
            {{"one.dll", {byName("A")}}, {"two.dll", {byName("B")}}, {"three.dll", {byName("C")}}},
            pe64);
        TPEReader r;
        Open(r, d.builder(pe64).directory(vtest::kDirImport, l.directory, 45).build());
        EXPECT_EQ(Modules(r), pe64 ? (Strings{"one.dll", "two.dll", "three.dll"})
                                   : (Strings{"one.dll", "two.dll"}));
    }
}

// A directory whose declared extent reaches or passes the end of the file is not read at all.
TEST(Imports, DirectoryReachingTheEndOfTheFile) {
    for (const int index : {vtest::kDirImport, vtest::kDirDelayImport}) {
        SCOPED_TRACE(index);
        DataSection d;
        const auto l =
            index == vtest::kDirImport
                ? vtest::addImportDirectory(d, {{"a.dll", {byName("A")}}}, false)
                : vtest::addDelayImportDirectory(d, {{"a.dll", {byName("A")}}}, false, true, 0);
        const std::size_t fileSize = d.builder(false).build().size();
        const auto toEnd =
            static_cast<std::uint32_t>(fileSize - DataSection::fileOffset(l.directory));
        for (const auto& [size, decoded] : std::vector<std::pair<std::uint32_t, bool>>{
                 {toEnd - 1, true}, {toEnd, false}, {toEnd + 0x1000, false}}) {
            SCOPED_TRACE(size);
            TPEReader r;
            Open(r, d.builder(false).directory(index, l.directory, size).build());
            EXPECT_EQ(r.ImportCount(), decoded ? 1 : 0);
        }
    }
}

// Delay descriptors holding virtual addresses: the first descriptor's Attributes decide for all
// of them, and every field is taken less the image base. PE32 finds its hint/name entries that
// way; PE32+ looks them up by the thunk's low half as it stands, so in an image based above
// 4 GiB they fall outside the file and read as ordinals (the low 16 bits of the thunk).
TEST(Imports, DelayDescriptorsWithVirtualAddresses) {
    for (const bool pe64 : {false, true}) {
        SCOPED_TRACE(pe64 ? "PE32+" : "PE32");
        const std::uint64_t imageBase = pe64 ? 0x140000000ull : 0x400000ull;
        DataSection d;
        auto alpha = byName("Alpha", 3);
        alpha.address = imageBase + 0x3000;
        const auto l = vtest::addDelayImportDirectory(
            d, {{"va.dll", {alpha}}, {"second.dll", {byName("Beta", 4)}}}, pe64, false, imageBase);
        d.set32(l.descriptors[1], 1);  // says "RVAs", but the first descriptor has decided
        TPEReader r;
        Open(r, d.builder(pe64)
                    .imageBase(imageBase)
                    .directory(vtest::kDirDelayImport, l.directory, l.size)
                    .build());
        ASSERT_EQ(Modules(r), (Strings{"va.dll", "second.dll"}));
        ASSERT_EQ(r.Imports(0).Functions.size(), 1u);
        const TImportFunction f = r.Imports(0).Functions[0];
        EXPECT_TRUE(f.Delayed);
        EXPECT_EQ(f.Address, 0x3000u);
        if (pe64) {
            EXPECT_EQ(f.Name, OrdinalName(f.Ordinal));
            EXPECT_NE(f.Ordinal, 0);
            EXPECT_EQ(r.Imports(1).Functions[0].Name,
                      OrdinalName(r.Imports(1).Functions[0].Ordinal));
        } else {
            EXPECT_EQ(f.Name, "Alpha");
            EXPECT_EQ(f.Ordinal, 3);
            EXPECT_EQ(r.Imports(1).Functions[0].Name, "Beta");
        }
    }
}

// An empty module name ends the delay-import walk of PE32+; PE32 lists the module and goes on.
TEST(Imports, DelayDescriptorWithAnEmptyName) {
    for (const bool pe64 : {false, true}) {
        SCOPED_TRACE(pe64 ? "PE32+" : "PE32");
        DataSection d;
        const auto l = vtest::addDelayImportDirectory(
            d, {{"first.dll", {byName("A")}}, {"", {byName("B")}}, {"last.dll", {byName("C")}}},
            pe64, true, 0);
        TPEReader r;
        Open(r, d.builder(pe64).directory(vtest::kDirDelayImport, l.directory, l.size).build());
        EXPECT_EQ(Modules(r),
                  pe64 ? (Strings{"first.dll"}) : (Strings{"first.dll", "", "last.dll"}));
    }
}

// A thunk whose hint/name entry lies outside the file is an import by its low 16 bits.
TEST(Imports, HintNameOutsideTheFile) {
    vtest::ImportSpec far;
    far.thunk = 0x7FFF1234;
    DataSection d;
    const auto l = vtest::addImportDirectory(d, {{"far.dll", {far, byName("Near", 9)}}}, false);
    TPEReader r;
    Open(r, d.builder(false).directory(vtest::kDirImport, l.directory, l.size).build());
    ASSERT_EQ(r.ImportCount(), 1);
    ASSERT_EQ(r.Imports(0).Functions.size(), 2u);
    EXPECT_EQ(Functions(r.Imports(0))[0], "Ordinal: 0x00001234/4660/0x7FFF1234");
    EXPECT_EQ(r.Imports(0).Functions[1].Name, "Near");
    EXPECT_EQ(r.Imports(0).Functions[1].Ordinal, 9);
}

// A name table that runs into the end of the file ends the decoding: what was read stays, the
// delay-import directory after it is not read, and the other decoders are not affected.
TEST(Imports, NameTableRunningOutOfTheFile) {
    for (const bool pe64 : {false, true}) {
        SCOPED_TRACE(pe64 ? "PE32+" : "PE32");
        const std::size_t width = pe64 ? 8 : 4;
        DataSection d;
        const auto l =
            vtest::addImportDirectory(d, {{"whole.dll", {byName("A")}}, {"cut.dll", {}}}, pe64);
        const auto delayed =
            vtest::addDelayImportDirectory(d, {{"late.dll", {byName("L")}}}, pe64, true, 0);
        const auto exports = vtest::addExportDirectory(d, 1, {0x5000}, {{"kept", 0}});
        const std::uint32_t b = d.addHintName(1, "B");
        const std::uint32_t c = d.addHintName(2, "C");
        // cut.dll's name table: two thunks, and the file ends where the terminator would be.
        const std::uint32_t table = d.reserve(2 * width, width);
        d.setThunk(table, b, pe64);
        d.setThunk(static_cast<std::uint32_t>(table + width), c, pe64);
        d.set32(l.descriptors[1] + 0, table);
        auto bytes = d.builder(pe64)
                         .dll()
                         .directory(vtest::kDirExport, exports.directory, 40)
                         .directory(vtest::kDirImport, l.directory, l.size)
                         .directory(vtest::kDirDelayImport, delayed.directory, delayed.size)
                         .build();
        bytes.resize(DataSection::fileOffset(table) + 2 * width);
        TPEReader r;
        Open(r, bytes);
        ASSERT_EQ(Modules(r), (Strings{"whole.dll", "cut.dll"}));
        ASSERT_EQ(r.Imports(1).Functions.size(), 2u);
        EXPECT_EQ(r.Imports(1).Functions[1].Name, "C");
        ASSERT_EQ(r.ExportCount(), 1);
        EXPECT_EQ(r.Exports(0).Name, "kept");
    }
}

// Descriptors that point at a name table read before, at its start or one thunk further each
// time: thunks read again are charged against a budget of a sixteenth of the file, and the walk
// ends when it runs out; what was stored stays. Tables of their own are never charged, however
// many there are.
TEST(Imports, RepeatedNameTablesAreBounded) {
    for (const std::uint32_t step : {0u, 4u}) {
        SCOPED_TRACE(step);
        std::vector<vtest::ImportSpec> fns;
        for (int i = 0; i < 1000; ++i) fns.push_back(byName("f" + std::to_string(i)));
        std::vector<ModuleSpec> modules = {{"m0.dll", fns}};
        for (int i = 1; i < 600; ++i) modules.push_back({"m" + std::to_string(i) + ".dll", {}});
        DataSection d;
        const auto l = vtest::addImportDirectory(d, modules, false);
        const std::uint32_t shared = vtest::get32(d.bytes(), l.descriptors[0] - DataSection::kRva);
        for (std::uint32_t i = 1; i < l.descriptors.size(); ++i)
            d.set32(l.descriptors[i], shared + step * (i % 1000));
        const auto bytes = d.builder(false).directory(vtest::kDirImport, l.directory, l.size).build();
        TPEReader r;
        Open(r, bytes);
        std::size_t repeated = 0;
        for (std::int32_t i = 1; i < r.ImportCount(); ++i) repeated += r.Imports(i).Functions.size();
        EXPECT_GT(r.ImportCount(), 1);
        EXPECT_LT(r.ImportCount(), 600);
        // Each repeated walk reads its functions and a terminator.
        const std::size_t budget = (bytes.size() / 16 + 16 * 1024) / 4;
        EXPECT_LE(repeated, budget);
        EXPECT_GT(repeated, budget - 1001);
        EXPECT_EQ(r.Imports(0).Functions.size(), 1000u);
    }

    // All descriptors of one module: the names met again are dropped even though the walk
    // ended in an error.
    std::vector<vtest::ImportSpec> fns;
    for (int i = 0; i < 1000; ++i) fns.push_back(byName("f" + std::to_string(i)));
    std::vector<ModuleSpec> modules(600, ModuleSpec{"m.dll", {}});
    modules[0].functions = fns;
    DataSection d;
    const auto l = vtest::addImportDirectory(d, modules, false);
    const std::uint32_t shared = vtest::get32(d.bytes(), l.descriptors[0] - DataSection::kRva);
    for (std::uint32_t i = 1; i < l.descriptors.size(); ++i) d.set32(l.descriptors[i], shared);
    TPEReader r;
    Open(r, d.builder(false).directory(vtest::kDirImport, l.directory, l.size).build());
    ASSERT_EQ(r.ImportCount(), 1);
    EXPECT_EQ(r.Imports(0).Functions.size(), 1000u);
    EXPECT_EQ(r.Imports(0).Functions[999].Name, "f999");
}

TEST(Imports, TablesOfTheirOwnAreNotCharged) {
    std::vector<ModuleSpec> modules;
    for (int i = 0; i < 3000; ++i)
        modules.push_back({"m" + std::to_string(i) + ".dll",
                           {byName("a"), byName("b"), byName("c")}});
    DataSection d;
    const auto l = vtest::addImportDirectory(d, modules, false);
    const auto bytes = d.builder(false).directory(vtest::kDirImport, l.directory, l.size).build();
    // More thunks than the budget for repeats holds.
    ASSERT_GT(3000u * 4, (bytes.size() / 16 + 16 * 1024) / 4);
    TPEReader r;
    Open(r, bytes);
    ASSERT_EQ(r.ImportCount(), 3000);
    for (std::int32_t i = 0; i < r.ImportCount(); ++i)
        ASSERT_EQ(r.Imports(i).Functions.size(), 3u) << i;
}

}  // namespace
