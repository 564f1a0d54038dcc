// TLS rows, exception entries and certificates: real files checked against llvm-readobj,
// objdump and the signing tool, and built layouts for the size and alignment rules and for
// tables that run out of the file. Also the CLI's sections for these directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "Orvane_PE.h"
#include "pe_builder.h"
#include "readobj_text.h"

using vestrel::TPEReader;

namespace {

std::string Fixture(const std::string& name) { return std::string(VESTREL_FIXTURES) + "/" + name; }

void Open(TPEReader& r, const std::vector<std::uint8_t>& bytes) {
    r.OpenBuffer({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// A data section at RVA 0x1000, file offset 0x400, 0x400 bytes, holding `data`.
vtest::PeBuilder DataImage(bool pe64, std::vector<std::uint8_t> data) {
    data.resize(std::max<std::size_t>(data.size(), 0x400), 0);
    vtest::PeBuilder b;
    b.pe64(pe64).section({.name = ".rdata", .virtualAddress = 0x1000, .virtualSize = 0x400,
                          .sizeOfRawData = 0x400, .pointerToRawData = 0x400,
                          .characteristics = vtest::kScnInitData | vtest::kScnRead,
                          .data = std::move(data)});
    return b;
}

std::string Hex(std::uint64_t v, int digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(v));
    return buf;
}

std::string RunCli(const std::string& args) {
    std::string out;
    FILE* p = popen((std::string(VESTREL_CLI) + " " + args).c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

}  // namespace

// ---- TLS -----------------------------------------------------------------------------------

// The CRT's TLS directory (callback array with our .CRT$XLB entry): every field agrees with
// llvm-readobj, with our digit counts (8 in PE32, 16 in PE32+) and the zero fill in
// decimal.
TEST(TlsFixture, AgreesWithReadobj) {
    for (const char* name : {"dirs32.exe", "dirs64.exe"}) {
        SCOPED_TRACE(name);
        const auto blocks = vtest::ReadobjBlocks(
            vtest::ReadTextFile(Fixture(std::string("expected/") + name + ".dirs.readobj.txt")),
            "TLSDirectory");
        ASSERT_EQ(blocks.size(), 1u);
        const auto& ro = blocks[0];
        TPEReader r;
        r.SetFileName(Fixture(std::string("bin/") + name));
        const int digits = r.Is64bit() ? 16 : 8;
        const std::pair<const char*, const char*> rows[] = {
            {"Start address of raw data", "StartAddressOfRawData"},
            {"End address of raw data", "EndAddressOfRawData"},
            {"Address of index", "AddressOfIndex"},
            {"Address of callbacks", "AddressOfCallBacks"},
        };
        ASSERT_EQ(r.TLSCount(), 6);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(r.TLSName(i), rows[i].first);
            EXPECT_EQ(r.TLSValue(i),
                      Hex(vtest::ReadobjNumber(ro.at(rows[i].second)), digits));
        }
        EXPECT_EQ(r.TLSName(4), "Size of zero fill");
        EXPECT_EQ(r.TLSValue(4), std::to_string(vtest::ReadobjNumber(ro.at("SizeOfZeroFill"))));
        EXPECT_EQ(r.TLSName(5), "Characteristics");
        EXPECT_EQ(r.TLSValue(5), Hex(vtest::ReadobjNumber(ro.at("Characteristics")), 8));
    }
}

TEST(TlsRows, Formats) {
    {
        // PE32+: callbacks above 4 GiB show sixteen digits; a zero fill of 0 shows 0.
        std::vector<std::uint8_t> d;
        vtest::put64(d, 0, 0x0000000140003000);
        vtest::put64(d, 8, 0x0000000140003010);
        vtest::put64(d, 16, 0xFFFFFFFF00000008);
        vtest::put64(d, 24, 0x0000000123456789);
        vtest::put32(d, 32, 0);
        vtest::put32(d, 36, 0x00300000);
        TPEReader r;
        Open(r, DataImage(true, d).directory(vtest::kDirTls, 0x1000, 40).build());
        EXPECT_EQ(r.TLS().Rows(), (std::vector<std::string>{
                                      "Start address of raw data=0x0000000140003000",
                                      "End address of raw data=0x0000000140003010",
                                      "Address of index=0xFFFFFFFF00000008",
                                      "Address of callbacks=0x0000000123456789",
                                      "Size of zero fill=0",
                                      "Characteristics=0x00300000",
                                  }));
    }
    {
        // PE32: the zero fill is signed decimal.
        std::vector<std::uint8_t> d;
        for (std::uint32_t i = 0; i < 4; ++i) vtest::put32(d, 4 * i, 0x00401000 + i);
        vtest::put32(d, 16, 0xFFFFFFFE);
        vtest::put32(d, 20, 0xA);
        TPEReader r;
        Open(r, DataImage(false, d).directory(vtest::kDirTls, 0x1000, 24).build());
        EXPECT_EQ(r.TLS().Rows(), (std::vector<std::string>{
                                      "Start address of raw data=0x00401000",
                                      "End address of raw data=0x00401001",
                                      "Address of index=0x00401002",
                                      "Address of callbacks=0x00401003",
                                      "Size of zero fill=-2",
                                      "Characteristics=0x0000000A",
                                  }));
    }
}

// A directory running out of the view keeps the rows whose fields lie inside it; Size 0 writes
// nothing whatever is at the address.
TEST(TlsRows, EndsAtTheEndOfTheView) {
    struct Case {
        bool pe64;
        std::uint32_t size;
        std::size_t fileSize;
        int rows;
    };
    const Case cases[] = {
        {true, 40, 0x400 + 30, 3},   // callbacks (24..32) cut
        {true, 40, 0x400 + 39, 5},   // characteristics cut
        {false, 24, 0x400 + 16, 4},  // zero fill cut
        {false, 24, 0x400 + 24, 6},
        {false, 0, 0x800, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pe64 << " " << c.fileSize);
        TPEReader r;
        Open(r, DataImage(c.pe64, std::vector<std::uint8_t>(0x400, 0x11))
                    .directory(vtest::kDirTls, 0x1000, c.size)
                    .truncate(c.fileSize)
                    .build());
        EXPECT_EQ(r.TLSCount(), c.rows);
    }
}

// ---- exceptions ----------------------------------------------------------------------------

// Every RuntimeFunction llvm-readobj lists from .pdata, in order (the tool prints VAs).
TEST(ExceptionsFixture, AgreesWithReadobj) {
    const auto text = vtest::ReadTextFile(Fixture("expected/dirs64.exe.dirs.readobj.txt"));
    const auto fns = vtest::ReadobjBlocks(text, "RuntimeFunction");
    const std::uint64_t base = vtest::ReadobjNumber(vtest::ReadobjBlocks(text, "ImageOptionalHeader").at(0).at("ImageBase"));
    TPEReader r;
    r.SetFileName(Fixture("bin/dirs64.exe"));
    ASSERT_GT(fns.size(), 10u);
    ASSERT_EQ(r.ExceptionCount(), static_cast<int>(fns.size()));
    EXPECT_EQ(r.ExceptionCount(), static_cast<int>(r.Directories(3).Data.Size / 12));
    for (std::size_t i = 0; i < fns.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& e = r.ExceptionEntries(static_cast<int>(i));
        EXPECT_EQ(e.StartingAddress, vtest::ReadobjNumber(fns[i].at("StartAddress")) - base);
        EXPECT_EQ(e.EndingAddress, vtest::ReadobjNumber(fns[i].at("EndAddress")) - base);
        EXPECT_EQ(e.UnwindInfoAddress, vtest::ReadobjNumber(fns[i].at("UnwindInfoAddress")) - base);
    }
    // i686 mingw makes no .pdata.
    r.SetFileName(Fixture("bin/dirs32.exe"));
    EXPECT_EQ(r.ExceptionCount(), 0);
}

TEST(ExceptionEntries, SizeAndViewRules) {
    std::vector<std::uint8_t> d;
    for (std::uint32_t i = 0; i < 0x400 / 4; ++i) vtest::put32(d, 4 * i, 0x1000 + i);
    struct Case {
        const char* what;
        bool pe64;
        std::uint32_t rva, size;
        std::size_t fileSize;  // 0: whole file
        int entries;
    };
    const Case cases[] = {
        {"Size 26: two entries, two bytes ignored", true, 0x1000, 0x1A, 0, 2},
        {"same rule in PE32", false, 0x1000, 0x1A, 0, 2},
        {"Size 11: no entry", true, 0x1000, 11, 0, 0},
        {"Size 0", true, 0x1000, 0, 0, 0},
        {"start does not translate into the view", true, 0x00F00000, 0x30, 0, 0},
        {"runs out of the view: whole entries stay", true, 0x1000, 0x120, 0x400 + 12 * 5 + 7, 5},
        {"claims 4 GiB", true, 0x1000, 0xFFFFFFFF, 0, 0x400 / 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = DataImage(c.pe64, d).directory(vtest::kDirException, c.rva, c.size);
        if (c.fileSize) b.truncate(c.fileSize);
        TPEReader r;
        Open(r, b.build());
        ASSERT_EQ(r.ExceptionCount(), c.entries);
        if (c.entries >= 2) {
            EXPECT_EQ(r.ExceptionEntries(1).StartingAddress, 0x1003u);
            EXPECT_EQ(r.ExceptionEntries(1).EndingAddress, 0x1004u);
            EXPECT_EQ(r.ExceptionEntries(1).UnwindInfoAddress, 0x1005u);
        }
    }
}

// ---- certificates --------------------------------------------------------------------------

// The osslsigncode signature: one entry covering the whole table (offset and size as objdump
// reports them), revision 2.0, type PKCS#7 signed data, and data that starts with the exact
// PKCS#7 blob the signing tool extracts, padded with zeros to the 8-byte boundary.
TEST(CertificatesFixture, SignedFile) {
    const auto objdump = vtest::ReadTextFile(Fixture("expected/dirs64_signed.exe.dirs.objdump.txt"));
    // "Entry 4 0000000000003e00 000005f8 Security Directory"
    const auto at = objdump.find("Entry 4 ");
    ASSERT_NE(at, std::string::npos);
    std::istringstream fields(objdump.substr(at + 8));
    std::string offsetText, sizeText;
    fields >> offsetText >> sizeText;
    const auto size = static_cast<std::uint32_t>(std::stoul(sizeText, nullptr, 16));
    const std::string der = vtest::ReadTextFile(Fixture("expected/dirs64_signed.exe.sig.der"));

    TPEReader r;
    r.SetFileName(Fixture("bin/dirs64_signed.exe"));
    EXPECT_EQ(r.Directories(4).Data.VirtualAddress, std::stoul(offsetText, nullptr, 16));
    EXPECT_TRUE(r.Signed());
    ASSERT_EQ(r.CertificateCount(), 1);
    const auto& c = r.Certificates(0);
    EXPECT_EQ(c.Header.dwLength, size);
    EXPECT_EQ(c.Header.wRevision, 0x0200);
    EXPECT_EQ(c.Header.wCertificateType, 0x0002);
    EXPECT_EQ(c.Header.bCertificate, 0x30);  // DER SEQUENCE
    ASSERT_EQ(c.Data.size(), size - 8u);
    ASSERT_GE(c.Data.size(), der.size());
    EXPECT_EQ(std::string(c.Data.begin(), c.Data.begin() + static_cast<std::ptrdiff_t>(der.size())), der);
    for (std::size_t i = der.size(); i < c.Data.size(); ++i) EXPECT_EQ(c.Data[i], 0) << i;
}

// Exception entries are read from the file on access and certificates refer to their bytes in
// the file: both read the same once the file's bytes are released.
TEST(CertificatesFixture, ListsReadTheSameAfterTheFileIsReleased) {
    TPEReader r;
    r.SetFileName(Fixture("bin/dirs64_signed.exe"));
    ASSERT_GT(r.ExceptionCount(), 10);
    ASSERT_EQ(r.CertificateCount(), 1);
    const auto exceptions = [&r] {
        std::vector<std::array<std::uint32_t, 3>> out;
        for (int i = 0; i < r.ExceptionCount(); ++i) {
            const vestrel::TExceptionItem e = r.ExceptionEntries(i);
            out.push_back({e.StartingAddress, e.EndingAddress, e.UnwindInfoAddress});
        }
        return out;
    };
    const auto before = exceptions();
    const vestrel::TCertItem cert = r.Certificates(0);

    r.ReleaseFile();
    ASSERT_TRUE(r.View().empty());
    EXPECT_EQ(exceptions(), before);
    ASSERT_EQ(r.CertificateCount(), 1);
    const vestrel::TCertItem after = r.Certificates(0);
    EXPECT_EQ(after.Header.dwLength, cert.Header.dwLength);
    EXPECT_EQ(after.Header.wRevision, cert.Header.wRevision);
    EXPECT_EQ(after.Header.wCertificateType, cert.Header.wCertificateType);
    EXPECT_EQ(after.Header.bCertificate, cert.Header.bCertificate);
    EXPECT_EQ(after.Data, cert.Data);
}

TEST(CertificatesFixture, Options) {
    TPEReader r;
    r.SetScanOnlyCertPresence(true);
    r.SetFileName(Fixture("bin/dirs64_signed.exe"));
    EXPECT_TRUE(r.Signed());
    EXPECT_EQ(r.CertificateCount(), 0);

    r.SetScanOnlyCertPresence(false);
    r.SetScanCertificates(false);
    r.SetFileName(Fixture("bin/dirs64_signed.exe"));
    EXPECT_FALSE(r.Signed());
    EXPECT_EQ(r.CertificateCount(), 0);

    r.SetScanCertificates(true);
    r.SetFileName(Fixture("bin/dirs64.exe"));
    EXPECT_FALSE(r.Signed());
    EXPECT_EQ(r.CertificateCount(), 0);
}

namespace {
struct Cert {
    std::uint32_t length;
    std::uint32_t at;  // offset from the table start
};

// A certificate table in the overlay: entries written at their offsets, each filled with bytes
// (offset & 0xFF) after its header; Size as given.
std::vector<std::uint8_t> CertImage(const std::vector<Cert>& certs, std::uint32_t size,
                                    std::size_t tableBytes, std::size_t truncateAt = 0) {
    vtest::PeBuilder b;
    const std::size_t table = b.overlayOffset();
    std::vector<std::uint8_t> t(tableBytes);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint8_t>(i);
    for (const auto& c : certs) {
        vtest::put32(t, c.at, c.length);
        vtest::put16(t, c.at + 4, 0x0200);
        vtest::put16(t, c.at + 6, 0x0002);
    }
    b.overlay(t).directory(vtest::kDirSecurity, static_cast<std::uint32_t>(table), size);
    if (truncateAt) b.truncate(table + truncateAt);
    return b.build();
}
}  // namespace

TEST(CertificateTable, WalkRules) {
    struct Case {
        const char* what;
        std::vector<Cert> certs;
        std::uint32_t size;
        std::size_t tableBytes, truncateAt;
        std::vector<std::pair<std::uint32_t, std::size_t>> items;  // {dwLength, data bytes}
    };
    const Case cases[] = {
        {"Size 8: signed, no items", {{0x100, 0}}, 8, 0x100, 0, {}},
        {"one entry filling the table", {{0x1A28, 0}}, 0x1A28, 0x1A28, 0, {{0x1A28, 0x1A20}}},
        {"0x0D-long entry: the next is at 16", {{0x0D, 0}, {0x20, 16}}, 0x30, 0x40, 0,
         {{0x0D, 5}, {0x20, 0x18}}},
        {"length 0: no item, the walk steps 16", {{0, 0}, {0x10, 16}}, 0x20, 0x40, 0, {{0x10, 8}}},
        {"length 8: an item without data, step 16", {{8, 0}, {0x10, 16}}, 0x20, 0x40, 0, {{8, 0}, {0x10, 8}}},
        {"fewer than 9 bytes left end the walk", {{0x10, 0}, {0x10, 16}}, 0x18, 0x40, 0, {{0x10, 8}}},
        {"Size of 2 GiB or more: signed, nothing listed", {{0x10, 0}}, 0x80000000, 0x40, 0, {}},
        {"data past the view: the part inside", {{0x100, 0}}, 0x100, 0x100, 0x40, {{0x100, 0x38}}},
        {"header outside the view ends the walk", {{0x10, 0}, {0x10, 16}}, 0x40, 0x40, 20, {{0x10, 8}}},
        {"huge length ends the walk after its item", {{0xFFFFFFF8, 0}, {0x10, 16}}, 0x40, 0x40, 0,
         {{0xFFFFFFF8, 0x40 - 8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TPEReader r;
        Open(r, CertImage(c.certs, c.size, c.tableBytes, c.truncateAt));
        EXPECT_TRUE(r.Signed());
        ASSERT_EQ(r.CertificateCount(), static_cast<int>(c.items.size()));
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            const auto& item = r.Certificates(static_cast<int>(i));
            EXPECT_EQ(item.Header.dwLength, c.items[i].first) << i;
            EXPECT_EQ(item.Data.size(), c.items[i].second) << i;
        }
    }
    // The data are the bytes right after each header: the second entry of the 0x0D case
    // starts at table offset 16, its data at 24.
    TPEReader r;
    Open(r, CertImage({{0x0D, 0}, {0x20, 16}}, 0x30, 0x40));
    ASSERT_EQ(r.CertificateCount(), 2);
    EXPECT_EQ(r.Certificates(0).Header.bCertificate, 8);
    EXPECT_EQ(r.Certificates(1).Data.front(), 24);
    EXPECT_EQ(r.Certificates(1).Data.back(), 24 + 0x18 - 1);
}

// The certificate entry holds a file offset: its section is the one whose raw data holds that
// offset, and none when the table lies past the last section's raw data (in the overlay),
// even where an RVA of the same value would fall inside a section.
TEST(CertificateTable, SectionFoundByFilePosition) {
    struct Case {
        std::uint32_t offset;
        const char* section;
        std::int32_t index;
    };
    const Case cases[] = {
        {0x2100, "", 0},         // the overlay; RVA 0x2100 would be .rsrc
        {0x480, ".text", 0},     // inside .text's raw data (RVA 0x480 is in no section)
        {0x700, ".rsrc", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        vtest::PeBuilder b;
        b.noDefaultSection()
            .section({.name = ".text", .virtualAddress = 0x1000, .virtualSize = 0x200,
                      .sizeOfRawData = 0x200, .pointerToRawData = 0x400})
            .section({.name = ".rsrc", .virtualAddress = 0x2000, .virtualSize = 0x2000,
                      .sizeOfRawData = 0x200, .pointerToRawData = 0x600})
            .overlay(std::vector<std::uint8_t>(0x2000, 0))
            .directory(vtest::kDirSecurity, c.offset, 0x40);
        TPEReader r;
        Open(r, b.build());
        const auto dir = r.Directories(vestrel::IMAGE_DIRECTORY_ENTRY_SECURITY);
        EXPECT_EQ(dir.Section, c.section);
        EXPECT_EQ(dir.SectionIndex, c.index);
        EXPECT_EQ(dir.RawDataOffset, c.offset);
    }
}

// ---- one damaged directory leaves the others whole -----------------------------------------

TEST(DirectoryGuard, DamagedTablesDoNotStopLaterDecoders) {
    // Debug entries and exception entries that run far past the file, next to a whole TLS
    // directory, load configuration and certificate table.
    std::vector<std::uint8_t> d(0x400, 0);
    vtest::put32(d, 0x000 + 12, 2);           // debug entry: CodeView ...
    vtest::put32(d, 0x000 + 24, 0x7FFFFFF0);  // ... with its payload outside the file
    for (std::uint32_t i = 0; i < 6; ++i) vtest::put64(d, 0x100 + 8 * i, 0x140001000 + i);
    vtest::put32(d, 0x200, 0x140);  // the load configuration's own Size: all of it
    vtest::put32(d, 0x200 + 4, 1600000000);
    auto b = DataImage(true, d)
                 .directory(vtest::kDirDebug, 0x1000, 28 * 3)
                 .directory(vtest::kDirException, 0x1300, 0xFFFFFFF0)
                 .directory(vtest::kDirTls, 0x1100, 40)
                 .directory(vtest::kDirLoadConfig, 0x1200, 0x140);
    const std::size_t table = b.overlayOffset();
    std::vector<std::uint8_t> cert(0x18, 0);
    vtest::put32(cert, 0, 0x18);
    b.overlay(cert).directory(vtest::kDirSecurity, static_cast<std::uint32_t>(table), 0x18);
    TPEReader r;
    Open(r, b.build());
    EXPECT_EQ(r.DebugCount(), 1);
    EXPECT_EQ(r.DebugEntries(0).CodeView.Signature, 0u);
    // Entries up to the end of the file: the rest of the section and the certificate overlay.
    EXPECT_EQ(r.ExceptionCount(), (0x100 + 0x18) / 12);
    EXPECT_EQ(r.TLSCount(), 6);
    EXPECT_EQ(r.LoadConfigCount(), 47);
    EXPECT_EQ(r.LoadConfig().ValueOf("Timestamp"), "2020-09-13 12:26:40");
    EXPECT_EQ(r.CertificateCount(), 1);
}

// ---- CLI -----------------------------------------------------------------------------------

TEST(DirectoryReports, JsonOfSignedFixture) {
    const std::string json = RunCli("--json " + Fixture("bin/dirs64_signed.exe"));
    // One CodeView entry with the GUID in registry form, as llvm-readobj's bytes
    // 7E D9 64 46 27 EA F0 4A 35 ED 35 F7 0E CE 6F 17 read.
    EXPECT_NE(json.find(R"("CodeView":{"Signature":"RSDS","GUID":"{4664D97E-EA27-4AF0-35ED-35F70ECE6F17}","Age":1,"PDBFilename":"dirs64.pdb"})"),
              std::string::npos);
    EXPECT_NE(json.find(R"("Signed":true)"), std::string::npos);
    EXPECT_NE(json.find(R"("Certificates":[{"Length":1528,"Revision":512,"CertificateType":2,"DataSize":1520}])"),
              std::string::npos);
    EXPECT_NE(json.find(R"(["Process affinity mask","0x100000000"])"), std::string::npos);
    EXPECT_NE(json.find(R"(["Size of zero fill","0"])"), std::string::npos);
    EXPECT_NE(json.find(R"("ExceptionEntries":[{"StartingAddress":4096,"EndingAddress":4097,"UnwindInfoAddress":28672})"),
              std::string::npos);
}

TEST(DirectoryReports, TextSections) {
    const std::string text = RunCli(Fixture("bin/dirs64_signed.exe"));
    for (const char* s : {"\n[Debug]\n", "RSDS  GUID {4664D97E-EA27-4AF0-35ED-35F70ECE6F17}  age 1  PDB dirs64.pdb",
                          "\n[Load configuration]\n", "  Guard flags = 0x10010500 (CF_INSTRUMENTED,",
                          "\n[TLS]\n", "  Address of callbacks = 0x000000014000A038\n",
                          "\n[Exceptions]\n  47 entries\n", "  ... 37 more (--all lists every entry)\n",
                          "\n[Certificates]\n  Signed = yes\n"})
        EXPECT_NE(text.find(s), std::string::npos) << s;
    // --all lists all 47 entries in place of the first 10 and the "... more" line.
    const auto section = [](const std::string& out) {
        const auto b = out.find("\n[Exceptions]\n");
        return b == std::string::npos ? std::string() : out.substr(b + 1, out.find("\n\n", b + 1) - b);
    };
    const std::string all = section(RunCli("--all " + Fixture("bin/dirs64_signed.exe")));
    const std::string first = section(text);
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 3 + 10 + 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 3 + 47);
    EXPECT_NE(all.find("  0x0000000000001000  0x0000000000001001  0x0000000000007000\n"), std::string::npos);
    EXPECT_EQ(all.find("more (--all"), std::string::npos);
}
