// Applying the system's printf-like display patterns. Hexadecimal is upper case, so patterns
// are written with %X in code.
#pragma once

#include <fmt/printf.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vestrel {

template <typename... Args>
std::string Fmt(const char* pattern, const Args&... args) {
    return fmt::sprintf(pattern, args...);
}

// Bytes as lower-case hexadecimal, two digits each (digests).
inline std::string LowerHex(const std::uint8_t* p, std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s(2 * n, '0');
    for (std::size_t i = 0; i < n; ++i) {
        s[2 * i] = kDigits[p[i] >> 4];
        s[2 * i + 1] = kDigits[p[i] & 15];
    }
    return s;
}

}  // namespace vestrel
