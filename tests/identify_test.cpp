// Identification: the overlay kind, protector, packer, installer and compiler of real fixtures
// (worked out from their bytes) and of built layouts for each rule, and the evidence records.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <fstream>
#include <functional>

#include "delphi_images.h"
#include "pe_builder.h"
#include "test_util.h"
#include "version_blocks.h"

namespace {

using vestrel::TPEReader;
using Names = std::array<std::string, 5>;  // OverlayDataType, Protector, Packer, Installer, Compiler

// Reads the five names in the order that the Names alias and the expected lists use. The order is
// held only by position, so a new or moved field must change here, in Show and in every expected
// list together.
Names NamesOf(const TPEReader& r) {
    return {r.OverlayDataType(), r.Protector(), r.Packer(), r.Installer(), r.Compiler()};
}

// Joins the five names into one labelled string. Comparing these strings rather than the arrays
// makes a failure print all the names at once, so a name that landed in the wrong field is visible
// in one message.
std::string Show(const Names& n) {
    return "overlay \"" + n[0] + "\", protector \"" + n[1] + "\", packer \"" + n[2] +
           "\", installer \"" + n[3] + "\", compiler \"" + n[4] + "\"";
}

// The bytes of a pattern text, wildcards as `fill`.
std::vector<std::uint8_t> Hex(std::string_view pattern, std::uint8_t fill = 0x00) {
    std::vector<std::uint8_t> bytes;
    std::vector<bool> wild;
    vestrel::ParsePattern(pattern, bytes, wild);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (wild[i]) bytes[i] = fill;
    return bytes;
}

// Turns a literal into section or overlay bytes. The zero byte added by default ends the string
// for a reader that scans for one: Text("abc") is four bytes, not three. Pass false to let the
// text run into whatever follows it.
std::vector<std::uint8_t> Text(std::string_view s, bool terminate = true) {
    std::vector<std::uint8_t> v(s.begin(), s.end());
    if (terminate) v.push_back(0);
    return v;
}

// Joins byte runs in the order given, so the offset of a part is the sum of the sizes before it:
// after Zeros(0x40) a text starts at 0x40 of the section.
std::vector<std::uint8_t> Cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

std::vector<std::uint8_t> Zeros(std::size_t n) { return std::vector<std::uint8_t>(n, 0); }

// Virtual and raw size are set to the same value, so an offset in the data is the same distance
// from the section's RVA and from its file offset. The default of 0x200 bytes matches the file
// step in WithSections; longer data needs an explicit size.
vtest::Section Sec(const std::string& name, std::uint32_t rva, std::uint32_t raw,
                   std::vector<std::uint8_t> data = {}, std::uint32_t size = 0x200) {
    vtest::Section s;
    s.name = name;
    s.virtualAddress = rva;
    s.virtualSize = size;
    s.sizeOfRawData = size;
    s.pointerToRawData = raw;
    s.data = std::move(data);
    return s;
}

// A PE32 image with linker 4.0 (no linker fallback names it) and one code section .text
// (entry point at its start, file offset 0x400) holding `code`.
vtest::PeBuilder Image(std::vector<std::uint8_t> code = {}) {
    vtest::PeBuilder pe;
    // The entry point equals the section's RVA, so the first byte of `code` is the first byte at
    // the entry point. Tests that want a match further in put filler bytes in front.
    pe.linkerVersion(4, 0).entryPoint(0x1000).section(Sec(".text", 0x1000, 0x400, std::move(code)));
    return pe;
}

// Sections with the given names after .text, each 0x200 bytes.
vtest::PeBuilder WithSections(vtest::PeBuilder pe, std::initializer_list<const char*> names,
                              std::uint32_t firstRva = 0x2000, std::uint32_t firstRaw = 0x600) {
    // The defaults continue the layout of Image(), whose .text ends at file offset 0x600: {"UPX0",
    // "UPX1"} land at RVA 0x2000 and 0x3000, file offsets 0x600 and 0x800. An image that has
    // further sections must pass its own starts, as the WinACE case with UPX sections does.
    for (const char* n : names) {
        pe.section(Sec(n, firstRva, firstRaw));
        firstRva += 0x1000;
        firstRaw += 0x200;
    }
    return pe;
}

// The image is given as a function, not as bytes, so it is built inside RunCases, under that
// case's trace. `expected` lists all five names; an empty string requires that the field stays
// empty.
struct Case {
    const char* what;
    std::function<std::vector<std::uint8_t>()> build;
    Names expected;
};

// Opens each image in a fresh reader and compares all five names, so a case also fails when a rule
// names something in a field it should leave alone. ASSERT_TRUE returns from this function only:
// an invalid image skips the remaining cases of the table, while the calling test carries on.
void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPEReader r;
        vtest::OpenBytes(r, c.build());
        ASSERT_TRUE(r.Valid());
        EXPECT_EQ(Show(NamesOf(r)), Show(c.expected));
    }
}

// Both patterns have wildcards, so they go through Hex before use. They are namespace constants,
// which lets the captureless lambdas in the case tables name them.
const std::string kAsprotect = "6801??????E801000000C3C3";
const std::string kWise = "558bec81ec????????5356576a??ff15????????ff15????????8bf08975??8a063c??0f85????????8a46??46";

// ---- protector, packer, overlay, installer -------------------------------------------------

TEST(Identify, ProtectorsAndPackers) {
    // Neighbouring cases differ in one condition, so a pair shows where a rule starts. Seven added
    // names plus .text make the 8 sections that give Armadillo, and six make 7, which do not. In
    // the 68 ... E8 cases the code begins with a 90 byte, so the match lies one byte past the
    // entry point; the section names then decide whether it counts.
    const std::vector<Case> cases = {
        {"UPX sections", [] { return WithSections(Image(), {"UPX0", "UPX1"}).build(); },
         {"", "", "UPX", "", ""}},
        {"UPX sections and a protector row: the protector alone",
         [] { return WithSections(Image(Hex(kAsprotect)), {"UPX0", "UPX1"}).build(); },
         {"", "ASProtect", "", "", ""}},
        {".vmp0 and .vmp1", [] { return WithSections(Image(), {".vmp0", ".vmp1"}).build(); },
         {"", "VMProtect", "", "", ""}},
        {"68 xx xx xx xx E8 without numbered sections",
         [] { return WithSections(Image(Hex("906866554433E8")), {".data"}).build(); },
         {"", "", "", "", ""}},
        {"68 xx xx xx xx E8 with sections X0, X1",
         [] { return WithSections(Image(Hex("906866554433E8")), {"abc0", "ABC1", ".data"}).build(); },
         {"", "VMProtect", "", "", ""}},
        {"68 xx xx xx xx E8 with UPX0, UPX1: not numbered",
         [] { return WithSections(Image(Hex("906866554433E8")), {"UPX0", "UPX1", ".x"}).build(); },
         {"", "", "UPX", "", ""}},
        {"68 xx xx xx xx E8, last section ending in 0",
         [] { return WithSections(Image(Hex("906866554433E8")), {"last0"}).build(); },
         {"", "VMProtect", "", "", ""}},
        {"MPRESS sections", [] { return WithSections(Image(), {".MPRESS1", ".MPRESS2"}).build(); },
         {"", "", "MPRESS", "", ""}},
        {"ASPack sections", [] { return WithSections(Image(), {".aspack", ".adata"}).build(); },
         {"", "", "ASPack 2.12-2.XX", "", ""}},
        {"packer rows: the last match wins",
         [] { return Image(Cat({Hex("60E803000000E9EB045D4555C3E801"), Hex("60BE11223344" "8DBE55667788" "57")})).build(); },
         {"", "", "UPX", "", ""}},
        {"linker 83.82 and 8 sections",
         [] { return WithSections(Image().linkerVersion(83, 82), {"a", "b", "c", "d", "e", "f", "g"}).build(); },
         {"", "Armadillo", "", "", ""}},
        {"linker 83.82 and 7 sections",
         [] { return WithSections(Image().linkerVersion(83, 82), {"a", "b", "c", "d", "e", "f"}).build(); },
         {"", "", "", "", ""}},
        {".ps4", [] { return WithSections(Image(), {".ps4"}).build(); }, {"", "StarForce", "", "", ""}},
        {".sforce3", [] { return WithSections(Image(), {".sforce3"}).build(); }, {"", "StarForce", "", "", ""}},
        {".winlice", [] { return WithSections(Image(), {".winlice"}).build(); }, {"", "WinLicense", "", "", ""}},
        {"row in the last section",
         [] {
             // The section is the last in the table and the text begins 0x40 bytes into it, at
             // file offset 0x640, so the row has to be found by searching the section and not by
             // comparing its start.
             auto pe = Image();
             pe.section(Sec(".enigma", 0x2000, 0x600, Cat({Zeros(0x40), Text("Enigma Protector")})));
             return pe.build();
         },
         {"", "Enigma Protector", "", "", ""}},
        {"row in the first section (by index 0)",
         [] { return Image(Cat({Zeros(0x20), Text("SmartAssembly")})).build(); },
         {"", "SmartAssembly", "", "", ""}},
        {"row at the file start",
         [] {
             // The 32 poked bytes cover offsets 0 to 0x1F of the DOS header and leave its e_lfanew
             // field at 0x3C alone. Putting the PE header at 0x80 keeps it clear of the patch, so
             // the file still opens as valid.
             return Image().poke(0x0, Hex("4D5A4C6F61644C696272617279410000504500004C0102004B45524E454C3332")).lfanew(0x80).build();
         },
         {"", "", "WinUPack 0.33", "", ""}},
    };
    RunCases(cases);
}

// The layout test: entry point in the last section, whose first byte is a short jump (EB) in
// PE32 or 74 in PE32+, imports in a section after the first, and an overlay.
vtest::PeBuilder ObsidiumLike(bool pe64, std::uint8_t first, bool overlay, bool importsInFirst) {
    vtest::PeBuilder pe;
    // The entry point is the RVA of .obs, the third and last section, so `first` is the byte found
    // at the entry point.
    pe.pe64(pe64).linkerVersion(4, 0).entryPoint(0x3000);
    pe.section(Sec(".text", 0x1000, 0x400)).section(Sec(".idata", 0x2000, 0x600));
    pe.section(Sec(".obs", 0x3000, 0x800, {first, 0x10}));
    // Moving only the directory's RVA switches the imports between section 0 (0x1000) and section
    // 1 (0x2000); the section table stays the same in both variants.
    pe.directory(vtest::kDirImport, importsInFirst ? 0x1000 : 0x2000, 0x28);
    if (overlay) pe.overlay(Text("data"));
    return pe;
}

TEST(Identify, LayoutProtector) {
    // The first two cases meet the whole rule, one for each image format. The other three start
    // from the PE32 match and change one thing each, the first byte, the overlay or the imports,
    // and each change alone must leave the protector empty.
    const std::vector<Case> cases = {
        {"PE32, EB", [] { return ObsidiumLike(false, 0xEB, true, false).build(); }, {"", "Obsidium", "", "", ""}},
        {"PE32+, 74", [] { return ObsidiumLike(true, 0x74, true, false).build(); }, {"", "Obsidium", "", "", ""}},
        {"PE32, 74", [] { return ObsidiumLike(false, 0x74, true, false).build(); }, {"", "", "", "", ""}},
        {"no overlay", [] { return ObsidiumLike(false, 0xEB, false, false).build(); }, {"", "", "", "", ""}},
        {"imports in section 0", [] { return ObsidiumLike(false, 0xEB, true, true).build(); }, {"", "", "", "", ""}},
    };
    RunCases(cases);
}

TEST(Identify, OverlayAndInstallers) {
    // The cases contrast two ways of matching. An overlay kind needs its magic at the overlay's
    // first byte, so a ZIP header 10 bytes in names nothing, whereas the Nullsoft row is found 20
    // bytes in and names the installer while the overlay kind stays empty. Several installer rules
    // also need a second condition, such as an overlay or a .wixburn section, and have a case with
    // it and one without.
    const std::vector<Case> cases = {
        {"Inno Setup Messages at the overlay start: the later row",
         [] { return Image().overlay(Text("Inno Setup Messages (5.5.3)")).build(); },
         {"Inno Setup uninstall data", "", "", "", ""}},
        {"ZIP 10 bytes in: no overlay kind",
         [] { return Image().overlay(Cat({Zeros(10), Hex("504B030414000000")})).build(); },
         {"", "", "", "", ""}},
        {"GZip at the start", [] { return Image().overlay(Hex("1F8B0800000000")).build(); },
         {"GZip archive", "", "", "", ""}},
        {"Nullsoft anywhere in the overlay",
         [] { return Image().overlay(Cat({Zeros(20), Hex("EFBEADDE4E756C6C736F6674496E7374")})).build(); },
         {"", "", "", "Nullsoft Scriptable Install System", ""}},
        {"CAB at the overlay start and .wixburn",
         [] { return WithSections(Image(), {".wixburn"}).overlay(Hex("4D53434600000000AABB")).build(); },
         {"CAB archive", "", "", "WiX Toolset installer", ""}},
        {"CAB at the overlay start without .wixburn",
         [] { return Image().overlay(Hex("4D53434600000000AABB")).build(); },
         {"CAB archive", "", "", "", ""}},
        {"Wise start-up code without overlay: withdrawn",
         [] { return Image(Hex(kWise, 0x01)).build(); }, {"", "", "", "", ""}},
        {"Wise start-up code with an overlay",
         [] { return Image(Hex(kWise, 0x01)).overlay(Text("x")).build(); },
         {"", "", "", "Wise Installer", ""}},
        {"Wise overlay: the file size at overlay + 77",
         [] {
             auto pe = Image();
             // Taken before the overlay is added: the offset at which it will begin, which is
             // 0x600 for this image (.text at 0x400 plus 0x200 bytes).
             const std::size_t start = pe.overlayOffset();
             std::vector<std::uint8_t> overlay(100, 0x11);
             // The four bytes at 77 hold the size of the finished file, 0x600 + 100 = 0x664. The
             // value depends on the overlay's length, so a change to the length above carries
             // through here.
             vtest::put32(overlay, 77, static_cast<std::uint32_t>(start + overlay.size()));
             return pe.overlay(overlay).build();
         },
         {"", "", "", "Wise Installer", ""}},
        {"Wise overlay of 80 bytes: too short",
         [] {
             auto pe = Image();
             const std::size_t start = pe.overlayOffset();
             std::vector<std::uint8_t> overlay(80, 0x11);
             // A field at 77 would need 77 + 4 = 81 bytes, one more than this overlay has. The
             // size, 0x600 + 80 = 0x650, therefore sits at 76, the last place where four bytes
             // fit, and must not be taken for a match.
             vtest::put32(overlay, 76, static_cast<std::uint32_t>(start + overlay.size()));
             return pe.overlay(overlay).build();
         },
         {"", "", "", "", ""}},
        {".WISE with a long overlay",
         [] { return WithSections(Image(), {".WISE"}).overlay(std::vector<std::uint8_t>(81, 1)).build(); },
         {"", "", "", "Wise Installer", ""}},
        {".WISE without overlay",
         [] { return WithSections(Image(), {".WISE"}).build(); }, {"", "", "", "", ""}},
        {"Inno Setup in .data",
         [] {
             auto pe = Image();
             pe.section(Sec(".data", 0x2000, 0x600, Cat({Zeros(0x40), Text("Inno Setup Messages")})));
             return pe.build();
         },
         {"", "", "", "Inno Setup", ""}},
        {"InstallShield in resource MANIFEST/1",
         [] {
             // Resource type 24 is a manifest and 1033 is US English. Linker 4.0 is set for the
             // same reason as in Image(): no fallback on the linker version may fill in the
             // compiler name.
             return vtest::ResourceImage({{24, "1", 1033, Text("<x>InstallShield</x>")}}).linkerVersion(4, 0).build();
         },
         {"", "", "", "InstallShield", ""}},
        {"Inno Setup in resource 11111",
         [] {
             // Resource type 10 is raw data (RCDATA). The row's bytes are the whole content of the
             // resource, so the match does not depend on any section name.
             return vtest::ResourceImage({{10, "11111", 1033, Hex("0072446C507453CDE6D77B0B2A01000000")}}).linkerVersion(4, 0).build();
         },
         {"", "", "", "Inno Setup", ""}},
    };
    RunCases(cases);
}

// A file whose version resource holds the given strings (one table, US English, Unicode).
vtest::PeBuilder WithVersion(std::vector<vtest::VerBlock> strings) {
    // The table key and the translation must name the same pair. "040904B0" is language 0409
    // followed by code page 04B0 (1200, Unicode); the translation value 0x04B00409 holds the same
    // two with the language in the low word.
    const auto block = vtest::VerRoot(vtest::VerFixed(), {vtest::VerStringFileInfo({vtest::VerTable(u"040904B0", std::move(strings))}),
                                                          vtest::VerVarFileInfo({0x04B00409})});
    // Type 16 with name 1 is where Windows keeps a file's version resource.
    auto pe = vtest::ResourceImage({{16, "1", 1033, block}});
    pe.linkerVersion(4, 0);
    return pe;
}

TEST(Identify, VersionStrings) {
    using vtest::VerString;
    // The WinACE and InstallShield names are joined with FileVersion, giving "WinACE 2.6"; without
    // a FileVersion no blank may remain at the end. The two rules differ: "winace" is accepted in
    // any letter case and needs no overlay, while "InstallShield" must match exactly and needs
    // one.
    const std::vector<Case> cases = {
        {"InternalName with winace in any case",
         [] { return WithVersion({VerString(u"InternalName", u"the wInAcE sfx"), VerString(u"FileVersion", u"2.6")}).build(); },
         {"", "", "WinACE 2.6", "", ""}},
        {"InternalName with UnAce",
         [] { return WithVersion({VerString(u"InternalName", u"UnAce"), VerString(u"FileVersion", u"2.6")}).build(); },
         {"", "", "WinACE 2.6", "", ""}},
        {"WinACE, but a packer section came first",
         [] { return WithSections(WithVersion({VerString(u"InternalName", u"WinAce")}), {"UPX0", "UPX1"}, 0x5000, 0x1000).build(); },
         {"", "", "UPX", "", ""}},
        {"ProductName with InstallShield, no FileVersion, an overlay: the blank removed",
         [] { return WithVersion({VerString(u"ProductName", u"InstallShield Setup")}).overlay(Text("data")).build(); },
         {"", "", "", "InstallShield", ""}},
        {"LegalCopyright with InstallShield and a FileVersion",
         [] { return WithVersion({VerString(u"LegalCopyright", u"(c) InstallShield"), VerString(u"FileVersion", u"12.0.1")}).overlay(Text("data")).build(); },
         {"", "", "", "InstallShield 12.0.1", ""}},
        {"InstallShield in the strings without overlay",
         [] { return WithVersion({VerString(u"ProductName", u"InstallShield Setup")}).build(); },
         {"", "", "", "", ""}},
        {"installshield in another letter case",
         [] { return WithVersion({VerString(u"CompanyName", u"installshield")}).overlay(Text("data")).build(); },
         {"", "", "", "", ""}},
    };
    RunCases(cases);
}

// ---- the compiler --------------------------------------------------------------------------

vtest::PeBuilder WithRdata(vtest::PeBuilder pe, std::vector<std::uint8_t> rdata) {
    // Takes the slot right after Image()'s .text. WithSections starts at the same RVA and file
    // offset by default, so the two cannot be combined without passing other starts.
    pe.section(Sec(".rdata", 0x2000, 0x600, std::move(rdata)));
    return pe;
}

vtest::PeBuilder WithData(vtest::PeBuilder pe, std::vector<std::uint8_t> data,
                          const char* name = ".data") {
    // Leaves the slot of WithRdata free, so the two can be nested or used alone. Sections enter
    // the table in the order of the calls, so WithRdata goes inside to keep the addresses
    // ascending.
    pe.section(Sec(name, 0x3000, 0x800, std::move(data)));
    return pe;
}

// Pads in front, so that the tail ends exactly at the last byte of a section of the default size.
// The 20 bytes of Text("GCC: (GNU) 10-win32") get 492 zeros before them. The tail must not be
// longer than `size`, because the subtraction is unsigned.
std::vector<std::uint8_t> AtEnd(std::vector<std::uint8_t> tail, std::size_t size = 0x200) {
    std::vector<std::uint8_t> v(size - tail.size(), 0);
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
}

TEST(Identify, CompilerTexts) {
    const std::vector<Case> cases = {
        {"Rich: one known entry is not looked up",
         [] { return Image().linkerVersion(9, 0).richHeader({{0x83, 30729, 1}}, 0x1234).build(); },
         {"", "", "", "", "Microsoft Visual C++ 9.0"}},
        {"Rich: a known build in element 0 only",
         [] {
             // Element 0 is the entry stored last.
             return Image().linkerVersion(9, 0).richHeader({{1, 12345, 1}, {0x83, 30729, 1}}, 0x1234).build();
         },
         {"", "", "", "", "Microsoft Visual C++ 9.0"}},
        {"Rich: a known build in element 1",
         [] { return Image().linkerVersion(9, 0).richHeader({{0x83, 27023, 1}, {1, 12345, 1}}, 0x1234).build(); },
         {"", "", "", "", "Microsoft Visual Studio 15.9 2017"}},
        {"Rich: 8078",
         [] { return Image().richHeader({{1, 8078, 1}, {1, 12345, 1}}, 0x1234).build(); },
         {"", "", "", "", "MASM 5.12.8087"}},
        {"Delphi text, (28. and 28.0.46141.0937, Inno Setup installer",
         [] {
             // One image checks two results that depend on each other: the Inno Setup text in
             // .data names the installer, and the "(28." in the .rdata text adds " 6" to that name
             // besides giving the compiler its release.
             return WithData(WithRdata(Image(), Cat({Zeros(8), Text("Embarcadero Delphi for Win32 compiler version 35.0 (28.0.46141.0937)")})),
                             Cat({Zeros(0x40), Text("Inno Setup Messages")}))
                 .build();
         },
         {"", "", "", "Inno Setup 6",
          "Embarcadero Delphi for Win32 compiler version 35.0 (28.0.46141.0937) - 11.2 Alexandria"}},
        {"Delphi text, set A",
         [] { return WithRdata(Image(), Text("x Delphi (29.0.55362.2017)")).build(); },
         {"", "", "", "", "x Delphi (29.0.55362.2017) - 12.3 Athens"}},
        {"Delphi text, (29. without a known build",
         [] { return WithRdata(Image(), Text("Delphi (29.0.1.1)")).build(); },
         {"", "", "", "", "Delphi (29.0.1.1)"}},
        {"Delphi text, (27. otherwise",
         [] { return WithRdata(Image(), Text("Embarcadero (27.0.1)")).build(); },
         {"", "", "", "", "Embarcadero (27.0.1) - 10.4.x Sydney"}},
        {"Delphi text, (27.0.38860.1461",
         [] { return WithRdata(Image(), Text("Delphi (27.0.38860.1461)")).build(); },
         {"", "", "", "", "Delphi (27.0.38860.1461) - 10.4.1 Sydney"}},
        {"Delphi text, (21.", [] { return WithRdata(Image(), Text("Delphi (21.0)")).build(); },
         {"", "", "", "", "Delphi (21.0) - XE7"}},
        {"Delphi text after the TLS data",
         [] {
             // The TLS directory covers the first 0x18 bytes, the size of the PE32 structure, and
             // 0x10 more zeros follow it, so the text starts at 0x28 of the section.
             auto pe = WithRdata(Image(), Cat({Zeros(0x18), Zeros(0x10), Text("Delphi (23.0)")}));
             return pe.directory(vtest::kDirTls, 0x2000, 0x18).build();
         },
         {"", "", "", "", "Delphi (23.0) - 10 Seattle"}},
        {"GCC text last in .rdata",
         [] { return WithRdata(Image(), AtEnd(Text("GCC: (GNU) 10-win32"))).build(); },
         {"", "", "", "", "GCC: (GNU) 10-win32"}},
        {"GCC text, then a five-character string",
         [] { return WithRdata(Image(), AtEnd(Cat({Text("GCC: (GNU) 10-win32"), Text("abcde")}))).build(); },
         {"", "", "", "", ""}},
        {"GCC text, then strings of one to three characters",
         [] { return WithRdata(Image(), AtEnd(Cat({Text("GCC: (GNU) 10-win32"), Zeros(3), Text("abc"), Text("a")}))).build(); },
         {"", "", "", "", "GCC: (GNU) 10-win32"}},
        {"copyright text in .data, not Embarcadero",
         [] { return WithData(Image(), Text("Portions Copyright (c) 1983,99 Borland")).build(); },
         {"", "", "", "", "Portions Copyright (c) 1983,99 Borland"}},
        {"copyright text starting 200 bytes in",
         [] { return WithData(Image(), Cat({Zeros(200), Text("xx Copyright 2001")})).build(); },
         {"", "", "", "", "xx Copyright 2001"}},
        {"copyright text starting 255 bytes in: too late",
         [] { return WithData(Image(), Cat({Zeros(255), Text("Copyright 2001")})).build(); },
         {"", "", "", "", ""}},
        {"copyright inside a text that began earlier: its tail from the start",
         [] { return WithData(Image(), Cat({Zeros(3), Text("ab Copyright cd")})).build(); },
         {"", "", "", "", "ab Copyright cd"}},
        {"Embarcadero copyright, set C",
         [] { return WithData(Image(), Text("Embarcadero Copyright 24.0")).build(); },
         {"", "", "", "", "Embarcadero Copyright 24.0 - 10.1.x Berlin"}},
        {"FPC text at the end of .data",
         [] { return WithData(Image(), AtEnd(Cat({Text("FPC 3.2.2 [2021/05/16] for i386 - Win32"), Zeros(4)}))).build(); },
         {"", "", "", "", "FPC 3.2.2 [2021/05/16] for i386 - Win32"}},
        {"FPC text left of the second pair of blanks: cut off",
         [] { return WithData(Image(), AtEnd(Cat({Text("FPC 1  a  b  c"), Zeros(4)}))).build(); },
         {"", "", "", "", ""}},
        {"Borland text in DATA",
         [] { return WithData(Image(), Text("Borland C++ - Copyright 1996 Borland Intl."), "DATA").build(); },
         {"", "", "", "", "Borland C++ - Copyright 1996 Borland Intl."}},
    };
    RunCases(cases);
}

// A first section holding TControl's type information followed by its class reference, and the
// class's fields at the reference minus 10, 13, 16 and 21 pointer sizes.
std::vector<std::uint8_t> ClassProbeImage(bool pe64, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                          std::uint32_t d) {
    // The field distances are counted in pointers, so the same multiples give different offsets in
    // the two formats.
    const std::uint32_t p = pe64 ? 8 : 4;
    // The filler is not zero, so a field that is not set below reads as 0x90909090 and cannot pass
    // for a size of 0, which is a value that the probe distinguishes.
    std::vector<std::uint8_t> code(0x400, 0x90);
    // Far enough in for the field furthest back: 21 pointers of 8 bytes are 168, which reaches
    // 0x258, well clear of the type information at 0x10. It is also past 0x200, hence the larger
    // section below.
    const std::uint32_t classAt = 0x300;  // offset in the section
    // No image base is set on the builder here, so these values must equal the ones it uses for
    // each format; otherwise the reference written below would not lead back to classAt.
    const std::uint64_t base = pe64 ? 0x140000000ull : 0x400000ull;
    vtest::putBytes(code, 0x10, Hex("070854436F6E74726F6C"));
    // The type information is 10 bytes long from 0x10, so the reference follows directly at 0x1A.
    // It is a virtual address: 0x400000 + 0x1000 + 0x300 = 0x401300 in PE32. In PE32+ the cast
    // keeps the low 32 bits of 0x140001300, which are 0x40001300.
    vtest::put32(code, 0x1A, static_cast<std::uint32_t>(base + 0x1000 + classAt));
    // In PE32 this puts a at 0x300 - 40 = 0x2D8, b at 0x300 - 84 = 0x2AC and c at 0x300 - 52 =
    // 0x2CC. In PE32+ the same three are at 0x2B0, 0x258 and 0x298.
    vtest::put32(code, classAt - 10 * p, a);
    vtest::put32(code, classAt - 21 * p, b);
    vtest::put32(code, classAt - 13 * p, c);
    // Sixteen pointers of 8 bytes back from the class: 0x300 - 128 = 0x280.
    if (pe64) vtest::put32(code, classAt - 16 * p, d);
    vtest::PeBuilder pe;
    pe.pe64(pe64).linkerVersion(4, 0).entryPoint(0x1000);
    // The size is passed because the class at 0x300 lies beyond the default 0x200 bytes.
    pe.section(Sec("CODE", 0x1000, 0x400, code, 0x400));
    return pe.build();
}

TEST(Identify, ClassSizeProbe) {
    // The arguments are the fields A, B, C and D in that order. A and C are set to 1 where they
    // must not match, so that the next field decides. B settles the cases where A alone is not
    // enough: with A at 0, the bytes 07 49 6E 74 read as a little-endian number are 0x746E4907, or
    // 1953384711, and give Delphi 3, while 5 gives no name.
    const std::vector<Case> cases = {
        {"352, B another value", [] { return ClassProbeImage(false, 352, 7, 0, 0); },
         {"", "", "", "", "Borland Delphi 7"}},
        {"348, B 0x00100000", [] { return ClassProbeImage(false, 348, 0x00100000, 0, 0); },
         {"", "", "", "", "Borland Delphi 6"}},
        {"0, B 07 49 6E 74", [] { return ClassProbeImage(false, 0, 1953384711u, 0, 0); },
         {"", "", "", "", "Borland Delphi 3"}},
        {"0, B another value", [] { return ClassProbeImage(false, 0, 5, 0, 0); }, {"", "", "", "", ""}},
        {"288", [] { return ClassProbeImage(false, 288, 0, 0, 0); }, {"", "", "", "", "Borland Delphi 5"}},
        {"C 420", [] { return ClassProbeImage(false, 1, 0, 420, 0); },
         {"", "", "", "", "Embarcadero Delphi 2009"}},
        {"C 428, neither row", [] { return ClassProbeImage(false, 1, 0, 428, 0); },
         {"", "", "", "", "Embarcadero Delphi 2010/XE"}},
        {"PE32+, C 444", [] { return ClassProbeImage(true, 1, 0, 444, 0); },
         {"", "", "", "", "Embarcadero Delphi XE5/XE6"}},
        {"PE32+, D 760: provisional, nothing later", [] { return ClassProbeImage(true, 1, 0, 1, 760); },
         {"", "", "", "", "Embarcadero Delphi XE3/XE4"}},
        {"PE32, D is not read", [] { return ClassProbeImage(false, 1, 0, 1, 760); }, {"", "", "", "", ""}},
    };
    RunCases(cases);
}

// The entry-point section and resources of a ResourceImage with code at the entry point.
vtest::PeBuilder CodeAndResources(const std::string& code, std::vector<vtest::ResItem> items,
                                  std::uint8_t major, std::uint8_t minor) {
    auto pe = vtest::ResourceImage(std::move(items));
    // The code is written over the image by file offset, not added as a section, so 0x400 has to
    // be the file offset of RVA 0x1000 in the resource image. Wildcards become 0x01 and not Hex's
    // default of zero.
    pe.linkerVersion(major, minor).entryPoint(0x1000).poke(0x400, Hex(code, 0x01));
    return pe;
}

// Four cases below share this code, so that only the resources and the linker version can change
// their result: the plain match, the two that withdraw it, and the PACKAGEINFO one.
const std::string kMsvcRow34 = "68????FD60BE????BF????B9????F3A48BF7BF????FC46E9CEFD";

TEST(Identify, CompilerTableAndFallbacks) {
    // The first cases follow a Microsoft match through its later checks. A name without a '.' gets
    // the linker version appended; a DVCLAL resource or linker 2.30 empties it, and the fallbacks
    // then choose again. The rest reach the fallbacks directly and probe their borders: 2.21 is
    // GCC but 2.25 is GNU ld, and the MinGW stub holds for linker 2.30 but not for 2.35. The last
    // two show that the "Resources" name needs a DLL, not just a missing entry point.
    const std::vector<Case> cases = {
        {"Microsoft row without '.', linker 14.16",
         [] { return CodeAndResources(kMsvcRow34, {{10, "A", 1033, Text("a")}}, 14, 16).build(); },
         {"", "", "", "", "Microsoft Visual C++ 14.16"}},
        {"Microsoft row with a DVCLAL resource: emptied, then the Delphi fallback",
         [] { return CodeAndResources(kMsvcRow34, {{10, "DVCLAL", 1033, Text("a")}}, 14, 16).build(); },
         {"", "", "", "", "Borland/CodeGrear/Embarcadero Delphi or C++"}},
        {"Microsoft row with linker 2.30: emptied, then GNU ld",
         [] { return CodeAndResources(kMsvcRow34, {{10, "A", 1033, Text("a")}}, 2, 30).build(); },
         {"", "", "", "", "GNU linker ld (GNU Binutils)"}},
        {"Microsoft row with a '.' in its name: no linker version",
         [] { return CodeAndResources("558BEC51C745FC01000000837D0C007510833D", {{10, "A", 1033, Text("a")}}, 6, 0).build(); },
         {"", "", "", "", "Microsoft Visual C/C++ 6.0"}},
        {"PACKAGEINFO row: Delphi from a resource ends the table",
         [] { return CodeAndResources(kMsvcRow34, {{10, "PACKAGEINFO", 1033, Text("..SysInit")}}, 14, 0).build(); },
         {"", "", "", "", "Borland Delphi 6/7/2005"}},
        {"MinGW stub, linker 2.30",
         [] { return Image().linkerVersion(2, 30).dosStub(vtest::standardDosStub()).build(); },
         {"", "", "", "", "MinGW"}},
        {"MinGW stub, linker 2.35: the previous name, then GNU ld",
         [] { return Image().linkerVersion(2, 35).dosStub(vtest::standardDosStub()).build(); },
         {"", "", "", "", "GNU linker ld (GNU Binutils)"}},
        {"linker 2.25", [] { return Image().linkerVersion(2, 25).build(); },
         {"", "", "", "", "GNU linker ld (GNU Binutils)"}},
        {"linker 2.21", [] { return Image().linkerVersion(2, 21).build(); }, {"", "", "", "", "GCC: (GNU)"}},
        {"linker 2.50", [] { return Image().linkerVersion(2, 50).build(); }, {"", "", "", "", "Polink"}},
        {"linker 2.55", [] { return Image().linkerVersion(2, 55).build(); }, {"", "", "", "", "LCC"}},
        {"linker 11.0", [] { return Image().linkerVersion(11, 0).build(); },
         {"", "", "", "", "Microsoft Visual Studio 11.0 2012"}},
        {"linker 13.0", [] { return Image().linkerVersion(13, 0).build(); },
         {"", "", "", "", "Microsoft Visual Studio 13.0"}},
        {"linker 5.12", [] { return Image().linkerVersion(5, 12).build(); },
         {"", "", "", "", "Microsoft C/C++ 5.12"}},
        {"a Rich table and linker 14.0",
         [] { return Image().linkerVersion(14, 0).richHeader({{1, 1, 1}}, 0x77).build(); },
         {"", "", "", "", "Microsoft Visual C++ 14.0"}},
        {"DLL without entry point, linker 3.0",
         [] { return Image().linkerVersion(3, 0).dll().entryPoint(0).build(); },
         {"", "", "", "", "Resources"}},
        {"EXE without entry point, linker 3.0",
         [] { return Image().linkerVersion(3, 0).entryPoint(0).build(); }, {"", "", "", "", ""}},
    };
    RunCases(cases);
}

// ---- real files ------------------------------------------------------------------------------

struct FixtureCase {
    // Name within the bin folder of the fixtures; both tests below add the folder.
    const char* file;
    Names expected;
};

// Worked out from each file's bytes:
// - mingw builds: no Rich table; the ".rdata" text after the TLS data is neither Delphi nor
//   Embarcadero; the last string of ".rdata" is GCC's version text "GCC: (GNU) 12-win32".
// - cs_hello.exe, dotnet_lib.dll: PE32 with the jump to the runtime (FF 25 00 20 40 00, then
//   zeros) at the entry point: CompilerSignatures rows 38 and 39 match; 39 is the later one,
//   and the file has CLR header rows, so its .NET name stands (it has a '.').
// - dotnet_app.exe: PE32+ without entry-point code and no Rich table: linker 8.0.
// - go: Go's linker writes linker version 3.0, no ".rdata" text or Rich table, and the entry
//   section holds none of the four Go rows' old start-up code: GNU ld is not 3.0, Visual Studio
//   starts at 7; nothing names it.
// - nsis_setup.exe: the overlay begins with the installer's header (flags, then
//   EF BE AD DE "NullsoftInst"): the Nullsoft row matches in the overlay, not at its start. The
//   stub's headers are ld's: the MinGW row matches its DOS header, but linker 2.40 withdraws it;
//   ".rdata" ends in binary data, so the linker version names GNU ld.
// - archives appended to pe32_console.exe: their magic at the overlay start.
// - resonly.dll: ld gives it no entry point, but the MinGW row is withdrawn as above and the
//   linker version 2.40 names GNU ld before the resource-only rule is reached.
const FixtureCase kFixtures[] = {
    {"pe32_console.exe", {"", "", "", "", "GCC: (GNU) 12-win32"}},
    {"pe64_console.exe", {"", "", "", "", "GCC: (GNU) 12-win32"}},
    {"pe32_gui.dll", {"", "", "", "", "GCC: (GNU) 12-win32"}},
    {"dotnet_lib.dll", {"", "", "", "", "Microsoft Visual C# / Basic .NET"}},
    {"dotnet_app.exe", {"", "", "", "", "Microsoft Visual Studio 8.0 2005"}},
    {"cs_hello.exe", {"", "", "", "", "Microsoft Visual C# / Basic .NET"}},
    {"go_amd64.exe", {"", "", "", "", ""}},
    {"go_386.exe", {"", "", "", "", ""}},
    {"nsis_setup.exe", {"", "", "", "Nullsoft Scriptable Install System", "GNU linker ld (GNU Binutils)"}},
    {"cab_overlay.exe", {"CAB archive", "", "", "", "GCC: (GNU) 12-win32"}},
    {"zip_overlay.exe", {"ZIP archive", "", "", "", "GCC: (GNU) 12-win32"}},
    {"gzip_overlay.exe", {"GZip archive", "", "", "", "GCC: (GNU) 12-win32"}},
    {"resonly.dll", {"", "", "", "", "GNU linker ld (GNU Binutils)"}},
};

TEST(Identify, Fixtures) {
    for (const auto& f : kFixtures) {
        SCOPED_TRACE(f.file);
        TPEReader r;
        // Opens the fixture by its path, unlike the built images, which are handed over as bytes.
        r.SetFileName(vtest::FixturePath(std::string("bin/") + f.file));
        // This stands in the test body itself, so a fixture that does not open ends the test and
        // the ones after it are not compared.
        ASSERT_TRUE(r.Valid());
        EXPECT_EQ(Show(NamesOf(r)), Show(f.expected));
    }
}

// Truncated copies of every fixture: identification ends cleanly on any cut.
TEST(Identify, TruncatedFixtures) {
    for (const auto& f : kFixtures) {
        const auto bytes = vtest::ReadFileBytes(vtest::FixturePath(std::string("bin/") + f.file));
        // The first two cuts fall at fixed places near the headers, the others depend on the file:
        // half of it, and all but its last byte. The explicit std::size_t gives the list a single
        // element type, which the loop needs to deduce it.
        for (std::size_t cut : {std::size_t{0x200}, std::size_t{0x400}, bytes.size() / 2, bytes.size() - 1}) {
            // A small fixture may end before a fixed cut, and the iterator range below must not
            // run past its end. An empty file is skipped as well: half of 0 is not below 0, and 0
            // - 1 wraps to the largest value.
            if (cut >= bytes.size()) continue;
            TPEReader r;
            vtest::OpenBytes(r, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
            // Only validity is required. The names are not compared, because a cut can remove the
            // text or overlay on which a name rests.
            EXPECT_TRUE(r.Valid()) << f.file << " cut at " << cut;
        }
    }
}

// ---- evidence --------------------------------------------------------------------------------

TEST(Identify, Evidence) {
    // One reader is reopened for each block, so records left over from the previous file would
    // change the counts checked next.
    TPEReader r;
    vtest::OpenBytes(r, WithSections(Image(), {"UPX0", "UPX1"}).overlay(Hex("504B0304")).build());
    const auto& ev = r.IdentificationEvidence();
    // The count is asserted before indexing, since the elements read below must exist. The order
    // is fixed too: the overlay record comes before the packer's.
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].Field, "OverlayDataType");
    EXPECT_EQ(ev[0].Value, "ZIP archive");
    EXPECT_EQ(ev[0].Rule, "OverlaySignatures row 12");
    EXPECT_EQ(ev[0].Region, "overlay");
    EXPECT_EQ(ev[0].Offset, r.OverlayStart());
    EXPECT_EQ(ev[1].Field, "Packer");
    EXPECT_EQ(ev[1].Rule, "sections UPX0 and UPX1");

    // A table row: its region and the match's file offset; the withdrawn Wise match is kept.
    vtest::OpenBytes(r, Image(Cat({Zeros(0x30), Hex(kWise, 0x01)})).build());
    // The record outlives the name: the Installer field is emptied for lack of an overlay, but its
    // evidence remains, with the rule replaced by the reason for the withdrawal.
    ASSERT_EQ(r.IdentificationEvidence().size(), 1u);
    const auto& w = r.IdentificationEvidence()[0];
    EXPECT_EQ(w.Field, "Installer");
    EXPECT_EQ(w.Value, "Wise Installer");
    EXPECT_EQ(w.Rule, "withdrawn: the file has no overlay");
    EXPECT_EQ(w.Region, "entry-point section .text (section 0)");
    // The section's file offset 0x400 plus the 0x30 zeros in front of the code. The offset is that
    // of the match and not of the region's start.
    EXPECT_EQ(w.Offset, 0x430);

    // The Inno Setup installer gets " 6" from the compiler text: one record, updated.
    vtest::OpenBytes(r, WithData(WithRdata(Image(), Text("Delphi (28.0)")), Text("Inno Setup Messages")).build());
    const auto& e = r.IdentificationEvidence();
    // Two records and not three: adding " 6" changes the value of the Installer record in place.
    // Its rule and offset still point at the Inno Setup text, at the start of .data (0x800), not
    // at the compiler text that caused the change.
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].Field, "Installer");
    EXPECT_EQ(e[0].Value, "Inno Setup 6");
    EXPECT_EQ(e[0].Rule, "InstallerSignatures row 6");
    EXPECT_EQ(e[0].Offset, 0x800);
    EXPECT_EQ(e[1].Field, "Compiler");
    EXPECT_EQ(e[1].Value, "Delphi (28.0) - 11 Alexandria");
    EXPECT_EQ(e[1].Offset, 0x600);

    // A Rich entry's build number.
    vtest::OpenBytes(r, Image().richHeader({{0x83, 27023, 5}, {1, 12345, 1}}, 0x1234).build());
    ASSERT_EQ(r.IdentificationEvidence().size(), 1u);
    // ID 131 is 0x83 in decimal. The entry is number 1 although it is listed first, because the
    // numbering starts from the entry stored last.
    EXPECT_EQ(r.IdentificationEvidence()[0].Detail, "Rich entry 1: ID 131, build 27023, count 5");

    // Nothing found: no records; a new file starts with none.
    vtest::OpenBytes(r, Image().build());
    // With linker 4.0 and empty code no rule applies, so the Rich record of the file before must
    // be gone.
    EXPECT_TRUE(r.IdentificationEvidence().empty());
}

}  // namespace

namespace {

// The CLI: the names and their evidence in the summary with --explain, and in the JSON report.
TEST(IdentifyCli, ExplainAndJson) {
    const std::string cli = VESTREL_CLI;
    const std::string file = vtest::FixturePath("bin/zip_overlay.exe");
    auto res = vtest::RunCommand(cli + " --explain " + file);
    ASSERT_EQ(res.status, 0);
    // Each piece is searched for on its own, so their order in the report is not checked. The line
    // feeds at the end of the first three make sure that nothing follows on the same line; the
    // last stops after "0x" and leaves the text's offset open.
    for (const char* line : {"  Compiler = GCC: (GNU) 12-win32\n", "  Overlay data = ZIP archive\n",
                             "    OverlayDataType \"ZIP archive\": OverlaySignatures row 12; overlay at 0x3A00\n",
                             "    Compiler \"GCC: (GNU) 12-win32\": GCC text at the end of .rdata; section .rdata at 0x"})
        EXPECT_NE(res.out.find(line), std::string::npos) << line;
    res = vtest::RunCommand(cli + " " + file);
    EXPECT_NE(res.out.find("  Overlay data = ZIP archive\n"), std::string::npos);
    // A search for the rule's name is enough here, because the summary above shows it only as part
    // of an evidence line.
    EXPECT_EQ(res.out.find("OverlaySignatures row 12"), std::string::npos);  // only with --explain

    // The JSON report carries the evidence without --explain, unlike the summary. If the output is
    // not valid JSON, parse throws and the test fails there.
    res = vtest::RunCommand(cli + " --json " + file);
    const auto j = nlohmann::json::parse(res.out);
    EXPECT_EQ(j["OverlayDataType"], "ZIP archive");
    ASSERT_EQ(j["IdentificationEvidence"].size(), 2u);
    const auto& e = j["IdentificationEvidence"][0];
    EXPECT_EQ(e["Field"], "OverlayDataType");
    EXPECT_EQ(e["Value"], "ZIP archive");
    EXPECT_EQ(e["Rule"], "OverlaySignatures row 12");
    EXPECT_EQ(e["Region"], "overlay");
    // The same offset that the summary prints as hexadecimal text is a number in the JSON, 14848
    // in decimal.
    EXPECT_EQ(e["Offset"], 0x3A00);
    EXPECT_TRUE(e["Detail"].is_string());

    // Present and empty for a file without names, and for one that is not an executable.
    vtest::TempDir dir;
    const std::string text = dir.file("notes.txt");
    // The stream is a temporary that is destroyed at the end of this statement, so the text is
    // flushed and the file closed before the command reads it.
    std::ofstream(text) << "just some text\n";
    // Standard error is discarded, so a message about the unsuitable file cannot end up in the
    // text that is parsed. The key must be there as an empty array, so a consumer can loop over it
    // without first testing for it.
    res = vtest::RunCommand(cli + " --json " + text + " 2>/dev/null");
    EXPECT_EQ(nlohmann::json::parse(res.out)["IdentificationEvidence"], nlohmann::json::array());

    // --explain belongs to the report.
    res = vtest::RunCommand(cli + " --explain --resources " + file + " 2>/dev/null");
    // The combination is refused with status 64; --explain is not silently ignored when another
    // listing is asked for.
    EXPECT_EQ(res.status, 64);
}

}  // namespace
