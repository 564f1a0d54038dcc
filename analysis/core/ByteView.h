// The one place that reads bytes of the analysed file.
//
// Positions are 64-bit offsets from the start of the file, never raw pointers. Two kinds of read:
//   - zero-filled reads (`z*`) for header dumps: bytes past the end read as zero;
//   - checked reads (`u8`, `u16`, ...) for decoders: a range that leaves the view throws
//     EDecodeError, which the pipeline's per-decoder guard catches.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

static_assert(std::endian::native == std::endian::little, "on-disk structures are read as little-endian");

namespace vestrel {

// Raised by checked reads; ends the current decoder only. Offset: the position in the view
// (the file, for the reader's own view) where the failing read began, -1 when none applies.
class EDecodeError : public std::runtime_error {
public:
    explicit EDecodeError(const std::string& what, std::int64_t offset = -1)
        : std::runtime_error(what), offset_(offset) {}
    explicit EDecodeError(const char* what, std::int64_t offset = -1)
        : std::runtime_error(what), offset_(offset) {}
    std::int64_t Offset() const { return offset_; }

private:
    std::int64_t offset_ = -1;
};

class ByteView {
public:
    ByteView() = default;
    ByteView(const std::uint8_t* data, std::uint64_t size) : data_(data), size_(size) {}

    const std::uint8_t* data() const { return data_; }
    std::uint64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // [off, off+len) lies inside the view; overflow-safe.
    bool contains(std::uint64_t off, std::uint64_t len) const {
        return off <= size_ && len <= size_ - off;
    }
    // Bytes from `off` to the end (0 when off is past the end).
    std::uint64_t remaining(std::uint64_t off) const { return off < size_ ? size_ - off : 0; }

    // Zero-filled copy of len bytes at off into dst.
    void copyZ(std::uint64_t off, void* dst, std::size_t len) const {
        auto* out = static_cast<std::uint8_t*>(dst);
        std::size_t have = 0;
        if (off < size_) {
            std::uint64_t avail = size_ - off;
            have = avail < len ? static_cast<std::size_t>(avail) : len;
            std::memcpy(out, data_ + off, have);
        }
        if (have < len) std::memset(out + have, 0, len - have);
    }

    template <typename T>
    T readZ(std::uint64_t off) const {
        static_assert(std::is_trivially_copyable_v<T>);
        T v;
        copyZ(off, &v, sizeof(T));
        return v;
    }
    std::uint8_t z8(std::uint64_t off) const { return readZ<std::uint8_t>(off); }
    std::uint16_t z16(std::uint64_t off) const { return readZ<std::uint16_t>(off); }
    std::uint32_t z32(std::uint64_t off) const { return readZ<std::uint32_t>(off); }
    std::uint64_t z64(std::uint64_t off) const { return readZ<std::uint64_t>(off); }

    // Checked copy: throws EDecodeError when the range leaves the view.
    void copy(std::uint64_t off, void* dst, std::size_t len) const {
        require(off, len);
        if (len) std::memcpy(dst, data_ + off, len);
    }
    template <typename T>
    T read(std::uint64_t off) const {
        static_assert(std::is_trivially_copyable_v<T>);
        T v;
        copy(off, &v, sizeof(T));
        return v;
    }
    std::uint8_t u8(std::uint64_t off) const { return read<std::uint8_t>(off); }
    std::uint16_t u16(std::uint64_t off) const { return read<std::uint16_t>(off); }
    std::uint32_t u32(std::uint64_t off) const { return read<std::uint32_t>(off); }
    std::uint64_t u64(std::uint64_t off) const { return read<std::uint64_t>(off); }

    void require(std::uint64_t off, std::uint64_t len) const {
        if (!contains(off, len))
            throw EDecodeError("read outside the file", static_cast<std::int64_t>(off));
    }

    // The bytes of [off, off+len), checked.
    std::string_view bytes(std::uint64_t off, std::uint64_t len) const {
        require(off, len);
        return {reinterpret_cast<const char*>(data_ + off), static_cast<std::size_t>(len)};
    }

    // Zero-terminated 8-bit string starting at off, ending at the first zero byte, at `maxLen`
    // bytes or at the end of the view, whichever comes first. Never throws.
    std::string_view cstring(std::uint64_t off, std::uint64_t maxLen = UINT64_MAX) const {
        std::uint64_t avail = remaining(off);
        if (avail > maxLen) avail = maxLen;
        if (avail == 0) return {};
        const auto* p = data_ + off;
        const void* z = std::memchr(p, 0, static_cast<std::size_t>(avail));
        std::size_t n = z ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(z) - p)
                          : static_cast<std::size_t>(avail);
        return {reinterpret_cast<const char*>(p), n};
    }

    ByteView sub(std::uint64_t off, std::uint64_t len) const {
        require(off, len);
        return {data_ + off, len};
    }

private:
    const std::uint8_t* data_ = nullptr;
    std::uint64_t size_ = 0;
};

}  // namespace vestrel
