// A streaming JSON writer: each value is written as it is made into a buffer that goes to the
// stream every 64 KiB, so the memory a report needs does not grow with its rows (a hostile file
// can list millions). The text is what nlohmann::json's compact dump gives for the same
// document: no spaces, control characters as \uXXXX, invalid UTF-8 replaced by U+FFFD,
// non-finite numbers as null.
#pragma once

#include <concepts>
#include <cstdint>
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
        Separate();
        fmt::format_to(std::back_inserter(buffer_), "{}", n);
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

private:
    void Separate() {
        if (after_) buffer_.push_back(',');
    }
    void Open(char c) {
        Separate();
        buffer_.push_back(c);
        after_ = false;
        ++depth_;
    }
    void Close(char c) {
        if (skipping_ && depth_ == 1) EndSkip();
        --depth_;
        buffer_.push_back(c);
        after_ = true;
        MaybeFlush();
    }
    void Raw(std::string_view text) {
        Separate();
        buffer_.append(text);
        after_ = true;
        MaybeFlush();
    }
    void String(std::string_view s);
    void MaybeFlush() {
        if (buffer_.size() < kFlushAt) return;
        if (skipping_) buffer_.resize(mark_);  // what a dropped value wrote so far goes
        else Flush();
    }
    void EndSkip() {
        buffer_.resize(mark_);
        after_ = afterMark_;
        skipping_ = false;
    }

    static constexpr std::size_t kFlushAt = 1 << 16;
    std::ostream& out_;
    std::string buffer_;
    bool after_ = false;  // a value was written at this level: the next one needs a comma
    int depth_ = 0;       // open objects and arrays
    const std::vector<std::string>* only_ = nullptr;
    bool skipping_ = false;  // the value of a key left out is being made: buffer_ from mark_ goes
    std::size_t mark_ = 0;
    bool afterMark_ = false;
};

}  // namespace vestrel::cli
