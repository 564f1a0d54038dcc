// The background string scan against the reader's FindStrings results, and stopping it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "Orvane_PE.h"
#include "reader/StringScan.h"

namespace {

std::string ReadFixture(const char* name) {
    std::ifstream in(std::string(VESTREL_FIXTURES "/bin/") + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The runs as text: 8-bit ones as they are, 16-bit ones by their low bytes.
vestrel::TStringList Scan(const std::string& bytes, bool unicode) {
    const vestrel::ByteView view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    vestrel::TStringList out;
    const bool done = vestrel::ScanStrings(
        view, unicode,
        [&](std::uint64_t offset, std::size_t length) {
            std::string s;
            for (std::size_t k = 0; k < length; ++k) s += bytes[offset + k * (unicode ? 2 : 1)];
            out.push_back(std::move(s));
        },
        [](std::uint64_t) { return true; });
    EXPECT_TRUE(done);
    return out;
}

TEST(StringScan, SameRunsAsTheReadersStrings) {
    for (const char* name : {"pe32_overlay.exe", "res64.exe", "dotnet_app.exe"}) {
        SCOPED_TRACE(name);
        const std::string bytes = ReadFixture(name);
        ASSERT_FALSE(bytes.empty());
        vestrel::TPEReader reader;
        reader.SetFindStrings(true);
        reader.OpenBuffer(bytes, name);
        EXPECT_EQ(Scan(bytes, false), reader.Strings());
        EXPECT_EQ(Scan(bytes, true), reader.UnicodeStrings());
    }
}

// A run that crosses a 1 MiB progress step is found whole, and a false answer stops the scan
// at that step with what it found before.
TEST(StringScan, ProgressStepsNeitherSplitNorLoseRunsAndCanStop) {
    std::string bytes(3 << 20, '\0');
    const std::size_t across = (1 << 20) - 3;
    bytes.replace(across, 8, "ACROSSxx");
    bytes.replace((2 << 20) + 100, 6, "LATER1");
    const vestrel::ByteView view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());

    std::vector<std::uint64_t> offsets, steps;
    EXPECT_TRUE(vestrel::ScanStrings(
        view, false, [&](std::uint64_t at, std::size_t) { offsets.push_back(at); },
        [&](std::uint64_t done) { return steps.push_back(done), true; }));
    EXPECT_EQ(offsets, (std::vector<std::uint64_t>{across, (2 << 20) + 100}));
    EXPECT_EQ(steps, (std::vector<std::uint64_t>{1 << 20, 2 << 20}));

    offsets.clear();
    EXPECT_FALSE(vestrel::ScanStrings(
        view, false, [&](std::uint64_t at, std::size_t) { offsets.push_back(at); },
        [](std::uint64_t done) { return done < (2 << 20); }));
    EXPECT_EQ(offsets, (std::vector<std::uint64_t>{across}));
}

}  // namespace
