// The read-only resource stream.
#include "resources/ResourceStream.h"

#include <algorithm>

#include "Orvane_PE.h"

namespace vestrel {

// Cuts an item's declared range to the bytes the file holds and runs a cursor over that window,
// which reads, seeks and the size queries then share.
TResourceRawStream::TResourceRawStream(ByteView file, const TResourceItem& AItem)
    : FDeclared(AItem.RawDataSize) {
    const std::uint64_t at = AItem.RawDataAddress;
    const std::uint64_t len = std::min<std::uint64_t>(AItem.RawDataSize, file.remaining(at));
    // An item of 100 bytes at offset 950 of a 1000-byte file gets 50; with nothing left, the
    // window stays empty.
    if (len > 0) FData = file.sub(at, len);
    FCursor = ByteCursor(FData, ByteCursor::TMode::Short, at);
}

std::uint64_t TResourceRawStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base = 0;
    switch (origin) {
        case TSeekOrigin::soBeginning: base = 0; break;
        case TSeekOrigin::soCurrent: base = static_cast<std::int64_t>(FCursor.Position()); break;
        case TSeekOrigin::soEnd: base = static_cast<std::int64_t>(FData.size()); break;
    }
    // Positions are at most the window size plus a 32-bit step, far from overflowing.
    const std::int64_t target = base + offset;
    // A target before the start becomes 0.
    FCursor.Seek(target < 0 ? 0 : static_cast<std::uint64_t>(target));
    return FCursor.Position();
}

std::uint64_t TResourceRawStream::Write(const void*, std::uint64_t) { return 0; }

}  // namespace vestrel
