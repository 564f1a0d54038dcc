#include "directories/TableStrings.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace vestrel {

std::uint64_t TableStrings::ZeroAt(std::uint64_t off) {
    const std::uint64_t size = view_.size();
    if (off >= size) return size;
    const std::uint8_t* base = view_.data();
    const auto at = [base](const void* z) {
        return static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(z) - base);
    };

    const std::uint64_t quick = std::min(kShortScan, size - off);
    if (const void* z = std::memchr(base + off, 0, static_cast<std::size_t>(quick))) return at(z);
    if (off + quick == size) return size;

    // A long stretch: answer from an earlier scan that covers `off`, else scan up to the next
    // remembered stretch and continue with its answer.
    const auto next = runs_.upper_bound(off);
    if (next != runs_.begin()) {
        const auto prev = std::prev(next);
        if (off <= prev->second) return prev->second;
    }
    const std::uint64_t limit = next == runs_.end() ? size : next->first;
    std::uint64_t zero;
    if (const void* z = std::memchr(base + off, 0, static_cast<std::size_t>(limit - off)))
        zero = at(z);
    else
        zero = next == runs_.end() ? size : next->second;
    runs_.emplace_hint(next, off, zero);
    return zero;
}

bool TableStrings::Read(std::uint64_t off, std::string_view& out) {
    const std::uint64_t zero = ZeroAt(off);
    if (zero >= view_.size()) return false;
    // Callers keep the string as UTF-8, in which a byte above 0x7F takes up to three bytes.
    const std::uint8_t* text = view_.data() + off;
    const std::uint64_t high = static_cast<std::uint64_t>(
        std::count_if(text, text + (zero - off), [](std::uint8_t b) { return b >= 0x80; }));
    const std::uint64_t cost = zero - off + 1 + 2 * high;
    budget_.Charge(cost, "string table budget exhausted");
    out = {reinterpret_cast<const char*>(view_.data() + off), static_cast<std::size_t>(zero - off)};
    return true;
}

}  // namespace vestrel
