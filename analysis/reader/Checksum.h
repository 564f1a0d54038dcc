// The PE image checksum (the optional header's CheckSum field): the file's 16-bit little-endian
// words summed with the carries folded back in (an odd last byte counts as a word with a zero
// high byte), the four bytes of the CheckSum field itself counted as zero, and the file length
// added to the folded sum.
#pragma once

#include <cstdint>

#include "core/ByteView.h"

namespace vestrel {

std::uint32_t ComputePEChecksum(ByteView file, std::uint64_t checksumFieldOffset);

// The same sum taken over consecutive pieces of one file, for callers that stream it. Pieces
// must be handed in order, each starting where the last one ended.
class TPEChecksumSum {
public:
    explicit TPEChecksumSum(std::uint64_t checksumFieldOffset) : field_(checksumFieldOffset) {}
    void Add(const std::uint8_t* data, std::uint64_t len);
    std::uint32_t Result() const;

private:
    std::uint64_t field_;
    std::uint64_t pos_ = 0;     // bytes handed in so far
    std::uint64_t sum_ = 0;     // sum of 32-bit little-endian values, folded now and then
    std::uint8_t carry_[4]{};   // bytes of an unfinished 32-bit value
    unsigned carryLen_ = 0;
};

}  // namespace vestrel
