// The export directory decoder: real DLLs against llvm-readobj and objdump, and edge layouts
// made with the PE builder.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Orvane_PE.h"
#include "expimp_images.h"

namespace {

using vestrel::TExportItem;
using vestrel::TPEReader;
using vtest::DataSection;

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

// One "Export { Ordinal, Name, RVA }" block of llvm-readobj --coff-exports.
struct ReadobjExport {
    unsigned ordinal = 0;
    std::string name;
    std::uint32_t rva = 0;
};

std::vector<ReadobjExport> ParseReadobjExports(const std::string& text) {
    const std::regex ordinal(R"(  Ordinal: (\d+))"), name(R"(  Name: ?(.*))"),
        rva(R"(  RVA: 0x([0-9A-F]+))");
    std::vector<ReadobjExport> out;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    std::smatch m;
    while (std::getline(in, line)) {
        if (line == "Export {") {
            out.emplace_back();
            inside = true;
        } else if (line == "}") {
            inside = false;
        } else if (inside && std::regex_match(line, m, ordinal)) {
            out.back().ordinal = static_cast<unsigned>(std::stoul(m[1]));
        } else if (inside && std::regex_match(line, m, name)) {
            out.back().name = m[1];
        } else if (inside && std::regex_match(line, m, rva)) {
            out.back().rva = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
        }
    }
    return out;
}

// The export directory header and the forwarder strings as objdump -p prints them.
struct ObjdumpExports {
    std::map<std::string, std::uint64_t> header;  // "Export Flags", "Ordinal Base", ...
    std::map<unsigned, std::string> forwarders;   // slot index -> forwarder string
};

ObjdumpExports ParseObjdumpExports(const std::string& text) {
    ObjdumpExports out;
    std::istringstream in(text);
    std::string line;
    std::smatch m;
    const std::regex field(R"(\t?([A-Za-z/\[\] ]+?)[ \t]*\t([0-9a-f]+)\b.*)");
    const std::regex forwarder(
        R"(\t\[\s*(\d+)\] \+base\[\s*\d+\] [0-9a-f]+ Forwarder RVA -- (.*))");
    bool header = false;
    while (std::getline(in, line)) {
        if (line.rfind("The Export Tables", 0) == 0) header = true;
        if (line.rfind("Export Address Table -- ", 0) == 0) header = false;
        if (header && std::regex_match(line, m, field)) {
            std::string key = m[1];
            if (!out.header.count(key)) out.header[key] = std::stoull(m[2], nullptr, 16);
        }
        if (std::regex_match(line, m, forwarder))
            out.forwarders[static_cast<unsigned>(std::stoul(m[1]))] = m[2];
    }
    return out;
}

// ---- real DLLs -----------------------------------------------------------------------------

class RealExports : public ::testing::TestWithParam<const char*> {};

// Every slot agrees with llvm-readobj (ordinal, name, RVA) and objdump (forwarder strings,
// directory header), except where the decoder deliberately reports otherwise:
//   - a named forwarder carries its string in ForwarderName and Address 0, where llvm-readobj
//     prints the slot RVA;
//   - a forwarder without any name is not followed: Address keeps the RVA and ForwarderName
//     stays empty, where objdump prints the string.
TEST_P(RealExports, AgreeWithReadobjAndObjdump) {
    const std::string file = GetParam();
    TPEReader r;
    r.SetFileName(std::string(VESTREL_FIXTURES) + "/bin/" + file);
    ASSERT_TRUE(r.Valid());

    const auto readobj = ParseReadobjExports(Expected(file, ".exports-imports.txt"));
    const auto objdump = ParseObjdumpExports(Expected(file, ".objdump-tables.txt"));
    ASSERT_EQ(readobj.size(), 10u);
    ASSERT_EQ(objdump.forwarders.size(), 2u);

    ASSERT_TRUE(r.ExportDirPresent());
    EXPECT_EQ(r.ExportDirOffset(),
              static_cast<std::int64_t>(r.RvaToOffset(r.GetDataDirectory(0).VirtualAddress)));
    const auto dir = r.ExportDir();
    EXPECT_EQ(dir.Characteristics, objdump.header.at("Export Flags"));
    EXPECT_EQ(dir.TimeDateStamp, objdump.header.at("Time/Date stamp"));
    EXPECT_EQ(dir.Base, objdump.header.at("Ordinal Base"));
    EXPECT_EQ(dir.NumberOfFunctions, objdump.header.at("Export Address Table"));
    EXPECT_EQ(dir.NumberOfNames, objdump.header.at("[Name Pointer/Ordinal] Table"));
    EXPECT_EQ(dir.AddressOfNames, objdump.header.at("Name Pointer Table"));
    EXPECT_EQ(dir.AddressOfNameOrdinals, objdump.header.at("Ordinal Table"));

    ASSERT_EQ(r.ExportCount(), static_cast<std::int32_t>(readobj.size()));
    for (std::int32_t i = 0; i < r.ExportCount(); ++i) {
        SCOPED_TRACE("slot " + std::to_string(i));
        const TExportItem e = r.Exports(i);
        const ReadobjExport& want = readobj[static_cast<std::size_t>(i)];
        EXPECT_EQ(e.Ordinal, want.ordinal);
        EXPECT_EQ(e.Name, want.name);
        const auto fwd = objdump.forwarders.find(static_cast<unsigned>(i));
        EXPECT_EQ(e.Forwarder, fwd != objdump.forwarders.end());
        if (fwd != objdump.forwarders.end() && !want.name.empty()) {
            EXPECT_EQ(e.ForwarderName, fwd->second);
            EXPECT_EQ(e.Address, 0u);
        } else {
            EXPECT_EQ(e.ForwarderName, "");
            EXPECT_EQ(e.Address, want.rva);
        }
        EXPECT_EQ(e.Valid, want.rva != 0);
    }
    // The layout the .def file asks for, so the comparison above cannot pass on an empty table.
    EXPECT_EQ(r.Exports(2).Name, "");  // ei_hidden @3 NONAME
    EXPECT_EQ(r.Exports(3).ForwarderName, "KERNEL32.GetTickCount");
    EXPECT_TRUE(r.Exports(9).Forwarder);  // ei_fwd_noname = KERNEL32.Sleep @10 NONAME
    EXPECT_FALSE(r.Exports(4).Valid);
}

INSTANTIATE_TEST_SUITE_P(Dlls, RealExports, ::testing::Values("expimp32.dll", "expimp64.dll"));

TEST(Exports, ProgramWithoutExportDirectory) {
    TPEReader r;
    r.SetFileName(std::string(VESTREL_FIXTURES) + "/bin/expimp64.exe");
    ASSERT_TRUE(r.Valid());
    EXPECT_FALSE(r.ExportDirPresent());
    EXPECT_EQ(r.ExportDirOffset(), -1);
    EXPECT_EQ(r.ExportCount(), 0);
    const auto dir = r.ExportDir();
    const auto zero = vestrel::IMAGE_EXPORT_DIRECTORY{};
    EXPECT_EQ(std::memcmp(&dir, &zero, sizeof dir), 0);
}

// ---- edge layouts --------------------------------------------------------------------------

TPEReader& Open(TPEReader& r, const std::vector<std::uint8_t>& bytes) {
    r.OpenBuffer({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    EXPECT_TRUE(r.Valid());
    return r;
}

// A DLL whose export directory spans [directory, data end) unless `size` is given.
std::vector<std::uint8_t> Dll(const DataSection& d, const vtest::ExportLayout& l, bool pe64 = false,
                              std::uint32_t size = 0) {
    return d.builder(pe64)
        .dll()
        .directory(vtest::kDirExport, l.directory, size ? size : d.end() - l.directory)
        .build();
}

TEST(Exports, OrdinalsWrapAt65536) {
    DataSection d;
    const auto l = vtest::addExportDirectory(d, 65535, {0x1000, 0x1004, 0x1008}, {});
    TPEReader r;
    Open(r, Dll(d, l));
    ASSERT_EQ(r.ExportCount(), 3);
    EXPECT_EQ(r.Exports(0).Ordinal, 65535);
    EXPECT_EQ(r.Exports(1).Ordinal, 0);
    EXPECT_EQ(r.Exports(2).Ordinal, 1);
}

// Only RVAs strictly inside the directory are forwarders; a forwarder string may run on past
// the directory's end.
TEST(Exports, ForwarderBoundsAreStrict) {
    for (const bool pe64 : {false, true}) {
        SCOPED_TRACE(pe64 ? "PE32+" : "PE32");
        DataSection d;
        const auto l = vtest::addExportDirectory(
            d, 1, {0, 0, 0, 0},
            {{"at_start", 0}, {"inside", 1}, {"at_end_minus_1", 2}, {"at_end", 3}});
        const std::uint32_t inside = d.addString("K.INSIDE");
        const std::uint32_t dirEnd = d.end() + 0x40;
        d.reserve(dirEnd - 1 - d.end(), 1);
        const std::uint32_t last = d.addString("K.LAST");
        ASSERT_EQ(last, dirEnd - 1);
        d.set32(l.functions + 0, l.directory);
        d.set32(l.functions + 4, inside);
        d.set32(l.functions + 8, last);
        d.set32(l.functions + 12, dirEnd);

        TPEReader r;
        Open(r, Dll(d, l, pe64, dirEnd - l.directory));
        ASSERT_EQ(r.ExportCount(), 4);
        EXPECT_FALSE(r.Exports(0).Forwarder);
        EXPECT_EQ(r.Exports(0).Address, l.directory);
        EXPECT_EQ(r.Exports(0).Name, "at_start");
        EXPECT_TRUE(r.Exports(1).Forwarder);
        EXPECT_EQ(r.Exports(1).ForwarderName, "K.INSIDE");
        EXPECT_TRUE(r.Exports(2).Forwarder);
        EXPECT_EQ(r.Exports(2).ForwarderName, "K.LAST");
        EXPECT_EQ(r.Exports(2).Address, 0u);
        EXPECT_TRUE(r.Exports(2).Valid);
        EXPECT_FALSE(r.Exports(3).Forwarder);
        EXPECT_EQ(r.Exports(3).Address, dirEnd);
        EXPECT_EQ(r.Exports(3).Name, "at_end");
        EXPECT_EQ(r.Exports(3).ForwarderName, "");
    }
}

// Names in table order: a later name for a slot wins; names for an empty slot, with a name RVA
// of 0 or with a slot index past the table are ignored; a forwarder without a name is not
// followed.
TEST(Exports, NamesAndSlots) {
    DataSection d;
    const auto l = vtest::addExportDirectory(d, 10, {0x5000, 0, 0x5008, 0, 0},
                                             {{"first", 0},
                                              {"ghost", 1},
                                              {"beyond", 5},
                                              {"", 2},
                                              {"second", 0},
                                              {"fwd_named", 4},
                                              {"way_beyond", 0xFFFF}});
    d.set32(l.functions + 12, d.addString("K.UNNAMED"));
    d.set32(l.functions + 16, d.addString("K.NAMED"));
    TPEReader r;
    Open(r, Dll(d, l));
    ASSERT_EQ(r.ExportCount(), 5);
    EXPECT_EQ(r.Exports(0).Name, "second");
    EXPECT_EQ(r.Exports(0).Ordinal, 10);
    EXPECT_TRUE(r.Exports(0).Valid);
    EXPECT_EQ(r.Exports(1).Name, "");
    EXPECT_FALSE(r.Exports(1).Valid);
    EXPECT_EQ(r.Exports(2).Name, "");
    EXPECT_EQ(r.Exports(2).Address, 0x5008u);
    EXPECT_TRUE(r.Exports(2).Valid);
    const TExportItem unnamed = r.Exports(3);
    EXPECT_TRUE(unnamed.Forwarder);
    EXPECT_TRUE(unnamed.Valid);
    EXPECT_EQ(unnamed.ForwarderName, "");
    EXPECT_NE(unnamed.Address, 0u);
    const TExportItem named = r.Exports(4);
    EXPECT_EQ(named.Name, "fwd_named");
    EXPECT_EQ(named.ForwarderName, "K.NAMED");
    EXPECT_EQ(named.Address, 0u);
    EXPECT_TRUE(named.Forwarder);
    EXPECT_TRUE(named.Valid);
}

// Directories that are present but give no items, and one that is absent (Size 0).
TEST(Exports, DirectoriesWithoutItems) {
    using Spoil = std::function<void(DataSection&, const vtest::ExportLayout&)>;
    struct Case {
        const char* what;
        Spoil spoil;
        bool present;
    };
    const std::vector<Case> cases = {
        {"Size 0", nullptr, false},
        {"Characteristics set", [](auto& d, const auto& l) { d.set32(l.directory, 1); }, true},
        {"no functions", [](auto& d, const auto& l) { d.set32(l.directory + 20, 0); }, true},
        {"address table past the file",
         [](auto& d, const auto& l) { d.set32(l.directory + 20, 0x10000000); }, true},
        {"name table past the file",
         [](auto& d, const auto& l) { d.set32(l.directory + 24, 0x10000000); }, true},
        {"ordinal table outside the file",
         [](auto& d, const auto& l) { d.set32(l.directory + 36, 0x7FFF0000); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataSection d;
        const auto l = vtest::addExportDirectory(d, 1, {0x5000, 0x5004}, {{"a", 0}, {"b", 1}});
        if (c.spoil) c.spoil(d, l);
        TPEReader r;
        const std::uint32_t size = c.spoil ? d.end() - l.directory : 0;
        Open(r, d.builder(false).dll().directory(0, l.directory, size).build());
        EXPECT_EQ(r.ExportDirPresent(), c.present);
        EXPECT_EQ(r.ExportCount(), 0);
        if (c.present) {
            EXPECT_EQ(r.ExportDirOffset(),
                      static_cast<std::int64_t>(DataSection::fileOffset(l.directory)));
            EXPECT_EQ(r.ExportDir().Base, 1u);
        } else {
            EXPECT_EQ(r.ExportDirOffset(), -1);
            EXPECT_EQ(r.ExportDir().Base, 0u);
        }
    }
}

TEST(Exports, DirectoryHeaderOutsideTheFile) {
    DataSection d;
    d.reserve(16);
    TPEReader r;
    Open(r, d.builder(false).dll().directory(0, 0x00F00000, 40).build());
    EXPECT_TRUE(r.ExportDirPresent());
    EXPECT_EQ(r.ExportCount(), 0);
    EXPECT_EQ(r.ExportDir().NumberOfFunctions, 0u);  // zero-filled copy
}

// A name or forwarder string that leaves the file is not read; the slot keeps what it had and
// the other slots are named as usual.
TEST(Exports, StringsThatLeaveTheFile) {
    DataSection d;
    const auto l = vtest::addExportDirectory(d, 1, {0x5000, 0x5004, 0, 0x5008},
                                             {{"good", 0}, {"far", 1}, {"fwd", 2}, {"cut", 3}});
    d.set32(l.names + 4, 0x7FFF0000);  // "far": a name RVA far outside the file
    const std::uint32_t lastName = vtest::get32(d.bytes(), l.names + 12 - DataSection::kRva);
    // The forwarder's string starts 2 bytes before the end of the file and has no zero there.
    const std::uint32_t fwd = d.addString("K.FWD");
    d.set32(l.functions + 8, fwd);
    auto bytes = Dll(d, l);
    ASSERT_LT(lastName, fwd);
    // Cut the file inside the forwarder string; "cut" (before it) stays whole.
    bytes.resize(DataSection::fileOffset(fwd) + 2);
    TPEReader r;
    Open(r, bytes);
    ASSERT_EQ(r.ExportCount(), 4);
    EXPECT_EQ(r.Exports(0).Name, "good");
    EXPECT_EQ(r.Exports(1).Name, "");
    EXPECT_TRUE(r.Exports(1).Valid);
    EXPECT_EQ(r.Exports(2).Name, "fwd");
    EXPECT_TRUE(r.Exports(2).Forwarder);
    EXPECT_EQ(r.Exports(2).ForwarderName, "");
    EXPECT_EQ(r.Exports(2).Address, fwd);
    EXPECT_EQ(r.Exports(3).Name, "cut");
}

}  // namespace

// Names keep the text they had when the file was read: 8-bit names are converted with the code
// page in force at the open, and every record reads the same after the file is released.
TEST(Exports, RecordsStayAfterTheFileIsReleased) {
    DataSection d;
    const auto l = vtest::addExportDirectory(d, 1, {0x5000, 0, 0x5008},
                                             {{"\x80uro", 0}, {"plain", 1}, {"fwd", 2}});
    d.set32(l.functions + 8, d.addString("K.\xE9t\xE9"));
    vestrel::SetAnsiCodePage(1252);
    TPEReader r;
    Open(r, Dll(d, l));
    vestrel::SetAnsiCodePage(28591);  // a later change of code page does not touch the list
    std::vector<TExportItem> before;
    for (int i = 0; i < r.ExportCount(); ++i) before.push_back(r.Exports(i));
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before[0].Name, "\xE2\x82\xACuro");
    EXPECT_EQ(before[2].ForwarderName, "K.\xC3\xA9t\xC3\xA9");
    r.ReleaseFile();
    vestrel::SetAnsiCodePage(1252);
    ASSERT_EQ(r.ExportCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const TExportItem after = r.Exports(i);
        EXPECT_EQ(after.Name, before[static_cast<std::size_t>(i)].Name) << i;
        EXPECT_EQ(after.ForwarderName, before[static_cast<std::size_t>(i)].ForwarderName) << i;
        EXPECT_EQ(after.Address, before[static_cast<std::size_t>(i)].Address) << i;
        EXPECT_EQ(after.Valid, before[static_cast<std::size_t>(i)].Valid) << i;
    }
}
