// The PE image checksum.
//
// The loader's definition adds 16-bit words with end-around carry. Summing 32-bit values into
// a 64-bit total gives the same result: both totals agree modulo 0xFFFF (2^16 leaves 1), and
// folding keeps a total of zero at zero and turns any other multiple of 0xFFFF into 0xFFFF, as
// the word-by-word sum does.
#include "reader/Checksum.h"

#include <algorithm>
#include <cstring>

namespace vestrel {

namespace {

std::uint64_t Fold(std::uint64_t s) {
    while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
    return s;
}

// The sum of n little-endian 32-bit values at p. Four values at a time: the low and the high
// halves go into separate 32-bit lanes, each of which takes 65,536 halves of at most 0xFFFF
// before it could overflow, so the lanes are emptied into the total every 65,536 steps.
std::uint64_t SumWords(const std::uint8_t* p, std::uint64_t n) {
    using TLanes = std::uint32_t __attribute__((vector_size(16)));
    std::uint64_t total = 0;
    std::uint64_t k = 0;
    while (n - k >= 4) {
        const std::uint64_t steps = std::min<std::uint64_t>((n - k) / 4, 65536);
        TLanes lo{}, hi{};
        const std::uint8_t* q = p + 4 * k;
        for (std::uint64_t j = 0; j < steps; ++j, q += 16) {
            TLanes v;
            std::memcpy(&v, q, sizeof v);
            lo += v & 0xFFFF;
            hi += v >> 16;
        }
        for (int l = 0; l < 4; ++l) total += std::uint64_t{lo[l]} + (std::uint64_t{hi[l]} << 16);
        k += 4 * steps;
    }
    for (; k < n; ++k) {
        std::uint32_t w;
        std::memcpy(&w, p + 4 * k, 4);
        total += w;
    }
    return total;
}

}  // namespace

void TPEChecksumSum::Add(const std::uint8_t* data, std::uint64_t len) {
    const std::uint64_t start = pos_;
    std::uint64_t i = 0;
    // Bytes of the CheckSum field count as zero; the field may straddle pieces.
    const auto byteAt = [&](std::uint64_t k) -> std::uint8_t {
        const std::uint64_t at = start + k;
        return at >= field_ && at - field_ < 4 ? 0 : data[k];
    };
    while (carryLen_ != 0 && i < len) {
        carry_[carryLen_++] = byteAt(i++);
        if (carryLen_ == 4) {
            std::uint32_t w;
            std::memcpy(&w, carry_, 4);
            sum_ += w;
            carryLen_ = 0;
        }
    }
    // Whole 32-bit values in blocks small enough that the total cannot overflow between folds.
    constexpr std::uint64_t kBlock = 1u << 24;
    while (len - i >= 4) {
        const std::uint64_t n = std::min<std::uint64_t>((len - i) / 4, kBlock);
        std::uint64_t s = SumWords(data + i, n);
        // Take the field's bytes back out where they fell inside this block.
        const std::uint64_t blockStart = start + i, blockEnd = blockStart + 4 * n;
        for (std::uint64_t f = field_ & ~std::uint64_t{3}; f < field_ + 4; f += 4) {
            if (f < blockStart || f >= blockEnd) continue;
            std::uint32_t w;
            std::memcpy(&w, data + (f - start), 4);
            std::uint8_t z[4];
            for (unsigned b = 0; b < 4; ++b) z[b] = byteAt(f - start + b);
            std::uint32_t zw;
            std::memcpy(&zw, z, 4);
            s = s - w + zw;
        }
        sum_ = Fold(sum_) + s;
        i += 4 * n;
    }
    while (i < len) carry_[carryLen_++] = byteAt(i++);
    pos_ = start + len;
}

std::uint32_t TPEChecksumSum::Result() const {
    std::uint64_t s = sum_;
    if (carryLen_ != 0) {
        std::uint8_t last[4]{};
        std::memcpy(last, carry_, carryLen_);
        std::uint32_t w;
        std::memcpy(&w, last, 4);
        s += w;
    }
    return static_cast<std::uint32_t>(Fold(s) + pos_);
}

std::uint32_t ComputePEChecksum(ByteView file, std::uint64_t checksumFieldOffset) {
    TPEChecksumSum sum(checksumFieldOffset);
    sum.Add(file.data(), file.size());
    return sum.Result();
}

}  // namespace vestrel
