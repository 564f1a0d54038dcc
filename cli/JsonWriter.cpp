#include "JsonWriter.h"

#include <algorithm>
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

}  // namespace

JsonWriter::JsonWriter(std::ostream& out) : out_(out) { buffer_.reserve(kFlushAt + 4096); }

JsonWriter::~JsonWriter() { Flush(); }

void JsonWriter::Flush() {
    const std::size_t n = skipping_ ? mark_ : buffer_.size();
    if (n == 0) return;
    out_.write(buffer_.data(), static_cast<std::streamsize>(n));
    buffer_.erase(0, n);
    mark_ = 0;
}

void JsonWriter::Key(std::string_view key) {
    if (depth_ == 1) {
        if (skipping_) EndSkip();
        if (only_ && key != "FileName" &&
            std::find(only_->begin(), only_->end(), key) == only_->end()) {
            mark_ = buffer_.size();
            afterMark_ = after_;
            skipping_ = true;
        }
    }
    Separate();
    String(key);
    buffer_.push_back(':');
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
    Separate();
    const std::size_t start = buffer_.size();
    fmt::format_to(std::back_inserter(buffer_), "{}", d);
    // A whole number keeps a fraction, as JSON readers of doubles expect ("0.0", "8.0").
    if (buffer_.find_first_of(".e", start) == std::string::npos) buffer_.append(".0");
    after_ = true;
    MaybeFlush();
}

void JsonWriter::String(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    buffer_.push_back('"');
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        // The run of bytes that need no escape goes in one piece.
        std::size_t j = i;
        while (j < n) {
            const auto c = static_cast<unsigned char>(s[j]);
            if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
            ++j;
        }
        buffer_.append(s.data() + i, j - i);
        i = j;
        if (i == n) break;
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            std::size_t bad = 0;
            if (const std::size_t len = Utf8Sequence(s, i, bad)) {
                buffer_.append(s.data() + i, len);
                i += len;
            } else {
                buffer_.append("\xEF\xBF\xBD");
                i += bad;
            }
            continue;
        }
        buffer_.push_back('\\');
        switch (c) {
            case '"': buffer_.push_back('"'); break;
            case '\\': buffer_.push_back('\\'); break;
            case '\b': buffer_.push_back('b'); break;
            case '\t': buffer_.push_back('t'); break;
            case '\n': buffer_.push_back('n'); break;
            case '\f': buffer_.push_back('f'); break;
            case '\r': buffer_.push_back('r'); break;
            default:
                buffer_.append("u00");
                buffer_.push_back(kHex[c >> 4]);
                buffer_.push_back(kHex[c & 0xF]);
                break;
        }
        ++i;
    }
    buffer_.push_back('"');
}

}  // namespace vestrel::cli
