// Small pieces the report commands share.
#include <cmath>
#include <ostream>
#include <string>

#include "Report.h"
#include "core/Format.h"

namespace vestrel::cli {

std::string GuidText(const std::uint8_t (&g)[16]) {
    auto le32 = [&](int o) {
        return static_cast<std::uint32_t>(g[o] | g[o + 1] << 8 | g[o + 2] << 16 |
                                          static_cast<std::uint32_t>(g[o + 3]) << 24);
    };
    auto le16 = [&](int o) { return static_cast<std::uint32_t>(g[o] | g[o + 1] << 8); };
    return Fmt("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", le32(0), le16(4), le16(6),
               g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
}

std::string EntropyText(double entropy) {
    return std::isnan(entropy) ? std::string("-") : Fmt("%1.3f", entropy);
}

}  // namespace vestrel::cli
