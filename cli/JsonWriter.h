// A streaming JSON writer: each value is written as it is made into one buffer that goes to the
// stream in pieces of at least 64 KiB, so the memory a report needs does not grow with its rows
// (a hostile file can list millions). The text is what nlohmann::json's compact dump gives for
// the same document: no spaces, control characters as \uXXXX, invalid UTF-8 replaced by U+FFFD,
// non-finite numbers as null.
//
// Values are formatted straight into the buffer: integers with std::to_chars, doubles with
// {fmt}'s shortest round-trip form, strings a run of plain bytes at a time.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace vestrel::cli {

class JsonWriter {
public:
    explicit JsonWriter(std::ostream& out);
    ~JsonWriter();  // writes what is still buffered
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }
    void Key(std::string_view key);

    void Value(std::string_view s);
    void Value(const std::string& s) { Value(std::string_view(s)); }
    void Value(const char* s) { Value(std::string_view(s)); }
    void Value(bool b) { Raw(b ? std::string_view("true") : std::string_view("false")); }
    void Value(std::nullptr_t) { Raw("null"); }
    void Value(double d);
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    void Value(T n) {
        char* p = Space(24);  // a sign and 20 digits at most
        if (after_) *p++ = ',';
        size_ = static_cast<std::size_t>(std::to_chars(p, p + 22, n).ptr - buffer_.get());
        after_ = true;
        MaybeFlush();
    }

    template <class T>
    void Field(std::string_view key, const T& value) {
        Key(key);
        Value(value);
    }
    // key: [row(0), ..., row(count - 1)], each row writing its own value(s).
    template <class Row>
    void Rows(std::string_view key, std::size_t count, Row&& row) {
        Key(key);
        if (skipping_) return;
        BeginArray();
        for (std::size_t i = 0; i < count; ++i) row(i);
        EndArray();
    }
    // Writes the buffer to the stream.
    void Flush();
    // Only these keys of the outermost object (and FileName) are written; the value of any
    // other is dropped as it is made, and rows of a dropped key are not made at all. Null or
    // empty: every key. The list must outlive the writer.
    void SetOnly(const std::vector<std::string>* keys) {
        only_ = keys && !keys->empty() ? keys : nullptr;
    }
    // True after the Key of a key that SetOnly leaves out, until the next key: its value need
    // not be made.
    bool Skipping() const { return skipping_; }

private:
    // Room for `n` more bytes; returns where they go (the caller advances size_).
    char* Space(std::size_t n) {
        if (capacity_ - size_ < n) Grow(n);
        return buffer_.get() + size_;
    }
    void Grow(std::size_t n);
    void Put(char c) { *Space(1) = c, ++size_; }
    void Separate() {
        if (after_) Put(',');
    }
    void Open(char c) {
        char* p = Space(2);
        if (after_) *p++ = ',';
        *p++ = c;
        size_ = static_cast<std::size_t>(p - buffer_.get());
        after_ = false;
        ++depth_;
    }
    void Close(char c) {
        if (skipping_ && depth_ == 1) EndSkip();
        --depth_;
        Put(c);
        after_ = true;
        MaybeFlush();
    }
    void Raw(std::string_view text) {
        char* p = Space(text.size() + 1);
        if (after_) *p++ = ',';
        std::memcpy(p, text.data(), text.size());
        size_ = static_cast<std::size_t>(p + text.size() - buffer_.get());
        after_ = true;
        MaybeFlush();
    }
    void String(std::string_view s);
    void MaybeFlush() {
        if (size_ < kFlushAt) return;
        if (skipping_) size_ = mark_;  // what a dropped value wrote so far goes
        else Flush();
    }
    void EndSkip() {
        size_ = mark_;
        after_ = afterMark_;
        skipping_ = false;
    }

    static constexpr std::size_t kFlushAt = 1 << 16;
    std::ostream& out_;
    std::unique_ptr<char[]> buffer_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool after_ = false;  // a value was written at this level: the next one needs a comma
    int depth_ = 0;       // open objects and arrays
    const std::vector<std::string>* only_ = nullptr;
    bool skipping_ = false;  // the value of a key left out is being made: buffer_ from mark_ goes
    std::size_t mark_ = 0;
    bool afterMark_ = false;
};

}  // namespace vestrel::cli
