// delphi_images.h - PE images for the Delphi artefact tests: a resource section holding given
// items, and an export directory with given names, placed by the PE builder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pe_builder.h"

namespace vtest {

// Turns resource items or export names into raw section bytes and, for resources, into a PE
// builder ready for further settings. The resource path first groups items into a tree, then gives
// each block an offset, and only then writes, because parent entries need the offsets of blocks
// that come later. Both section functions embed RVAs, so the bytes are right only when the section
// is mapped at the RVA passed in.
struct ResItem {
    std::uint32_t type = 10;  // numeric type id
    std::string name;         // all digits: an id entry; otherwise a named entry
    std::uint16_t lang = 1033;
    std::vector<std::uint8_t> data;
};

// Adds no terminator; ExportSection writes its own after each name.
inline std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A type / name / language tree in the given order (items with the same type and name share
// their directories), then data entries, name strings and the data, each 4-aligned. RVAs of
// the data count from sectionRva.
inline std::vector<std::uint8_t> ResourceSection(const std::vector<ResItem>& items,
                                                 std::uint32_t sectionRva) {
    // Offsets here count from the section start and are filled by the layout pass; strAt stays 0
    // for id names.
    struct Name {
        std::string text;
        std::vector<std::size_t> items;
        std::uint32_t dirAt = 0, strAt = 0;
    };
    struct Type {
        std::uint32_t id;
        std::vector<Name> names;
        std::uint32_t dirAt = 0;
    };
    std::vector<Type> types;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // These pointers are used only within one iteration, since a later emplace_back may move
        // the elements.
        Type* t = nullptr;
        for (auto& x : types)
            if (x.id == items[i].type) t = &x;
        if (!t) t = &types.emplace_back(Type{items[i].type, {}});
        Name* n = nullptr;
        for (auto& x : t->names)
            if (x.text == items[i].name) n = &x;
        if (!n) n = &t->names.emplace_back(Name{items[i].name, {}});
        // Stores the index, which also keys entryAt and dataAt; items equal in type, name and
        // language still get separate leaves.
        n->items.push_back(i);
    }
    // An empty name is not an id, so it becomes a named entry with a zero-length string.
    const auto isId = [](const std::string& s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    };
    // A directory is a 16-byte header plus 8 bytes per entry. One item named "AB" puts the type
    // directory at 24, the name directory at 48, its data entry at 72, the string at 88 and the
    // data at 96.
    std::uint32_t pos = 16 + 8 * static_cast<std::uint32_t>(types.size());
    for (auto& t : types) {
        t.dirAt = pos;
        pos += 16 + 8 * static_cast<std::uint32_t>(t.names.size());
        for (auto& n : t.names) {
            n.dirAt = pos;
            pos += 16 + 8 * static_cast<std::uint32_t>(n.items.size());
        }
    }
    std::vector<std::uint32_t> entryAt(items.size()), dataAt(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) entryAt[i] = pos, pos += 16;
    for (auto& t : types)
        for (auto& n : t.names)
            if (!isId(n.text)) {
                n.strAt = pos;
                // A 16-bit length, then two bytes per character, with no terminator: "AB" takes 6
                // bytes, so 88 becomes 94 and rounds up to 96.
                pos = static_cast<std::uint32_t>(alignUp(pos + 2 + 2 * n.text.size(), 4));
            }
    for (std::size_t i = 0; i < items.size(); ++i) {
        dataAt[i] = pos;
        pos = static_cast<std::uint32_t>(alignUp(pos + items[i].data.size(), 4));
    }

    // Zero fill supplies the header and data-entry fields that are not written below, and the
    // alignment gaps.
    std::vector<std::uint8_t> b(pos, 0);
    const auto dir = [&](std::uint32_t at, std::size_t named, std::size_t ids) {
        put16(b, at + 12, static_cast<std::uint16_t>(named));
        put16(b, at + 14, static_cast<std::uint16_t>(ids));
    };
    dir(0, 0, types.size());
    for (std::size_t ti = 0; ti < types.size(); ++ti) {
        const Type& t = types[ti];
        put32(b, 16 + 8 * ti, t.id);
        // The high bit marks the offset as a subdirectory; the leaf entries further down leave it
        // clear to point at a data entry.
        put32(b, 16 + 8 * ti + 4, 0x80000000u | t.dirAt);
        std::size_t named = 0;
        for (const auto& n : t.names) named += isId(n.text) ? 0 : 1;
        dir(t.dirAt, named, t.names.size() - named);
        for (std::size_t ni = 0; ni < t.names.size(); ++ni) {
            const Name& n = t.names[ni];
            const std::size_t e = t.dirAt + 16 + 8 * ni;
            // Here the high bit selects a name string instead of an id. Grouping compares text, so
            // "7" and "007" get separate entries that both carry id 7.
            put32(b, e, isId(n.text) ? static_cast<std::uint32_t>(std::stoul(n.text))
                                     : 0x80000000u | n.strAt);
            put32(b, e + 4, 0x80000000u | n.dirAt);
            if (!isId(n.text)) {
                put16(b, n.strAt, static_cast<std::uint16_t>(n.text.size()));
                // Each byte is widened to one 16-bit unit; multi-byte encodings are not decoded.
                for (std::size_t k = 0; k < n.text.size(); ++k)
                    put16(b, n.strAt + 2 + 2 * k, static_cast<std::uint8_t>(n.text[k]));
            }
            dir(n.dirAt, 0, n.items.size());
            for (std::size_t li = 0; li < n.items.size(); ++li) {
                const std::size_t i = n.items[li];
                put32(b, n.dirAt + 16 + 8 * li, items[i].lang);
                put32(b, n.dirAt + 16 + 8 * li + 4, entryAt[i]);
                // Unlike the tree's offsets, this is an RVA: data at 96 in a section at 0x2000
                // gives 0x2060.
                put32(b, entryAt[i], sectionRva + dataAt[i]);
                put32(b, entryAt[i] + 4, static_cast<std::uint32_t>(items[i].data.size()));
                putBytes(b, dataAt[i], items[i].data);
            }
        }
    }
    return b;
}

// A PE32 image whose .rsrc section (RVA 0x2000, file offset 0x600) holds the items.
inline PeBuilder ResourceImage(const std::vector<ResItem>& items) {
    // This RVA must equal the section's virtualAddress and the directory RVA below.
    const auto rsrc = ResourceSection(items, 0x2000);
    const auto size = static_cast<std::uint32_t>(rsrc.size());
    // Has no data of its own; the builder's default zero fill covers 0x400 to 0x600, where .rsrc
    // begins.
    Section text;
    text.name = ".text";
    text.virtualAddress = 0x1000;
    text.virtualSize = 0x200;
    text.sizeOfRawData = 0x200;
    text.pointerToRawData = 0x400;
    Section res;
    res.name = ".rsrc";
    res.virtualAddress = 0x2000;
    res.virtualSize = size;
    res.sizeOfRawData = static_cast<std::uint32_t>(alignUp(size, 0x200));
    res.pointerToRawData = 0x600;
    res.characteristics = kScnInitData | kScnRead;
    res.data = rsrc;
    PeBuilder pe;
    pe.section(text).section(res).directory(kDirResource, 0x2000, size);
    return pe;
}

// An export directory at sectionRva naming `names` (all pointing at function RVA 0x1000).
inline std::vector<std::uint8_t> ExportSection(const std::vector<std::string>& names,
                                               std::uint32_t sectionRva) {
    const auto n = static_cast<std::uint32_t>(names.size());
    // The tables follow the 40-byte directory: two names give functions at 40, names at 48,
    // ordinals at 56 and strings at 60.
    const std::uint32_t functions = 40, nameTable = functions + 4 * n,
                        ordinals = nameTable + 4 * n, strings = ordinals + 2 * n;
    std::vector<std::uint8_t> b(strings, 0);
    put32(b, 16, 1);  // Base
    put32(b, 20, n);  // NumberOfFunctions
    put32(b, 24, n);  // NumberOfNames
    put32(b, 28, sectionRva + functions);
    put32(b, 32, sectionRva + nameTable);
    put32(b, 36, sectionRva + ordinals);
    std::uint32_t at = strings;
    for (std::uint32_t i = 0; i < n; ++i) {
        put32(b, functions + 4 * i, 0x1000);
        put32(b, nameTable + 4 * i, sectionRva + at);
        // Holds the zero-based slot, without Base, so the first name has ordinal 1.
        put16(b, ordinals + 2 * i, static_cast<std::uint16_t>(i));
        putBytes(b, at, Bytes(names[i]));
        at += static_cast<std::uint32_t>(names[i].size()) + 1;
        // Grows the buffer to include the terminator, which matters for the last name.
        put8(b, at - 1, 0);
    }
    return b;
}

}  // namespace vtest
