// Small helpers shared by the resource content decoders.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ByteView.h"
#include "core/Text.h"

namespace vestrel::resources {

// Removes leading and trailing characters at or below U+0020.
inline std::u16string_view TrimUnits(std::u16string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] <= u' ') ++b;
    while (e > b && s[e - 1] <= u' ') --e;
    return s.substr(b, e - b);
}

inline std::string_view TrimBytes(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
    return s.substr(b, e - b);
}

// The integer value of a resource name, or `fallback` when it is not a decimal integer.
inline std::int64_t NameToInt(std::string_view name, std::int64_t fallback) {
    std::string_view s = name;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return fallback;
    return value;
}

}  // namespace vestrel::resources
