// Pattern texts and the pattern search on arbitrary bytes. The first byte splits the input: that
// many bytes (up to 64) are a pattern text, the rest is the region. Each pattern is searched
// alone and together with the region's own slices, and both searches must agree with the
// position-by-position rule.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "identify/PatternSearch.h"
#include "identify/SignatureDatabase.h"

namespace {

std::int64_t PlainScan(const std::uint8_t* data, std::size_t length, const std::vector<std::uint8_t>& bytes,
                       const std::vector<bool>& wild) {
    const std::size_t n = bytes.size();
    if (n == 0 || length < n) return -1;
    for (std::size_t k = 0; k + n <= length; ++k) {
        bool ok = true;
        for (std::size_t i = 0; i < n && ok; ++i) ok = wild[i] || data[k + i] == bytes[i];
        if (ok) return static_cast<std::int64_t>(k);
    }
    return -1;
}

// The same rule with a mask per byte (the bits that must match).
std::int64_t MaskedScan(const std::uint8_t* data, std::size_t length,
                        const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& mask) {
    const std::size_t n = bytes.size();
    if (n == 0 || length < n) return -1;
    for (std::size_t k = 0; k + n <= length; ++k) {
        bool ok = true;
        for (std::size_t i = 0; i < n && ok; ++i) ok = (data[k + i] & mask[i]) == (bytes[i] & mask[i]);
        if (ok) return static_cast<std::int64_t>(k);
    }
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t textSize = std::min<std::size_t>(data[0] % 65, size - 1);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), textSize);
    const std::uint8_t* region = data + 1 + textSize;
    const std::size_t length = size - 1 - textSize;

    std::vector<std::uint8_t> bytes;
    std::vector<bool> wild;
    vestrel::ParsePattern(text, bytes, wild);
    if (bytes.size() != wild.size()) std::abort();

    const vestrel::ByteView view(region, length);
    const std::int64_t expected = PlainScan(region, length, bytes, wild);
    const std::int64_t got = vestrel::ScanForPattern(view, 0, length, bytes, wild,
                                                     vestrel::TSearchStartType::sstOverlay);
    if (length > 0 && got != expected) std::abort();

    // The same pattern beside patterns cut from the region (with every third byte a wildcard),
    // in one pass: two of them (each pattern searched on its own), or twenty (the table of
    // byte pairs), as the text's length is even or odd.
    std::vector<vestrel::TCompiledPattern> patterns;
    patterns.emplace_back(bytes, wild);
    const std::size_t cuts = textSize % 2 == 0 ? 2 : 20;
    for (std::size_t c = 0; c < cuts; ++c) {
        const std::size_t from = length * (c + 1) / (cuts + 1);
        std::vector<std::uint8_t> b(region + from, region + std::min(length, from + 7 + c % 5));
        std::vector<bool> w(b.size());
        for (std::size_t i = 0; i < w.size(); i += 3) w[i] = true;
        patterns.emplace_back(b, w);
    }
    std::vector<const vestrel::TCompiledPattern*> ptrs;
    for (const auto& p : patterns) ptrs.push_back(&p);
    const auto found = vestrel::ScanForPatterns(view, 0, length, ptrs);
    for (std::size_t i = 0; i < patterns.size(); ++i)
        if (length > 0 && found[i] != PlainScan(region, length, patterns[i].Bytes, patterns[i].Wildcards))
            std::abort();

    // The text read as a signature database row, where "7?" gives one digit of a byte.
    std::vector<std::uint8_t> rowBytes, known;
    std::vector<bool> rowWild;
    std::string error;
    if (vestrel::ParseSignatureText(text, rowBytes, rowWild, known, error)) {
        const vestrel::TCompiledPattern row(rowBytes, rowWild, known);
        const auto hit = vestrel::ScanForPatterns(view, 0, length, {&row});
        if (length > 0 && hit.front() != MaskedScan(region, length, rowBytes, known)) std::abort();
    }
    return 0;
}
