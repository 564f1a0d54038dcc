// The version block (VS_VERSIONINFO) to fixed information and string tables.
//
// Every block starts with three 16-bit fields: wLength (bytes of the block with its children),
// wValueLength and wType (1: the value is text), then a NUL-terminated UTF-16 key, zero padding
// to a 32-bit boundary, the value, padding and the child blocks:
//
//   VS_VERSIONINFO          key "VS_VERSION_INFO", value the 52-byte VS_FIXEDFILEINFO at byte 40
//     StringFileInfo        key "StringFileInfo"
//       StringTable         key: language and code page as eight hexadecimal digits
//         String            key: the name; value: the text (wValueLength in UTF-16 units)
//     VarFileInfo           key "VarFileInfo"
//       Var                 key "Translation"; value: 32-bit entries, language in the low half
//
// The two children of the root may come in either order. Reads past the end of the block yield
// zero bytes; nothing outside the block is ever read.
#pragma once

#include <cstdint>
#include <string>

#include "Orvane_VersionInfo.h"
#include "core/ByteCursor.h"

namespace vestrel {

// Where the root's children start, and where the fixed information lies.
inline constexpr std::uint64_t kVersionChildrenOffset = 92;
inline constexpr std::uint64_t kFixedInfoOffset = 40;

struct TVersionBlockData {
    bool Valid = false;             // the fixed information carries its signature
    VS_FIXEDFILEINFO Fixed{};
    TStringVersionInfo Tables;
};

// A short-mode stream over the root's children with the two routines the table walk uses.
class TVersionStream {
public:
    explicit TVersionStream(ByteView children) : c_(children, ByteCursor::TMode::Short) {}
    ByteCursor& Cursor() { return c_; }
    // UTF-16 units up to a zero unit, then over the zero padding that follows, leaving the
    // position at the first non-zero unit after the key (or at the end).
    std::string ReadBlockKey();
    // Up to the next multiple of 4 from the stream start.
    void AlignToDword() { c_.Align4(); }

private:
    ByteCursor c_;
};

// The whole block (the bytes of the version resource). The root's stated length is limited to
// the bytes given.
TVersionBlockData ReadVersionBlock(ByteView block);

// The version numbers of the fixed information: high and low halves of MS, then of LS.
TVersionNumber VersionFromPair(std::uint32_t ms, std::uint32_t ls);

}  // namespace vestrel
