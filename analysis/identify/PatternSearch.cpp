// Pattern texts to bytes, and the search for the first match of one or more patterns in a region.
//
// The search never tests every position: each pattern has an anchor, one of its fixed bytes,
// and memchr skips from one occurrence of that byte to the next; only there is the whole pattern
// compared. A position k matches when every fixed byte equals the file's byte at k + i, so
// testing positions in increasing order of their anchor byte finds the same first match as
// testing every k from the region's start.
#include <algorithm>
#include <array>
#include <cstring>

#include "identify/Signatures.h"

namespace vestrel {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// How common a byte value is in code and data, most common first: zero and filler bytes, the
// opcodes and ModRM bytes of function entries, blanks and frequent letters. A pattern's anchor
// is its fixed byte that stands latest in this list (or is not in it at all).
constexpr std::uint8_t kCommonBytes[] = {
    0x00, 0xFF, 0xCC, 0x90, 0x8B, 0x89, 0x24, 0x48, 0x20, 0xE8, 0x55, 0x83, 0x45, 0x44, 0x01,
    0x8D, 0x04, 0x08, 0x10, 0x0F, 0x85, 0x74, 0x75, 0xC3, 0xEC, 0xC4, 0xC0, 0x50, 0x53, 0x56,
    0x57, 0x5D, 0x5E, 0x5F, 0x51, 0x52, 0x4C, 0x65, 0x74, 0x61, 0x6F, 0x72, 0x69, 0x6E, 0x73,
    0xE9, 0xEB, 0x68, 0x6A, 0x33, 0xC7, 0x40, 0x02, 0x03, 0x0C, 0x14, 0x18, 0x1C, 0x2E, 0x80,
};

constexpr std::array<int, 256> MakeCommonness() {
    std::array<int, 256> rank{};
    for (int& r : rank) r = -1;  // not listed: rarest
    constexpr int n = static_cast<int>(sizeof(kCommonBytes));
    for (int i = n - 1; i >= 0; --i) rank[kCommonBytes[i]] = n - i;
    return rank;
}
constexpr std::array<int, 256> kCommonness = MakeCommonness();

// Blocks of the region searched together by every pattern: small enough to stay in the cache
// while each pattern's memchr passes over it.
constexpr std::uint64_t kBlock = 256 * 1024;

}  // namespace

void ParsePattern(std::string_view Text, std::vector<std::uint8_t>& Bytes,
                  std::vector<bool>& Wildcards) {
    Bytes.clear();
    Wildcards.clear();
    const bool blank = std::all_of(Text.begin(), Text.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20;
    });
    if (blank) return;
    std::string t(Text);
    std::replace(t.begin(), t.end(), ' ', ',');
    const std::size_t step = t.find(',') == std::string::npos ? 2 : 3;
    const std::size_t count = step == 2 ? t.size() / 2 : (t.size() + 1) / 3;
    Bytes.reserve(count);
    Wildcards.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const int hi = HexValue(t[i * step]), lo = HexValue(t[i * step + 1]);
        const bool wild = hi < 0 || lo < 0;
        Bytes.push_back(wild ? 0 : static_cast<std::uint8_t>(hi * 16 + lo));
        Wildcards.push_back(wild);
    }
}

TCompiledPattern::TCompiledPattern(std::string_view Text) {
    ParsePattern(Text, Bytes, Wildcards);
    Prepare();
}

TCompiledPattern::TCompiledPattern(std::vector<std::uint8_t> ABytes, std::vector<bool> AWildcards)
    : Bytes(std::move(ABytes)), Wildcards(std::move(AWildcards)) {
    if (Wildcards.empty()) Wildcards.assign(Bytes.size(), false);
    Prepare();
}

void TCompiledPattern::Prepare() {
    AllWildcards = true;
    int best = 0;
    for (std::size_t i = 0; i < Bytes.size(); ++i) {
        if (Wildcards[i]) continue;
        const int rank = kCommonness[Bytes[i]];
        if (AllWildcards || rank < best) {
            Anchor = i;
            best = rank;
        }
        AllWildcards = false;
    }
}

bool TCompiledPattern::MatchesAt(const std::uint8_t* p) const {
    for (std::size_t i = 0; i < Bytes.size(); ++i)
        if (!Wildcards[i] && p[i] != Bytes[i]) return false;
    return true;
}

std::vector<std::int64_t> ScanForPatterns(const ByteView& View, std::uint64_t Start,
                                          std::uint64_t Length,
                                          const std::vector<const TCompiledPattern*>& Patterns) {
    std::vector<std::int64_t> found(Patterns.size(), -1);
    if (Length == 0 || !View.contains(Start, Length)) return found;
    const std::uint8_t* base = View.data() + Start;

    // Patterns still looked for, grouped by anchor byte value. A pattern of n bytes anchored at
    // index a can only have its anchor at region offsets a ... Length - n + a.
    struct Pending {
        std::size_t Index;
        std::uint64_t First, Last;
    };
    std::array<std::vector<Pending>, 256> groups;
    std::vector<std::uint8_t> anchors;
    for (std::size_t i = 0; i < Patterns.size(); ++i) {
        const TCompiledPattern& p = *Patterns[i];
        if (p.size() == 0 || p.size() > Length) continue;
        if (p.AllWildcards) {
            found[i] = 0;
            continue;
        }
        const std::uint8_t b = p.Bytes[p.Anchor];
        if (groups[b].empty()) anchors.push_back(b);
        groups[b].push_back({i, p.Anchor, Length - p.size() + p.Anchor});
    }

    std::size_t left = 0;
    for (const std::uint8_t b : anchors) left += groups[b].size();
    for (std::uint64_t c0 = 0; c0 < Length && left > 0; c0 += kBlock) {
        const std::uint64_t c1 = std::min(Length, c0 + kBlock);
        for (const std::uint8_t b : anchors) {
            std::vector<Pending>& group = groups[b];
            if (group.empty()) continue;
            std::uint64_t lo = UINT64_MAX, hi = 0;
            for (const Pending& g : group) {
                lo = std::min(lo, g.First);
                hi = std::max(hi, g.Last + 1);
            }
            lo = std::max(lo, c0);
            hi = std::min(hi, c1);
            for (std::uint64_t at = lo; at < hi && !group.empty();) {
                const void* hit = std::memchr(base + at, b, static_cast<std::size_t>(hi - at));
                if (!hit) break;
                at = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(hit) - base);
                for (std::size_t g = 0; g < group.size();) {
                    const Pending& p = group[g];
                    const TCompiledPattern& pattern = *Patterns[p.Index];
                    if (p.First <= at && at <= p.Last &&
                        pattern.MatchesAt(base + at - pattern.Anchor)) {
                        found[p.Index] = static_cast<std::int64_t>(at - pattern.Anchor);
                        group[g] = group.back();
                        group.pop_back();
                        --left;
                    } else {
                        ++g;
                    }
                }
                ++at;
            }
        }
    }
    return found;
}

std::int64_t ScanForPattern(const ByteView& View, std::uint64_t Start, std::uint64_t Length,
                            const std::vector<std::uint8_t>& Bytes,
                            const std::vector<bool>& Wildcards, TSearchStartType Kind) {
    const std::size_t n = Bytes.size();
    if (Length == 0 || n == 0 || Length < n) return -1;
    if (!Wildcards.empty() && Wildcards.size() < n) return -1;
    std::vector<bool> wild(Wildcards.begin(),
                           Wildcards.begin() + static_cast<std::ptrdiff_t>(Wildcards.empty() ? 0 : n));
    const TCompiledPattern pattern(Bytes, std::move(wild));
    const std::int64_t k = ScanForPatterns(View, Start, Length, {&pattern}).front();
    if (k < 0 || Kind == TSearchStartType::sstOverlay) return k;
    return static_cast<std::int64_t>(Start) + k;
}

}  // namespace vestrel
