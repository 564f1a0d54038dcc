#include "JsonWriter.h"

#include <fmt/compile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace vestrel::cli {

namespace {

// Length of the well-formed UTF-8 sequence at s[i] (1 to 4), or 0 when none starts there.
// When 0, `bad` is the number of bytes to replace by one U+FFFD: the lead byte and the
// continuation bytes that were still possible (the maximal subpart), at least 1.
std::size_t Utf8Sequence(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    std::size_t k = 1;
    for (; k < need && i + k < s.size(); ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
    }
    if (k == need) return need;
    bad = k;
    return 0;
}

// 1 for the bytes a JSON string cannot hold as they are: control characters, '"', '\' and
// every byte of a multi-byte UTF-8 sequence (which is checked before it is copied).
constexpr auto kSpecial = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = true;
    for (int c = 0x80; c < 0x100; ++c) t[static_cast<std::size_t>(c)] = true;
    t['"'] = t['\\'] = true;
    return t;
}();

// True when one of the eight bytes in `x` is special (see kSpecial); it may also say so for a
// word without one, never the other way round.
constexpr bool AnySpecial(std::uint64_t x) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
    const auto zeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    return ((x | (x - 0x20 * kOnes) | zeroByte(x ^ ('"' * kOnes)) | zeroByte(x ^ ('\\' * kOnes))) &
            kHigh) != 0;
}

}  // namespace

JsonWriter::JsonWriter(std::ostream& out) : out_(out) { Grow(kFlushAt + 4096); }

JsonWriter::~JsonWriter() { Flush(); }

void JsonWriter::Grow(std::size_t n) {
    const std::size_t capacity = std::max(size_ + n, 2 * capacity_);
    auto bigger = std::make_unique<char[]>(capacity);
    if (size_) std::memcpy(bigger.get(), buffer_.get(), size_);
    buffer_ = std::move(bigger);
    capacity_ = capacity;
}

void JsonWriter::Flush() {
    const std::size_t n = skipping_ ? mark_ : size_;
    if (n == 0) return;
    out_.write(buffer_.get(), static_cast<std::streamsize>(n));
    std::memmove(buffer_.get(), buffer_.get() + n, size_ - n);
    size_ -= n;
    mark_ = 0;
}

void JsonWriter::Key(std::string_view key) {
    if (depth_ == 1) {
        if (skipping_) EndSkip();
        if (only_ && key != "FileName" &&
            std::find(only_->begin(), only_->end(), key) == only_->end()) {
            mark_ = size_;
            afterMark_ = after_;
            skipping_ = true;
        }
    }
    // Keys are names of the program's own: most need no escape and go in as they are.
    bool plain = true;
    std::size_t i = 0;
    for (std::uint64_t x; plain && key.size() - i >= 8; i += 8) {
        std::memcpy(&x, key.data() + i, 8);
        plain = !AnySpecial(x);
    }
    for (; plain && i < key.size(); ++i) plain = !kSpecial[static_cast<unsigned char>(key[i])];
    if (plain) {
        char* p = Space(key.size() + 4);
        if (after_) *p++ = ',';
        *p++ = '"';
        std::memcpy(p, key.data(), key.size());
        p += key.size();
        *p++ = '"';
        *p++ = ':';
        size_ = static_cast<std::size_t>(p - buffer_.get());
    } else {
        Separate();
        String(key);
        Put(':');
    }
    after_ = false;
}

void JsonWriter::Value(std::string_view s) {
    Separate();
    String(s);
    after_ = true;
    MaybeFlush();
}

void JsonWriter::Value(double d) {
    if (!std::isfinite(d)) return Raw("null");
    // The shortest text that reads back as the same double: 17 significant digits, a sign, a
    // point and an exponent of up to three digits fit in 32 bytes, with ".0" after them.
    char* const start = Space(40);
    char* p = start;
    if (after_) *p++ = ',';
    char* const number = p;
    p = fmt::format_to(p, FMT_COMPILE("{}"), d);
    // A whole number keeps a fraction, as JSON readers of doubles expect ("0.0", "8.0").
    if (std::find_if(number, p, [](char c) { return c == '.' || c == 'e'; }) == p) {
        *p++ = '.';
        *p++ = '0';
    }
    size_ += static_cast<std::size_t>(p - start);
    after_ = true;
    MaybeFlush();
}

void JsonWriter::String(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    // A long string goes out in pieces, so the buffer stays small whatever the string's length.
    static constexpr std::size_t kPiece = 1 << 16;
    Put('"');
    const char* in = s.data();
    const char* const end = in + s.size();
    while (in < end) {
        const char* const stop = static_cast<std::size_t>(end - in) > kPiece ? in + kPiece : end;
        // An escaped byte takes at most six bytes ("\u001f"), a replaced one three; a UTF-8
        // sequence that starts in this piece may end up to three bytes past it.
        char* const start = Space(6 * static_cast<std::size_t>(stop - in) + 8);
        char* out = start;
        while (in < stop) {
            // The run of bytes that need no escape goes in one piece; it is looked for eight
            // bytes at a time.
            const char* run = in;
            for (std::uint64_t x; stop - run >= 8; run += 8) {
                std::memcpy(&x, run, 8);
                if (AnySpecial(x)) break;
            }
            // Fewer than eight bytes left, the string at least eight long up to here: the last
            // eight bytes, read again where they overlap, settle whether the rest is plain too.
            if (stop - run < 8 && stop - s.data() >= 8 && run != stop) {
                std::uint64_t x;
                std::memcpy(&x, stop - 8, 8);
                if (!AnySpecial(x)) run = stop;
            }
            while (run != stop && !kSpecial[static_cast<unsigned char>(*run)]) ++run;
            std::memcpy(out, in, static_cast<std::size_t>(run - in));
            out += run - in;
            in = run;
            if (in == stop) break;
            const auto c = static_cast<unsigned char>(*in);
            if (c >= 0x80) {
                const auto i = static_cast<std::size_t>(in - s.data());
                std::size_t bad = 0;
                if (const std::size_t len = Utf8Sequence(s, i, bad)) {
                    std::memcpy(out, in, len);
                    out += len;
                    in += len;
                } else {
                    std::memcpy(out, "\xEF\xBF\xBD", 3);
                    out += 3;
                    in += bad;
                }
                continue;
            }
            *out++ = '\\';
            switch (c) {
                case '"': *out++ = '"'; break;
                case '\\': *out++ = '\\'; break;
                case '\b': *out++ = 'b'; break;
                case '\t': *out++ = 't'; break;
                case '\n': *out++ = 'n'; break;
                case '\f': *out++ = 'f'; break;
                case '\r': *out++ = 'r'; break;
                default:
                    std::memcpy(out, "u00", 3);
                    out[3] = kHex[c >> 4];
                    out[4] = kHex[c & 0xF];
                    out += 5;
                    break;
            }
            ++in;
        }
        size_ += static_cast<std::size_t>(out - start);
        if (in < end) MaybeFlush();
    }
    Put('"');
}

}  // namespace vestrel::cli
