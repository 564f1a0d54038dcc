// Shannon entropy of byte ranges.
#include <cmath>

#include "Orvane_PE.h"

namespace vestrel {

double ComputeEntropy(const std::uint8_t* data, std::uint64_t size) {
    if (size == 0) return 0;
    // Four interleaved tables keep consecutive equal bytes from serialising on one counter.
    std::uint64_t c[4][256] = {};
    std::uint64_t i = 0;
    for (; i + 4 <= size; i += 4) {
        ++c[0][data[i]];
        ++c[1][data[i + 1]];
        ++c[2][data[i + 2]];
        ++c[3][data[i + 3]];
    }
    for (; i < size; ++i) ++c[0][data[i]];
    double h = 0;
    const auto n = static_cast<double>(size);
    for (int v = 0; v < 256; ++v) {
        const std::uint64_t k = c[0][v] + c[1][v] + c[2][v] + c[3][v];
        if (k == 0) continue;
        const double p = static_cast<double>(k) / n;
        h -= p * std::log2(p);
    }
    return h;
}

double TPEReader::GetDataEntropy(std::uint32_t ARVA, std::uint32_t ASize) const {
    const ByteView v = View();
    if (!IsMappedAddress(ARVA) || v.empty()) return 0;
    const std::uint64_t len = std::min<std::uint64_t>(ASize, v.size() - ARVA);
    return ComputeEntropy(v.data() + ARVA, len);
}

}  // namespace vestrel
