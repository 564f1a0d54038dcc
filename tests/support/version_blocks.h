// Version blocks made by hand for the reader's edge cases: each block is its three 16-bit fields,
// the key with its NUL, padding to 32 bits, the value and the children, each child at a 32-bit
// boundary. wLength counts everything up to the end of the last child.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Orvane_VersionInfo.h"

namespace vtest {

// Builds version resource bytes in memory from a tree of blocks. The helpers make VerBlock nodes
// from the strings upwards, and VerRoot puts the fixed info on top and hands the tree to
// Serialize. Serialize recurses depth first, with each block's lengths measured from its own
// start.
struct VerBlock {
    std::u16string key;
    std::uint16_t type = 0;          // 1: the value is text
    std::vector<std::uint8_t> value;
    std::vector<VerBlock> children;
    int valueLength = -1;            // stated wValueLength; -1: the value's own
};

inline void Pad4(std::vector<std::uint8_t>& b) {
    while (b.size() % 4) b.push_back(0);
}

// The six header bytes are reserved first and filled in last, once the size is known. Name "A"
// with text "B": 6 + 4 bytes, padded to 12, plus 4 of value gives wLength 16.
inline std::vector<std::uint8_t> Serialize(const VerBlock& blk) {
    std::vector<std::uint8_t> b(6, 0);
    for (char16_t c : blk.key) b.push_back(static_cast<std::uint8_t>(c)), b.push_back(static_cast<std::uint8_t>(c >> 8));
    b.push_back(0), b.push_back(0);
    Pad4(b);
    b.insert(b.end(), blk.value.begin(), blk.value.end());
    for (const VerBlock& c : blk.children) {
        // Padding goes before a child, so the gap counts in the parent's length but not in the
        // previous child's. Starting at a multiple of 4 also keeps the child's inner padding
        // aligned within the parent.
        Pad4(b);
        const auto child = Serialize(c);
        b.insert(b.end(), child.begin(), child.end());
    }
    const auto len = static_cast<std::uint16_t>(b.size());
    // Text counts in 16-bit units with the NUL, so "B" gives 2, not 4. A stated length changes
    // only this field, not the bytes written.
    const auto vlen = static_cast<std::uint16_t>(
        blk.valueLength >= 0 ? blk.valueLength : blk.type == 1 ? static_cast<int>(blk.value.size() / 2) : static_cast<int>(blk.value.size()));
    std::memcpy(b.data(), &len, 2);
    std::memcpy(b.data() + 2, &vlen, 2);
    std::memcpy(b.data() + 4, &blk.type, 2);
    return b;
}

inline std::vector<std::uint8_t> Utf16Z(const std::u16string& s) {
    std::vector<std::uint8_t> b;
    for (char16_t c : s) b.push_back(static_cast<std::uint8_t>(c)), b.push_back(static_cast<std::uint8_t>(c >> 8));
    b.push_back(0), b.push_back(0);
    return b;
}

inline VerBlock VerString(const std::u16string& name, const std::u16string& value) {
    return {name, 1, Utf16Z(value), {}};
}

inline VerBlock VerTable(const std::u16string& key, std::vector<VerBlock> strings) {
    return {key, 1, {}, std::move(strings)};
}

inline VerBlock VerStringFileInfo(std::vector<VerBlock> tables) {
    return {u"StringFileInfo", 1, {}, std::move(tables)};
}

inline VerBlock VerVarFileInfo(const std::vector<std::uint32_t>& translations) {
    std::vector<std::uint8_t> v;
    // Low byte first: 0x040904B0 becomes B0 04 09 04.
    for (std::uint32_t t : translations)
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(t >> (8 * i)));
    return {u"VarFileInfo", 1, {}, {VerBlock{u"Translation", 0, v, {}}}};
}

inline vestrel::VS_FIXEDFILEINFO VerFixed(std::uint32_t fileMS = 0x00010000, std::uint32_t fileLS = 0,
                                          std::uint32_t flags = 0, std::uint32_t mask = 0x3F) {
    vestrel::VS_FIXEDFILEINFO f{};
    f.dwSignature = vestrel::VS_FFI_SIGNATURE;
    f.dwStrucVersion = 0x00010000;
    f.dwFileVersionMS = fileMS;
    f.dwFileVersionLS = fileLS;
    f.dwFileFlagsMask = mask;
    f.dwFileFlags = flags;
    f.dwFileOS = 0x40004;
    f.dwFileType = 1;
    return f;
}

// The key ends at byte 38, so the 52-byte value starts at 40 and the first child at 92.
inline std::vector<std::uint8_t> VerRoot(const vestrel::VS_FIXEDFILEINFO& fixed, std::vector<VerBlock> children) {
    VerBlock root{u"VS_VERSION_INFO", 0, std::vector<std::uint8_t>(52), std::move(children)};
    std::memcpy(root.value.data(), &fixed, 52);
    return Serialize(root);
}

}  // namespace vtest
