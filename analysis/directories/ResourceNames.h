// Pieces both resource-tree walks share: the work budget they charge and the names of directory
// entries (a 16-bit count, then that many UTF-16 units).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/ByteView.h"
#include "core/CopyBudget.h"
#include "core/Text.h"

namespace vestrel {

inline constexpr const char* kResourceBudgetSpent = "resource tree exceeds its work budget";

// Takes `units` from `budget`; throws EDecodeError when the walk has used it up.
inline void ChargeResourceBudget(std::uint64_t& budget, std::uint64_t units) {
    if (units > budget) throw EDecodeError(kResourceBudgetSpent);
    budget -= units;
}

// The name stored at `at` as UTF-8, its length charged to `textBudget` (in units, or in bytes of
// UTF-8 when those are more).
inline std::string ResourceNameString(ByteView v, std::uint64_t at, CopyBudget& textBudget) {
    const std::uint16_t len = v.u16(at);
    textBudget.Charge(len, kResourceBudgetSpent);
    const std::string_view raw = v.bytes(at + 2, 2ull * len);
    std::u16string units(len, u'\0');
    for (std::size_t k = 0; k < len; ++k)
        units[k] = static_cast<char16_t>(static_cast<std::uint8_t>(raw[2 * k]) |
                                         (static_cast<std::uint8_t>(raw[2 * k + 1]) << 8));
    std::string text = Utf16ToUtf8(units);
    // The budget counts the text as kept: a unit may take up to three bytes of UTF-8.
    if (text.size() > len) textBudget.Charge(text.size() - len, kResourceBudgetSpent);
    return text;
}

}  // namespace vestrel
