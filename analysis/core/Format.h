// Applying the system's printf-like display patterns. Hexadecimal is upper case, so patterns
// are written with %X in code.
#pragma once

#include <fmt/printf.h>

#include <string>

namespace vestrel {

template <typename... Args>
std::string Fmt(const char* pattern, const Args&... args) {
    return fmt::sprintf(pattern, args...);
}

}  // namespace vestrel
