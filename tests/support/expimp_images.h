// expimp_images.h - export, import and delay-import tables laid out in one data section, for
// the decoder tests and the benchmarks. Header-only, on top of pe_builder.h.
//
// A DataSection is the bytes of one section at RVA 0x1000, file offset 0x400; tables are
// appended to it and their RVAs returned, so a test can point anything at anything afterwards
// (set32 and friends) before it asks for the section.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pe_builder.h"

namespace vtest {

class DataSection {
public:
    static constexpr uint32_t kRva = 0x1000;
    static constexpr uint32_t kFileOffset = 0x400;

    static size_t fileOffset(uint32_t rva) { return size_t{rva} - kRva + kFileOffset; }

    // Appends n zero bytes at the next multiple of `align`; returns their RVA.
    uint32_t reserve(size_t n, size_t align = 4) {
        bytes_.resize(static_cast<size_t>(alignUp(bytes_.size(), align)));
        const auto rva = static_cast<uint32_t>(kRva + bytes_.size());
        bytes_.resize(bytes_.size() + n, 0);
        return rva;
    }
    // The bytes of s and a terminating zero.
    uint32_t addString(const std::string& s) {
        const uint32_t rva = reserve(s.size() + 1, 1);
        for (size_t i = 0; i < s.size(); ++i) bytes_[rva - kRva + i] = static_cast<uint8_t>(s[i]);
        return rva;
    }
    // A hint/name entry: 16-bit hint, then the zero-terminated name.
    uint32_t addHintName(uint16_t hint, const std::string& name) {
        const uint32_t rva = reserve(2, 2);
        set16(rva, hint);
        addString(name);
        return rva;
    }
    // Raw bytes, unaligned (no terminating zero is added).
    uint32_t addBytes(const std::vector<uint8_t>& b) {
        const uint32_t rva = reserve(b.size(), 1);
        putBytes(bytes_, rva - kRva, b);
        return rva;
    }

    void set16(uint32_t rva, uint16_t v) { put16(bytes_, rva - kRva, v); }
    void set32(uint32_t rva, uint32_t v) { put32(bytes_, rva - kRva, v); }
    void set64(uint32_t rva, uint64_t v) { put64(bytes_, rva - kRva, v); }
    void setThunk(uint32_t rva, uint64_t v, bool pe64) {
        if (pe64)
            set64(rva, v);
        else
            set32(rva, static_cast<uint32_t>(v));
    }

    // RVA one past the last byte appended so far.
    uint32_t end() const { return static_cast<uint32_t>(kRva + bytes_.size()); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    // The section: raw size rounded up to 0x200; `slack` extra bytes of raw data (zeros) let a
    // test choose where the file ends after the tables.
    Section section(size_t slack = 0x200) const {
        Section s;
        s.name = ".data";
        s.virtualAddress = kRva;
        s.sizeOfRawData = static_cast<uint32_t>(alignUp(bytes_.size() + slack, 0x200));
        s.virtualSize = s.sizeOfRawData;
        s.pointerToRawData = kFileOffset;
        s.characteristics = kScnInitData | kScnRead | kScnWrite;
        s.data = bytes_;
        return s;
    }
    PeBuilder builder(bool pe64, size_t slack = 0x200) const {
        PeBuilder b;
        b.pe64(pe64).section(section(slack));
        return b;
    }

private:
    std::vector<uint8_t> bytes_;
};

// ---------------------------------------------------------------------------
// Export directory.
// ---------------------------------------------------------------------------
struct ExportLayout {
    uint32_t directory = 0, functions = 0, names = 0, ordinals = 0;
};

// Appends the 40-byte directory, then the address table (`functions`, slot RVAs as given), the
// name pointer table and the ordinal table (`names`: name and slot index, in table order; an
// empty name gets name RVA 0), then the name strings.
inline ExportLayout addExportDirectory(DataSection& d, uint32_t base,
                                       const std::vector<uint32_t>& functions,
                                       const std::vector<std::pair<std::string, uint16_t>>& names,
                                       uint32_t characteristics = 0) {
    ExportLayout l;
    l.directory = d.reserve(40);
    l.functions = d.reserve(4 * functions.size());
    l.names = d.reserve(4 * names.size());
    l.ordinals = d.reserve(2 * names.size(), 2);
    const uint32_t dllName = d.addString("generated.dll");
    for (size_t i = 0; i < functions.size(); ++i)
        d.set32(static_cast<uint32_t>(l.functions + 4 * i), functions[i]);
    for (size_t j = 0; j < names.size(); ++j) {
        const uint32_t rva = names[j].first.empty() ? 0 : d.addString(names[j].first);
        d.set32(static_cast<uint32_t>(l.names + 4 * j), rva);
        d.set16(static_cast<uint32_t>(l.ordinals + 2 * j), names[j].second);
    }
    d.set32(l.directory + 0, characteristics);
    d.set32(l.directory + 4, 0x5F5E1000);  // TimeDateStamp
    d.set32(l.directory + 12, dllName);
    d.set32(l.directory + 16, base);
    d.set32(l.directory + 20, static_cast<uint32_t>(functions.size()));
    d.set32(l.directory + 24, static_cast<uint32_t>(names.size()));
    d.set32(l.directory + 28, l.functions);
    d.set32(l.directory + 32, l.names);
    d.set32(l.directory + 36, l.ordinals);
    return l;
}

// ---------------------------------------------------------------------------
// Import and delay-import directories.
// ---------------------------------------------------------------------------
struct ImportSpec {
    // With a name: a hint/name entry is written and the thunk points at it. Without: `thunk`
    // is written as it is (an import by ordinal, or any value a test wants).
    std::string name;
    uint16_t hint = 0;
    uint64_t thunk = 0;
    // Delay imports: the address-table entry (0: a copy of the thunk).
    uint64_t address = 0;
};

inline ImportSpec byName(std::string name, uint16_t hint = 0) {
    ImportSpec s;
    s.name = std::move(name);
    s.hint = hint;
    return s;
}
inline ImportSpec byOrdinal(uint16_t ordinal, bool pe64) {
    ImportSpec s;
    s.thunk = (pe64 ? 0x8000000000000000ull : 0x80000000ull) | ordinal;
    return s;
}

struct ModuleSpec {
    std::string dll;
    std::vector<ImportSpec> functions;
};

struct ImportTableLayout {
    uint32_t directory = 0, size = 0;
    std::vector<uint32_t> descriptors;  // RVA of each descriptor (without the terminator)
};

namespace detail {
// Name table and address table of one module; `relocate` is added to the module-name, table
// and hint/name RVAs (an image base for delay descriptors that hold virtual addresses).
struct ThunkTables {
    uint32_t dllName = 0, names = 0, addresses = 0;
};
inline ThunkTables addThunkTables(DataSection& d, const ModuleSpec& m, bool pe64,
                                  uint64_t relocate) {
    const size_t width = pe64 ? 8 : 4;
    ThunkTables t;
    t.dllName = d.addString(m.dll);
    t.names = d.reserve(width * (m.functions.size() + 1), width);
    t.addresses = d.reserve(width * (m.functions.size() + 1), width);
    for (size_t i = 0; i < m.functions.size(); ++i) {
        const ImportSpec& f = m.functions[i];
        const uint64_t thunk = f.name.empty() ? f.thunk : d.addHintName(f.hint, f.name) + relocate;
        d.setThunk(static_cast<uint32_t>(t.names + width * i), thunk, pe64);
        d.setThunk(static_cast<uint32_t>(t.addresses + width * i), f.address ? f.address : thunk,
                   pe64);
    }
    return t;
}
}  // namespace detail

// Descriptors (20 bytes each, then an all-zero one), then per module its name, name table
// (OriginalFirstThunk) and address table (FirstThunk). `size` covers the terminator.
inline ImportTableLayout addImportDirectory(DataSection& d, const std::vector<ModuleSpec>& modules,
                                            bool pe64) {
    ImportTableLayout l;
    l.directory = d.reserve(20 * (modules.size() + 1));
    l.size = static_cast<uint32_t>(20 * (modules.size() + 1));
    for (size_t i = 0; i < modules.size(); ++i) {
        const auto t = detail::addThunkTables(d, modules[i], pe64, 0);
        const auto at = static_cast<uint32_t>(l.directory + 20 * i);
        d.set32(at + 0, t.names);
        d.set32(at + 12, t.dllName);
        d.set32(at + 16, t.addresses);
        l.descriptors.push_back(at);
    }
    return l;
}

// Delay descriptors (32 bytes each, then an all-zero one). rvaBased: Attributes 1 and RVAs;
// otherwise Attributes 0 and every address field, and each hint/name thunk, is the RVA plus
// imageBase.
inline ImportTableLayout addDelayImportDirectory(DataSection& d,
                                                 const std::vector<ModuleSpec>& modules, bool pe64,
                                                 bool rvaBased, uint64_t imageBase) {
    ImportTableLayout l;
    l.directory = d.reserve(32 * (modules.size() + 1));
    l.size = static_cast<uint32_t>(32 * (modules.size() + 1));
    const uint64_t relocate = rvaBased ? 0 : imageBase;
    const auto va = [&](uint32_t rva) { return static_cast<uint32_t>(rva + relocate); };
    for (size_t i = 0; i < modules.size(); ++i) {
        const auto t = detail::addThunkTables(d, modules[i], pe64, relocate);
        const auto at = static_cast<uint32_t>(l.directory + 32 * i);
        const uint32_t handle = d.reserve(pe64 ? 8 : 4, pe64 ? 8 : 4);
        d.set32(at + 0, rvaBased ? 1u : 0u);
        d.set32(at + 4, va(t.dllName));
        d.set32(at + 8, va(handle));
        d.set32(at + 12, va(t.addresses));
        d.set32(at + 16, va(t.names));
        l.descriptors.push_back(at);
    }
    return l;
}

}  // namespace vtest
