// A cursor over one block of a ByteView: the reads of every block format (resource contents,
// package information, form streams, debug payloads, version blocks).
//
// The block is [start, end) of a view; positions are counted from the block start. Two modes:
//   - checked: a read that would leave the block throws EDecodeError with the file offset of the
//     read (the pipeline's guard records it and ends that decoder only);
//   - short: bytes missing at the end read as zero and the position moves over the bytes that
//     were there only; no byte outside the block is ever read.
// Text reads end quietly at the block end in both modes (a zero-terminated text without its
// zero, a counted text cut short in short mode).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/ByteView.h"
#include "core/Text.h"

namespace vestrel {

class ByteCursor {
public:
    enum class TMode { Checked, Short };

    ByteCursor() = default;
    // The whole of `block`; `base` is the file offset of its first byte (for error offsets and
    // absolute alignment).
    explicit ByteCursor(ByteView block, TMode mode = TMode::Checked, std::uint64_t base = 0)
        : block_(block), base_(base), mode_(mode) {}
    // [start, end) of `view`. A checked cursor throws when the block leaves the view; a short
    // cursor cuts it to the view.
    ByteCursor(ByteView view, std::uint64_t start, std::uint64_t end, TMode mode = TMode::Checked)
        : base_(start), mode_(mode) {
        const std::uint64_t len = end > start ? end - start : 0;
        if (mode == TMode::Checked) {
            if (!view.contains(start, len)) Fail(start);
            block_ = view.sub(start, len);
        } else if (start < view.size()) {
            block_ = view.sub(start, std::min(len, view.size() - start));
        }
    }

    ByteView Block() const { return block_; }
    TMode Mode() const { return mode_; }
    std::uint64_t Size() const { return block_.size(); }
    // Position from the block start; may lie past the end (reads there fail or yield zeros).
    std::uint64_t Position() const { return pos_; }
    // File offset of the position.
    std::uint64_t Offset() const { return base_ + pos_; }
    std::uint64_t Remaining() const { return block_.remaining(pos_); }
    bool AtEnd() const { return pos_ >= block_.size(); }
    bool Has(std::uint64_t n) const { return block_.contains(pos_, n); }

    void Seek(std::uint64_t pos) { pos_ = pos; }
    void Skip(std::uint64_t n) {
        if (mode_ == TMode::Checked) Need(n);
        pos_ = mode_ == TMode::Short ? pos_ + std::min(n, Remaining()) : pos_ + n;
    }
    // To the next multiple of 4 from the block start, or from the start of the file.
    void Align4() { pos_ = (pos_ + 3) & ~std::uint64_t{3}; }
    void Align4Absolute() { pos_ = ((base_ + pos_ + 3) & ~std::uint64_t{3}) - base_; }

    // Copies up to n bytes (checked: exactly n or throws); returns the number copied. In short
    // mode the missing tail of dst is zeroed.
    std::uint64_t Read(void* dst, std::uint64_t n) {
        if (mode_ == TMode::Checked) Need(n);
        const std::uint64_t have = std::min(n, Remaining());
        if (have) std::memcpy(dst, block_.data() + pos_, static_cast<std::size_t>(have));
        if (have < n) std::memset(static_cast<std::uint8_t*>(dst) + have, 0, static_cast<std::size_t>(n - have));
        pos_ += have;
        return have;
    }
    template <typename T>
    T Get() {
        static_assert(std::is_trivially_copyable_v<T>);
        T v;
        Read(&v, sizeof(T));
        return v;
    }
    std::uint8_t U8() { return Get<std::uint8_t>(); }
    std::uint16_t U16() { return Get<std::uint16_t>(); }
    std::uint32_t U32() { return Get<std::uint32_t>(); }
    std::uint64_t U64() { return Get<std::uint64_t>(); }
    // Like U16, and tells whether both bytes were there.
    bool TryU16(std::uint16_t& v) { return Read(&v, 2) == 2; }

    // n bytes at the position, moved over (short mode: what is there).
    std::string_view Bytes(std::uint64_t n) {
        if (mode_ == TMode::Checked) Need(n);
        const std::uint64_t have = std::min(n, Remaining());
        const std::string_view s = have ? block_.bytes(pos_, have) : std::string_view{};
        pos_ += have;
        return s;
    }

    // Zero-terminated 8-bit text: false (position unchanged) when the block ends before its zero.
    bool CString(std::string_view& out) {
        const std::string_view s = block_.cstring(pos_);
        if (s.size() >= Remaining()) return false;
        out = s;
        pos_ += s.size() + 1;
        return true;
    }

    // `count` UTF-16 units (checked: all or throws; short: those that are there).
    std::u16string Units16(std::uint64_t count) {
        if (mode_ == TMode::Checked) Need(2 * count);
        const std::uint64_t n = std::min(count, Remaining() / 2);
        std::u16string s(static_cast<std::size_t>(n), u'\0');
        if (n) std::memcpy(s.data(), block_.data() + pos_, static_cast<std::size_t>(2 * n));
        pos_ += 2 * n;
        return s;
    }
    // UTF-16 units up to the first zero unit (moved over), at most maxUnits, or to the block end.
    std::u16string Units16z(std::uint64_t maxUnits = UINT64_MAX) {
        std::u16string s;
        std::uint16_t u = 0;
        while (s.size() < maxUnits && Has(2)) {
            std::memcpy(&u, block_.data() + pos_, 2);
            pos_ += 2;
            if (u == 0) break;
            s.push_back(static_cast<char16_t>(u));
        }
        return s;
    }
    std::string Text16(std::uint64_t count) { return Utf16ToUtf8(Units16(count)); }
    std::string Text16z(std::uint64_t maxUnits = UINT64_MAX) { return Utf16ToUtf8(Units16z(maxUnits)); }

    // A cursor over the next n bytes as a block of its own (same mode); this one moves past them.
    ByteCursor Child(std::uint64_t n) {
        if (mode_ == TMode::Checked) Need(n);
        const std::uint64_t have = std::min(n, Remaining());
        ByteCursor c(have ? block_.sub(pos_, have) : ByteView{}, mode_, base_ + pos_);
        pos_ += have;
        return c;
    }

private:
    void Need(std::uint64_t n) const {
        if (!block_.contains(pos_, n)) Fail(base_ + pos_);
    }
    [[noreturn]] static void Fail(std::uint64_t at) {
        throw EDecodeError("read outside the data", static_cast<std::int64_t>(at));
    }

    ByteView block_;
    std::uint64_t base_ = 0;
    std::uint64_t pos_ = 0;
    TMode mode_ = TMode::Checked;
};

}  // namespace vestrel
