// The read-only resource stream.
#include "resources/ResourceStream.h"

#include <algorithm>
#include <cstring>

#include "Orvane_PE.h"

namespace vestrel {

TResourceRawStream::TResourceRawStream(ByteView file, const TResourceItem& AItem)
    : FDeclared(AItem.RawDataSize) {
    const std::uint64_t at = AItem.RawDataAddress;
    const std::uint64_t len = std::min<std::uint64_t>(AItem.RawDataSize, file.remaining(at));
    if (len > 0) FData = file.sub(at, len);
}

std::uint64_t TResourceRawStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base = 0;
    switch (origin) {
        case TSeekOrigin::soBeginning: base = 0; break;
        case TSeekOrigin::soCurrent: base = static_cast<std::int64_t>(FPos); break;
        case TSeekOrigin::soEnd: base = static_cast<std::int64_t>(FData.size()); break;
    }
    // Positions are at most the window size plus a 32-bit step, far from overflowing.
    const std::int64_t target = base + offset;
    FPos = target < 0 ? 0 : static_cast<std::uint64_t>(target);
    return FPos;
}

std::uint64_t TResourceRawStream::Read(void* buffer, std::uint64_t count) {
    const std::uint64_t n = std::min(count, FData.remaining(FPos));
    if (n > 0) {
        std::memcpy(buffer, FData.data() + FPos, static_cast<std::size_t>(n));
        FPos += n;
    }
    return n;
}

std::uint64_t TResourceRawStream::Write(const void*, std::uint64_t) { return 0; }

std::uint8_t TResourceRawStream::ReadU8() {
    std::uint8_t v = 0;
    Read(&v, 1);
    return v;
}

std::uint16_t TResourceRawStream::ReadU16() {
    std::uint8_t b[2] = {0, 0};
    Read(b, 2);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t TResourceRawStream::ReadU32() {
    std::uint8_t b[4] = {0, 0, 0, 0};
    Read(b, 4);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

bool TResourceRawStream::TryReadU16(std::uint16_t& value) {
    std::uint8_t b[2] = {0, 0};
    const bool whole = Read(b, 2) == 2;
    value = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    return whole;
}

}  // namespace vestrel
