// The hex view's lines: offset, sixteen byte groups, and the bytes as characters.
#include "core/Format.h"
#include "resources/ResourceDecoders.h"

namespace vestrel {

bool HexDump(std::string_view ABytes, TStringList& ADest) {
    ADest.clear();
    const bool cut = ABytes.size() > kHexDumpLimit;
    const std::size_t len = cut ? static_cast<std::size_t>(kHexDumpLimit) : ABytes.size();
    ADest.reserve((len + 15) / 16);
    for (std::size_t row = 0; row < len; row += 16) {
        std::string hex, chars;
        for (std::size_t k = row; k < row + 16 && k < len; ++k) {
            const auto b = static_cast<std::uint8_t>(ABytes[k]);
            hex += Fmt("%.2X ", b);
            if (b < 32)
                chars += '.';
            else
                AppendUtf8(chars, b);  // bytes above 127 as the Latin-1 characters
        }
        ADest.push_back(Fmt("%8.8X  %s  %s", row, hex, chars));
    }
    return cut;
}

}  // namespace vestrel
