// A read-only stream over the bytes of one resource item.
//
// The stream reads the analysed file in place: its window is the item's data range cut to the
// bytes that lie inside the file, so no read can leave the item or the file. It owns nothing
// and must not outlive the reader's view of the file.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/ByteView.h"

namespace vestrel {

struct TResourceItem;

class TResourceRawStream {
public:
    enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

    // `file` is the whole file (TPEReader::View()); the window is the item's RawDataSize bytes
    // at its RawDataAddress, shortened to what the file holds.
    TResourceRawStream(ByteView file, const TResourceItem& AItem);
    // A stream over bytes that are not a resource of a file (tests, fuzzing).
    explicit TResourceRawStream(ByteView bytes) : FData(bytes) {}

    // Bytes the stream holds (what lies inside the file), and the size the item declares.
    std::uint64_t Size() const { return FData.size(); }
    std::uint64_t DeclaredSize() const { return FDeclared; }
    // True when the item's data runs past the end of the file.
    bool Truncated() const { return FDeclared > FData.size(); }

    // The stream's memory block, for decoders that read it directly.
    ByteView Memory() const { return FData; }
    std::string_view Bytes() const {
        return {reinterpret_cast<const char*>(FData.data()), static_cast<std::size_t>(FData.size())};
    }

    // The position may lie past the end; reads there return nothing.
    std::uint64_t Position() const { return FPos; }
    void SetPosition(std::uint64_t pos) { FPos = pos; }
    bool AtEnd() const { return FPos >= FData.size(); }
    std::uint64_t Seek(std::int64_t offset, TSeekOrigin origin);

    // Copies up to `count` bytes and moves on by as many; returns the number copied.
    std::uint64_t Read(void* buffer, std::uint64_t count);
    // Nothing is ever written: always 0.
    std::uint64_t Write(const void* buffer, std::uint64_t count);

    // Reads of whole values; bytes missing at the end read as zero (the position still only
    // moves over the bytes that were there).
    std::uint8_t ReadU8();
    std::uint16_t ReadU16();
    std::uint32_t ReadU32();
    // Like ReadU16, and tells whether both bytes were there.
    bool TryReadU16(std::uint16_t& value);

private:
    ByteView FData;
    std::uint64_t FDeclared = 0;
    std::uint64_t FPos = 0;
};

}  // namespace vestrel
