// The security summary and Authenticode checks.
//
// Expected flags were read by hand from llvm-readobj --file-headers --coff-load-config
// --coff-debug-directory (DLL characteristics, RELOCS_STRIPPED, the base relocation, load
// configuration and certificate directories). Layouts no toolchain here makes (Control Flow
// Guard, CET, SafeSEH tables, short load configurations) are the real fixtures with the few
// bytes that differ changed. Signatures are checked against osslsigncode where installed.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Orvane_PE.h"
#include "pe_builder.h"
#include "security/Authenticode.h"
#include "security/Security.h"
#include "test_util.h"

using vestrel::TPEReader;
using vestrel::TSecurityValue;

namespace {

std::string Bin(const std::string& name) { return vtest::FixturePath("bin/" + name); }

// A path that cannot be opened gives an empty vector, not an error, so a missing file only shows
// up in what the caller checks next.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The summary as one letter per item in report order: Y yes, N no, - not applicable.
std::string Letters(const vestrel::TSecuritySummary& s) {
    std::string out;
    // Anything other than yes or no falls through to '-', so not applicable needs no test of its
    // own.
    for (const auto& i : s)
        out += i.Value == TSecurityValue::svYes ? 'Y' : i.Value == TSecurityValue::svNo ? 'N' : '-';
    return out;
}

// The signatures are read first and handed over, so the last letter rests on the digest
// comparison. Without the list the Signed item can only report that a signature is present.
std::string Summary(const std::string& path) {
    TPEReader r;
    r.SetFileName(path);
    const auto sigs = vestrel::ReadAuthenticode(r);
    return Letters(vestrel::SecuritySummary(r, &sigs));
}

// The result refers into `s`. A call on a temporary summary is good only within the same full
// expression; to keep the item longer, name the summary or copy the item.
const vestrel::TSecurityItem& Find(const vestrel::TSecuritySummary& s, const std::string& name) {
    for (const auto& i : s)
        if (i.Name == name) return i;
    // A misspelt item name throws, which gtest reports as a failure, so a wrong name in a table
    // cannot pass unnoticed.
    throw std::out_of_range(name);
}

// Letters:       ASLR HEVA DEP CFG SafeSEH GS CET ForceIntegrity AppContainer NoIsolation Signed
struct FlagCase {
    // A fixture name in one test, and in the Debian test an absolute path or a name with the
    // "wine:" prefix.
    const char* file;
    const char* letters;
};

}  // namespace

// Every fixture: mingw images ask for ASLR, DEP and (PE32+) high-entropy VA; dirs32/dirs64 carry
// a load configuration with a cookie but no handler table; the .NET files set NO_SEH.
TEST(SecuritySummary, Fixtures) {
    // Example: "YYYN-YNNNNY" for dirs64_signed.exe reads ASLR, high entropy and DEP yes, CFG no,
    // SafeSEH not applicable, GS yes, the next four no, Signed yes. A '-' in second place marks a
    // PE32 image, one in fifth place an image that is not x86. The changed and truncated copies
    // carry a signature but must still end in N.
    const FlagCase cases[] = {
        {"pe32_console.exe", "Y-YNNNNNNNN"},      {"pe32_gui.dll", "Y-YNNNNNNNN"},
        {"pe32_overlay.exe", "Y-YNNNNNNNN"},      {"pe64_console.exe", "YYYN-NNNNNN"},
        {"pe64.dll", "YYYN-NNNNNN"},              {"dirs32.exe", "Y-YNNYNNNNN"},
        {"dirs64.exe", "YYYN-YNNNNN"},            {"dirs32_signed.exe", "Y-YNNYNNNNY"},
        {"dirs64_signed.exe", "YYYN-YNNNNY"},     {"dirs64_signed_changed.exe", "YYYN-YNNNNN"},
        {"dirs64_signed_truncated.exe", "YYYN-YNNNNN"},
        {"dotnet_app.exe", "YNYN-NNNNNN"},        {"dotnet_lib.dll", "Y-YNYNNNNNN"},
        {"expimp32.exe", "Y-YNNNNNNNN"},          {"expimp64.exe", "YYYN-NNNNNN"},
        {"res32.exe", "Y-YNNNNNNNN"},             {"res64.exe", "YYYN-NNNNNN"},
        {"delphi_std.exe", "Y-YNNNNNNNN"},
    };
    for (const auto& c : cases) EXPECT_EQ(Summary(Bin(c.file)), c.letters) << c.file;

    // The letters hide the reasons, so a few Why texts are compared here, one for each way an item
    // gets its answer from the load configuration or the flags.
    TPEReader r;
    r.SetFileName(Bin("dirs32.exe"));
    const auto s = vestrel::SecuritySummary(r);
    EXPECT_EQ(Find(s, "GS").Why, "security cookie at 0x407044");
    EXPECT_EQ(Find(s, "SafeSEH").Why, "no SE handler table");
    EXPECT_EQ(Find(s, "CFG").Why, "GUARD_CF not set");
    r.SetFileName(Bin("dirs64_signed.exe"));
    // Called without a signature list, the summary knows of the signature but has no digest
    // result, and the reason has to say so.
    EXPECT_EQ(Find(vestrel::SecuritySummary(r), "Signed").Why, "PKCS#7 signature present (not checked)");

    // The load configuration the summary reads is copied with the headers, so neither turning
    // its rows off nor reading the headers only changes the answer.
    using Setting = void (*)(TPEReader&);
    // Each lambda has a type of its own; the conversion to one function pointer type is what lets
    // both stand in the same braced list.
    for (const Setting lessen : {Setting([](TPEReader& x) { x.SetScanLoadConfigList(false); }),
                                 Setting([](TPEReader& x) { x.SetReadHeadersOnly(true); })}) {
        // A new reader per setting keeps the two apart, and the setting goes in before
        // SetFileName, because opening the file is what reads it.
        TPEReader lean;
        lessen(lean);
        lean.SetFileName(Bin("dirs32.exe"));
        // Zero rows prove that the setting took effect; without this check the cookie test below
        // could pass on an ordinary full read.
        EXPECT_EQ(lean.LoadConfigCount(), 0);
        EXPECT_EQ(Find(vestrel::SecuritySummary(lean), "GS").Why, "security cookie at 0x407044");
    }
}

// Real files from Debian packages, where present: wine's PE DLLs (libwine; point
// VESTREL_WINE_DIR at an unpacked x86_64-windows folder when the package is not installed),
// the NSIS stubs and mono assemblies.
TEST(SecuritySummary, DebianFiles) {
    std::vector<std::string> wineDirs = {"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows",
                                         "/usr/lib/wine/x86_64-windows"};
    // The folder from the environment goes to the front, so it wins over an installed package.
    if (const char* d = std::getenv("VESTREL_WINE_DIR")) wineDirs.insert(wineDirs.begin(), d);
    std::string wine;
    for (const auto& d : wineDirs)
        if (std::filesystem::exists(d + "/kernel32.dll")) {
            // The first folder holding kernel32.dll is used for all wine rows. If none has it,
            // `wine` stays empty and those rows are passed over.
            wine = d;
            break;
        }
    const FlagCase cases[] = {
        // wine 8: DYNAMIC_BASE, HIGH_ENTROPY_VA, NX_COMPAT, relocations, no load configuration.
        {"wine:kernel32.dll", "YYYN-NNNNNN"},
        {"wine:ntdll.dll", "YYYN-NNNNNN"},
        {"wine:notepad.exe", "YYYN-NNNNNN"},
        // NSIS stubs: relocations stripped, no DYNAMIC_BASE, NX_COMPAT only.
        {"/usr/share/nsis/Stubs/zlib-x86-unicode", "N-YNNNNNNNN"},
        {"/usr/share/nsis/Stubs/lzma-amd64-unicode", "NNYN-NNNNNN"},
        // mono: PE32 IL images with DYNAMIC_BASE, NO_SEH, NX_COMPAT.
        {"/usr/lib/mono/4.5/mscorlib.dll", "Y-YNYNNNNNN"},
        {"/usr/lib/mono/4.5/mcs.exe", "Y-YNYNNNNNN"},
    };
    int checked = 0;
    for (const auto& c : cases) {
        std::string path = c.file;
        if (path.rfind("wine:", 0) == 0) {
            if (wine.empty()) continue;
            // Five characters is the length of "wine:", so "wine:ntdll.dll" becomes ntdll.dll
            // inside the folder found above.
            path = wine + "/" + path.substr(5);
        }
        // Each package may be installed or not, so an absent file drops its row only.
        if (!std::filesystem::exists(path)) continue;
        EXPECT_EQ(Summary(path), c.letters) << path;
        ++checked;
    }
    // With nothing compared, the test shows as skipped instead of passed. One file found is enough
    // for a real result, and the recorded count tells how many there were.
    if (checked == 0) GTEST_SKIP() << "none of the Debian files is installed";
    RecordProperty("checked", checked);
}

namespace {

// Locations inside a fixture's bytes, found with the reader.
struct Layout {
    // All are file offsets, usable as indexes into the byte vector. They stay right after a change
    // because the changes overwrite bytes in place and never alter the length. `loadConfig` and
    // `debugDir` are used only with dirs32 and dirs64, which have those structures.
    std::size_t opt = 0, dllChars = 0, fileChars = 0, loadConfig = 0, debugDir = 0;
    bool pe64 = false;
};
Layout Locate(const std::vector<std::uint8_t>& bytes) {
    TPEReader r;
    vtest::OpenBytes(r, bytes);
    Layout l;
    l.pe64 = r.Is64bit();
    l.opt = static_cast<std::size_t>(r.OptionalHeaderOffset());
    // DllCharacteristics lies at 70 in both formats: PE32+ drops the 4-byte BaseOfData but widens
    // ImageBase by 4, so the later fields line up again.
    l.dllChars = l.opt + 70;
    // Skips the 4-byte PE signature and the 18 bytes of the file header before Characteristics.
    // Taking 18 off again gives the Machine field, which one row in DecisionPaths relies on.
    l.fileChars = static_cast<std::size_t>(r.ImageNTHeaders()) + 4 + 18;
    // Directory 10 is the load configuration and directory 6 below is the debug directory.
    l.loadConfig = static_cast<std::size_t>(r.GetDirectoryData(10));
    l.debugDir = static_cast<std::size_t>(r.GetDirectoryData(6));
    return l;
}

// The flags are added to those already there, so the image keeps its ASLR and DEP bits and only
// the item under test changes.
void SetDll(std::vector<std::uint8_t>& b, const Layout& l, std::uint16_t flags) {
    vtest::put16(b, l.dllChars, static_cast<std::uint16_t>(vtest::get16(b, l.dllChars) | flags));
}
// A pointer-sized load configuration field at (PE32 offset, PE32+ offset).
void SetLc(std::vector<std::uint8_t>& b, const Layout& l, std::size_t off32, std::size_t off64,
           std::uint64_t v) {
    // The format decides both the offset and the width. Writing eight bytes into a PE32 structure
    // would run over the next field.
    if (l.pe64)
        vtest::put64(b, l.loadConfig + off64, v);
    else
        vtest::put32(b, l.loadConfig + off32, static_cast<std::uint32_t>(v));
}
// Fills in the guard function table's address and its entry count, 3. The guard flags are left
// alone: the rows that expect CF_INSTRUMENTED depend on the fixture already having it.
void SetCfTable(std::vector<std::uint8_t>& b, const Layout& l) {
    // Load configuration fields hold virtual addresses with the image base included, not RVAs,
    // hence the different values for the two formats.
    SetLc(b, l, 80, 128, l.pe64 ? 0x140005000 : 0x405000);
    SetLc(b, l, 84, 136, 3);
}
// The first debug entry becomes an extended DLL characteristics entry with value `v`.
void SetExtDllChars(std::vector<std::uint8_t>& b, const Layout& l, std::uint32_t v) {
    // Offsets within a debug directory entry: type at 12, data size at 16, file pointer to the
    // data at 24. Type 20 is the extended DLL characteristics entry, whose data is a single 4-byte
    // value.
    vtest::put32(b, l.debugDir + 12, 20);
    vtest::put32(b, l.debugDir + 16, 4);
    // The entry keeps its old file pointer, so the value lands on the first four bytes of the data
    // it already had and nothing needs to move.
    vtest::put32(b, vtest::get32(b, l.debugDir + 24), v);
}

struct Mutation {
    const char* name;
    // Has to be a fixture that already contains the structures the row changes, as the changes
    // only overwrite and cannot add a directory.
    const char* file;
    // Gets the bytes to change and the offsets found in them beforehand.
    std::function<void(std::vector<std::uint8_t>&, const Layout&)> change;
    const char* item;
    TSecurityValue value;
    // Compared in full with the item's reason, since several paths end in the same value and only
    // the text tells them apart.
    const char* why;
};

}  // namespace

// One decision path per row: the item's value and reason after a few bytes changed.
TEST(SecuritySummary, DecisionPaths) {
    using V = TSecurityValue;
    // Size, the first load configuration field, decides which fields count. In PE32 the cookie is
    // at 60 and the handler count at 68, so a Size of 60 or 68 leaves out just that field; in
    // PE32+ the guard flags are at 144, so 144 leaves them out. The data directories start at 96
    // in PE32, with eight bytes each and the size in the second half: 96 + 8 * 5 + 4 is the size
    // of directory 5, base relocations. A directory count of 5 admits indexes 0 to 4 only.
    const Mutation cases[] = {
        {"relocations stripped", "pe64_console.exe",
         [](auto& b, const Layout& l) { vtest::put16(b, l.fileChars, static_cast<std::uint16_t>(vtest::get16(b, l.fileChars) | 1)); },
         "ASLR", V::svNo, "DYNAMIC_BASE set but relocations are stripped"},
        {"high entropy without ASLR", "pe64_console.exe",
         [](auto& b, const Layout& l) { vtest::put16(b, l.dllChars, static_cast<std::uint16_t>(vtest::get16(b, l.dllChars) & ~0x40)); },
         "HighEntropyVA", V::svNo, "HIGH_ENTROPY_VA set but ASLR is off"},
        {"no relocation directory", "pe32_console.exe",
         [](auto& b, const Layout& l) { vtest::put32(b, l.opt + 96 + 8 * 5 + 4, 0); },
         "ASLR", V::svNo, "DYNAMIC_BASE set but no base relocation directory"},
        {"relocations past NumberOfRvaAndSizes", "pe32_console.exe",
         [](auto& b, const Layout& l) { vtest::put32(b, l.opt + 92, 5); },
         "ASLR", V::svNo, "DYNAMIC_BASE set but no base relocation directory"},
        {"no NX_COMPAT, PE32+", "pe64_console.exe",
         [](auto& b, const Layout& l) { vtest::put16(b, l.dllChars, static_cast<std::uint16_t>(vtest::get16(b, l.dllChars) & ~0x100)); },
         "DEP", V::svNo, "NX_COMPAT not set (64-bit processes get DEP anyway)"},
        {"CFG complete, PE32+", "dirs64.exe",
         [](auto& b, const Layout& l) { SetDll(b, l, 0x4000); SetCfTable(b, l); },
         "CFG", V::svYes, "GUARD_CF set, CF_INSTRUMENTED, function table of 3 entries"},
        {"CFG complete, PE32", "dirs32.exe",
         [](auto& b, const Layout& l) { SetDll(b, l, 0x4000); SetCfTable(b, l); },
         "CFG", V::svYes, "GUARD_CF set, CF_INSTRUMENTED, function table of 3 entries"},
        {"CFG without a function table", "dirs64.exe",
         [](auto& b, const Layout& l) { SetDll(b, l, 0x4000); },
         "CFG", V::svNo, "GUARD_CF set but no guard function table"},
        {"CFG, guard flags outside the structure's Size", "dirs64.exe",
         [](auto& b, const Layout& l) { SetDll(b, l, 0x4000); SetCfTable(b, l); vtest::put32(b, l.loadConfig, 144); },
         "CFG", V::svNo, "GUARD_CF set but the load configuration has no guard fields"},
        {"CFG, not instrumented", "dirs32.exe",
         [](auto& b, const Layout& l) { SetDll(b, l, 0x4000); SetCfTable(b, l); vtest::put32(b, l.loadConfig + 88, 0x400); },
         "CFG", V::svNo, "GUARD_CF set but guard flags lack CF_INSTRUMENTED"},
        {"CFG without a load configuration", "pe64_console.exe",
         [](auto& b, const Layout& l) { SetDll(b, l, 0x4000); },
         "CFG", V::svNo, "GUARD_CF set but no load configuration"},
        {"SafeSEH handler table", "dirs32.exe",
         [](auto& b, const Layout& l) { SetLc(b, l, 64, 0, 0x405100); SetLc(b, l, 68, 0, 2); },
         "SafeSEH", V::svYes, "SE handler table of 2 handlers"},
        {"SafeSEH table outside the structure's Size", "dirs32.exe",
         [](auto& b, const Layout& l) { SetLc(b, l, 64, 0, 0x405100); SetLc(b, l, 68, 0, 2); vtest::put32(b, l.loadConfig, 68); },
         "SafeSEH", V::svNo, "load configuration too short for a handler table"},
        {"SafeSEH, NO_SEH", "pe32_console.exe",
         [](auto& b, const Layout& l) { SetDll(b, l, 0x400); },
         "SafeSEH", V::svYes, "NO_SEH set: the image uses no structured exception handlers"},
        {"cookie outside the structure's Size", "dirs32.exe",
         [](auto& b, const Layout& l) { vtest::put32(b, l.loadConfig, 60); },
         "GS", V::svNo, "load configuration too short for a security cookie"},
        {"cookie unused", "dirs64.exe",
         [](auto& b, const Layout& l) { vtest::put32(b, l.loadConfig + 144, 0x800); },
         "GS", V::svNo, "guard flags say SECURITY_COOKIE_UNUSED"},
        {"CET_COMPAT", "dirs64.exe",
         [](auto& b, const Layout& l) { SetExtDllChars(b, l, 1); },
         "CET", V::svYes, "CET_COMPAT set in the extended DLL characteristics"},
        {"extended characteristics without CET_COMPAT", "dirs32.exe",
         [](auto& b, const Layout& l) { SetExtDllChars(b, l, 0x40); },
         "CET", V::svNo, "CET_COMPAT not set in the extended DLL characteristics"},
        {"FORCE_INTEGRITY", "pe32_console.exe", [](auto& b, const Layout& l) { SetDll(b, l, 0x80); },
         "ForceIntegrity", V::svYes, "FORCE_INTEGRITY set"},
        {"APPCONTAINER", "pe64.dll", [](auto& b, const Layout& l) { SetDll(b, l, 0x1000); },
         "AppContainer", V::svYes, "APPCONTAINER set"},
        {"NO_ISOLATION", "pe64.dll", [](auto& b, const Layout& l) { SetDll(b, l, 0x200); },
         "NoIsolation", V::svYes, "NO_ISOLATION set"},
        {"SafeSEH on another machine", "pe32_console.exe",
         [](auto& b, const Layout& l) { vtest::put16(b, l.fileChars - 18, 0x1C4); },
         "SafeSEH", V::svNotApplicable, "not an x86 image"},
    };
    for (const auto& c : cases) {
        // Every row starts from a fresh copy, so no change carries over to the next one.
        auto bytes = ReadBytes(Bin(c.file));
        // Locate runs on the untouched bytes before the change is made. Afterwards the reader
        // might no longer find a directory that the row has just removed or cut short.
        c.change(bytes, Locate(bytes));
        TPEReader r;
        vtest::OpenBytes(r, bytes);
        // Needs a name, because `item` below refers into it.
        const auto summary = vestrel::SecuritySummary(r);
        const auto& item = Find(summary, c.item);
        EXPECT_EQ(item.Value, c.value) << c.name;
        EXPECT_EQ(item.Why, c.why) << c.name;
    }
}

// A file that is not a PE image gets every item, in order, as not applicable.
TEST(SecuritySummary, NotAPEImage) {
    auto bytes = ReadBytes(Bin("pe32_console.exe"));
    // The offset at 0x3C points to the PE signature. The four bytes written there are 'N', 'E', 0,
    // 0, so the DOS header stays valid and only the signature test fails.
    vtest::put32(bytes, vtest::get32(bytes, 0x3C), 0x454E);  // "NE"
    TPEReader r;
    vtest::OpenBytes(r, bytes);
    const auto s = vestrel::SecuritySummary(r);
    // Has to be an ASSERT: the loop indexes the name table by the summary's size.
    ASSERT_EQ(s.size(), std::size(vestrel::kSecurityItemNames));
    for (std::size_t i = 0; i < s.size(); ++i) {
        EXPECT_EQ(s[i].Name, vestrel::kSecurityItemNames[i]);
        EXPECT_EQ(s[i].Value, TSecurityValue::svNotApplicable);
        EXPECT_EQ(s[i].Why, "not a PE image");
    }
    // The same image must yield an empty list, not an entry with an error.
    EXPECT_TRUE(vestrel::ReadAuthenticode(r).empty());
}

// ---- Authenticode --------------------------------------------------------------------------

TEST(Authenticode, SignedFixtures) {
    TPEReader r;
    r.SetFileName(Bin("dirs64_signed.exe"));
    auto sigs = vestrel::ReadAuthenticode(r);
    ASSERT_EQ(sigs.size(), 1u);
    // A copy, not a reference: `sigs` is assigned again for the PE32 file, while this signature's
    // digest is still needed at the end of the test.
    const auto s = sigs[0];
    EXPECT_EQ(s.Error, "");
    EXPECT_EQ(s.Type, "WIN_CERT_TYPE_PKCS_SIGNED_DATA");
    EXPECT_EQ(s.Signer.Subject, "CN=Vestrel fixture signer (test only)");
    EXPECT_EQ(s.Signer.Issuer, "CN=Vestrel fixture signer (test only)");
    EXPECT_EQ(s.Signer.Serial, "1234");
    EXPECT_EQ(s.DigestAlgorithm, "sha256");
    EXPECT_EQ(s.SignedDigest, "f11fa11e043f7d15de7aa40be6e70d492f014ce7f07f7b068b0e0b74b6cebe9e");
    // Pinning the signed digest above and comparing the computed one with it shows that both are
    // right, not merely equal.
    EXPECT_EQ(s.ComputedDigest, s.SignedDigest);
    EXPECT_TRUE(s.DigestMatches);
    EXPECT_TRUE(s.SignatureVerifies);
    EXPECT_EQ(s.SigningTime, "2020-09-13 12:26:40");
    EXPECT_EQ(s.Timestamp, "");
    ASSERT_EQ(s.Certificates.size(), 1u);
    EXPECT_EQ(s.Certificates[0].Serial, "1234");
    // The signing time checked above lies before this moment, yet SignatureVerifies is expected to
    // be true, so the certificate's validity period has no part in that verdict.
    EXPECT_EQ(s.Certificates[0].NotBefore, "2026-12-13 20:06:12");
    EXPECT_EQ(s.Certificates[0].NotAfter, "2056-12-05 20:06:12");
    // Computes the digest from the image again, apart from the signature list, and must reach the
    // same value.
    EXPECT_EQ(vestrel::AuthenticodeDigest(r, "sha256"), s.SignedDigest);

    // PE32, SHA-1, with an RFC 3161 time stamp from the fixture authority.
    r.SetFileName(Bin("dirs32_signed.exe"));
    sigs = vestrel::ReadAuthenticode(r);
    ASSERT_EQ(sigs.size(), 1u);
    EXPECT_EQ(sigs[0].Error, "");
    EXPECT_EQ(sigs[0].DigestAlgorithm, "sha1");
    EXPECT_EQ(sigs[0].SignedDigest, "4df7b4523c64a0dbc4ba30ab6e44304dbeefa08c");
    EXPECT_TRUE(sigs[0].DigestMatches);
    EXPECT_TRUE(sigs[0].SignatureVerifies);
    // This time comes from the authority's token, not from the signer's own signing time, and is
    // 100 seconds later than the latter.
    EXPECT_EQ(sigs[0].Timestamp, "2020-09-13 12:28:20");
    EXPECT_EQ(sigs[0].TimestampKind, "RFC 3161");

    // The unsigned original hashes to the same digest as its signed copy, with the padding to
    // 8 bytes the signer added.
    r.SetFileName(Bin("dirs64.exe"));
    EXPECT_TRUE(vestrel::ReadAuthenticode(r).empty());
    // Authenticode leaves the checksum, the certificate directory entry and the certificate table
    // out of the digest. Those are what signing changes, so both copies give one digest.
    EXPECT_EQ(vestrel::AuthenticodeDigest(r, "sha256"), s.SignedDigest);
    // An unknown algorithm name gives an empty string and does not throw.
    EXPECT_EQ(vestrel::AuthenticodeDigest(r, "no-such-digest"), "");
}

// Separates the two verdicts. The signature covers the signed attributes, while the file's digest
// is compared on its own, so a changed image byte spoils the match and leaves the signature
// verifying.
TEST(Authenticode, DamagedCopies) {
    TPEReader r;
    r.SetFileName(Bin("dirs64_signed_changed.exe"));
    auto sigs = vestrel::ReadAuthenticode(r);
    ASSERT_EQ(sigs.size(), 1u);
    EXPECT_EQ(sigs[0].Error, "");
    EXPECT_EQ(sigs[0].SignedDigest, "f11fa11e043f7d15de7aa40be6e70d492f014ce7f07f7b068b0e0b74b6cebe9e");
    EXPECT_NE(sigs[0].ComputedDigest, sigs[0].SignedDigest);
    EXPECT_FALSE(sigs[0].DigestMatches);
    EXPECT_TRUE(sigs[0].SignatureVerifies);  // the signed attributes themselves are intact
    // With the list passed in, the reason names the mismatch instead of saying that the signature
    // was not checked.
    EXPECT_EQ(Find(vestrel::SecuritySummary(r, &sigs), "Signed").Why,
              "signature present but the file's digest does not match it");

    // The numbers in the two messages fit together: the entry claims 1528 bytes, an 8-byte header
    // and 1520 of PKCS#7 data. Only 200 bytes are left in the file, 8 of header and 192 of data.
    // The entry is still listed, with its error, and the reader gets a warning as well.
    r.SetFileName(Bin("dirs64_signed_truncated.exe"));
    sigs = vestrel::ReadAuthenticode(r);
    ASSERT_EQ(sigs.size(), 1u);
    EXPECT_EQ(sigs[0].Error,
              "PKCS#7 data could not be parsed (the entry is cut short by the end of the file: "
              "192 of 1520 bytes)");
    EXPECT_FALSE(sigs[0].DigestMatches);
    // Calling back() on an empty list is undefined, so the test has to stop here if there is no
    // warning.
    ASSERT_FALSE(r.Warnings().empty());
    EXPECT_EQ(r.Warnings().back().Source, "Certificates");
    // The offset of the certificate entry itself, 0x3E00, not of the place where the file ends.
    EXPECT_EQ(r.Warnings().back().Offset, 15872);
    EXPECT_EQ(r.Warnings().back().Text,
              "certificate entry of 1528 bytes runs past the end of the file: 200 bytes present");

    // Damaged PKCS#7 and entries of other types: an error text per entry, nothing else.
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&, std::size_t)> change;  // at the entry
        const char* error;
    };
    // An entry starts with an 8-byte header: length at 0, revision at 4, type at 6. So `at + 8` is
    // the first PKCS#7 byte, whose tag the first row changes, and `at + 6` is the type. The last
    // row clears the data but keeps the header, so the entry is still found and fails only when
    // parsed.
    const Case cases[] = {
        {"not DER", [](auto& b, std::size_t at) { b[at + 8] = 0x04; }, "PKCS#7 data could not be parsed"},
        {"X.509 entry", [](auto& b, std::size_t at) { vtest::put16(b, at + 6, 1); },
         "certificate type 0x0001 is not a PKCS#7 SignedData"},
        {"all zero", [](auto& b, std::size_t at) { std::fill(b.begin() + static_cast<long>(at) + 8, b.end(), 0); },
         "PKCS#7 data could not be parsed"},
    };
    for (const auto& c : cases) {
        auto bytes = ReadBytes(Bin("dirs64_signed.exe"));
        TPEReader probe;
        vtest::OpenBytes(probe, bytes);
        // Directory 4 is the exception among the data directories: its VirtualAddress is a file
        // offset, so it can index the bytes without any conversion.
        c.change(bytes, probe.GetDataDirectory(4).VirtualAddress);
        // The same reader is opened again for each row, so the result must come from the new bytes
        // alone.
        vtest::OpenBytes(r, bytes);
        sigs = vestrel::ReadAuthenticode(r);
        ASSERT_EQ(sigs.size(), 1u) << c.name;
        EXPECT_EQ(sigs[0].Error, c.error) << c.name;
        // An entry that cannot be read must never count as signed, even though the directory is
        // present.
        EXPECT_EQ(Find(vestrel::SecuritySummary(r, &sigs), "Signed").Value, TSecurityValue::svNo) << c.name;
    }
}

namespace {
// What `osslsigncode verify` says about the primary signature.
struct OsslView {
    // Text as the tool prints it; a field whose label is not found is empty. The caller converts
    // case and name format before comparing.
    std::string current, calculated, subject, issuer, serial, signingTime;
};
OsslView OsslVerify(const std::string& path) {
    // The exit status is not looked at. If the tool printed nothing usable the fields come back
    // empty, and the test stops on an empty `current`.
    const auto res = vtest::RunCommand("osslsigncode verify -in '" + path + "' 2>/dev/null");
    // The rest of the line after the first `label` that follows `anchor`.
    auto field = [&](const std::string& anchor, const std::string& label) {
        // The anchor picks the right occurrence of a label that may appear more than once. An
        // empty anchor is found at 0, so the search then starts at the top.
        const std::size_t a = res.out.find(anchor);
        if (a == std::string::npos) return std::string();
        std::size_t at = res.out.find(label, a);
        if (at == std::string::npos) return std::string();
        at += label.size();
        // On a last line without a newline find gives npos, the length becomes huge and substr
        // cuts it to what is left.
        std::string v = res.out.substr(at, res.out.find('\n', at) - at);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\r')) v.pop_back();
        return v;
    };
    OsslView v;
    v.current = field("", "Current message digest    : ");
    v.calculated = field("", "Calculated message digest : ");
    // Keeps the part before the first blank. Without one, find gives npos and the whole value
    // stays.
    v.calculated = v.calculated.substr(0, v.calculated.find(' '));  // "... MISMATCH!!!"
    v.subject = field("Signer #0:", "Subject: ");
    v.issuer = field("Signer #0:", "Issuer : ");
    v.serial = field("Signer #0:", "Serial : ");
    v.signingTime = field("Authenticated attributes:", "Signing time: ");
    return v;
}
// The reader's digests and serials are in lower case, so the tool's hexadecimal text is converted
// before the two are compared.
std::string Lower(std::string s) {
    // The cast matters: tolower is undefined for a negative value, which a plain char may hold.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
// "/CN=a/O=b" as "CN=a, O=b".
std::string SlashName(const std::string& s) {
    std::string out;
    // Starting at 1 drops the leading slash, and an empty name never enters the loop.
    for (std::size_t i = 1; i < s.size(); ++i) out += s[i] == '/' ? std::string(", ") : std::string(1, s[i]);
    return out;
}
}  // namespace

TEST(Authenticode, AgreesWithOsslsigncode) {
    // `command -v` is answered by the shell itself and fails when the tool is not on the path, so
    // nothing is run just to find out.
    if (vtest::RunCommand("command -v osslsigncode >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "osslsigncode is not installed";
    // osslsigncode stops after a digest mismatch, so the changed copy is compared on digests.
    for (const char* file : {"dirs64_signed.exe", "dirs32_signed.exe", "dirs64_signed_changed.exe"}) {
        const OsslView o = OsslVerify(Bin(file));
        TPEReader r;
        r.SetFileName(Bin(file));
        const auto sigs = vestrel::ReadAuthenticode(r);
        ASSERT_EQ(sigs.size(), 1u) << file;
        // Stops at once if the output was not understood; otherwise every comparison below would
        // fail with a misleading message.
        ASSERT_FALSE(o.current.empty()) << file;
        EXPECT_EQ(sigs[0].SignedDigest, Lower(o.current)) << file;
        EXPECT_EQ(sigs[0].ComputedDigest, Lower(o.calculated)) << file;
        // Both strings come from the tool in the same case and without the mismatch note, so they
        // can be compared as they are.
        EXPECT_EQ(sigs[0].DigestMatches, o.current == o.calculated) << file;
        if (!sigs[0].DigestMatches) continue;
        EXPECT_EQ(sigs[0].Signer.Subject, SlashName(o.subject)) << file;
        EXPECT_EQ(sigs[0].Signer.Issuer, SlashName(o.issuer)) << file;
        EXPECT_EQ(sigs[0].Signer.Serial, Lower(o.serial)) << file;
        EXPECT_EQ(o.signingTime, "Sep 13 12:26:40 2020 GMT") << file;
        EXPECT_EQ(sigs[0].SigningTime, "2020-09-13 12:26:40") << file;
    }
}

namespace {
// One signature as `osslsigncode verify` lists it, from the lines the fixture script keeps
// (expected/*.osslsigncode.txt) or from a run of the tool itself.
struct OsslSignature {
    // Digests and algorithm are kept in lower case, to compare directly with the reader's values.
    std::string algorithm, current, calculated, verification;  // verification: "ok", "failed" or ""
    // Lets EXPECT_EQ compare whole lists, so a difference in the number or order of signatures
    // fails too.
    bool operator==(const OsslSignature&) const = default;
};
// Works line by line: "Signature Index:" opens a record, and each known label after it fills a
// field of the newest record. Other lines are ignored, so text without signatures gives an empty
// list.
std::vector<OsslSignature> OsslSignatures(const std::string& text) {
    std::vector<OsslSignature> out;
    std::istringstream in(text);
    std::string line;
    // Reads the current `line` by reference and returns the word after the label, dropping
    // anything behind the next blank, such as a mismatch note. The caller must have checked that
    // the line starts with the label.
    auto after = [&](const std::string& label) {
        std::string v = line.substr(label.size());
        v = v.substr(0, v.find(' '));
        return v;
    };
    while (std::getline(in, line)) {
        // The record has to be added before the emptiness check below, or the first signature
        // would never be opened.
        if (line.rfind("Signature Index:", 0) == 0) out.emplace_back();
        // Lines before the first signature have no record to go to, and back() on an empty list is
        // undefined.
        if (out.empty()) continue;
        if (line.rfind("Message digest algorithm  : ", 0) == 0)
            out.back().algorithm = Lower(after("Message digest algorithm  : "));
        if (line.rfind("Current message digest    : ", 0) == 0)
            out.back().current = Lower(after("Current message digest    : "));
        if (line.rfind("Calculated message digest : ", 0) == 0)
            out.back().calculated = Lower(after("Calculated message digest : "));
        if (line.rfind("Signature verification: ", 0) == 0)
            out.back().verification = after("Signature verification: ");
    }
    return out;
}
// Puts the reader's results into the tool's form. `theirs` decides only whether a verdict is
// filled in; the verdict itself comes from SignatureVerifies. For a changed file the tool's field
// is empty, so ours is left empty too, although the signature verifies. A shorter `theirs` leaves
// the extra entries without a verdict.
std::vector<OsslSignature> OurSignatures(const vestrel::TAuthenticodeItems& sigs,
                                         const std::vector<OsslSignature>& theirs) {
    std::vector<OsslSignature> out;
    for (std::size_t i = 0; i < sigs.size(); ++i) {
        // osslsigncode names a verdict only for signatures whose digest matches.
        const bool judged = i < theirs.size() && !theirs[i].verification.empty();
        out.push_back({sigs[i].DigestAlgorithm, sigs[i].SignedDigest, sigs[i].ComputedDigest,
                       judged ? (sigs[i].SignatureVerifies ? "ok" : "failed") : ""});
    }
    return out;
}
}  // namespace

// A SHA-1 signature carrying a nested SHA-256 one: both listed, in that order, with the
// verdicts osslsigncode gave when the fixture was built (and gives now, where installed).
TEST(Authenticode, NestedSignatures) {
    const bool haveTool = vtest::RunCommand("command -v osslsigncode >/dev/null 2>&1").status == 0;
    TPEReader r;
    r.SetFileName(Bin("dirs64_signed.exe"));
    // Taken before the loop, because the reader moves on to other files there. at() throws if the
    // fixture has no signature.
    const std::string sha256 = vestrel::ReadAuthenticode(r).at(0).SignedDigest;
    for (const char* file : {"dirs64_nested.exe", "dirs64_nested_changed.exe"}) {
        SCOPED_TRACE(file);
        r.SetFileName(Bin(file));
        const auto sigs = vestrel::ReadAuthenticode(r);
        ASSERT_EQ(sigs.size(), 2u);
        // Both have entry 0: the nested signature is stored inside the outer one's PKCS#7 data,
        // not as a further entry in the certificate table.
        EXPECT_EQ(sigs[0].Entry, 0);
        EXPECT_FALSE(sigs[0].Nested);
        EXPECT_EQ(sigs[1].Entry, 0);
        EXPECT_TRUE(sigs[1].Nested);
        EXPECT_EQ(sigs[0].DigestAlgorithm, "sha1");
        EXPECT_EQ(sigs[1].DigestAlgorithm, "sha256");
        // The same image signed once with SHA-256: the nested signature signs the same digest.
        EXPECT_EQ(sigs[1].SignedDigest, sha256);
        for (const auto& s : sigs) {
            EXPECT_EQ(s.Error, "");
            EXPECT_EQ(s.Signer.Serial, "1234");
            EXPECT_EQ(s.SigningTime, "2020-09-13 12:26:40");
            EXPECT_TRUE(s.SignatureVerifies);
            // The only expectation that differs between the two files; the signatures verify in
            // both, since the change is in the image and not in the signed attributes.
            EXPECT_EQ(s.DigestMatches, std::string(file) == "dirs64_nested.exe");
        }
        const auto keptBytes = ReadBytes(vtest::FixturePath(std::string("expected/") + file + ".osslsigncode.txt"));
        const auto kept = OsslSignatures(std::string(keptBytes.begin(), keptBytes.end()));
        // Also catches a missing text file, which reads as empty and gives no signatures.
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_EQ(OurSignatures(sigs, kept), kept);
        // The certificate passed with -CAfile serves as the root, as the fixture signer is in no
        // public store. Comparing the new output with the kept one shows whether the installed
        // tool still gives the same verdicts.
        if (haveTool) {
            const auto now = OsslSignatures(
                vtest::RunCommand("osslsigncode verify -CAfile '" +
                                  vtest::FixturePath("src/dirs/signer.crt") + "' -in '" + Bin(file) +
                                  "' 2>/dev/null")
                    .out);
            EXPECT_EQ(now, kept);
        }
        const auto summary = vestrel::SecuritySummary(r, &sigs);
        // Looking at the first signature is enough here, as the loop above found both with the
        // same match result.
        EXPECT_EQ(Find(summary, "Signed").Value, sigs[0].DigestMatches ? TSecurityValue::svYes
                                                                       : TSecurityValue::svNo);
    }
    // Comes last, after all checks that need no tool. Skipping does not hide an earlier failure:
    // gtest still counts the test as failed.
    if (!haveTool) GTEST_SKIP() << "osslsigncode is not installed: compared with the kept output only";
}

// A nested-signature attribute whose value is not a signature: the outer one stands, the
// nested one says why it could not be read.
TEST(Authenticode, DamagedNestedSignature) {
    auto bytes = ReadBytes(Bin("dirs64_nested.exe"));
    // The nested ContentInfo starts with the signedData OID after the attribute's OID; its
    // first byte past the SEQUENCE header is turned into a NULL tag.
    const std::vector<std::uint8_t> oid = {0x06, 0x0A, 0x2B, 0x06, 0x01, 0x04, 0x01,
                                           0x82, 0x37, 0x02, 0x04, 0x01};
    // Finds the first place where the attribute's OID appears in the raw bytes, with no need to
    // parse the PKCS#7 structure.
    const auto at = std::search(bytes.begin(), bytes.end(), oid.begin(), oid.end());
    ASSERT_NE(at, bytes.end());
    // OID, SET header (31 82 LL LL), SEQUENCE header (30 82 LL LL), then the content type OID.
    const std::size_t content = static_cast<std::size_t>(at - bytes.begin()) + oid.size() + 8;
    ASSERT_EQ(bytes[content], 0x06);
    // Exchanging one byte keeps every enclosing length right, so the outer structure still parses.
    // The certificate table is not part of the file's digest, so the outer match stands as well.
    bytes[content] = 0x05;
    TPEReader r;
    vtest::OpenBytes(r, bytes);
    const auto sigs = vestrel::ReadAuthenticode(r);
    // The unreadable signature is listed with its error, not left out.
    ASSERT_EQ(sigs.size(), 2u);
    EXPECT_EQ(sigs[0].Error, "");
    EXPECT_TRUE(sigs[0].DigestMatches);
    EXPECT_TRUE(sigs[1].Nested);
    EXPECT_EQ(sigs[1].Error, "PKCS#7 data could not be parsed");
}

// Signed is false, with the reason, when the certificate directory of the signed fixture
// points outside the file or at bytes that hold no entry.
TEST(SecuritySummary, SignedWithoutReadableTable) {
    struct Case {
        const char* name;
        // `at` is the directory's own record in the header, with the address in the first four
        // bytes and the size in the next four.
        std::function<void(std::vector<std::uint8_t>&, std::size_t)> change;  // at directory 4
        const char* why;
    };
    // The file has 17400 bytes, 0x43F8, so adding 0x1000 gives the 0x53F8 of the first row. An
    // address equal to the file size already counts as outside. Four bytes before the end is
    // inside, but only half of the 8-byte entry header fits. In the last row the address is right
    // and the directory's size of 8 is too small.
    const Case cases[] = {
        {"past the end", [](auto& b, std::size_t at) { vtest::put32(b, at, static_cast<std::uint32_t>(b.size() + 0x1000)); },
         "certificate table at 0x53F8 lies outside the file (17400 bytes)"},
        {"at the end", [](auto& b, std::size_t at) { vtest::put32(b, at, static_cast<std::uint32_t>(b.size())); },
         "certificate table at 0x43F8 lies outside the file (17400 bytes)"},
        {"header cut by the end", [](auto& b, std::size_t at) { vtest::put32(b, at, static_cast<std::uint32_t>(b.size() - 4)); },
         "certificate table runs past the end of the file: no entry read"},
        {"too small for an entry", [](auto& b, std::size_t at) { vtest::put32(b, at + 4, 8); },
         "certificate table holds no entry"},
    };
    const auto signedBytes = ReadBytes(Bin("dirs64_signed.exe"));
    TPEReader probe;
    vtest::OpenBytes(probe, signedBytes);
    // The data directories start at 112 in a PE32+ optional header, so entry 4 is at 144. For a
    // PE32 file the start would be 96.
    const std::size_t dir = static_cast<std::size_t>(probe.OptionalHeaderOffset()) + 112 + 8 * 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = signedBytes;
        c.change(bytes, dir);
        TPEReader r;
        vtest::OpenBytes(r, bytes);
        const auto sigs = vestrel::ReadAuthenticode(r);
        // With no entry to carry an error, the reason below has to come from the directory itself.
        EXPECT_TRUE(sigs.empty());
        // A copy, since the summary it is taken from is gone at the end of this statement.
        const vestrel::TSecurityItem item = Find(vestrel::SecuritySummary(r, &sigs), "Signed");
        EXPECT_EQ(item.Value, TSecurityValue::svNo);
        EXPECT_EQ(item.Why, c.why);
    }
}

// ---- reports -------------------------------------------------------------------------------

TEST(SecurityReports, JsonAndSummary) {
    auto json = [](const std::string& file) {
        const auto res = vtest::RunCommand(std::string(VESTREL_CLI) + " --json " + Bin(file));
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one. If the output is not JSON, parse throws and the test fails
        // there.
        EXPECT_EQ(res.status, 0) << file;
        return nlohmann::json::parse(res.out);
    };
    auto doc = json("dirs64_signed.exe");
    EXPECT_EQ(doc["Security"]["ASLR"]["Value"], true);
    EXPECT_EQ(doc["Security"]["ASLR"]["Why"], "DYNAMIC_BASE set and base relocations present");
    // JSON has three states for an item: true, false, and null for not applicable. A script that
    // treats null as false would report SafeSEH as missing on a 64-bit image.
    EXPECT_TRUE(doc["Security"]["SafeSEH"]["Value"].is_null());
    EXPECT_EQ(doc["Security"]["Signed"]["Value"], true);
    ASSERT_EQ(doc["Security"].size(), std::size(vestrel::kSecurityItemNames));
    ASSERT_EQ(doc["Authenticode"].size(), 1u);
    // Refers into `doc`, so it may not be used once `doc` is assigned the next report.
    const auto& a = doc["Authenticode"][0];
    EXPECT_EQ(a["Type"], "WIN_CERT_TYPE_PKCS_SIGNED_DATA");
    EXPECT_EQ(a["Signer"]["Serial"], "1234");
    EXPECT_EQ(a["DigestAlgorithm"], "sha256");
    EXPECT_EQ(a["ComputedDigest"], a["SignedDigest"]);
    EXPECT_EQ(a["DigestMatches"], true);
    EXPECT_EQ(a["SignatureVerifies"], true);
    EXPECT_EQ(a["SigningTime"], "2020-09-13 12:26:40");
    EXPECT_EQ(a["Timestamp"], "");
    EXPECT_EQ(a["Certificates"][0]["NotAfter"], "2056-12-05 20:06:12");
    EXPECT_EQ(a["Error"], "");
    // The note is part of each signature's object, so that SignatureVerifies is not taken to mean
    // a trusted signer.
    EXPECT_EQ(a["ChainTrust"], "certificate chain trust to a root store is not checked");
    EXPECT_EQ(a["Entry"], 0);
    EXPECT_EQ(a["Nested"], false);

    doc = json("pe32_console.exe");
    // An unsigned file has an empty array under the key, so a consumer can loop over it without
    // checking that it exists.
    EXPECT_TRUE(doc["Authenticode"].is_array() && doc["Authenticode"].empty());
    EXPECT_EQ(doc["Security"]["Signed"]["Value"], false);
    EXPECT_TRUE(doc["Security"]["HighEntropyVA"]["Value"].is_null());
    doc = json("dirs64_signed_truncated.exe");
    EXPECT_NE(doc["Authenticode"][0]["Error"], "");

    auto text = [](const std::string& file) {
        return vtest::RunCommand(std::string(VESTREL_CLI) + " " + Bin(file)).out;
    };
    std::string t = text("dirs32_signed.exe");
    // The newlines in the searched text tie it to whole lines, and the heading directly before
    // ASLR fixes the order. Names fill 16 columns and values 5, so a change of the layout fails
    // here.
    EXPECT_NE(t.find("\n[Security]\n  ASLR            yes  DYNAMIC_BASE set and base relocations present\n"),
              std::string::npos);
    EXPECT_NE(t.find("\n  SafeSEH         no   no SE handler table\n"), std::string::npos);
    EXPECT_NE(t.find("\n[Authenticode]\n  (certificate chain trust to a root store is not checked)\n"
                     "  Entry 0: WIN_CERT_TYPE_PKCS_SIGNED_DATA\n"
                     "    Signer = CN=Vestrel fixture signer (test only)\n"),
              std::string::npos);
    EXPECT_NE(t.find("    Timestamp = 2020-09-13 12:28:20 (RFC 3161)\n"), std::string::npos);
    t = text("dirs64_signed_changed.exe");
    EXPECT_NE(t.find("    Digest matches = no\n"), std::string::npos);
    t = text("dirs64_signed_truncated.exe");
    // 0x00003E00 is 15872, the offset the DamagedCopies test expects in the reader's warning.
    EXPECT_NE(t.find("  Warning at 0x00003E00: certificate entry of 1528 bytes runs past the end of the file"),
              std::string::npos);
}

// JSON gives every signature its own object, nested ones after their entry's own.
TEST(SecurityReports, NestedSignaturesInJsonAndSummary) {
    const auto res = vtest::RunCommand(std::string(VESTREL_CLI) + " --json " + Bin("dirs64_nested.exe"));
    // Stops before parsing, as a failed run need not have printed any JSON.
    ASSERT_EQ(res.status, 0);
    const auto doc = nlohmann::json::parse(res.out);
    ASSERT_EQ(doc["Authenticode"].size(), 2u);
    EXPECT_EQ(doc["Authenticode"][0]["Entry"], 0);
    EXPECT_EQ(doc["Authenticode"][0]["Nested"], false);
    EXPECT_EQ(doc["Authenticode"][0]["DigestAlgorithm"], "sha1");
    EXPECT_EQ(doc["Authenticode"][1]["Entry"], 0);
    EXPECT_EQ(doc["Authenticode"][1]["Nested"], true);
    EXPECT_EQ(doc["Authenticode"][1]["DigestAlgorithm"], "sha256");
    EXPECT_EQ(doc["Authenticode"][1]["SignatureVerifies"], true);
    // Compared with the library's constant, so the report has to use the same wording.
    EXPECT_EQ(doc["Authenticode"][1]["ChainTrust"], vestrel::kAuthenticodeTrustNote);

    const std::string t = vtest::RunCommand(std::string(VESTREL_CLI) + " " + Bin("dirs64_nested.exe")).out;
    EXPECT_NE(t.find("\n  Entry 0: WIN_CERT_TYPE_PKCS_SIGNED_DATA\n"), std::string::npos);
    // Entries are counted from 0 but the nested signatures within an entry from 1.
    EXPECT_NE(t.find("\n  Entry 0, nested signature 1: WIN_CERT_TYPE_PKCS_SIGNED_DATA\n"
                     "    Signer = CN=Vestrel fixture signer (test only)\n"),
              std::string::npos);
}

// Exit codes as the rows have them: 0 when every signature matches and verifies, 3 when a file was
// read but is unsigned, changed or has a damaged signature, 2 when one file could not be handled
// and another could, 1 when none could, and 64 for a wrong command line.
TEST(SecurityReports, VerifyCommand) {
    vtest::TempDir dir;
    {
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before the program is started.
        std::ofstream(dir.file("notes.txt")) << "not an executable\n";
        const auto ne = vtest::neFile();
        // Binary mode keeps the bytes as they are. This file is recognised but is not PE, so it
        // gets a line of its own and status 3, unlike the text file, which gets no line on stdout.
        std::ofstream(dir.file("old.exe"), std::ios::binary)
            .write(reinterpret_cast<const char*>(ne.data()), static_cast<std::streamsize>(ne.size()));
    }
    // The part every readable signature's line has in common, between the algorithm and the
    // verdict.
    const std::string signer = ", signer CN=Vestrel fixture signer (test only): ";
    struct Case {
        std::vector<std::string> files;
        int status;
        std::vector<std::string> lines;  // stdout, the trust note last
    };
    const std::string nested = Bin("dirs64_nested.exe"), changed = Bin("dirs64_nested_changed.exe");
    const Case cases[] = {
        {{nested}, 0,
         {nested + ": entry 0 primary, sha1" + signer + "digest matches, signature verifies",
          nested + ": entry 0 nested, sha256" + signer + "digest matches, signature verifies"}},
        {{changed}, 3,
         {changed + ": entry 0 primary, sha1" + signer + "digest does not match, signature verifies",
          changed + ": entry 0 nested, sha256" + signer + "digest does not match, signature verifies"}},
        {{Bin("dirs64_signed.exe"), Bin("dirs64.exe")}, 3,
         {Bin("dirs64_signed.exe") + ": entry 0 primary, sha256" + signer +
              "digest matches, signature verifies",
          Bin("dirs64.exe") + ": not signed: no certificate table"}},
        {{Bin("dirs64_signed_truncated.exe")}, 3,
         {Bin("dirs64_signed_truncated.exe") +
          ": entry 0 primary: not readable: PKCS#7 data could not be parsed (the entry is cut "
          "short by the end of the file: 192 of 1520 bytes)"}},
        {{dir.file("old.exe")}, 3, {dir.file("old.exe") + ": not signed: not a PE image"}},
        {{dir.file("notes.txt"), nested}, 2,
         {nested + ": entry 0 primary, sha1" + signer + "digest matches, signature verifies",
          nested + ": entry 0 nested, sha256" + signer + "digest matches, signature verifies"}},
        {{dir.file("missing.exe"), dir.file("notes.txt")}, 1, {}},
    };
    for (const Case& c : cases) {
        std::string args;
        // Each path is put in single quotes, so a blank in the folder's name does not split it
        // into two arguments.
        for (const auto& f : c.files) args += " '" + f + "'";
        SCOPED_TRACE(args);
        // Error output is dropped, so only what belongs on stdout is compared.
        const auto res = vtest::RunCommand(std::string(VESTREL_CLI) + " --verify" + args + " 2>/dev/null");
        EXPECT_EQ(res.status, c.status);
        std::string want;
        for (const auto& l : c.lines) want += l + "\n";
        // The whole output is compared, so an extra line fails as well. The note is expected even
        // when no file could be read and `lines` is empty.
        EXPECT_EQ(res.out, want + "(certificate chain trust to a root store is not checked)\n");
    }
    // Calling --verify without a file, or together with --json, is a usage error, and 64 keeps it
    // apart from the results of a check.
    EXPECT_EQ(vtest::RunCommand(std::string(VESTREL_CLI) + " --verify 2>/dev/null").status, 64);
    EXPECT_EQ(vtest::RunCommand(std::string(VESTREL_CLI) + " --verify --json " + nested + " 2>/dev/null").status, 64);
}
