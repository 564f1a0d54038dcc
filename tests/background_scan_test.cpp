// The pass over every byte run on a second thread beside the load pipeline gives what the
// pass made on the reader's own thread gives, whenever it ends.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Orvane_PE.h"
#include "pe_builder.h"
#include "Report.h"
#include "test_util.h"

namespace {

using vestrel::TPEReader;

// Threshold 0: every file, however small, goes through the second thread.
void Configure(TPEReader& r, bool overlap) {
    r.SetFileHashes(vestrel::hsAll);
    r.SetOverlapScan(overlap);
    r.SetOverlapScanFrom(0);
}

std::string Json(const TPEReader& r) {
    vestrel::cli::ReportOptions opts;
    opts.hashes = vestrel::hsAll;
    std::ostringstream out;
    vestrel::cli::WriteJsonReport(r, opts, out);
    return out.str();
}

// Every fixture: the same document, checksum warnings, entropies of the file, its sections and
// resources, and the hashes included.
TEST(BackgroundScan, ReportsMatchThePassOnTheReadersThread) {
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(vtest::FixturePath("bin"))) {
        if (!e.is_regular_file()) continue;
        SCOPED_TRACE(e.path().filename().string());
        TPEReader at, beside;
        Configure(at, false);
        Configure(beside, true);
        at.SetFileName(e.path().string());
        beside.SetFileName(e.path().string());
        EXPECT_EQ(Json(beside), Json(at));
        ++files;
    }
    EXPECT_GT(files, 30);
}

// A wrong checksum: its warning stands where the shape checks put it, before what the
// decoders found, though the pass ends after them.
TEST(BackgroundScan, ChecksumWarningKeepsItsPlace) {
    vtest::PeBuilder b;
    b.noDefaultSection().checksum(0x1234).entryPoint(0x9000)  // no section holds it: a shape warning
        .section({.name = ".text", .virtualAddress = 0x1000, .virtualSize = 0x200,
                  .sizeOfRawData = 0x200, .pointerToRawData = 0x400})
        // Debug entries that run out of the file: the decoder's warning, after the checksum's.
        .section({.name = ".rdata", .virtualAddress = 0x2000, .virtualSize = 0x10000,
                  .sizeOfRawData = 0x200, .pointerToRawData = 0x600})
        .directory(vtest::kDirDebug, 0x2000, 28 * 0x200);
    const auto bytes = b.build();
    TPEReader at, beside;
    Configure(at, false);
    Configure(beside, true);
    vtest::OpenBytes(at, bytes);
    vtest::OpenBytes(beside, bytes);
    const auto& w = beside.Warnings();
    ASSERT_EQ(w.size(), at.Warnings().size());
    std::size_t checksumAt = w.size();
    for (std::size_t i = 0; i < w.size(); ++i) {
        EXPECT_EQ(w[i].Source, at.Warnings()[i].Source);
        EXPECT_EQ(w[i].Text, at.Warnings()[i].Text);
        if (w[i].Source == "Checksum") checksumAt = i;
    }
    ASSERT_LT(checksumAt, w.size());
    EXPECT_LT(checksumAt + 1, w.size()) << "nothing after the checksum warning to keep it from";
}

// Range entropies asked while the pass may still run: the same values, and the same ranges
// past the work budget, as when the pass is made on first use.
TEST(BackgroundScan, RangeEntropyAndBudgetWhileThePassRuns) {
    std::vector<std::uint8_t> overlay(3u << 20);
    std::uint32_t x = 99;
    for (std::size_t i = 0; i < overlay.size(); ++i) {
        x = x * 1103515245u + 12345u;
        overlay[i] = static_cast<std::uint8_t>((i / 7000) % 4 == 0 ? 0x41 : x >> 24);
    }
    for (const std::uint32_t checksum : {0u, 0x1234u}) {
        SCOPED_TRACE(checksum);
        const auto bytes = vtest::PeBuilder().checksum(checksum).overlay(overlay).build();
        TPEReader at, beside;
        Configure(at, false);
        Configure(beside, true);
        vtest::OpenBytes(at, bytes);
        vtest::OpenBytes(beside, bytes);
        int notComputed = 0;
        for (std::uint64_t i = 0; i < 10000; ++i) {
            const std::uint64_t off = i * 997 % bytes.size(), len = 300000 + i * 131;
            const double a = at.FileRangeEntropy(off, len), b = beside.FileRangeEntropy(off, len);
            if (std::isnan(a)) {
                ++notComputed;
                EXPECT_TRUE(std::isnan(b)) << off << "+" << len;
            } else {
                EXPECT_EQ(b, a) << off << "+" << len;
            }
        }
        EXPECT_GT(notComputed, 0);
        EXPECT_EQ(beside.Entropy(), at.Entropy());
        EXPECT_EQ(beside.WholeFileHashes(vestrel::hsAll).SHA256, at.WholeFileHashes(vestrel::hsAll).SHA256);
    }
}

// The pass may still run when the file goes: closing, opening another, releasing and
// destroying the reader wait for it, and a released file keeps its entropy.
TEST(BackgroundScan, FileGoesOnlyAfterThePass) {
    const std::string path = vtest::FixturePath("bin/pe32_overlay.exe");
    TPEReader plain;
    plain.SetFileName(path);
    const double entropy = plain.Entropy();
    {
        TPEReader r;
        Configure(r, true);
        r.SetFileName(path);
        r.SetFileName(vtest::FixturePath("bin/pe64_console.exe"));
        r.Close();
        r.SetFileName(path);
        r.ReleaseFile();
        EXPECT_EQ(r.Entropy(), entropy);
        r.SetFileName(path);
    }  // destroyed with the pass perhaps still running
}

}  // namespace
