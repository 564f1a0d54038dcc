// pe_builder.h - header-only builder of executable-file bytes for unit tests.
//
// Produces std::vector<uint8_t> images of PE32 / PE32+ files (and a few
// non-PE layouts: bare MZ, NE, LE) whose every field a test can choose,
// including layouts no compiler or linker would emit. Standard library only.
// All multi-byte values are written little-endian through put16/put32/put64,
// which grow the buffer as needed; nothing is ever written by pointer cast.
//
// Typical use:
//   auto bytes = vtest::PeBuilder()
//                    .pe64()
//                    .section({.name = ".text", .virtualAddress = 0x1000,
//                              .virtualSize = 0x10, .sizeOfRawData = 0x200,
//                              .pointerToRawData = 0x400})
//                    .directory(vtest::kDirImport, 0x2000, 0x28)
//                    .build();
//
// build() writes, in this order (a later step wins where bytes overlap):
//   1. section raw data at each PointerToRawData (zero-padded to
//      SizeOfRawData unless Section::fillRaw is false);
//   2. DOS header (64 bytes), optional DOS stub at 0x40, optional rich header
//      right after the stub;
//   3. NT signature, file header, optional header (always the full standard
//      field set plus a DataDirectory array of max(16, highest set index + 1)
//      entries - even when SizeOfOptionalHeader is declared smaller);
//   4. section table at e_lfanew + 24 + SizeOfOptionalHeader (where a loader
//      reads it), so with a short SizeOfOptionalHeader it overwrites the tail
//      of the optional header; then e_magic and e_lfanew are written again,
//      so they win when e_lfanew < 0x40 puts NT headers over the DOS header;
//   5. overlay, after the end of everything above;
//   6. poke*() patches, in call order;
//   7. truncate();
//   8. the computed CheckSum, if autoChecksum() was asked for.
// Headers are written after section data on purpose: a section whose raw data
// overlaps the headers does not destroy them.
// File size before overlay = max(end of every section's raw data, end of the
// section table, end of the full optional header, default SizeOfHeaders).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vtest {

// ---------------------------------------------------------------------------
// Little-endian byte helpers. put* grow the buffer (zero-filled) as needed;
// get* throw std::out_of_range when the value does not fit in the buffer.
// ---------------------------------------------------------------------------
inline void ensureSize(std::vector<uint8_t>& b, size_t size) {
    if (b.size() < size) b.resize(size, 0);
}

inline void put8(std::vector<uint8_t>& b, size_t off, uint8_t v) {
    ensureSize(b, off + 1);
    b[off] = v;
}

inline void put16(std::vector<uint8_t>& b, size_t off, uint16_t v) {
    ensureSize(b, off + 2);
    b[off] = static_cast<uint8_t>(v & 0xFFu);
    b[off + 1] = static_cast<uint8_t>(v >> 8);
}

inline void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    ensureSize(b, off + 4);
    for (size_t i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFFu);
}

inline void put64(std::vector<uint8_t>& b, size_t off, uint64_t v) {
    ensureSize(b, off + 8);
    for (size_t i = 0; i < 8; ++i) b[off + i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFFu);
}

inline void putBytes(std::vector<uint8_t>& b, size_t off, const std::vector<uint8_t>& src) {
    ensureSize(b, off + src.size());
    std::copy(src.begin(), src.end(), b.begin() + static_cast<std::ptrdiff_t>(off));
}

// Writes up to `width` characters of s, zero-padding the rest (no NUL is
// added when s fills the width).
inline void putName(std::vector<uint8_t>& b, size_t off, const std::string& s, size_t width) {
    ensureSize(b, off + width);
    for (size_t i = 0; i < width; ++i) b[off + i] = i < s.size() ? static_cast<uint8_t>(s[i]) : 0;
}

inline void checkRange(const std::vector<uint8_t>& b, size_t off, size_t n) {
    if (off > b.size() || b.size() - off < n) throw std::out_of_range("vtest::get: read past end");
}

inline uint8_t get8(const std::vector<uint8_t>& b, size_t off) {
    checkRange(b, off, 1);
    return b[off];
}

inline uint16_t get16(const std::vector<uint8_t>& b, size_t off) {
    checkRange(b, off, 2);
    return static_cast<uint16_t>(b[off] | (b[off + 1] << 8));
}

inline uint32_t get32(const std::vector<uint8_t>& b, size_t off) {
    checkRange(b, off, 4);
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[off + i]) << (8 * i);
    return v;
}

inline uint64_t get64(const std::vector<uint8_t>& b, size_t off) {
    checkRange(b, off, 8);
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i) v |= static_cast<uint64_t>(b[off + i]) << (8 * i);
    return v;
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("vtest::writeFile: cannot open " + path);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("vtest::writeFile: cannot write " + path);
}

inline constexpr uint64_t alignUp(uint64_t v, uint64_t a) { return a == 0 ? v : (v + a - 1) / a * a; }

// ---------------------------------------------------------------------------
// Constants.
// ---------------------------------------------------------------------------
inline constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
inline constexpr uint16_t kMagicPe32 = 0x10B;
inline constexpr uint16_t kMagicPe32Plus = 0x20B;
inline constexpr uint16_t kMachineI386 = 0x14C;
inline constexpr uint16_t kMachineAmd64 = 0x8664;
inline constexpr uint16_t kFileDll = 0x2000;
inline constexpr uint32_t kRichDans = 0x536E6144;  // "DanS"
inline constexpr uint32_t kRichRich = 0x68636952;  // "Rich"
// With richHeader(..., withDans=false) the "DanS" word is replaced by this
// value ("XanS"), XORed with the key like the real one would be.
inline constexpr uint32_t kRichNotDans = 0x536E6158;

// Section characteristics.
inline constexpr uint32_t kScnCode = 0x00000020;
inline constexpr uint32_t kScnInitData = 0x00000040;
inline constexpr uint32_t kScnUninitData = 0x00000080;
inline constexpr uint32_t kScnExecute = 0x20000000;
inline constexpr uint32_t kScnRead = 0x40000000;
inline constexpr uint32_t kScnWrite = 0x80000000;

// Data directory indices.
enum : int {
    kDirExport = 0, kDirImport = 1, kDirResource = 2, kDirException = 3, kDirSecurity = 4,
    kDirBaseReloc = 5, kDirDebug = 6, kDirArchitecture = 7, kDirGlobalPtr = 8, kDirTls = 9,
    kDirLoadConfig = 10, kDirBoundImport = 11, kDirIat = 12, kDirDelayImport = 13,
    kDirClrRuntime = 14, kDirReserved = 15,
};

// Optional-header field offsets (relative to the optional header start).
// Fields whose offset is the same in both formats have one name; the rest
// come as a PE32 / PE32+ pair.
namespace opt {
inline constexpr size_t kMagic = 0, kMajorLinker = 2, kMinorLinker = 3, kSizeOfCode = 4,
                        kSizeOfInitializedData = 8, kSizeOfUninitializedData = 12,
                        kAddressOfEntryPoint = 16, kBaseOfCode = 20, kBaseOfData32 = 24,
                        kImageBase32 = 28, kImageBase64 = 24, kSectionAlignment = 32,
                        kFileAlignment = 36, kMajorOsVersion = 40, kMinorOsVersion = 42,
                        kMajorImageVersion = 44, kMinorImageVersion = 46,
                        kMajorSubsystemVersion = 48, kMinorSubsystemVersion = 50,
                        kWin32VersionValue = 52, kSizeOfImage = 56, kSizeOfHeaders = 60,
                        kCheckSum = 64, kSubsystem = 68, kDllCharacteristics = 70,
                        kStackReserve = 72, kStackCommit32 = 76, kStackCommit64 = 80,
                        kHeapReserve32 = 80, kHeapReserve64 = 88, kHeapCommit32 = 84,
                        kHeapCommit64 = 96, kLoaderFlags32 = 88, kLoaderFlags64 = 104,
                        kNumberOfRvaAndSizes32 = 92, kNumberOfRvaAndSizes64 = 108,
                        kDataDirectory32 = 96, kDataDirectory64 = 112;
inline constexpr uint16_t kStandardSize32 = 224, kStandardSize64 = 240;
}  // namespace opt

// ---------------------------------------------------------------------------
// Checksums.
// ---------------------------------------------------------------------------

// Rich-header key as a linker computes it: starts at the DanS offset, adds
// every byte before it rotated left by its index (skipping e_lfanew at
// 0x3C..0x3F), then each entry's (id<<16|build) rotated left by count % 32.
struct RichEntry {
    uint16_t id = 0;     // product / tool id
    uint16_t build = 0;  // tool build number
    uint32_t count = 0;  // use count
};

inline uint32_t rotl32(uint32_t v, unsigned r) {
    r &= 31u;
    return r == 0 ? v : (v << r) | (v >> (32u - r));
}

inline uint32_t richChecksum(const std::vector<uint8_t>& file, size_t dansOffset,
                             const std::vector<RichEntry>& entries) {
    uint32_t sum = static_cast<uint32_t>(dansOffset);
    for (size_t i = 0; i < dansOffset && i < file.size(); ++i) {
        if (i >= 0x3C && i < 0x40) continue;
        sum += rotl32(file[i], static_cast<unsigned>(i));
    }
    for (const auto& e : entries)
        sum += rotl32((static_cast<uint32_t>(e.id) << 16) | e.build, e.count);
    return sum;
}

// PE image checksum: 16-bit one's-complement-style sum of the file (the
// 4-byte CheckSum field counted as zero, an odd last byte zero-extended),
// folded to 16 bits, plus the file length.
inline uint32_t peChecksum(const std::vector<uint8_t>& file, size_t checksumOffset) {
    uint64_t sum = 0;
    for (size_t i = 0; i < file.size(); i += 2) {
        if (i >= checksumOffset && i < checksumOffset + 4) continue;
        uint32_t word = file[i];
        if (i + 1 < file.size()) word |= static_cast<uint32_t>(file[i + 1]) << 8;
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + file.size());
}

// The usual 64-byte real-mode stub ("This program cannot be run in DOS
// mode."), for tests that want a realistic gap between DOS header and NT
// headers.
inline std::vector<uint8_t> standardDosStub() {
    std::vector<uint8_t> s = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD,
                              0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
    const std::string msg = "This program cannot be run in DOS mode.\r\r\n$";
    s.insert(s.end(), msg.begin(), msg.end());
    s.resize(64, 0);
    return s;
}

// ---------------------------------------------------------------------------
// PE builder.
// ---------------------------------------------------------------------------
struct Section {
    std::string name{};  // written into the 8-byte Name field; longer is cut to 8
    uint32_t virtualAddress = 0, virtualSize = 0, sizeOfRawData = 0, pointerToRawData = 0;
    uint32_t characteristics = kScnCode | kScnExecute | kScnRead;  // 0x60000020
    std::vector<uint8_t> data{};  // written at pointerToRawData as given, even past sizeOfRawData
    uint32_t pointerToRelocations = 0, pointerToLinenumbers = 0;
    uint16_t numberOfRelocations = 0, numberOfLinenumbers = 0;
    // true: the file covers pointerToRawData + sizeOfRawData (zero-padded).
    // false: only `data` is written, so the header may claim raw bytes past
    // the end of the file (a huge sizeOfRawData costs no memory).
    bool fillRaw = true;
};

class PeBuilder {
public:
    // --- format / file header -------------------------------------------
    PeBuilder& pe64(bool on = true) { pe64_ = on; return *this; }
    PeBuilder& dll(bool on = true) { dll_ = on; return *this; }
    PeBuilder& machine(uint16_t v) { machine_ = v; return *this; }
    PeBuilder& timeDateStamp(uint32_t v) { timeDateStamp_ = v; return *this; }
    PeBuilder& pointerToSymbolTable(uint32_t v) { pointerToSymbolTable_ = v; return *this; }
    PeBuilder& numberOfSymbols(uint32_t v) { numberOfSymbols_ = v; return *this; }
    // Replaces the default Characteristics (0x0102 PE32, 0x0022 PE32+);
    // dll() still ORs in 0x2000.
    PeBuilder& characteristics(uint16_t v) { characteristics_ = v; return *this; }
    PeBuilder& numberOfSectionsOverride(uint16_t n) { numberOfSections_ = n; return *this; }
    PeBuilder& sizeOfOptionalHeader(uint16_t v) { sizeOfOptionalHeader_ = v; return *this; }
    PeBuilder& signature(uint32_t sig) { signature_ = sig; return *this; }

    // --- DOS part ---------------------------------------------------------
    // Default 0x80; if never set and the stub + rich header do not fit below
    // 0x80, e_lfanew moves up to the first 8-aligned offset after them.
    PeBuilder& lfanew(uint32_t v) { lfanew_ = v; return *this; }
    PeBuilder& dosStub(std::vector<uint8_t> bytes) { dosStub_ = std::move(bytes); return *this; }
    // Written right after the DOS header + stub: "DanS"^key, three words of
    // 0^key, per entry (id<<16|build)^key and count^key, then "Rich", key.
    // withDans=false writes kRichNotDans^key in place of "DanS"^key.
    PeBuilder& richHeader(std::vector<RichEntry> entries, uint32_t key, bool withDans = true) {
        rich_ = Rich{std::move(entries), key, withDans};
        return *this;
    }
    // As richHeader(), with the key computed by richChecksum() over the
    // final DOS header + stub, i.e. the value a linker would store.
    PeBuilder& richHeaderAutoKey(std::vector<RichEntry> entries, bool withDans = true) {
        rich_ = Rich{std::move(entries), std::nullopt, withDans};
        return *this;
    }

    // --- optional header --------------------------------------------------
    PeBuilder& magic(uint16_t v) { magic_ = v; return *this; }  // field only; layout follows pe64()
    PeBuilder& linkerVersion(uint8_t major, uint8_t minor) { linkMajor_ = major; linkMinor_ = minor; return *this; }
    PeBuilder& sizeOfCode(uint32_t v) { sizeOfCode_ = v; return *this; }
    PeBuilder& sizeOfInitializedData(uint32_t v) { sizeOfInitData_ = v; return *this; }
    PeBuilder& sizeOfUninitializedData(uint32_t v) { sizeOfUninitData_ = v; return *this; }
    PeBuilder& entryPoint(uint32_t rva) { entryPoint_ = rva; return *this; }
    PeBuilder& baseOfCode(uint32_t v) { baseOfCode_ = v; return *this; }
    PeBuilder& baseOfData(uint32_t v) { baseOfData_ = v; return *this; }  // PE32 only
    PeBuilder& imageBase(uint64_t v) { imageBase_ = v; return *this; }
    PeBuilder& sectionAlignment(uint32_t v) { sectionAlignment_ = v; return *this; }
    PeBuilder& fileAlignment(uint32_t v) { fileAlignment_ = v; return *this; }
    PeBuilder& osVersion(uint16_t major, uint16_t minor) { osMajor_ = major; osMinor_ = minor; return *this; }
    PeBuilder& imageVersion(uint16_t major, uint16_t minor) { imgMajor_ = major; imgMinor_ = minor; return *this; }
    PeBuilder& subsystemVersion(uint16_t major, uint16_t minor) { subMajor_ = major; subMinor_ = minor; return *this; }
    PeBuilder& win32VersionValue(uint32_t v) { win32Version_ = v; return *this; }
    PeBuilder& sizeOfImage(uint32_t v) { sizeOfImage_ = v; return *this; }
    PeBuilder& sizeOfHeaders(uint32_t v) { sizeOfHeaders_ = v; return *this; }
    PeBuilder& checksum(uint32_t v) { checksum_ = v; autoChecksum_ = false; return *this; }
    PeBuilder& autoChecksum(bool on = true) { autoChecksum_ = on; return *this; }
    PeBuilder& subsystem(uint16_t v) { subsystem_ = v; return *this; }
    PeBuilder& dllCharacteristics(uint16_t v) { dllCharacteristics_ = v; return *this; }
    PeBuilder& stack(uint64_t reserve, uint64_t commit) { stackReserve_ = reserve; stackCommit_ = commit; return *this; }
    PeBuilder& heap(uint64_t reserve, uint64_t commit) { heapReserve_ = reserve; heapCommit_ = commit; return *this; }
    PeBuilder& loaderFlags(uint32_t v) { loaderFlags_ = v; return *this; }
    PeBuilder& numberOfRvaAndSizes(uint32_t v) { numberOfRvaAndSizes_ = v; return *this; }
    // Written at DataDirectory + 8*index whatever NumberOfRvaAndSizes says.
    PeBuilder& directory(int index, uint32_t rva, uint32_t size) {
        if (index < 0) throw std::invalid_argument("vtest::PeBuilder::directory: negative index");
        const auto i = static_cast<size_t>(index);
        if (dirs_.size() <= i) dirs_.resize(i + 1);
        dirs_[i] = {rva, size};
        return *this;
    }

    // --- sections, overlay, patches ---------------------------------------
    // Appended in table order. With no section() call, build() uses one
    // ".text" (VA 0x1000, VirtualSize 0x200, raw 0x200 bytes of 0xCC at 0x400).
    PeBuilder& section(Section s) { sections_.push_back(std::move(s)); return *this; }
    PeBuilder& noDefaultSection(bool on = true) { noDefaultSection_ = on; return *this; }
    PeBuilder& overlay(std::vector<uint8_t> bytes) { overlay_ = std::move(bytes); return *this; }
    PeBuilder& poke8(size_t off, uint8_t v) { return poke(off, {v}); }
    PeBuilder& poke16(size_t off, uint16_t v) { std::vector<uint8_t> b; put16(b, 0, v); return poke(off, std::move(b)); }
    PeBuilder& poke32(size_t off, uint32_t v) { std::vector<uint8_t> b; put32(b, 0, v); return poke(off, std::move(b)); }
    PeBuilder& poke64(size_t off, uint64_t v) { std::vector<uint8_t> b; put64(b, 0, v); return poke(off, std::move(b)); }
    PeBuilder& poke(size_t off, std::vector<uint8_t> bytes) { pokes_.emplace_back(off, std::move(bytes)); return *this; }
    PeBuilder& truncate(size_t size) { truncate_ = size; return *this; }

    // --- layout queries (absolute file offsets, valid before build) --------
    uint32_t effectiveLfanew() const {
        if (lfanew_) return *lfanew_;
        const size_t end = richOffset() + richSize();
        return end <= 0x80 ? 0x80u : static_cast<uint32_t>(alignUp(end, 8));
    }
    size_t richOffset() const { return 0x40 + dosStub_.size(); }  // where "DanS" goes
    size_t richSize() const { return rich_ ? 16 + 8 * rich_->entries.size() + 8 : 0; }
    size_t fileHeaderOffset() const { return size_t{effectiveLfanew()} + 4; }
    size_t optionalHeaderOffset() const { return size_t{effectiveLfanew()} + 24; }
    size_t dataDirectoryOffset() const {
        return optionalHeaderOffset() + (pe64_ ? opt::kDataDirectory64 : opt::kDataDirectory32);
    }
    size_t sectionTableOffset() const { return optionalHeaderOffset() + effectiveSizeOfOptionalHeader(); }
    size_t checksumOffset() const { return optionalHeaderOffset() + opt::kCheckSum; }
    uint16_t effectiveSizeOfOptionalHeader() const {
        return sizeOfOptionalHeader_ ? *sizeOfOptionalHeader_
                                     : (pe64_ ? opt::kStandardSize64 : opt::kStandardSize32);
    }
    std::vector<Section> effectiveSections() const {
        if (!sections_.empty() || noDefaultSection_) return sections_;
        Section t;
        t.name = ".text";
        t.virtualAddress = 0x1000;
        t.virtualSize = 0x200;
        t.sizeOfRawData = 0x200;
        t.pointerToRawData = 0x400;
        t.data.assign(0x200, 0xCC);
        return {t};
    }

    std::vector<uint8_t> build() const {
        const std::vector<Section> secs = effectiveSections();
        const uint32_t fileAlign = fileAlignment_.value_or(0x200);
        const uint32_t sectAlign = sectionAlignment_.value_or(0x1000);
        const size_t tableEnd = sectionTableOffset() + 40 * secs.size();
        const size_t optFullEnd =
            dataDirectoryOffset() + 8 * std::max<size_t>(16, dirs_.size());
        const uint32_t headersSize =
            sizeOfHeaders_.value_or(static_cast<uint32_t>(std::max<uint64_t>(0x400, alignUp(tableEnd, fileAlign))));
        // An explicit sizeOfHeaders() sets the field only; the default one is
        // also covered by the file.
        const size_t headersEnd = sizeOfHeaders_ ? size_t{0} : size_t{headersSize};

        std::vector<uint8_t> b;
        // 1. section data
        for (const auto& s : secs) {
            if (s.fillRaw) ensureSize(b, size_t{s.pointerToRawData} + s.sizeOfRawData);
            if (!s.data.empty()) putBytes(b, s.pointerToRawData, s.data);
        }
        ensureSize(b, std::max<size_t>({headersEnd, tableEnd, optFullEnd}));

        // 2. DOS header, stub, rich header
        const uint32_t lfa = effectiveLfanew();
        ensureSize(b, 0x40);
        std::fill(b.begin(), b.begin() + 0x40, uint8_t{0});
        put16(b, 0x00, 0x5A4D);  // e_magic "MZ"
        put16(b, 0x02, 0x0090);  // e_cblp
        put16(b, 0x04, 0x0003);  // e_cp
        put16(b, 0x08, 0x0004);  // e_cparhdr
        put16(b, 0x0C, 0xFFFF);  // e_maxalloc
        put16(b, 0x10, 0x00B8);  // e_sp
        put16(b, 0x18, 0x0040);  // e_lfarlc
        put32(b, 0x3C, lfa);
        putBytes(b, 0x40, dosStub_);
        if (rich_) writeRich(b);

        // 3. NT headers
        const size_t fh = fileHeaderOffset();
        const size_t oh = optionalHeaderOffset();
        put32(b, lfa, signature_);
        put16(b, fh + 0, machine_.value_or(pe64_ ? kMachineAmd64 : kMachineI386));
        put16(b, fh + 2, numberOfSections_.value_or(static_cast<uint16_t>(secs.size())));
        put32(b, fh + 4, timeDateStamp_);
        put32(b, fh + 8, pointerToSymbolTable_);
        put32(b, fh + 12, numberOfSymbols_);
        put16(b, fh + 16, effectiveSizeOfOptionalHeader());
        uint16_t ch = characteristics_.value_or(pe64_ ? uint16_t{0x0022} : uint16_t{0x0102});
        if (dll_) ch = static_cast<uint16_t>(ch | kFileDll);
        put16(b, fh + 18, ch);

        uint32_t codeSize = 0, initSize = 0, uninitSize = 0;
        std::optional<uint32_t> firstCode, firstData;
        uint64_t imageEnd = alignUp(headersSize, sectAlign);
        for (const auto& s : secs) {
            const auto raw = static_cast<uint32_t>(alignUp(s.sizeOfRawData, fileAlign));
            if (s.characteristics & kScnCode) {
                codeSize += raw;
                if (!firstCode) firstCode = s.virtualAddress;
            } else if (!firstData) {
                firstData = s.virtualAddress;
            }
            if (s.characteristics & kScnInitData) initSize += raw;
            if (s.characteristics & kScnUninitData) uninitSize += static_cast<uint32_t>(alignUp(s.virtualSize, fileAlign));
            imageEnd = std::max<uint64_t>(
                imageEnd, alignUp(uint64_t{s.virtualAddress} + std::max(s.virtualSize, s.sizeOfRawData), sectAlign));
        }

        put16(b, oh + opt::kMagic, magic_.value_or(pe64_ ? kMagicPe32Plus : kMagicPe32));
        put8(b, oh + opt::kMajorLinker, linkMajor_);
        put8(b, oh + opt::kMinorLinker, linkMinor_);
        put32(b, oh + opt::kSizeOfCode, sizeOfCode_.value_or(codeSize));
        put32(b, oh + opt::kSizeOfInitializedData, sizeOfInitData_.value_or(initSize));
        put32(b, oh + opt::kSizeOfUninitializedData, sizeOfUninitData_.value_or(uninitSize));
        put32(b, oh + opt::kAddressOfEntryPoint, entryPoint_);
        put32(b, oh + opt::kBaseOfCode, baseOfCode_.value_or(firstCode.value_or(0)));
        put32(b, oh + opt::kSectionAlignment, sectAlign);
        put32(b, oh + opt::kFileAlignment, fileAlign);
        put16(b, oh + opt::kMajorOsVersion, osMajor_);
        put16(b, oh + opt::kMinorOsVersion, osMinor_);
        put16(b, oh + opt::kMajorImageVersion, imgMajor_);
        put16(b, oh + opt::kMinorImageVersion, imgMinor_);
        put16(b, oh + opt::kMajorSubsystemVersion, subMajor_);
        put16(b, oh + opt::kMinorSubsystemVersion, subMinor_);
        put32(b, oh + opt::kWin32VersionValue, win32Version_);
        put32(b, oh + opt::kSizeOfImage, sizeOfImage_.value_or(static_cast<uint32_t>(imageEnd)));
        put32(b, oh + opt::kSizeOfHeaders, headersSize);
        put32(b, oh + opt::kCheckSum, checksum_);
        put16(b, oh + opt::kSubsystem, subsystem_);
        put16(b, oh + opt::kDllCharacteristics, dllCharacteristics_);
        const uint64_t base = imageBase_.value_or(
            pe64_ ? (dll_ ? 0x180000000ull : 0x140000000ull) : (dll_ ? 0x10000000ull : 0x400000ull));
        if (pe64_) {
            put64(b, oh + opt::kImageBase64, base);
            put64(b, oh + opt::kStackReserve, stackReserve_);
            put64(b, oh + opt::kStackCommit64, stackCommit_);
            put64(b, oh + opt::kHeapReserve64, heapReserve_);
            put64(b, oh + opt::kHeapCommit64, heapCommit_);
            put32(b, oh + opt::kLoaderFlags64, loaderFlags_);
            put32(b, oh + opt::kNumberOfRvaAndSizes64, numberOfRvaAndSizes_);
        } else {
            put32(b, oh + opt::kBaseOfData32, baseOfData_.value_or(firstData.value_or(0)));
            put32(b, oh + opt::kImageBase32, static_cast<uint32_t>(base));
            put32(b, oh + opt::kStackReserve, static_cast<uint32_t>(stackReserve_));
            put32(b, oh + opt::kStackCommit32, static_cast<uint32_t>(stackCommit_));
            put32(b, oh + opt::kHeapReserve32, static_cast<uint32_t>(heapReserve_));
            put32(b, oh + opt::kHeapCommit32, static_cast<uint32_t>(heapCommit_));
            put32(b, oh + opt::kLoaderFlags32, loaderFlags_);
            put32(b, oh + opt::kNumberOfRvaAndSizes32, numberOfRvaAndSizes_);
        }
        const size_t dd = dataDirectoryOffset();
        for (size_t i = 0; i < std::max<size_t>(16, dirs_.size()); ++i) {
            const auto e = i < dirs_.size() ? dirs_[i] : std::pair<uint32_t, uint32_t>{0, 0};
            put32(b, dd + 8 * i, e.first);
            put32(b, dd + 8 * i + 4, e.second);
        }
        // Padding between the standard fields and a larger declared size.
        for (size_t i = optFullEnd; i < sectionTableOffset(); ++i) b[i] = 0;

        // 4. section table
        size_t st = sectionTableOffset();
        for (const auto& s : secs) {
            putName(b, st, s.name, 8);
            put32(b, st + 8, s.virtualSize);
            put32(b, st + 12, s.virtualAddress);
            put32(b, st + 16, s.sizeOfRawData);
            put32(b, st + 20, s.pointerToRawData);
            put32(b, st + 24, s.pointerToRelocations);
            put32(b, st + 28, s.pointerToLinenumbers);
            put16(b, st + 32, s.numberOfRelocations);
            put16(b, st + 34, s.numberOfLinenumbers);
            put32(b, st + 36, s.characteristics);
            st += 40;
        }
        // e_magic and e_lfanew win over NT headers placed on top of them
        // (lfanew < 0x40), as in hand-made tiny images.
        put16(b, 0x00, 0x5A4D);
        put32(b, 0x3C, lfa);

        // 5. overlay, 6. pokes, 7. truncate, 8. checksum
        putBytes(b, b.size(), overlay_);
        for (const auto& [off, bytes] : pokes_) putBytes(b, off, bytes);
        if (truncate_ && *truncate_ < b.size()) b.resize(*truncate_);
        if (autoChecksum_ && checksumOffset() + 4 <= b.size()) {
            put32(b, checksumOffset(), 0);
            put32(b, checksumOffset(), peChecksum(b, checksumOffset()));
        }
        return b;
    }

    // Offset where the overlay starts in build() output (= file size without
    // overlay, before pokes/truncate).
    size_t overlayOffset() const {
        PeBuilder copy = *this;
        copy.overlay_.clear();
        copy.pokes_.clear();
        copy.truncate_.reset();
        copy.autoChecksum_ = false;
        return copy.build().size();
    }

private:
    struct Rich {
        std::vector<RichEntry> entries;
        std::optional<uint32_t> key;
        bool withDans = true;
    };

    void writeRich(std::vector<uint8_t>& b) const {
        const size_t off = richOffset();
        const uint32_t key = rich_->key ? *rich_->key : richChecksum(b, off, rich_->entries);
        put32(b, off, (rich_->withDans ? kRichDans : kRichNotDans) ^ key);
        for (size_t i = 1; i <= 3; ++i) put32(b, off + 4 * i, key);
        size_t p = off + 16;
        for (const auto& e : rich_->entries) {
            put32(b, p, ((static_cast<uint32_t>(e.id) << 16) | e.build) ^ key);
            put32(b, p + 4, e.count ^ key);
            p += 8;
        }
        put32(b, p, kRichRich);
        put32(b, p + 4, key);
    }

    bool pe64_ = false, dll_ = false, noDefaultSection_ = false, autoChecksum_ = false;
    std::optional<uint16_t> machine_, characteristics_, numberOfSections_, sizeOfOptionalHeader_, magic_;
    uint32_t timeDateStamp_ = 0, pointerToSymbolTable_ = 0, numberOfSymbols_ = 0;
    uint32_t signature_ = kPeSignature;
    std::optional<uint32_t> lfanew_;
    std::vector<uint8_t> dosStub_;
    std::optional<Rich> rich_;
    uint8_t linkMajor_ = 2, linkMinor_ = 30;
    std::optional<uint32_t> sizeOfCode_, sizeOfInitData_, sizeOfUninitData_, baseOfCode_, baseOfData_;
    uint32_t entryPoint_ = 0x1000;
    std::optional<uint64_t> imageBase_;
    std::optional<uint32_t> sectionAlignment_, fileAlignment_, sizeOfImage_, sizeOfHeaders_;
    uint16_t osMajor_ = 4, osMinor_ = 0, imgMajor_ = 0, imgMinor_ = 0, subMajor_ = 4, subMinor_ = 0;
    uint32_t win32Version_ = 0, checksum_ = 0, loaderFlags_ = 0, numberOfRvaAndSizes_ = 16;
    uint16_t subsystem_ = 3, dllCharacteristics_ = 0;
    uint64_t stackReserve_ = 0x200000, stackCommit_ = 0x1000, heapReserve_ = 0x100000, heapCommit_ = 0x1000;
    std::vector<std::pair<uint32_t, uint32_t>> dirs_;
    std::vector<Section> sections_;
    std::vector<uint8_t> overlay_;
    std::vector<std::pair<size_t, std::vector<uint8_t>>> pokes_;
    std::optional<size_t> truncate_;
};

// ---------------------------------------------------------------------------
// Non-PE layouts.
// ---------------------------------------------------------------------------

// "MZ" then zeros, `size` bytes in all (size 2 is the two-byte file "MZ";
// size < 2 gives a prefix of "MZ").
inline std::vector<uint8_t> dosOnly(size_t size = 2) {
    std::vector<uint8_t> b(std::max<size_t>(size, 2), 0);
    b[0] = 'M';
    b[1] = 'Z';
    b.resize(size);
    return b;
}

// "MZ", e_lfanew at 0x3C (written even if size < 0x40: the buffer grows to
// 0x40), zero-filled to `size`.
inline std::vector<uint8_t> mzWithLfanew(int32_t lfanew, size_t size) {
    std::vector<uint8_t> b = dosOnly(std::max<size_t>(size, 2));
    put32(b, 0x3C, static_cast<uint32_t>(lfanew));
    ensureSize(b, size);
    return b;
}

// Value rule for the NE and LE headers below: a field at header offset k
// holds, unless noted,
//   8-bit : 0x80 + k
//   16-bit: 0xA000 + k
//   32-bit: 0xB0000000 + k
// so a test can tell which field a value came from (e.g. 0xA022 is the
// 16-bit field at offset 0x22).
inline constexpr uint8_t fieldValue8(size_t k) { return static_cast<uint8_t>(0x80 + k); }
inline constexpr uint16_t fieldValue16(size_t k) { return static_cast<uint16_t>(0xA000 + k); }
inline constexpr uint32_t fieldValue32(size_t k) { return static_cast<uint32_t>(0xB0000000u + k); }

// neFile(): MZ header (e_lfanew = 0x80) + 64-byte NE header at 0x80; file
// size 0xC0. Exceptions to the value rule: ne_magic = "NE", ne_ver (2) = ver,
// ne_rev (3) = rev, ne_exetyp (54) = exetyp.
// So e.g. ne_enttab = 0xA004, ne_crc = 0xB0000008, ne_progflags = 0x8C,
// ne_appflags = 0x8D, ne_csip = 0xB0000014, ne_nrestab = 0xB000002C,
// ne_align = 0xA032, ne_flagsothers = 0xB7, ne_expver = 0xA03E.
inline constexpr size_t kNeOffset = 0x80;
inline constexpr size_t kLeOffset = 0x80;

struct FieldSpec {
    size_t offset;
    unsigned width;  // bytes: 1, 2 or 4
};

// Writes the rule value into each field of a header starting at `base`.
inline void fillByRule(std::vector<uint8_t>& b, size_t base, const std::vector<FieldSpec>& fields) {
    for (const auto& f : fields) {
        if (f.width == 1) put8(b, base + f.offset, fieldValue8(f.offset));
        else if (f.width == 2) put16(b, base + f.offset, fieldValue16(f.offset));
        else put32(b, base + f.offset, fieldValue32(f.offset));
    }
}

// neFile(): see the comment above kNeOffset.
inline std::vector<uint8_t> neFile(uint8_t exetyp = 2, uint8_t ver = 5, uint8_t rev = 10) {
    std::vector<uint8_t> b = mzWithLfanew(static_cast<int32_t>(kNeOffset), kNeOffset + 64);
    std::vector<FieldSpec> fields = {{4, 2}, {6, 2}, {8, 4}, {12, 1}, {13, 1}, {14, 2}, {16, 2},
                                     {18, 2}, {20, 4}, {24, 4}, {44, 4}, {55, 1}};
    for (size_t k = 28; k <= 42; k += 2) fields.push_back({k, 2});
    for (size_t k = 48; k <= 52; k += 2) fields.push_back({k, 2});
    for (size_t k = 56; k <= 62; k += 2) fields.push_back({k, 2});
    fillByRule(b, kNeOffset, fields);
    put16(b, kNeOffset + 0, 0x454E);  // "NE"
    put8(b, kNeOffset + 2, ver);
    put8(b, kNeOffset + 3, rev);
    put8(b, kNeOffset + 54, exetyp);
    return b;
}

// leFile(): MZ header (e_lfanew = 0x80) + 196-byte LE header at 0x80; file
// size 0x144. Exceptions to the value rule: e32_magic = "LE"; e32_border (2)
// and e32_worder (3) = 0 (little-endian: any other value changes how the
// rest must be read); e32_cpu (8) = cpu; e32_os (10) = os; e32_res3
// (172..183) = zeros. So e.g. e32_level = 0xB0000004, e32_ver = 0xB000000C,
// e32_pagesize = 0xB0000028, e32_heapsize = 0xB00000A8,
// e32_winresoff = 0xB00000B8, e32_winreslen = 0xB00000BC,
// e32_devid = 0xA0C0, e32_ddkver = 0xA0C2.
inline std::vector<uint8_t> leFile(uint16_t cpu = 2, uint16_t os = 4) {
    std::vector<uint8_t> b = mzWithLfanew(static_cast<int32_t>(kLeOffset), kLeOffset + 196);
    std::vector<FieldSpec> fields = {{4, 4}, {184, 4}, {188, 4}, {192, 2}, {194, 2}};
    for (size_t k = 12; k <= 168; k += 4) fields.push_back({k, 4});
    fillByRule(b, kLeOffset, fields);
    put16(b, kLeOffset + 0, 0x454C);  // "LE"
    put8(b, kLeOffset + 2, 0);        // e32_border: little-endian bytes
    put8(b, kLeOffset + 3, 0);        // e32_worder: little-endian words
    put16(b, kLeOffset + 8, cpu);
    put16(b, kLeOffset + 10, os);
    return b;
}

}  // namespace vtest
