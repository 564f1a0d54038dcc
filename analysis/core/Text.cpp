#include "core/Text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Format.h"

namespace vestrel {

namespace {
unsigned g_ansiCodePage = 1252;

// Windows-1252 0x80..0x9F; 0 marks the five undefined positions, shown as U+FFFD.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
}  // namespace

unsigned AnsiCodePage() { return g_ansiCodePage; }
void SetAnsiCodePage(unsigned codePage) { g_ansiCodePage = codePage; }

namespace {
// Writes one code point as UTF-8 at `p` (room for four bytes) and returns the end.
char* PutUtf8(char* p, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        *p++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *p++ = static_cast<char>(0xC0 | (cp >> 6));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *p++ = static_cast<char>(0xE0 | (cp >> 12));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *p++ = static_cast<char>(0xF0 | (cp >> 18));
        *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return p;
}

// Length of the leading run of ASCII bytes, looked for eight bytes at a time.
std::size_t AsciiPrefix(std::string_view bytes) {
    std::size_t i = 0;
    for (std::uint64_t x; bytes.size() - i >= 8; i += 8) {
        std::memcpy(&x, bytes.data() + i, 8);
        if (x & 0x8080808080808080ull) break;
    }
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    return i;
}

// The code point of byte 0x80..0xFF in the code page (as AnsiToUtf8 reads it).
char32_t HighByte(unsigned char b, unsigned codePage) {
    if (codePage == 1252 && b < 0xA0) {
        const char16_t u = kCp1252High[b - 0x80];
        return u ? u : 0xFFFD;
    }
    // 1252 above 0x9F, and Latin-1 for any other code page, map byte to code point.
    return b;
}
}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
    char buf[4];
    out.append(buf, static_cast<std::size_t>(PutUtf8(buf, cp) - buf));
}

std::string AnsiToUtf8(std::string_view bytes) { return AnsiToUtf8(bytes, g_ansiCodePage); }

std::string AnsiToUtf8(std::string_view bytes, unsigned codePage) {
    // Most names are plain ASCII: they are copied as they stand. Otherwise the output is
    // measured first and written in place, so the string holds exactly its text.
    const std::size_t ascii = AsciiPrefix(bytes);
    if (ascii == bytes.size()) return std::string(bytes);
    std::size_t size = ascii;
    for (std::size_t i = ascii; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        size += b < 0x80 ? 1 : HighByte(b, codePage) < 0x800 ? 2 : 3;  // all within the plane
    }
    std::string out(size, '\0');
    char* p = out.data();
    std::memcpy(p, bytes.data(), ascii);
    p += ascii;
    for (std::size_t i = ascii; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) *p++ = static_cast<char>(b);
        else p = PutUtf8(p, HighByte(b, codePage));
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view units) {
    const auto pairAt = [&](std::size_t i) {
        return units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size() &&
               units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
    };
    // Measured first, so the string holds exactly its text.
    std::size_t size = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u < 0x80) size += 1;
        else if (u < 0x800) size += 2;
        else if (pairAt(i)) size += 4, ++i;
        else size += 3;  // the rest of the plane, an unpaired surrogate as U+FFFD
    }
    std::string out(size, '\0');
    char* p = out.data();
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        if (u < 0x80) {
            *p++ = static_cast<char>(u);
            continue;
        }
        if (pairAt(i)) {
            u = 0x10000 + ((u - 0xD800) << 10) + (static_cast<char32_t>(units[i + 1]) - 0xDC00);
            ++i;
        }
        p = PutUtf8(p, u);
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    for (std::size_t i = 0; i < text.size();) {
        const std::uint8_t c = b(i);
        char32_t cp = 0xFFFD;
        std::size_t n = 1;
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (c < 0x80) cp = c;
        else if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1Fu;
        else if (c == 0xE0) n = 3, lo = 0xA0, cp = 0;
        else if (c == 0xED) n = 3, hi = 0x9F, cp = c & 0x0Fu;
        else if (c >= 0xE1 && c <= 0xEF) n = 3, cp = c & 0x0Fu;
        else if (c == 0xF0) n = 4, lo = 0x90, cp = 0;
        else if (c >= 0xF1 && c <= 0xF3) n = 4, cp = c & 0x07u;
        else if (c == 0xF4) n = 4, hi = 0x8F, cp = 4;
        bool ok = n == 1 ? c < 0x80 : text.size() - i >= n;
        for (std::size_t k = 1; ok && k < n; ++k) {
            const std::uint8_t t = b(i + k);
            if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) ok = false;
            else cp = (cp << 6) | (t & 0x3Fu);
        }
        if (!ok) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

TDateTime UnixTimeToDateTime(std::uint32_t seconds) { return 25569.0 + seconds / 86400.0; }

namespace {
// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}
}  // namespace

std::string DateTimeToText(TDateTime value) {
    // Work in whole seconds since 1970 to avoid drift from the double's fraction.
    double secs = std::round((value - 25569.0) * 86400.0);
    auto total = static_cast<std::int64_t>(secs);
    std::int64_t days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
    std::int64_t rem = total - days * 86400;
    std::int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    if (rem == 0) return Fmt("%04d-%02d-%02d", y, m, d);
    return Fmt("%04d-%02d-%02d %02d:%02d:%02d", y, m, d, rem / 3600, (rem / 60) % 60, rem % 60);
}

}  // namespace vestrel
