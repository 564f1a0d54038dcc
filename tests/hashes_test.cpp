// The hashes of a file for triage: whole-file digests and fuzzy hashes against coreutils and the
// ssdeep program, the Authenticode digest against the signature, the import and Rich header
// hashes against pefile (when installed) and against fixed values, and --hashes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Orvane_PE.h"
#include "core/Digest.h"
#include "expimp_images.h"
#include "identify/Hashes.h"
#include "pe_builder.h"
#include "security/Authenticode.h"
#include "test_util.h"

namespace {

using vestrel::TPEReader;
using vtest::byName;
using vtest::byOrdinal;
using Json = nlohmann::ordered_json;

std::string Md5Of(std::string_view text) {
    vestrel::TMd5Sum sum;
    sum.Add(text);
    return sum.Hex();
}

// The first word of `cmd`'s output ("" when it fails).
std::string FirstWord(const std::string& cmd) {
    const auto res = vtest::RunCommand(cmd + " 2>/dev/null");
    if (res.status != 0) return {};
    return res.out.substr(0, res.out.find_first_of(" \n"));
}

bool HaveProgram(const std::string& name) {
    return vtest::RunCommand("command -v " + name + " >/dev/null 2>&1").status == 0;
}

// ---- whole-file hashes -----------------------------------------------------------------------

// pe32_console.exe carries a checksum, so its pass over every byte runs at open; expimp32.exe
// has none, and the pass runs when the entropy is first asked for. Either way the hashes come
// from that one pass: they are there after the file's bytes are released.
TEST(Hashes, WholeFileHashesComeFromTheEntropyPass) {
    for (const char* name : {"pe32_console.exe", "expimp32.exe", "cab_overlay.exe"}) {
        SCOPED_TRACE(name);
        const std::string path = vtest::FixturePath("bin/") + name;
        TPEReader r;
        r.SetFileHashes(vestrel::hsAll);
        r.SetFileName(path);
        r.Entropy();
        r.ReleaseFile();
        const vestrel::TFileHashes& h = r.WholeFileHashes(vestrel::hsAll);
        EXPECT_EQ(h.MD5, FirstWord("md5sum '" + path + "'"));
        EXPECT_EQ(h.SHA1, FirstWord("sha1sum '" + path + "'"));
        EXPECT_EQ(h.SHA256, FirstWord("sha256sum '" + path + "'"));
        // TLSH 3.4 form: 128 buckets and a 1-byte checksum, 70 upper-case hex digits.
        EXPECT_EQ(h.TLSH.size(), 70u);
        EXPECT_EQ(h.TLSH.find_first_not_of("0123456789ABCDEF"), std::string::npos) << h.TLSH;
        if (HaveProgram("ssdeep")) {
            // ssdeep -s -b: a header line, then "HASH,"NAME"".
            const auto res = vtest::RunCommand("ssdeep -s -b '" + path + "'");
            const std::string line = res.out.substr(res.out.find('\n') + 1);
            EXPECT_EQ(h.SSDeep, line.substr(0, line.find(",\"")));
        }
    }
}

// Hashes the option did not ask for are made on request by a pass of their own, and only those
// asked for are made; with the file released there is nothing to read.
TEST(Hashes, OnlyTheHashesAskedForAreMade) {
    const std::string path = vtest::FixturePath("bin/pe64_console.exe");
    TPEReader r;
    r.SetFileHashes(vestrel::hsSHA256);
    r.SetFileName(path);
    EXPECT_EQ(r.WholeFileHashes(0).SHA256, FirstWord("sha256sum '" + path + "'"));
    EXPECT_EQ(r.WholeFileHashes(0).MD5, "");
    EXPECT_EQ(r.WholeFileHashes(vestrel::hsMD5).MD5, FirstWord("md5sum '" + path + "'"));
    EXPECT_EQ(r.WholeFileHashes(0).SSDeep, "");
    r.ReleaseFile();
    EXPECT_EQ(r.WholeFileHashes(vestrel::hsSSDeep).SSDeep, "");

    // --headers-only does not read the whole file for the entropy, but asked-for hashes are
    // still made.
    TPEReader h;
    h.SetReadHeadersOnly(true);
    h.SetFileName(path);
    EXPECT_EQ(h.WholeFileHashes(vestrel::hsSHA1).SHA1, FirstWord("sha1sum '" + path + "'"));
}

// Too little or too uniform data has no TLSH digest; SSDeep has one for anything.
TEST(Hashes, TlshNeedsEnoughVariedBytes) {
    struct Case {
        const char* what;
        std::string bytes;
        bool tlsh;
    };
    std::string varied;
    for (std::uint32_t x = 1; varied.size() < 4096;) varied += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    const Case cases[] = {
        {"one byte", "x", false},
        {"100 varied bytes", varied.substr(0, 100), false},
        {"4 KiB of zeros", std::string(4096, '\0'), false},
        {"4 KiB varied", varied, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPEReader r;
        r.SetFileHashes(vestrel::hsAll);
        r.OpenBuffer(c.bytes);
        const vestrel::TFileHashes& h = r.WholeFileHashes(vestrel::hsAll);
        EXPECT_EQ(!h.TLSH.empty(), c.tlsh) << h.TLSH;
        EXPECT_FALSE(h.SSDeep.empty());
        EXPECT_EQ(h.MD5, Md5Of(c.bytes));
    }
}

// ---- Authentihash -----------------------------------------------------------------------------

// The digest the signature covers is the one the signed file hashes to, and a changed byte
// outside the excluded fields changes it.
TEST(Hashes, AuthentihashIsTheSignedDigest) {
    const auto valueOf = [](const TPEReader& r, std::string_view name) {
        for (const auto& h : vestrel::FileHashValues(r, vestrel::hsAll))
            if (h.Name == name) return h.Value;
        return std::string("?");
    };
    TPEReader r;
    r.SetFileName(vtest::FixturePath("bin/dirs64_signed.exe"));
    const vestrel::TAuthenticodeItems sigs = vestrel::ReadAuthenticode(r);
    ASSERT_EQ(sigs.size(), 1u);
    ASSERT_EQ(sigs[0].DigestAlgorithm, "sha256");
    EXPECT_EQ(valueOf(r, "Authentihash"), sigs[0].SignedDigest);

    TPEReader changed;
    changed.SetFileName(vtest::FixturePath("bin/dirs64_signed_changed.exe"));
    EXPECT_NE(valueOf(changed, "Authentihash"), sigs[0].SignedDigest);
    EXPECT_EQ(valueOf(changed, "Authentihash").size(), 64u);

    // Not a PE image: no Authenticode digest, and no import or Rich hash either.
    TPEReader text;
    text.OpenBuffer("MZ just some text, not an image");
    EXPECT_EQ(valueOf(text, "Authentihash"), "");
    EXPECT_EQ(valueOf(text, "ImpHash"), "");
    EXPECT_EQ(valueOf(text, "RichHash"), "");
}

// ---- ImpHash and RichHash ---------------------------------------------------------------------

// Builder-made images: the import hash's rules, and the Rich header hash where the header
// stands and where it does not.
struct Built {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string impHash, richHash;
};

std::vector<Built> BuiltImages() {
    std::vector<Built> out;
    {
        // Modules named by several descriptors keep descriptor order, repeats stay, only the
        // last .dll/.ocx/.sys goes, ordinals of ws2_32/wsock32/oleaut32 are named, others are
        // "ordN", and delay imports do not count.
        vtest::DataSection d;
        const auto l = vtest::addImportDirectory(
            d,
            {{"WS2_32.dll", {byOrdinal(3, false), byName("Send")}},
             {"KERNEL32.dll", {byName("ExitProcess"), byName("ExitProcess")}},
             {"ws2_32.dll", {byOrdinal(116, false)}},
             {"wsock32.DLL", {byOrdinal(1, false)}},
             {"OleAut32.dll", {byOrdinal(2, false), byOrdinal(9999, false)}},
             {"drv.SYS", {byName("A")}},
             {"ctl.ocx", {byName("B")}},
             {"app.exe", {byName("C"), byOrdinal(7, false)}},
             {"noext", {byName("D")}},
             {"my.mod.dll", {byName("E")}}},
            false);
        const auto delayed = vtest::addDelayImportDirectory(d, {{"late.dll", {byName("Late")}}}, false,
                                                            true, 0x400000);
        out.push_back({"imports", d.builder(false)
                                      .directory(vtest::kDirImport, l.directory, l.size)
                                      .directory(vtest::kDirDelayImport, delayed.directory, delayed.size)
                                      .build(),
                       Md5Of("ws2_32.closesocket,ws2_32.send,kernel32.exitprocess,kernel32.exitprocess,"
                             "ws2_32.wsacleanup,wsock32.accept,oleaut32.sysallocstring,"
                             "oleaut32.ord9999,drv.a,ctl.b,app.exe.c,app.exe.ord7,noext.d,my.mod.e"),
                       ""});
    }
    {
        // Only delay imports: no import hash.
        vtest::DataSection d;
        const auto delayed =
            vtest::addDelayImportDirectory(d, {{"late.dll", {byName("Late")}}}, false, true, 0x400000);
        out.push_back({"delay imports only",
                       d.builder(false).directory(vtest::kDirDelayImport, delayed.directory, delayed.size).build(),
                       "", ""});
    }
    {
        // The decoded header from 0x80 up to "Rich": "DanS", three zero words, then the entries.
        const std::vector<vtest::RichEntry> entries = {{0x0102, 30000, 5}, {0x0104, 30001, 7}};
        std::string clear("DanS", 4);
        clear.append(12, '\0');
        for (const auto& e : entries) {
            const std::uint32_t words[2] = {(std::uint32_t{e.id} << 16) | e.build, e.count};
            clear.append(reinterpret_cast<const char*>(words), 8);
        }
        // After the usual 64-byte stub the header starts at 0x80, as linkers write it.
        out.push_back({"Rich header at 0x80",
                       vtest::PeBuilder().dosStub(vtest::standardDosStub()).richHeader(entries, 0xA5C3E1F7).build(),
                       "", Md5Of(clear)});
        // Without a stub it starts at 0x40, where the definition does not look; nor does it
        // after a longer stub.
        out.push_back({"Rich header at 0x40", vtest::PeBuilder().richHeader(entries, 0xA5C3E1F7).build(),
                       "", ""});
        out.push_back({"Rich header at 0xC0",
                       vtest::PeBuilder().dosStub(std::vector<std::uint8_t>(128, 0x90)).richHeader(entries, 0xA5C3E1F7).build(),
                       "", ""});
    }
    return out;
}

TEST(Hashes, ImpHashAndRichHashOfBuiltImages) {
    for (const Built& b : BuiltImages()) {
        SCOPED_TRACE(b.name);
        TPEReader r;
        vtest::OpenBytes(r, b.bytes);
        ASSERT_TRUE(r.Valid());
        EXPECT_EQ(r.ImpHash(), b.impHash);
        EXPECT_EQ(r.RichHash(), b.richHash);
    }
}

// Fixed values, from pefile, so that the check also runs without it: an import by ordinal
// (expimp32.exe imports expimp.dll's ordinal 3), a .NET program (mscoree.dll only) and a signed
// 64-bit program.
TEST(Hashes, ImpHashOfFixtures) {
    const std::map<std::string, std::string> expected = {
        {"expimp32.exe", "16db39f2585830c6fae658da54ac4cb6"},
        {"dotnet_app.exe", "f34d5f2d4577ed6d9ceec516c1f5a744"},
        {"dirs64_signed.exe", "d6903b9642e0de82875891c986676839"},
        {"resonly.dll", ""},
    };
    for (const auto& [name, imphash] : expected) {
        TPEReader r;
        r.SetFileName(vtest::FixturePath("bin/" + name));
        EXPECT_EQ(r.ImpHash(), imphash) << name;
        EXPECT_EQ(r.RichHash(), "") << name;  // mingw, mcs and lld write no Rich header
    }
}

// pefile's get_imphash and get_rich_header_hash over every fixture and the built images.
TEST(Hashes, ImpHashAndRichHashMatchPefile) {
    if (vtest::RunCommand("/usr/bin/python3 -c 'import pefile' 2>/dev/null").status != 0)
        GTEST_SKIP() << "python3-pefile is not installed";
    vtest::TempDir tmp;
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(vtest::FixturePath("bin")))
        files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    int k = 0;
    for (const Built& b : BuiltImages()) {
        files.push_back(tmp.file("built" + std::to_string(k++) + ".exe"));
        std::ofstream(files.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(b.bytes.data()), static_cast<std::streamsize>(b.bytes.size()));
    }
    const std::string script = tmp.file("hashes.py");
    std::ofstream(script) << "import sys, pefile\n"
                             "for f in sys.argv[1:]:\n"
                             "    pe = pefile.PE(f)\n"
                             "    print(pe.get_imphash() or '-', pe.get_rich_header_hash() or '-')\n";
    std::string cmd = "/usr/bin/python3 " + script;
    for (const auto& f : files) cmd += " '" + f + "'";
    const auto res = vtest::RunCommand(cmd);
    ASSERT_EQ(res.status, 0);
    std::istringstream lines(res.out);
    for (const auto& f : files) {
        std::string imphash, rich;
        ASSERT_TRUE(lines >> imphash >> rich) << f;
        // pefile hashes an import directory without functions to MD5(""); we leave it "".
        if (imphash == "-" || imphash == Md5Of("")) imphash.clear();
        if (rich == "-") rich.clear();
        TPEReader r;
        r.SetFileName(f);
        EXPECT_EQ(r.ImpHash(), imphash) << f;
        EXPECT_EQ(r.RichHash(), rich) << f;
    }
}

// ---- the command line -------------------------------------------------------------------------

Json Document(const std::string& args) {
    const auto res = vtest::RunCommand(std::string(VESTREL_CLI) + " --json " + args);
    EXPECT_EQ(res.status, 0) << args;
    return Json::parse(res.out);
}

TEST(Hashes, HashesOptionChoosesWhatIsComputed) {
    const std::string file = vtest::FixturePath("bin/pe32_console.exe");
    const std::string md5 = FirstWord("md5sum '" + file + "'");
    const std::string sha256 = FirstWord("sha256sum '" + file + "'");
    struct Case {
        std::string args;
        std::vector<std::string> filled;  // the keys with a value; every other is ""
    };
    const Case cases[] = {
        {"", {"ImpHash"}},
        {"--hashes sha256", {"SHA256", "ImpHash"}},
        {"--hashes MD5,ssdeep", {"MD5", "ImpHash", "SSDeep"}},
        {"--hashes md5 --hashes TLSH", {"MD5", "ImpHash", "TLSH"}},
        {"--hashes all", {"MD5", "SHA1", "SHA256", "Authentihash", "ImpHash", "SSDeep", "TLSH"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Json h = Document(c.args + " '" + file + "'")["Hashes"];
        std::vector<std::string> keys, filled;
        for (const auto& [key, value] : h.items()) {
            keys.push_back(key);
            if (!value.get<std::string>().empty()) filled.push_back(key);
        }
        EXPECT_EQ(keys, (std::vector<std::string>{"MD5", "SHA1", "SHA256", "Authentihash", "ImpHash",
                                                  "RichHash", "SSDeep", "TLSH"}));
        EXPECT_EQ(filled, c.filled);
        if (!h["MD5"].get<std::string>().empty()) {
            EXPECT_EQ(h["MD5"], md5);
        }
        if (!h["SHA256"].get<std::string>().empty()) {
            EXPECT_EQ(h["SHA256"], sha256);
        }
    }

    // The summary lists the computed ones in the same order, "-" for one that does not apply.
    const auto text = vtest::RunCommand(std::string(VESTREL_CLI) + " --hashes sha256,md5 '" + file + "'");
    EXPECT_NE(text.out.find("\n[Hashes]\n  MD5 = " + md5 + "\n  SHA256 = " + sha256 +
                            "\n  ImpHash = " + Document("'" + file + "'")["Hashes"]["ImpHash"].get<std::string>() +
                            "\n  RichHash = -\n\n"),
              std::string::npos)
        << text.out;

    // An unknown name is a usage error, whichever command.
    for (const char* args : {"--hashes sha3", "--hashes md5,sha-1", "--json -r --hashes crc32"}) {
        const auto bad = vtest::RunCommand(std::string(VESTREL_CLI) + " " + args + " '" + file + "' 2>&1");
        EXPECT_EQ(bad.status, 64) << args;
    }
}

// Batch mode keys every document by its SHA-256; --only keeps Hashes whole.
TEST(Hashes, BatchDocumentsCarryTheHashes) {
    vtest::TempDir tmp;
    for (const char* name : {"pe32_console.exe", "resonly.dll"})
        std::filesystem::copy_file(vtest::FixturePath("bin/") + name, tmp.file(name));
    std::ofstream(tmp.file("notes.txt")) << "not an executable\n";
    const auto res = vtest::RunCommand(std::string(VESTREL_CLI) + " --json -r -j 2 '" + tmp.path.string() +
                                       "' --hashes sha256 --only Hashes,TypeName 2>/dev/null");
    ASSERT_EQ(res.status, 0);
    std::istringstream lines(res.out);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        const Json doc = Json::parse(line);
        const std::string file = doc["FileName"];
        SCOPED_TRACE(file);
        EXPECT_EQ(doc.size(), 3u);
        EXPECT_EQ(doc["Hashes"]["SHA256"], FirstWord("sha256sum '" + file + "'"));
        EXPECT_EQ(doc["Hashes"]["MD5"], "");
        ++n;
    }
    EXPECT_EQ(n, 3);
}

}  // namespace
