// A read-only stream over the bytes of one resource item.
//
// The stream reads the analysed file in place: its window is the item's data range cut to the
// bytes that lie inside the file, so no read can leave the item or the file. It owns nothing
// and must not outlive the reader's view of the file.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/ByteCursor.h"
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
    explicit TResourceRawStream(ByteView bytes) : FData(bytes), FCursor(bytes, ByteCursor::TMode::Short) {}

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
    std::uint64_t Position() const { return FCursor.Position(); }
    void SetPosition(std::uint64_t pos) { FCursor.Seek(pos); }
    bool AtEnd() const { return FCursor.AtEnd(); }
    std::uint64_t Seek(std::int64_t offset, TSeekOrigin origin);

    // Copies up to `count` bytes and moves on by as many; returns the number copied.
    std::uint64_t Read(void* buffer, std::uint64_t count) { return FCursor.Read(buffer, count); }
    // Nothing is ever written: always 0.
    std::uint64_t Write(const void* buffer, std::uint64_t count);

    // Reads of whole values; bytes missing at the end read as zero (the position still only
    // moves over the bytes that were there).
    std::uint8_t ReadU8() { return FCursor.U8(); }
    std::uint16_t ReadU16() { return FCursor.U16(); }
    std::uint32_t ReadU32() { return FCursor.U32(); }
    // Like ReadU16, and tells whether both bytes were there.
    bool TryReadU16(std::uint16_t& value) { return FCursor.TryU16(value); }

    // The stream's reads: a short-mode cursor over the window (missing bytes read as zero).
    ByteCursor& Cursor() { return FCursor; }

private:
    ByteView FData;
    std::uint64_t FDeclared = 0;
    ByteCursor FCursor;
};

}  // namespace vestrel
