// The checked cursor over block formats, the PE checksum and the one resource-tree walk.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/ByteCursor.h"
#include "reader/Checksum.h"
#include "test_util.h"

using namespace vestrel;

namespace {

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Integers, text and alignment inside a block that starts in the middle of the view; a checked
// read past the block throws with the file offset of the read, never reading the bytes after it.
TEST(ByteCursor, ChecksReadsAgainstItsBlock) {
    const std::uint8_t bytes[] = {0xEE, 0x01, 0x02, 0x03, 0x04, 'A', 0, 'B', 0, 0, 0,
                                  0x11, 0x22, 0x33, 0x44, 0xFF, 0xFF};
    const ByteView file(bytes, sizeof bytes);
    ByteCursor c(file, 1, 15);  // the last two bytes lie outside the block
    EXPECT_EQ(c.Size(), 14u);
    EXPECT_EQ(c.U32(), 0x04030201u);
    EXPECT_EQ(c.Text16z(), "AB");
    EXPECT_EQ(c.Position(), 10u);
    c.Align4();  // relative to the block start
    EXPECT_EQ(c.Position(), 12u);
    EXPECT_EQ(c.Offset(), 13u);
    EXPECT_EQ(c.Remaining(), 2u);
    try {
        c.U32();
        FAIL() << "read past the block";
    } catch (const EDecodeError& e) {
        EXPECT_EQ(e.Offset(), 13);
    }
    EXPECT_EQ(c.Position(), 12u);  // a failed read moves nothing
    EXPECT_THROW(ByteCursor(file, 10, 40), EDecodeError);

    ByteCursor abs(file, 1, 15);
    abs.Seek(1);
    abs.Align4Absolute();  // file offset 2 -> 4
    EXPECT_EQ(abs.Offset(), 4u);

    // A child block, then counted text that runs out.
    ByteCursor outer(file, 1, 15);
    ByteCursor child = outer.Child(4);
    EXPECT_EQ(outer.Position(), 4u);
    EXPECT_EQ(child.U16(), 0x0201u);
    EXPECT_THROW(child.Units16(2), EDecodeError);
    EXPECT_EQ(outer.Text16(2), "AB");
}

// Short mode: the missing bytes read as zero, the position moves over what was there, and the
// block is cut to the view.
TEST(ByteCursor, ShortReadsYieldZeros) {
    const std::uint8_t bytes[] = {0x01, 0x02, 0x03, 'X', 0};
    const ByteView file(bytes, sizeof bytes);
    ByteCursor c(file, 1, 100, ByteCursor::TMode::Short);
    EXPECT_EQ(c.Size(), 4u);
    EXPECT_EQ(c.U16(), 0x0302u);
    EXPECT_EQ(c.U32(), 0x0058u);  // 'X', 0, then two missing bytes
    EXPECT_TRUE(c.AtEnd());
    EXPECT_EQ(c.U8(), 0u);
    std::uint16_t u = 7;
    EXPECT_FALSE(c.TryU16(u));
    EXPECT_EQ(u, 0u);
    ByteCursor text(file, 3, 5, ByteCursor::TMode::Short);
    EXPECT_EQ(text.Units16(4), u"X");  // what is there
    ByteCursor past(file, 9, 12, ByteCursor::TMode::Short);
    EXPECT_EQ(past.Size(), 0u);
    EXPECT_EQ(past.U32(), 0u);
}

// Zero-terminated 8-bit text must end inside the block.
TEST(ByteCursor, CStringNeedsItsZero) {
    const std::uint8_t bytes[] = {'a', 'b', 0, 'c', 'd'};
    ByteCursor c(ByteView(bytes, sizeof bytes));
    std::string_view s;
    ASSERT_TRUE(c.CString(s));
    EXPECT_EQ(s, "ab");
    EXPECT_FALSE(c.CString(s));
    EXPECT_EQ(c.Position(), 3u);
}

// The stored checksums of the fixtures (written by their linkers and by the signing tool) are
// what the library computes; streaming the file in odd pieces gives the same sum; the overlay
// fixture had data appended after linking, so its stored sum no longer matches.
TEST(PEChecksum, MatchesTheLinkersOnTheFixtures) {
    for (const char* name : {"pe32_console.exe", "pe64.dll", "res64.exe", "dirs64_signed.exe",
                             "delphi_std.exe", "pe32_overlay.exe"}) {
        SCOPED_TRACE(name);
        const auto bytes = ReadFile(vtest::FixturePath(std::string("bin/") + name));
        ASSERT_GT(bytes.size(), 0x200u);
        const ByteView v(bytes.data(), bytes.size());
        const std::uint64_t field = v.u32(0x3C) + 24 + 64;
        const std::uint32_t stored = v.u32(field);
        const std::uint32_t computed = ComputePEChecksum(v, field);
        if (std::string(name) == "pe32_overlay.exe") {
            EXPECT_NE(computed, stored);
            EXPECT_EQ(computed, 0x129A4u);
        } else {
            EXPECT_EQ(computed, stored);
        }
        TPEChecksumSum pieces(field);
        for (std::uint64_t at = 0, step = 1; at < bytes.size(); at += step, step = step * 3 % 97 + 1)
            pieces.Add(bytes.data() + at, std::min<std::uint64_t>(step, bytes.size() - at));
        EXPECT_EQ(pieces.Result(), computed);
    }
    // An odd length: the last byte is the low half of a word.
    const std::uint8_t odd[] = {0xFF, 0xFF, 0x01};
    EXPECT_EQ(ComputePEChecksum(ByteView(odd, 3), 100), 4u);  // 0xFFFF + 0x0001 folds to 1, plus 3
}

// Several MiB of all-ones and of pseudo-random bytes, at every start alignment: the wide sum
// agrees with the word-by-word definition (end-around carry after every word).
TEST(PEChecksum, LargeBuffersAgreeWithTheWordByWordSum) {
    const auto reference = [](const std::uint8_t* p, std::uint64_t n, std::uint64_t field) {
        std::uint32_t s = 0;
        for (std::uint64_t i = 0; i < n; i += 2) {
            const auto byte = [&](std::uint64_t k) -> std::uint32_t {
                return k >= n || (k >= field && k < field + 4) ? 0 : p[k];
            };
            s += byte(i) | byte(i + 1) << 8;
            s = (s & 0xFFFF) + (s >> 16);
        }
        return static_cast<std::uint32_t>(s + n);
    };
    std::vector<std::uint8_t> bytes((5u << 20) + 16, 0xFF);
    for (int fill = 0; fill < 2; ++fill) {
        if (fill == 1) {
            std::uint32_t x = 12345;
            for (auto& b : bytes) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
        }
        for (std::uint64_t skew : {0u, 1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "fill " << fill << " skew " << skew);
            const std::uint64_t n = bytes.size() - 16 + skew;
            const ByteView v(bytes.data() + skew, n);
            EXPECT_EQ(ComputePEChecksum(v, 0x1D8), reference(v.data(), n, 0x1D8));
        }
    }
}
