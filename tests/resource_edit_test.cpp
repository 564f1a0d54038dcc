// Resource edits end to end: the edited files read by objdump and pefile as well as by the
// reader, for each placement of the new tree, with and without a COFF symbol table, with an
// overlay and with a signature dropped; the icon, manifest and remove edits read back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <cstring>
#include <regex>

#include "Orvane_PE.h"
#include "pe_builder.h"
#include "test_util.h"
#include "versioninfo/ResourceEdits.h"
#include "versioninfo/ResourceSave.h"

namespace {

namespace fs = std::filesystem;
using namespace vestrel;

std::string Cli(const std::string& args) { return std::string(VESTREL_CLI) + " " + args; }
bool Have(const std::string& tool) { return vtest::RunCommand("command -v " + tool + " >/dev/null 2>&1").status == 0; }

std::string ReadAll(const std::string& path) {
    const auto b = vtest::ReadFileBytes(path);
    return {b.begin(), b.end()};
}

// The resources as the reader lists them, with their bytes, keyed by type, name and language.
std::map<std::string, std::string> ResourcesOf(const std::string& path) {
    TPEReader r;
    r.SetFileName(path);
    std::map<std::string, std::string> out;
    const ByteView v = r.View();
    for (int i = 0; i < r.ResourceCount(); ++i) {
        const TResourceItem& it = r.Resources(i);
        out[it.TypeName + "/" + it.Name + "/" + it.Lang] = std::string(v.bytes(it.RawDataAddress, it.RawDataSize));
    }
    return out;
}

// Section names as objdump -h prints them (long names resolved through the string table), or
// the error it printed.
std::string ObjdumpSections(const std::string& objdump, const std::string& path) {
    const auto res = vtest::RunCommand(objdump + " -h '" + path + "' 2>&1");
    if (res.status != 0) return "objdump failed: " + res.out;
    std::string names;
    static const std::regex row(R"(^\s*\d+\s+(\S+)\s)");
    std::istringstream in(res.out);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, row)) names += m[1].str() + " ";
    }
    return names;
}

std::string Python() {
    for (const char* candidate : {"/usr/bin/python3", "python3"})
        if (vtest::RunCommand(std::string(candidate) + " -c 'import pefile' 2>/dev/null").status == 0) return candidate;
    return {};
}

// pefile's view of each file: its warnings, whether the checksum holds, the first table's
// CompanyName and the fixed file version.
nlohmann::json PefileViews(const std::string& python, const std::vector<std::string>& files) {
    std::string args;
    for (const std::string& f : files) args += " '" + f + "'";
    const auto res = vtest::RunCommand(python + " - " + args + " <<'PY'\n"
                                       "import sys, json, pefile\n"
                                       "out = []\n"
                                       "for path in sys.argv[1:]:\n"
                                       "    pe = pefile.PE(path)\n"
                                       "    company = None\n"
                                       "    for fi in getattr(pe, 'FileInfo', [[]])[0]:\n"
                                       "        for st in getattr(fi, 'StringTable', []):\n"
                                       "            company = company or st.entries.get(b'CompanyName', b'').decode()\n"
                                       "    f = pe.VS_FIXEDFILEINFO[0] if hasattr(pe, 'VS_FIXEDFILEINFO') else None\n"
                                       "    out.append({'warnings': pe.get_warnings(), 'checksum': pe.verify_checksum(),\n"
                                       "                'company': company,\n"
                                       "                'version': '%X.%X' % (f.FileVersionMS, f.FileVersionLS) if f else ''})\n"
                                       "print(json.dumps(out))\n"
                                       "PY");
    return nlohmann::json::parse(res.out);
}

TEST(ResourceEdit, EditedFilesReadEverywhere) {
    // 6000 bytes of UTF-16 without zero bytes (pefile warns of files mostly made of zeros).
    std::string wide;
    for (int i = 0; i < 3000; ++i) wide += "\xE4\xB8\xAD";
    const std::string big = "--set Comments=" + wide;
    struct Case {
        const char* fixture;
        std::string args;
        bool overlay;           // append bytes after the file first
        const char* placement;  // the CLI's last line starts so
    };
    const Case cases[] = {
        {"ver_sym64.exe", "--set CompanyName=Edited", false, "resources: rewritten in place"},
        {"ver_sym64.exe", big + " CompanyName=Edited", false, "resources: in a new section .rsrc2"},
        {"ver_symlast32.exe", "--set CompanyName=Edited", false, "resources: rewritten in place"},
        {"ver_symlast32.exe", big + " CompanyName=Edited", false, "resources: in the last section, grown"},
        {"ver_symlast32.exe", big + " CompanyName=Edited", true, "resources: in the last section, grown"},
        {"ver_sym64.exe", big + " CompanyName=Edited", true, "resources: in a new section .rsrc2"},
        {"ver_last32.exe", big + " CompanyName=Edited", true, "resources: in the last section, grown"},
        {"ver_one32.exe", big + " CompanyName=Edited", true, "resources: in a new section .rsrc2"},
        {"ver_signed64.exe", big + " CompanyName=Edited --drop-signature", false, "resources: in a new section .rsrc2"},
        {"ver_sym64.exe", "--set CompanyName=Edited --file-version 4.3.2.1", false, "resources: rewritten in place"},
    };
    const std::string objdump = Have("x86_64-w64-mingw32-objdump") ? "x86_64-w64-mingw32-objdump"
                                : Have("objdump")                  ? "objdump"
                                                                   : "";
    vtest::TempDir dir;
    std::vector<std::string> pefileFiles;
    const std::string overlay = "OVERLAY" + std::string(1000, '\x5A') + "END";
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.args.substr(0, 40) + (c.overlay ? " +overlay" : ""));
        const std::string original = dir.file(std::to_string(n) + "-before.exe");
        const std::string edited = dir.file(std::to_string(n++) + "-after.exe");
        fs::copy_file(vtest::FixturePath(std::string("bin/") + c.fixture), original);
        if (c.overlay) std::ofstream(original, std::ios::app | std::ios::binary) << overlay;
        fs::copy_file(original, edited);

        const auto res = vtest::RunCommand(Cli(c.args + " '" + edited + "'"));
        ASSERT_EQ(res.status, 0) << res.out;
        EXPECT_NE(res.out.find(std::string("\n") + c.placement), std::string::npos) << res.out;

        // Every other resource byte for byte as it was.
        auto before = ResourcesOf(original), after = ResourcesOf(edited);
        ASSERT_EQ(before.size(), after.size());
        for (const auto& [key, bytes] : before)
            if (key.rfind("VERSION/", 0) != 0) {
                EXPECT_EQ(after[key], bytes) << key;
            }
        if (c.overlay) {
            EXPECT_TRUE(ReadAll(edited).ends_with(overlay));
        }

        if (!objdump.empty()) {
            std::string sections = ObjdumpSections(objdump, original);
            if (res.out.find(".rsrc2") != std::string::npos) sections += ".rsrc2 ";
            EXPECT_EQ(ObjdumpSections(objdump, edited), sections);
            if (std::string(c.fixture).starts_with("ver_sym")) {
                EXPECT_NE(sections.find(".fixturelongname"), std::string::npos);
            }
        }
        // What was set reads back through the command line.
        const auto doc = nlohmann::json::parse(vtest::RunCommand(Cli("--json '" + edited + "'")).out);
        EXPECT_EQ(doc["VersionInfo"]["Items"][0], nlohmann::json::parse(R"(["CompanyName","Edited"])"));
        pefileFiles.push_back(original);
        pefileFiles.push_back(edited);
    }
    if (objdump.empty()) std::cout << "[ SKIPPED ] objdump is not installed\n";

    const std::string python = Python();
    if (python.empty()) {
        std::cout << "[ SKIPPED ] python3-pefile is not installed\n";
        return;
    }
    const nlohmann::json views = PefileViews(python, pefileFiles);
    ASSERT_EQ(views.size(), pefileFiles.size());
    for (std::size_t i = 0; i < views.size(); i += 2) {
        SCOPED_TRACE(pefileFiles[i + 1]);
        EXPECT_EQ(views[i + 1]["warnings"], views[i]["warnings"]);
        EXPECT_EQ(views[i + 1]["checksum"], true);
        EXPECT_EQ(views[i + 1]["company"], "Edited");
    }
    EXPECT_EQ(views.back()["version"], "40003.20001");
}

TEST(ResourceEdit, IconManifestAndRemove) {
    vtest::TempDir dir;
    const std::string file = dir.file("res64.exe");
    fs::copy_file(vtest::FixturePath("bin/res64.exe"), file);
    auto before = ResourcesOf(file);
    const std::string ico = vtest::FixturePath("icons/three.ico");
    const std::string data = dir.file("data.bin");
    std::ofstream(data, std::ios::binary) << "new bytes";
    // All in one call: one rewrite.
    auto res = vtest::RunCommand(Cli("--set-icon '" + ico + "' --requested-execution-level requireAdministrator " +
                                     "--set-resource RCDATA/NEWDATA '" + data + "' --remove-resource MENU/200 '" + file + "'"));
    ASSERT_EQ(res.status, 0);
    EXPECT_EQ(res.out,
              "RCDATA/NEWDATA/1033: added, 9 bytes\n"
              "MENU/200/1033: removed\n"
              "MANIFEST/1/1033: requestedExecutionLevel (none) -> requireAdministrator\n"
              "GROUP_ICON/700/1033: replaced, 3 images as icons 5, 6, 7 (icons 1, 2, 3 removed)\n"
              "resources: in a new section .rsrc2 (the file grows by 26112 bytes)\n");

    // The icon group gives back the .ico, image for image; icon 4 stays (group 701 lists it).
    const std::string out = dir.file("out");
    ASSERT_EQ(vtest::RunCommand(Cli("--extract-all '" + out + "' '" + file + "' >/dev/null")).status, 0);
    EXPECT_EQ(ReadAll(out + "/GROUP_ICON_700_1033.ico"), ReadAll(ico));
    EXPECT_TRUE(fs::exists(out + "/ICON_4_1033.ico"));
    auto after = ResourcesOf(file);
    EXPECT_EQ(after["RCDATA/NEWDATA/1033"], "new bytes");
    const std::string manifest = after["MANIFEST/1/1033"];
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>"),
              std::string::npos)
        << manifest;
    // The rest as it was.
    for (const char* gone : {"MENU/200/1033", "ICON/1/1033", "ICON/2/1033", "ICON/3/1033", "GROUP_ICON/700/1033",
                             "MANIFEST/1/1033"})
        before.erase(gone), after.erase(gone);
    for (const char* added : {"RCDATA/NEWDATA/1033", "ICON/5/1033", "ICON/6/1033", "ICON/7/1033", "GROUP_ICON/700/1033"})
        after.erase(added);
    EXPECT_EQ(after, before);

    // --set-manifest, then the level edited in the text that was set.
    const std::string xml = dir.file("app.manifest");
    std::ofstream(xml) << "<?xml version=\"1.0\"?>\n<asmv1:assembly xmlns:asmv1=\"urn:schemas-microsoft-com:asm.v1\">\n"
                          "<asmv1:trustInfo><asmv1:security><asmv1:requestedPrivileges>\n"
                          "<asmv1:requestedExecutionLevel uiAccess='false' level='asInvoker'/>\n"
                          "</asmv1:requestedPrivileges></asmv1:security></asmv1:trustInfo>\n</asmv1:assembly>\n";
    res = vtest::RunCommand(Cli("--set-manifest '" + xml + "' '" + file + "'"));
    ASSERT_EQ(res.status, 0);
    EXPECT_EQ(ResourcesOf(file)["MANIFEST/1/1033"], ReadAll(xml));
    res = vtest::RunCommand(Cli("--requested-execution-level highestAvailable '" + file + "'"));
    EXPECT_NE(res.out.find("requestedExecutionLevel asInvoker -> highestAvailable"), std::string::npos) << res.out;
    std::string want = ReadAll(xml);
    want.replace(want.find("asInvoker"), 9, "highestAvailable");
    EXPECT_EQ(ResourcesOf(file)["MANIFEST/1/1033"], want);

    // Removing what is not there, and a malformed .ico: exit 1, the file as it was.
    const std::string now = ReadAll(file);
    std::string bad = ReadAll(ico);
    bad[4] = 9;  // nine images listed, three there
    const std::string badIco = dir.file("bad.ico");
    std::ofstream(badIco, std::ios::binary) << bad;
    struct Refused {
        std::string args;
        const char* message;
    };
    const Refused refused[] = {
        {"--remove-resource MENU/200", "there is no resource MENU/200 to remove"},
        {"--set-icon '" + badIco + "'", "image 1 of the icon file overlaps its directory"},
        {"--set-icon '" + data + "'", "not an icon file"},
    };
    for (const Refused& r : refused) {
        res = vtest::RunCommand(Cli(r.args + " '" + file + "' 2>&1"));
        EXPECT_EQ(res.status, 1) << r.args;
        EXPECT_NE(res.out.find(r.message), std::string::npos) << res.out;
    }
    EXPECT_EQ(ReadAll(file), now);
}

// The manifest text edit on its own: each place the element or its parents may be missing.
TEST(ResourceEdit, ExecutionLevelInManifests) {
    struct Case {
        const char* manifest;
        const char* want;  // the text after setting requireAdministrator; nullptr: refused
    };
    const Case cases[] = {
        {R"(<assembly><trustInfo><security><requestedPrivileges><requestedExecutionLevel level="asInvoker"/></requestedPrivileges></security></trustInfo></assembly>)",
         R"(<assembly><trustInfo><security><requestedPrivileges><requestedExecutionLevel level="requireAdministrator"/></requestedPrivileges></security></trustInfo></assembly>)"},
        {R"(<assembly><requestedExecutionLevel uiAccess="false"/></assembly>)",
         R"(<assembly><requestedExecutionLevel level="requireAdministrator" uiAccess="false"/></assembly>)"},
        {R"(<assembly><v3:trustInfo xmlns:v3="x"><v3:security></v3:security></v3:trustInfo></assembly>)",
         R"(<assembly><v3:trustInfo xmlns:v3="x"><v3:security><v3:requestedPrivileges><v3:requestedExecutionLevel level="requireAdministrator" uiAccess="false"/></v3:requestedPrivileges></v3:security></v3:trustInfo></assembly>)"},
        {R"(<assembly><!-- <requestedExecutionLevel level="asInvoker"/> --><trustInfo></trustInfo></assembly>)",
         R"(<assembly><!-- <requestedExecutionLevel level="asInvoker"/> --><trustInfo><security><requestedPrivileges><requestedExecutionLevel level="requireAdministrator" uiAccess="false"/></requestedPrivileges></security></trustInfo></assembly>)"},
        {"<assembly>\r\n</assembly>",
         "<assembly>\r\n  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\r\n    <security>\r\n      <requestedPrivileges>\r\n"
         "        <requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>\r\n"
         "      </requestedPrivileges>\r\n    </security>\r\n  </trustInfo>\r\n</assembly>"},
        // Markup inside an attribute value is no markup: the element goes after the tag.
        {R"(<assembly><trustInfo a="<?x"></trustInfo> ?></assembly>)",
         R"(<assembly><trustInfo a="<?x"><security><requestedPrivileges><requestedExecutionLevel level="requireAdministrator" uiAccess="false"/></requestedPrivileges></security></trustInfo> ?></assembly>)"},
        {R"(<assembly><requestedExecutionLevel uiAccess=" level='x'" level="asInvoker"/></assembly>)",
         R"(<assembly><requestedExecutionLevel uiAccess=" level='x'" level="requireAdministrator"/></assembly>)"},
        {"<notamanifest/>", nullptr},
        {"\xFF\xFE<\0a\0", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manifest);
        std::string m = c.manifest, before, error;
        const bool ok = SetExecutionLevel(m, "requireAdministrator", before, error);
        EXPECT_EQ(ok, c.want != nullptr) << error;
        if (c.want) {
            EXPECT_EQ(m, c.want);
            // A second edit finds what the first one wrote.
            EXPECT_TRUE(SetExecutionLevel(m, "asInvoker", before, error));
            EXPECT_EQ(before, "requireAdministrator");
        }
    }
}

}  // namespace

namespace {

// Offsets into the data after the sections follow it when a new section goes before it: the
// debug entry's PointerToRawData and PointerToSymbolTable (a hand-made layout; the fixtures
// above have the symbol table, no compiler here puts debug data past the sections).
TEST(ResourceEdit, PointersIntoTheTailFollow) {
    std::vector<std::uint8_t> tail(64);
    for (std::size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<std::uint8_t>(0xA0 + i);
    tail[32] = 4, tail[33] = tail[34] = tail[35] = 0;  // an empty string table, 4 bytes
    std::vector<std::uint8_t> image = vtest::PeBuilder()
                                          .section({.name = ".rdata", .virtualAddress = 0x1000, .virtualSize = 0x200,
                                                    .sizeOfRawData = 0x200, .pointerToRawData = 0x400,
                                                    .data = std::vector<std::uint8_t>(0x200, 0)})
                                          .directory(vtest::kDirDebug, 0x1000, 28)
                                          .overlay(tail)
                                          .build();
    const auto tailAt = static_cast<std::uint32_t>(image.size() - tail.size());
    const auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(image.data() + at, &v, 4); };
    put32(0x400 + 12, 2);        // Type: CodeView
    put32(0x400 + 16, 16);       // SizeOfData
    put32(0x400 + 24, tailAt);   // PointerToRawData, no AddressOfRawData
    const std::uint64_t nt = image[0x3C] | image[0x3D] << 8;
    put32(nt + 12, tailAt + 32);  // PointerToSymbolTable, no symbols
    TResourceEdit e;
    e.Type = {false, 10, {}}, e.Name = {false, 1, {}}, e.Data = "data";
    TResourceRewrite out;
    std::string error;
    ASSERT_TRUE(RewriteResources({image.data(), image.size()}, {e}, false, out, error)) << error;
    ASSERT_EQ(out.Placement, TResourcePlacement::NewSection);
    const ByteView v{out.Image.data(), out.Image.size()};
    const std::uint32_t debugAt = v.u32(0x400 + 24), symbolsAt = v.u32(nt + 12);
    EXPECT_GT(debugAt, tailAt);
    EXPECT_EQ(v.bytes(debugAt, 16), std::string_view(reinterpret_cast<const char*>(tail.data()), 16));
    EXPECT_EQ(symbolsAt, debugAt + 32);
    EXPECT_EQ(out.SymbolTable, std::string("\x04\0\0\0", 4));
}

}  // namespace

namespace {

// A symbol table that the last section's raw size claims in part (found by fuzzing): it moves
// whole behind the new section, and its bytes are found where the header points.
TEST(ResourceEdit, SymbolTableStraddlingTheSectionsEnd) {
    std::vector<std::uint8_t> image = vtest::ReadFileBytes(vtest::FixturePath("bin/ver_symlast32.exe"));
    TPEReader r;
    vtest::OpenBytes(r, image);
    const int last = r.SectionCount() - 1;
    ASSERT_EQ(r.Sections(last).Name, ".rsrc");
    const std::uint32_t symbols = r.NtFileHeader().PointerToSymbolTable;
    const IMAGE_SECTION_HEADER h = r.Sections(last).Data;
    ASSERT_EQ(h.PointerToRawData + h.SizeOfRawData, symbols);
    const std::uint32_t claimed = h.SizeOfRawData + 0x2E;
    const std::uint64_t header = static_cast<std::uint64_t>(r.HeadersAddress()) + r.HeadersSize() + 40ull * last;
    std::memcpy(image.data() + header + offsetof(IMAGE_SECTION_HEADER, SizeOfRawData), &claimed, 4);

    TResourceEdit e;
    e.Type = {false, 10, {}}, e.Name = {false, 1, {}}, e.Data = std::string(20000, 'd');
    TResourceRewrite out;
    std::string error;
    ASSERT_TRUE(RewriteResources({image.data(), image.size()}, {e}, false, out, error)) << error;
    EXPECT_EQ(out.Placement, TResourcePlacement::NewSection);
    const ByteView v{out.Image.data(), out.Image.size()};
    const std::uint32_t now = v.u32(static_cast<std::uint64_t>(v.u32(0x3C)) + 12);
    ASSERT_FALSE(out.SymbolTable.empty());
    ASSERT_TRUE(v.contains(now, out.SymbolTable.size()));
    EXPECT_EQ(v.bytes(now, out.SymbolTable.size()), out.SymbolTable);
    EXPECT_EQ(out.SymbolTable, std::string(reinterpret_cast<const char*>(image.data()) + symbols, out.SymbolTable.size()));
}

}  // namespace

namespace {

// A symbol table pointer into the headers (found by fuzzing) leads to no table: the headers
// change with every rewrite, and the save must not refuse the file for it.
TEST(ResourceEdit, SymbolTablePointerIntoTheHeaders) {
    vtest::TempDir dir;
    const std::string file = dir.file("odd.exe");
    const std::vector<std::uint8_t> image = vtest::PeBuilder().pointerToSymbolTable(0x3C).build();  // e_lfanew as the strings' length
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
    TResourceEdit e;
    e.Type = {false, 10, {}}, e.Name = {false, 1, {}}, e.Data = "data";
    std::string error;
    TResourceRewrite out;
    ASSERT_TRUE(SaveResourceEdits(file, {e}, {}, error, &out)) << error;
    EXPECT_TRUE(out.SymbolTable.empty());
    EXPECT_EQ(ResourcesOf(file)["RCDATA/1/0"], "data");
}

}  // namespace

namespace {

// A debug directory that a section maps onto the section table (found by fuzzing): its
// "pointers" are header fields, which the rewrite must not move.
TEST(ResourceEdit, DebugDirectoryOverTheHeadersStays) {
    const std::vector<std::uint8_t> overlay(64, 0x5A);
    const auto build = [&](std::uint32_t debugRva, std::uint32_t relocations) {
        return vtest::PeBuilder()
            .section({.name = ".map", .virtualAddress = 0x1000, .virtualSize = 0x200, .sizeOfRawData = 0x200,
                      .pointerToRawData = 0, .pointerToRelocations = relocations, .fillRaw = false})
            .directory(vtest::kDirDebug, debugRva, 28)
            .overlay(overlay)
            .build();
    };
    std::vector<std::uint8_t> image = build(0, 0);
    const std::uint64_t nt = image[0x3C] | image[0x3D] << 8;
    const std::uint64_t table = nt + 24 + (image[nt + 20] | image[nt + 21] << 8);
    // The entry's SizeOfData is the section's SizeOfRawData, its PointerToRawData the
    // section's PointerToRelocations, aimed at the overlay.
    image = build(0x1000 + static_cast<std::uint32_t>(table), static_cast<std::uint32_t>(image.size() - overlay.size()));
    TResourceEdit e;
    e.Type = {false, 10, {}}, e.Name = {false, 1, {}}, e.Data = "data";
    TResourceRewrite out;
    std::string error;
    ASSERT_TRUE(RewriteResources({image.data(), image.size()}, {e}, false, out, error)) << error;
    EXPECT_EQ(out.Placement, TResourcePlacement::NewSection);
    EXPECT_TRUE(std::equal(image.begin() + static_cast<std::ptrdiff_t>(table),
                           image.begin() + static_cast<std::ptrdiff_t>(table + 40), out.Image.begin() + static_cast<std::ptrdiff_t>(table)));
}

}  // namespace
