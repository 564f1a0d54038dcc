// Pattern texts to bytes, and the search for the first match of one or more patterns in a region.
//
// The search never compares a pattern at every position. Patterns with two neighbouring fixed
// bytes share one pass over the region that looks every pair of neighbouring bytes up in a
// table of their pairs (the rarest pair of each pattern); one with fixed bytes that are never
// neighbours tests sixteen starts at once against two of them (its anchor, the rarest fixed
// byte, and the next rarest); one with a single fixed byte lets memchr skip to that byte; one
// with a long run of fixed bytes looks at every n-th byte only, n the run's length
// (ScanSampled). Only where that filter passes is the whole pattern compared. Starts are
// tested in increasing order, so the first match found is the first match of the
// position-by-position rule.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "identify/PatternSearch.h"

namespace vestrel {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

namespace {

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
// How far ahead of a pass its bytes are asked for.
constexpr std::uint64_t kPrefetch = 1024;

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
    Prepare({});
}

TCompiledPattern::TCompiledPattern(std::vector<std::uint8_t> ABytes, std::vector<bool> AWildcards,
                                   std::vector<std::uint8_t> AKnownBits)
    : Bytes(std::move(ABytes)), Wildcards(std::move(AWildcards)) {
    if (Wildcards.empty()) Wildcards.assign(Bytes.size(), false);
    Prepare(AKnownBits);
}

void TCompiledPattern::Prepare(const std::vector<std::uint8_t>& KnownBits) {
    // The anchor is the rarest fixed byte, the second the rarest of the others.
    AllWildcards = true;
    Second = kNone;
    int best = 0, next = 0;
    for (std::size_t i = 0; i < Bytes.size(); ++i) {
        if (Wildcards[i]) continue;
        const int rank = kCommonness[Bytes[i]];
        if (AllWildcards || rank < best) {
            if (!AllWildcards) Second = Anchor, next = best;
            Anchor = i;
            best = rank;
        } else if (Second == kNone || rank < next) {
            Second = i;
            next = rank;
        }
        AllWildcards = false;
    }
    Pair = kNone;
    int pairRank = 0;
    for (std::size_t i = 0; i + 1 < Bytes.size(); ++i) {
        if (Wildcards[i] || Wildcards[i + 1]) continue;
        const int rank = kCommonness[Bytes[i]] + kCommonness[Bytes[i + 1]];
        if (Pair == kNone || rank < pairRank) Pair = i, pairRank = rank;
    }
    // A pair of two of the four commonest bytes (zero, 0xFF, 0xCC, 0x90) would stop the pass at
    // every stretch of padding: such a pattern is searched on its own, by two bytes far apart.
    constexpr int kPaddingRank = static_cast<int>(sizeof(kCommonBytes)) - 3;
    if (Pair != kNone && pairRank >= 2 * kPaddingRank) Pair = kNone;
    Masked.assign(Bytes.size(), 0);
    Mask.assign(Bytes.size(), 0);
    Partial = false;
    for (std::size_t i = 0; i < Bytes.size(); ++i) {
        Mask[i] = !Wildcards[i] ? 0xFF : i < KnownBits.size() ? KnownBits[i] : 0;
        Masked[i] = static_cast<std::uint8_t>(Bytes[i] & Mask[i]);
        if (Wildcards[i] && Mask[i] != 0) Partial = true;
    }
    RunStart = RunLength = 0;
    for (std::size_t i = 0; i < Bytes.size();) {
        std::size_t j = i;
        while (j < Bytes.size() && !Wildcards[j]) ++j;
        if (j - i > RunLength) RunStart = i, RunLength = j - i;
        i = j + 1;
    }
    RunOffsets.clear();
    RunIndex.fill(0);
    if (RunLength > 0xFFFF) RunLength = 0xFFFF;
    for (std::size_t i = 0; i < RunLength; ++i) ++RunIndex[Bytes[RunStart + i] + 1u];
    for (std::size_t v = 1; v < RunIndex.size(); ++v) RunIndex[v] = static_cast<std::uint16_t>(RunIndex[v] + RunIndex[v - 1]);
    RunOffsets.assign(RunLength, 0);
    std::array<std::uint16_t, 256> slot{};
    for (std::size_t v = 0; v < 256; ++v) slot[v] = RunIndex[v];
    for (std::size_t i = RunLength; i-- > 0;)
        RunOffsets[slot[Bytes[RunStart + i]]++] = static_cast<std::uint16_t>(i);
}

bool TCompiledPattern::MatchesAt(const std::uint8_t* p) const {
    // Eight bytes at a time while eight remain, then byte by byte.
    const std::size_t n = Bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x, want, mask;
        std::memcpy(&x, p + i, 8);
        std::memcpy(&want, Masked.data() + i, 8);
        std::memcpy(&mask, Mask.data() + i, 8);
        if ((x & mask) != want) return false;
    }
    for (; i < n; ++i)
        if ((p[i] & Mask[i]) != Masked[i]) return false;
    return true;
}

namespace {

// Sixteen bytes at a time, with the compiler's vector extension (SSE2 on x86-64, NEON on
// ARM): each lane compares one position.
using TLanes = std::uint8_t __attribute__((vector_size(16)));

TLanes Load16(const std::uint8_t* p) {
    TLanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// True when one of the sixteen lanes of a comparison result is set.
bool AnyLane(const void* m) {
    std::uint64_t lo, hi;
    std::memcpy(&lo, m, 8);
    std::memcpy(&hi, static_cast<const std::uint8_t*>(m) + 8, 8);
    return (lo | hi) != 0;
}

// Patterns with a run of at least this many fixed bytes are searched by sampling: cheaper than
// testing every start by two bytes once the run is that long.
constexpr std::size_t kSampledRun = 24;

// The first match starting in [kLo, kHi) (region offsets) of a pattern with a run of L fixed
// bytes at offset r, or -1. Every L-th byte of the region is looked at: a match at k has its
// run over [k + r, k + r + L), which holds exactly one such byte, so each start is tested once,
// at that byte, if the byte occurs in the run at the right offset. Starts are tested in
// increasing order (offsets largest first within one byte).
std::int64_t ScanSampled(const std::uint8_t* base, const TCompiledPattern& p, std::uint64_t kLo,
                         std::uint64_t kHi) {
    const std::uint64_t r = p.RunStart, run = p.RunLength;
    std::uint64_t s = (kLo + r + run - 1) / run * run;
    const std::uint64_t last = kHi - 1 + r + run - 1;
    for (; s <= last; s += run) {
        const std::uint8_t v = base[s];
        for (std::size_t e = p.RunIndex[v]; e < p.RunIndex[v + 1u]; ++e) {
            const std::uint64_t k = s - r - p.RunOffsets[e];
            if (s < r + p.RunOffsets[e] || k < kLo || k >= kHi) continue;
            if (p.MatchesAt(base + k)) return static_cast<std::int64_t>(k);
        }
    }
    return -1;
}

// The first position in [lo, hi) (positions of the pattern's anchor byte, region offsets) where
// the pattern matches, or -1. With a second fixed byte, sixteen positions are filtered at once
// by both bytes; else memchr skips to the anchor byte.
std::int64_t ScanRange(const std::uint8_t* base, const TCompiledPattern& p, std::uint64_t lo,
                       std::uint64_t hi) {
    if (p.RunLength >= kSampledRun) {
        const std::int64_t k = ScanSampled(base, p, lo - p.Anchor, hi - p.Anchor);
        return k < 0 ? -1 : k + static_cast<std::int64_t>(p.Anchor);
    }
    const std::uint8_t a = p.Bytes[p.Anchor];
    const auto matches = [&](std::uint64_t at) { return p.MatchesAt(base + at - p.Anchor); };
    std::uint64_t at = lo;
    if (p.Second != TCompiledPattern::kNone) {
        const std::uint8_t b = p.Bytes[p.Second];
        const std::ptrdiff_t d = static_cast<std::ptrdiff_t>(p.Second) - static_cast<std::ptrdiff_t>(p.Anchor);
        TLanes av, bv;
        for (int i = 0; i < 16; ++i) av[i] = a, bv[i] = b;
        // Positions up to hi - 1 keep the whole pattern inside the region, so both loads of
        // sixteen lanes from at <= hi - 16 stay inside it.
        for (; at + 16 <= hi; at += 16) {
            // The first pattern over a block brings it from memory: ask for its lines ahead.
            if ((at & 63) == 0 && at + kPrefetch < hi) __builtin_prefetch(base + at + kPrefetch);
            const auto m = (Load16(base + at) == av) & (Load16(base + at + d) == bv);
            if (!AnyLane(&m)) continue;
            for (int i = 0; i < 16; ++i)
                if (m[i] && matches(at + static_cast<std::uint64_t>(i)))
                    return static_cast<std::int64_t>(at) + i;
        }
    }
    while (at < hi) {
        const void* hit = std::memchr(base + at, a, static_cast<std::size_t>(hi - at));
        if (!hit) return -1;
        at = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(hit) - base);
        if (matches(at)) return static_cast<std::int64_t>(at);
        ++at;
    }
    return -1;
}

}  // namespace

std::vector<std::int64_t> ScanForPatterns(const ByteView& View, std::uint64_t Start,
                                          std::uint64_t Length,
                                          const std::vector<const TCompiledPattern*>& Patterns,
                                          const std::function<void(std::uint64_t)>& Passed) {
    std::vector<std::int64_t> found(Patterns.size(), -1);
    if (Length == 0 || !View.contains(Start, Length)) return found;
    const std::uint8_t* base = View.data() + Start;

    // Patterns still looked for, with the end of their possible starts (region offsets).
    struct Pending {
        std::size_t Index;
        std::uint64_t Limit;    // a match starts below Length - n + 1
        std::uint64_t From = 0;  // in the current block, starts below this are tested
        bool Done = false;
    };
    std::vector<Pending> pending;
    for (std::size_t i = 0; i < Patterns.size(); ++i) {
        const TCompiledPattern& p = *Patterns[i];
        if (p.size() == 0 || p.size() > Length) continue;
        if (p.AllWildcards && p.Partial) {
            // Nothing to skip to: every start is compared (only half-given bytes to test).
            for (std::uint64_t k = 0; k + p.size() <= Length; ++k)
                if (p.MatchesAt(base + k)) {
                    found[i] = static_cast<std::int64_t>(k);
                    break;
                }
            continue;
        }
        if (p.AllWildcards) {
            found[i] = 0;
            continue;
        }
        pending.push_back({i, Length - p.size() + 1});
    }
    // Patterns with two neighbouring fixed bytes are found through a table of those pairs: a bit
    // per 16-bit value, and the entries sorted by pair. A match at k has its pair at k + offset,
    // so positions in increasing order give each pattern's starts in increasing order.
    struct PairEntry {
        std::uint16_t Pair;
        std::size_t Index;
        std::uint64_t Offset, Limit;
        bool operator<(const PairEntry& o) const { return Pair < o.Pair; }
    };
    std::vector<PairEntry> entries;
    // The table costs a few instructions per byte whatever the number of patterns; a pattern
    // searched alone costs about half an instruction per byte. Below this many patterns with a
    // pair, each is searched on its own.
    constexpr std::size_t kPairTableFrom = 16;
    const auto hasPair = [&](const Pending& p) { return Patterns[p.Index]->Pair != TCompiledPattern::kNone; };
    if (static_cast<std::size_t>(std::count_if(pending.begin(), pending.end(), hasPair)) >= kPairTableFrom) {
        std::erase_if(pending, [&](const Pending& p) {
            if (!hasPair(p)) return false;
            const TCompiledPattern& t = *Patterns[p.Index];
            entries.push_back({static_cast<std::uint16_t>(t.Bytes[t.Pair] | t.Bytes[t.Pair + 1] << 8),
                               p.Index, t.Pair, p.Limit});
            return true;
        });
    }
    std::sort(entries.begin(), entries.end());
    // `live` has the bits of the pairs some pattern still looks for; `all` keeps every pair's bit,
    // so that the number of bits below a pair's (rank[word] plus a count within the word) is
    // the pair's place among the distinct pairs, and firstEntry[place] its first entry.
    std::array<std::uint64_t, 1024> live{}, all{};
    std::array<std::uint16_t, 1024> rank{};
    std::vector<std::uint32_t> firstEntry;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const std::uint16_t w = entries[e].Pair;
        if (e == 0 || entries[e - 1].Pair != w) firstEntry.push_back(static_cast<std::uint32_t>(e));
        all[w >> 6] |= std::uint64_t{1} << (w & 63);
    }
    live = all;
    for (std::size_t i = 1; i < rank.size(); ++i)
        rank[i] = static_cast<std::uint16_t>(rank[i - 1] + std::popcount(all[i - 1]));
    std::vector<char> done(Patterns.size(), 0);
    std::size_t pairsLeft = entries.size();
    // The patterns whose pair stands at `at` (its bit is live), each tested there.
    const auto testPair = [&](std::uint64_t at) {
        std::uint16_t w;
        std::memcpy(&w, base + at, 2);
        const std::uint64_t below = all[w >> 6] & ((std::uint64_t{1} << (w & 63)) - 1);
        bool open = false;  // a pattern with this pair is still looked for
        for (std::size_t e = firstEntry[rank[w >> 6] + static_cast<std::size_t>(std::popcount(below))];
             e < entries.size() && entries[e].Pair == w; ++e) {
            const PairEntry& p = entries[e];
            if (done[p.Index]) continue;
            const std::uint64_t k = at - p.Offset;
            if (at < p.Offset || k >= p.Limit || !Patterns[p.Index]->MatchesAt(base + k)) {
                open = true;
                continue;
            }
            found[p.Index] = static_cast<std::int64_t>(k);
            done[p.Index] = 1;
            --pairsLeft;
        }
        // Once every pattern with this pair is found, the pair stops stopping the pass.
        if (!open) live[w >> 6] &= ~(std::uint64_t{1} << (w & 63));
    };
    const auto isLive = [&](std::uint64_t at) -> std::uint64_t {
        std::uint16_t w;
        std::memcpy(&w, base + at, 2);
        return live[w >> 6] >> (w & 63) & 1;
    };

    // No read goes further back than the longest pattern before the current block.
    std::uint64_t longest = 0;
    for (const TCompiledPattern* p : Patterns) longest = std::max<std::uint64_t>(longest, p->size());
    constexpr std::uint64_t kPassedEvery = std::uint64_t{16} << 20;

    // Block by block, so that each block is read from memory once and then searched from the
    // cache by every pattern still looked for.
    for (std::uint64_t c0 = 0; c0 < Length && (!pending.empty() || pairsLeft > 0); c0 += kBlock) {
        const std::uint64_t c1 = std::min(Length, c0 + kBlock);
        if (Passed && c0 % kPassedEvery == 0 && c0 > longest) Passed(c0 - longest);
        for (Pending& p : pending) p.From = c0;

        // The pairs at positions [c0, c1): the last byte of the region starts none. Eight
        // positions at a time, with one branch for the eight.
        const std::uint64_t pairEnd = std::min(c1, Length - 1);
        std::uint64_t at = c0;
        for (; pairsLeft > 0 && at + 8 <= pairEnd; at += 8) {
            if ((at & 63) == 0 && at + kPrefetch < pairEnd) __builtin_prefetch(base + at + kPrefetch);
            std::uint64_t hits = 0;
#pragma GCC unroll 8
            for (unsigned j = 0; j < 8; ++j) hits |= isLive(at + j) << j;
            for (; hits != 0; hits &= hits - 1)
                if (pairsLeft > 0) testPair(at + static_cast<std::uint64_t>(std::countr_zero(hits)));
        }
        for (; pairsLeft > 0 && at < pairEnd; ++at)
            if (isLive(at)) testPair(at);

        // The rest of the block, each pattern on its own.
        for (Pending& p : pending) {
            if (p.Done) continue;
            const TCompiledPattern& t = *Patterns[p.Index];
            const std::uint64_t hi = std::min(c1, p.Limit);
            if (p.From >= hi) continue;
            const std::int64_t a = ScanRange(base, t, p.From + t.Anchor, hi + t.Anchor);
            if (a < 0) continue;
            found[p.Index] = a - static_cast<std::int64_t>(t.Anchor);
            p.Done = true;
        }
        std::erase_if(pending, [](const Pending& p) { return p.Done; });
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
