// The search of many patterns in one region: patterns compiled once, and one pass over the
// region for all of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "identify/Signatures.h"

namespace vestrel {

// The value of a hexadecimal digit (either case), -1 for any other character.
int HexValue(char c);

// A parsed pattern ready for searching: its bytes, which of them are wildcards, and the fixed
// byte the search skips to (the rarest one in executable code and data, by a fixed ranking).
struct TCompiledPattern {
    std::vector<std::uint8_t> Bytes;
    std::vector<bool> Wildcards;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t Anchor = 0;       // index of the byte searched for first
    std::size_t Second = kNone;   // index of another fixed byte tested with it, kNone: none
    bool AllWildcards = false;    // no byte is fixed (see Partial): matches wherever it fits
    // Some wildcard has fixed bits (one hexadecimal digit of its pair given): such a byte is a
    // wildcard to the filters above and compared by its Mask.
    bool Partial = false;
    // The longest run of fixed bytes: a match covers all of it, so looking at every RunLength-th
    // byte of the region sees one byte of every match. RunIndex[v] ... RunIndex[v + 1] are the
    // entries of RunOffsets for byte value v: the offsets in the run where v stands, largest first.
    std::size_t RunStart = 0, RunLength = 0;
    // Two neighbouring fixed bytes, the rarest such pair (kNone: the pattern has none): the
    // one-pass search looks every pair of neighbouring bytes of the region up in a table of these.
    std::size_t Pair = kNone;
    // Bytes with every wildcard's byte zero, and 0xFF for a fixed byte, 0 for a wildcard.
    std::vector<std::uint8_t> Masked, Mask;
    std::array<std::uint16_t, 257> RunIndex{};
    std::vector<std::uint16_t> RunOffsets;
    explicit TCompiledPattern(std::string_view Text);
    // AKnownBits, when given, has per byte the bits that must match for a wildcard byte (0x0F
    // or 0xF0 for a half-given pair, 0 for a whole wildcard); fixed bytes match all eight.
    TCompiledPattern(std::vector<std::uint8_t> ABytes, std::vector<bool> AWildcards,
                     std::vector<std::uint8_t> AKnownBits = {});
    std::size_t size() const { return Bytes.size(); }
    // True when the pattern matches at p (the caller has checked that it fits).
    bool MatchesAt(const std::uint8_t* p) const;

private:
    void Prepare(const std::vector<std::uint8_t>& KnownBits);
};

// First matches of several patterns in one region, in one pass over its bytes: the region is
// walked in blocks that stay in the cache; in each block one pass looks up every pair of
// neighbouring bytes among the pairs the patterns hold, and the patterns without such a pair
// skip to the positions of their anchor byte (and second byte). Each result is the offset
// from the region's start of the pattern's first match, or -1: exactly what one scan per
// pattern would give.
// `Passed`, when given, is told now and then (every 16 MiB) of a region offset below which the
// search reads no more, so that a caller can release those pages of a large file.
std::vector<std::int64_t> ScanForPatterns(const ByteView& View, std::uint64_t Start,
                                          std::uint64_t Length,
                                          const std::vector<const TCompiledPattern*>& Patterns,
                                          const std::function<void(std::uint64_t)>& Passed = {});

}  // namespace vestrel
