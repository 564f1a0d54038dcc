// The resource section rewriter.
#include "versioninfo/ResourceSectionRewriter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <set>

#include "Orvane_Windows.h"
#include "core/Format.h"
#include "directories/ResourceWalk.h"
#include "reader/Checksum.h"
#include "reader/ReadContext.h"

namespace vestrel {

namespace {

constexpr std::uint32_t kSectionCharacteristics = 0x40000040u;  // initialised data, readable

// Positions and header values of the input image, as file offsets in 64 bits so that sums of
// 32-bit header fields cannot wrap. It is filled once and not updated while the output is edited,
// so later code reads the old values from it.
struct Layout {
    std::uint64_t nt = 0;
    bool is64 = false;
    std::uint64_t optional = 0;      // optional header
    std::uint64_t dataDirs = 0;      // its data directory
    // The count as the header states it; an entry's index must be below it before the entry is
    // read or written.
    std::uint32_t dirCount = 0;
    std::uint64_t sectionTable = 0;
    std::uint16_t sectionCount = 0;
    std::uint32_t sectionAlignment = 0, fileAlignment = 0, sizeOfHeaders = 0;
    // Copies in table order, so an index here is also the index of the header in the file.
    std::vector<IMAGE_SECTION_HEADER> sections;
};

// Rounds up to a multiple of a, which need not be a power of two: 0x1234 with 0x200 gives 0x1400.
// An alignment of 0 leaves the value as it is instead of dividing by zero.
std::uint64_t AlignUp(std::uint64_t v, std::uint64_t a) { return a ? (v + a - 1) / a * a : v; }

// Fills the layout, or sets the error text and returns false through the comma operator. After a
// failure the layout may be half filled and must not be used.
bool ReadLayout(ByteView v, Layout& l, std::string& error) {
    if (v.z16(0) != IMAGE_DOS_SIGNATURE) return error = "not an executable (no MZ header)", false;
    // Read as signed, so an offset with its top bit set turns negative and is refused by the next
    // test.
    const auto lfanew = static_cast<std::int32_t>(v.z32(0x3C));
    if (lfanew < 0 || !v.contains(static_cast<std::uint64_t>(lfanew), sizeof(TImageNtHeaders)))
        return error = "not a PE image", false;
    const TImageHeaders h = ReadImageHeaders(v, lfanew);
    if (h.NtSignature != IMAGE_NT_SIGNATURE) return error = "not a PE image", false;
    l.nt = static_cast<std::uint64_t>(lfanew);
    l.optional = l.nt + kOptionalHeaderOffset;
    const std::uint16_t magic = h.Optional32.Magic;
    if (magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC && magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return error = "unknown optional header", false;
    l.is64 = magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    l.dataDirs = l.optional + DataDirectoryOffset(l.is64);
    // The fields below share their offsets in both layouts, but for NumberOfRvaAndSizes.
    l.dirCount = l.is64 ? h.Optional64.NumberOfRvaAndSizes : h.Optional32.NumberOfRvaAndSizes;
    l.sectionAlignment = h.Optional32.SectionAlignment;
    l.fileAlignment = h.Optional32.FileAlignment;
    l.sizeOfHeaders = h.Optional32.SizeOfHeaders;
    // The section table starts where the header's own SizeOfOptionalHeader says, not after a fixed
    // structure size.
    l.sectionTable = l.optional + h.File.SizeOfOptionalHeader;
    l.sectionCount = h.File.NumberOfSections;
    // Entries 0 to 4, 40 bytes, must end before the section table, though only the resource entry
    // (2) is needed here: RewriteResource may also clear the security entry (4), and that write
    // must not land in a section header.
    if (l.dirCount <= IMAGE_DIRECTORY_ENTRY_RESOURCE || l.dataDirs + 8 * 5 > l.sectionTable)
        return error = "the optional header has no resource directory entry", false;
    // Has to come before the loop below, which reads one 40-byte header after another from this
    // range.
    if (!v.contains(l.sectionTable, 40ull * l.sectionCount)) return error = "the section table lies outside the file", false;
    // The loader wants a file alignment from 512 to 64 KiB; a larger one would make the new
    // section's data that large, so such an image is left alone.
    if (l.fileAlignment == 0 || l.sectionAlignment == 0 || l.fileAlignment > 0x10000)
        return error = "the image's alignment is out of range", false;
    for (std::uint16_t i = 0; i < l.sectionCount; ++i)
        l.sections.push_back(v.read<IMAGE_SECTION_HEADER>(l.sectionTable + 40ull * i));
    return true;
}

// The section holding an RVA (by the larger of its virtual and raw size), or -1.
int SectionOf(const Layout& l, std::uint32_t rva) {
    // The first match in table order wins if sections overlap.
    for (std::size_t i = 0; i < l.sections.size(); ++i) {
        const IMAGE_SECTION_HEADER& s = l.sections[i];
        const std::uint32_t size = std::max(s.VirtualSize, s.SizeOfRawData);
        // The comparison comes first so that the unsigned subtraction cannot wrap, and subtracting
        // avoids the sum of address and size, which could overflow 32 bits.
        if (rva >= s.VirtualAddress && rva - s.VirtualAddress < size) return static_cast<int>(i);
    }
    return -1;
}

// File offset of [rva, rva + len) when it lies in a section's raw data.
bool RvaToRaw(const Layout& l, ByteView v, std::uint32_t rva, std::uint64_t len, std::uint64_t& off) {
    const int i = SectionOf(l, rva);
    if (i < 0) return false;
    const IMAGE_SECTION_HEADER& s = l.sections[static_cast<std::size_t>(i)];
    const std::uint64_t within = rva - s.VirtualAddress;
    // The part of a section past its raw size exists only in memory, so a range reaching into it
    // has no file bytes. With address 0x5000, raw size 0x400 and raw pointer 0x2000, RVA 0x5010
    // for 0x20 bytes gives offset 0x2010, but 0x53F0 for 0x20 bytes ends at 0x410 and fails.
    if (within + len > s.SizeOfRawData) return false;
    off = s.PointerToRawData + within;
    // The header may promise raw data beyond the end of the file, so the result is checked against
    // the view too. The offset is already set when this fails; callers must go by the return
    // value.
    return v.contains(off, len);
}

// Turns the first field of a directory entry into an id. The top bit selects between a 16-bit
// number and the offset of a name, counted from the root of the tree and not from the start of the
// file.
TResId EntryId(ByteView v, std::uint64_t root, std::uint32_t field) {
    TResId id;
    if (!(field & IMAGE_RESOURCE_NAME_IS_STRING)) {
        id.Id = field & 0xFFFFu;
        return id;
    }
    id.IsName = true;
    const std::uint64_t at = root + (field & 0x7FFFFFFFu);
    // The name is stored as a count of UTF-16 units followed by the units, without a terminator,
    // hence the factor 2 in the byte lengths.
    const std::uint16_t len = v.u16(at);
    // Must stay ahead of the memcpy, which reads through a raw pointer and checks nothing itself.
    v.require(at + 2, 2ull * len);
    id.Name.resize(len);
    std::memcpy(id.Name.data(), v.data() + at + 2, 2ull * len);
    return id;
}

// Folds only a to z; any other letter keeps its code unit and is compared by that.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// ---------------------------------------------------------------- the new tree

class TreeWriter {
public:
    // Sorts the resources into type, name and language maps that hold indexes, and keeps a pointer
    // to the vector, which must therefore outlive the writer unchanged.
    TreeWriter(const std::vector<TRawResource>& resources, std::uint32_t baseRva) : base_(baseRva) {
        for (std::size_t i = 0; i < resources.size(); ++i) {
            const TRawResource& r = resources[i];
            // For a repeated key the last index wins and the earlier resource gets no leaf, so
            // callers remove duplicates first if they want another one to survive.
            tree_[Key(r.Type)][Key(r.Name)][Key(r.Lang)] = i;
        }
        res_ = &resources;
    }

    // Works in two passes: the first gives every part its offset, the second writes at those
    // offsets. Both walk the same maps in the same order, and a change to one walk needs the same
    // change in the other. The result is never empty, as the root directory alone takes 16 bytes.
    std::vector<std::uint8_t> Build() {
        // Sizes: directories, then data entries, then name strings, then the data.
        std::uint64_t dirs = Dir(tree_.size());
        std::size_t leaves = 0;
        for (const auto& [t, names] : tree_) {
            dirs += Dir(names.size());
            for (const auto& [n, langs] : names) {
                dirs += Dir(langs.size());
                leaves += langs.size();
            }
        }
        // For a single resource with numeric ids the three directories take 24 bytes each, so the
        // data entries start at 72, the strings would start at 88, and the data starts at 88 as
        // well. Ten bytes of data then bring the total to 98, rounded up to 104.
        const std::uint64_t entries = dirs;
        std::uint64_t strings = entries + 16ull * leaves;
        // Each distinct name is stored once, and all entries with that name point to the same
        // string.
        std::map<std::u16string, std::uint64_t> stringAt;
        std::uint64_t pos = strings;
        const auto addString = [&](const TResId& id) {
            if (!id.IsName || stringAt.count(id.Name)) return;
            stringAt[id.Name] = pos;
            // Two bytes of length and two for each unit: a name of three letters takes 8 bytes.
            pos += 2 + 2ull * id.Name.size();
        };
        for (const auto& [t, names] : tree_) {
            addString(t.id);
            for (const auto& [n, langs] : names) {
                addString(n.id);
                for (const auto& [lg, idx] : langs) addString(lg.id);
            }
        }
        std::uint64_t dataPos = AlignUp(pos, 8);
        // Indexed like the resource vector, not in tree order, so the second pass can look up a
        // leaf's data by its index.
        std::vector<std::uint64_t> dataAt(res_->size());
        for (const auto& [t, names] : tree_)
            for (const auto& [n, langs] : names)
                for (const auto& [lg, idx] : langs) {
                    dataAt[idx] = dataPos;
                    dataPos = AlignUp(dataPos + (*res_)[idx].Data.size(), 8);
                }
        // Zero filling also supplies what is not written later: the directories' characteristics,
        // time stamp and version, the reserved field of each data entry, and the padding.
        out_.assign(dataPos, 0);

        const auto field = [&](const TResId& id) -> std::uint32_t {
            return id.IsName ? IMAGE_RESOURCE_NAME_IS_STRING | static_cast<std::uint32_t>(stringAt[id.Name]) : id.Id;
        };
        for (const auto& [s, at] : stringAt) {
            Put16(at, static_cast<std::uint16_t>(s.size()));
            std::memcpy(out_.data() + at + 2, s.data(), 2 * s.size());
        }
        // Directories breadth first: the root, the type directories, the name directories.
        std::uint64_t next = Dir(tree_.size());
        // Next free data entry. The languages are visited in the order in which these 16-byte
        // entries lie, so a running position is enough.
        std::uint64_t entry = entries;
        std::vector<std::uint64_t> typeDirs;
        Header(0, tree_);
        std::size_t i = 0;
        for (const auto& [t, names] : tree_) {
            // Entries follow the 16-byte directory header and take 8 bytes each: the id or name
            // offset, then the offset of what lies below, with the top bit set for a subdirectory.
            Put32(16 + 8 * i, field(t.id));
            Put32(16 + 8 * i + 4, IMAGE_RESOURCE_DATA_IS_DIRECTORY | static_cast<std::uint32_t>(next));
            // Space for all the type directories is reserved in this loop, before any name
            // directory gets its place; the next walk needs the positions again to fill them.
            typeDirs.push_back(next);
            next += Dir(names.size());
            ++i;
        }
        std::size_t ti = 0;
        for (const auto& [t, names] : tree_) {
            const std::uint64_t td = typeDirs[ti++];
            Header(td, names);
            std::size_t ni = 0;
            for (const auto& [n, langs] : names) {
                Put32(td + 16 + 8 * ni, field(n.id));
                Put32(td + 16 + 8 * ni + 4, IMAGE_RESOURCE_DATA_IS_DIRECTORY | static_cast<std::uint32_t>(next));
                const std::uint64_t nd = next;
                next += Dir(langs.size());
                Header(nd, langs);
                std::size_t li = 0;
                for (const auto& [lg, idx] : langs) {
                    Put32(nd + 16 + 8 * li, field(lg.id));
                    // The directory bit is left clear here, which is how a reader knows that the
                    // offset leads to a data entry and that the tree ends.
                    Put32(nd + 16 + 8 * li + 4, static_cast<std::uint32_t>(entry));
                    const TRawResource& r = (*res_)[idx];
                    // The one address in the tree that is an RVA; all other offsets count from the
                    // root. This is why the tree has to be built for its final base address, and
                    // cannot be moved afterwards by copying.
                    Put32(entry, base_ + static_cast<std::uint32_t>(dataAt[idx]));
                    Put32(entry + 4, static_cast<std::uint32_t>(r.Data.size()));
                    Put32(entry + 8, r.CodePage);
                    // Empty data is skipped because its pointer may be null, which memcpy does not
                    // allow even for zero bytes.
                    if (!r.Data.empty()) std::memcpy(out_.data() + dataAt[idx], r.Data.data(), r.Data.size());
                    entry += 16;
                    ++li;
                }
                ++ni;
            }
        }
        return std::move(out_);
    }

private:
    // Map keys ordered as the directory wants them.
    struct Ordered {
        TResId id;
        bool operator<(const Ordered& o) const { return ResIdLess(id, o.id); }
    };
    static Ordered Key(const TResId& id) { return {id}; }
    // A 16-byte header and 8 bytes per entry: three entries make 40 bytes.
    static std::uint64_t Dir(std::size_t entries) { return 16 + 8ull * entries; }

    // Writes only the two counts. Readers use them to split the entry array into names and
    // numbers, which works because the map order puts all names first.
    template <typename M>
    void Header(std::uint64_t at, const M& m) {
        std::uint16_t named = 0, ids = 0;
        for (const auto& [k, v] : m) (k.id.IsName ? named : ids)++;
        Put16(at + 12, named);
        Put16(at + 14, ids);
    }
    // Neither this nor Put32 checks bounds: the offsets must come from the sizing pass. The bytes
    // are written in the machine's own order, which is the format's little-endian on Windows.
    void Put16(std::uint64_t at, std::uint16_t v) { std::memcpy(out_.data() + at, &v, 2); }
    void Put32(std::uint64_t at, std::uint32_t v) { std::memcpy(out_.data() + at, &v, 4); }

    std::uint32_t base_;
    const std::vector<TRawResource>* res_ = nullptr;
    // Type, then name, then language, ending in an index into the resource vector.
    std::map<Ordered, std::map<Ordered, std::map<Ordered, std::size_t>>> tree_;
    std::vector<std::uint8_t> out_;
};

}  // namespace

// The order the resource format requires in a directory: names before numbers, numbers ascending,
// names without regard to ASCII case. "abc" comes before "ABD", and a name that is the start of a
// longer one comes first.
bool ResIdLess(const TResId& a, const TResId& b) {
    if (a.IsName != b.IsName) return a.IsName;
    if (!a.IsName) return a.Id < b.Id;
    const std::size_t n = std::min(a.Name.size(), b.Name.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = Upper(a.Name[i]), y = Upper(b.Name[i]);
        if (x != y) return x < y;
    }
    if (a.Name.size() != b.Name.size()) return a.Name.size() < b.Name.size();
    // Breaks the tie between names that differ only in case, so they stay separate keys: "ICON"
    // sorts before "icon". Without it a map would treat them as one and lose a resource.
    return a.Name < b.Name;
}

bool ResourceKeyLess(const TRawResource& a, const TRawResource& b) {
    // Moves on to the next part of the key only when neither side is less, meaning they are equal
    // in this order. The parts are compared in the same sequence as the nesting of TreeWriter's
    // maps, so both agree on what a duplicate is.
    if (ResIdLess(a.Type, b.Type) || ResIdLess(b.Type, a.Type)) return ResIdLess(a.Type, b.Type);
    if (ResIdLess(a.Name, b.Name) || ResIdLess(b.Name, a.Name)) return ResIdLess(a.Name, b.Name);
    return ResIdLess(a.Lang, b.Lang);
}

// Lists every leaf with a copy of its data. After a failure the list may hold the leaves read so
// far and must not be used: a tree rebuilt from it would silently lose the rest.
bool CollectResources(ByteView image, std::vector<TRawResource>& out, std::string& error) {
    out.clear();
    Layout l;
    if (!ReadLayout(image, l, error)) return false;
    const std::uint32_t rva = image.z32(l.dataDirs + 8 * IMAGE_DIRECTORY_ENTRY_RESOURCE);
    const std::uint32_t size = image.z32(l.dataDirs + 8 * IMAGE_DIRECTORY_ENTRY_RESOURCE + 4);
    // An image without resources is a success with an empty list, which lets RewriteResource add
    // the first one.
    if (size == 0) return true;
    std::uint64_t root = 0;
    // Sixteen bytes are the root's header; the entries behind it are read by the walk.
    if (!RvaToRaw(l, image, rva, 16, root)) return error = "the resource directory lies outside the file", false;
    try {
        WalkResourceTree(image, root, [&](const TResourceLeaf& leaf) {
            TRawResource r;
            // Taken from the raw entry fields and not from the leaf's text names, so that numbers,
            // names and their exact case go into the new tree unchanged.
            r.Type = EntryId(image, root, leaf.TypeId);
            r.Name = EntryId(image, root, leaf.NameId);
            r.Lang = EntryId(image, root, leaf.LangId);
            r.CodePage = leaf.CodePage;
            std::uint64_t off = 0;
            if (!RvaToRaw(l, image, leaf.DataRVA, leaf.Size, off))
                throw EDecodeError(Fmt("the data of resource %s/%s lies outside the file", leaf.TypeName, leaf.Name));
            // Data is found through its RVA, so it may lie in a different section from the tree.
            // The bytes are copied and no longer depend on the image view.
            r.Data.assign(reinterpret_cast<const char*>(image.data() + off), leaf.Size);
            out.push_back(std::move(r));
            return true;
        });
    } catch (const EDecodeError& e) {
        error = std::string("the resource tree cannot be read whole: ") + e.what();
        return false;
    }
    return true;
}

// Rebuilds the whole tree with one resource added or replaced, then places it in the old section,
// in the grown last section, or in a new one. The input is only read; all edits go to a copy. On
// failure the result's Image and Resources are not touched, though Placement may already be set.
bool RewriteResource(ByteView image, const TResId& type, const TResId& name, const TResId& lang,
                     std::uint32_t codePage, const std::string& data, bool dropSignature,
                     TResourceRewrite& result, std::string& error) {
    Layout l;
    if (!ReadLayout(image, l, error)) return false;
    const std::uint64_t secDir = l.dataDirs + 8 * IMAGE_DIRECTORY_ENTRY_SECURITY;
    // Unlike other directories, this one holds a file offset. Both values are 0 when the entry
    // does not exist, so a nonzero certSize also proves that the entry may be written later.
    const std::uint32_t certOff = l.dirCount > IMAGE_DIRECTORY_ENTRY_SECURITY ? image.z32(secDir) : 0;
    const std::uint32_t certSize = l.dirCount > IMAGE_DIRECTORY_ENTRY_SECURITY ? image.z32(secDir + 4) : 0;
    if (certSize != 0 && !dropSignature) {
        error = "the file carries an Authenticode signature that any change makes invalid; "
                "drop the signature to change it";
        return false;
    }

    std::vector<TRawResource> resources;
    if (!CollectResources(image, resources, error)) return false;
    // A subtree shared by several entries is listed under each; the new tree holds it once.
    {
        const auto less = [](const TRawResource* a, const TRawResource* b) { return ResourceKeyLess(*a, *b); };
        std::set<const TRawResource*, decltype(less)> seen(less);
        // Filled by copying, not moving: the set holds pointers into the old vector and still
        // compares those keys, which a move would empty. The first of several equal resources is
        // kept.
        std::vector<TRawResource> unique;
        for (TRawResource& r : resources)
            if (seen.insert(&r).second) unique.push_back(r);
        resources = std::move(unique);
    }
    bool replaced = false;
    for (TRawResource& r : resources) {
        if (r.Type == type && r.Name == name && r.Lang == lang) {
            // Only the data changes; an existing resource keeps its own code page, and the
            // codePage argument is used only when a new one is added.
            r.Data = data;
            replaced = true;
        }
    }
    if (!replaced) resources.push_back({type, name, lang, codePage, data});

    // Where the tree goes.
    const std::uint32_t oldRva = image.z32(l.dataDirs + 8 * IMAGE_DIRECTORY_ENTRY_RESOURCE);
    const std::uint32_t oldSize = image.z32(l.dataDirs + 8 * IMAGE_DIRECTORY_ENTRY_RESOURCE + 4);
    // Without an old directory there is no section to reuse, and -1 leads to a new section.
    const int rs = oldSize ? SectionOf(l, oldRva) : -1;
    std::uint64_t rawEnd = 0, virtEnd = 0;
    for (const IMAGE_SECTION_HEADER& s : l.sections) {
        // Sections without raw data are skipped because their file pointer says nothing about
        // where data ends.
        if (s.SizeOfRawData) rawEnd = std::max<std::uint64_t>(rawEnd, std::uint64_t{s.PointerToRawData} + s.SizeOfRawData);
        virtEnd = std::max<std::uint64_t>(virtEnd, std::uint64_t{s.VirtualAddress} + std::max(s.VirtualSize, s.SizeOfRawData));
    }
    // The headers and the section table are never written over: the sections' data counts as
    // ending after them at the least.
    const std::uint64_t headerEnd = l.sectionTable + 40ull * l.sectionCount;
    rawEnd = std::max<std::uint64_t>(rawEnd, std::max<std::uint64_t>(headerEnd, l.sizeOfHeaders));
    // Headers may claim more data than the file has; the limit keeps the copy made from this
    // length within the input.
    rawEnd = std::min<std::uint64_t>(rawEnd, image.size());
    // No other section may claim the addresses [va, va + size): the new tree's addresses must
    // lead back to it.
    const auto alone = [&](std::size_t self, std::uint64_t va, std::uint64_t size) {
        for (std::size_t i = 0; i < l.sections.size(); ++i) {
            if (i == self) continue;
            const IMAGE_SECTION_HEADER& s = l.sections[i];
            const std::uint64_t b = s.VirtualAddress, e = b + std::max(s.VirtualSize, s.SizeOfRawData);
            // Both ranges exclude their end, so sections that merely touch do not collide: one
            // covering 0x3000 to 0x4000 leaves 0x4000 free.
            if (b < va + size && va < e) return false;
        }
        return true;
    };

    // A dedicated resource section (the tree starts at its start) can take the new tree.
    const bool dedicated = rs >= 0 && l.sections[static_cast<std::size_t>(rs)].VirtualAddress == oldRva &&
                           l.sections[static_cast<std::size_t>(rs)].PointerToRawData >= headerEnd &&
                           l.sections[static_cast<std::size_t>(rs)].PointerToRawData >= l.sizeOfHeaders;
    // This build serves only to learn the length, which decides the placement; the placement gives
    // the address for which the tree is then built again.
    std::uint64_t treeSize = 0;
    {
        // The size does not depend on the base address.
        treeSize = TreeWriter(resources, 0).Build().size();
    }
    // Sizes and offsets in the tree and the headers are 32 bits wide.
    if (treeSize > 0xFFFFFFFFull) return error = "the resource tree would be too large", false;

    // Stops at the end of the section data; the overlay is appended last, since the sections may
    // still grow.
    std::vector<std::uint8_t> out(image.data(), image.data() + rawEnd);
    // The overlay (bytes after the last section), without a certificate table being dropped at
    // its end.
    std::uint64_t overlayEnd = image.size();
    bool certCut = false;
    // The table is cut only if it lies behind the sections and ends within the last 8 bytes of the
    // file. In a file of 0x5008 bytes, a table at 0x4000 with size 0x1000 ends at 0x5000 and
    // qualifies. A table placed elsewhere keeps its bytes, and only its directory entry is
    // cleared.
    if (certSize && certOff >= rawEnd && std::uint64_t{certOff} + certSize >= image.size() - 8 &&
        std::uint64_t{certOff} + certSize <= image.size()) {
        overlayEnd = certOff;
        certCut = true;
    }
    // A view of the input and not of the output, so it stays valid while the output is resized.
    const std::string_view overlay = rawEnd < overlayEnd ? image.bytes(rawEnd, overlayEnd - rawEnd) : std::string_view{};

    // Fetches the data pointer on each call, because a resize may have moved the buffer.
    const auto put32 = [&](std::uint64_t at, std::uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
    const auto get32 = [&](std::uint64_t at) { std::uint32_t v; std::memcpy(&v, out.data() + at, 4); return v; };
    const auto putSection = [&](std::size_t i, const IMAGE_SECTION_HEADER& h) {
        std::memcpy(out.data() + l.sectionTable + 40 * i, &h, 40);
    };
    // Both fields, like CheckSum below, have the same offsets in the 32-bit and 64-bit optional
    // headers, so whichever one this type stands for gives the right position.
    const std::uint64_t sizeOfImageAt = l.optional + offsetof(IMAGE_OPTIONAL_HEADER, SizeOfImage),
                        initDataAt = l.optional + offsetof(IMAGE_OPTIONAL_HEADER, SizeOfInitializedData);

    std::uint32_t newRva = 0;
    std::vector<std::uint8_t> tree;
    if (dedicated) {
        IMAGE_SECTION_HEADER h = l.sections[static_cast<std::size_t>(rs)];
        // Address room: up to the next section's start.
        std::uint64_t room = UINT64_MAX;
        // If no section starts above this one, the room stays at its maximum, which also marks
        // this section as the last in memory.
        for (const IMAGE_SECTION_HEADER& s : l.sections)
            if (s.VirtualAddress > h.VirtualAddress) room = std::min<std::uint64_t>(room, s.VirtualAddress - h.VirtualAddress);
        const bool lastRaw = std::uint64_t{h.PointerToRawData} + h.SizeOfRawData >= rawEnd;
        const bool lastVirt = room == UINT64_MAX;
        const std::size_t self = static_cast<std::size_t>(rs);
        // Reuse needs the tree to fit the old raw size and the addresses up to the next section,
        // the raw range to be really there in the copy, and no other section to claim the same
        // addresses.
        if (treeSize <= h.SizeOfRawData && treeSize <= room &&
            std::uint64_t{h.PointerToRawData} + h.SizeOfRawData <= out.size() && alone(self, h.VirtualAddress, treeSize)) {
            result.Placement = TResourcePlacement::InPlace;
            newRva = h.VirtualAddress;
            tree = TreeWriter(resources, newRva).Build();
            // Clears the full raw range first, so that nothing of a longer old tree remains behind
            // the new one. The raw size stays as it was, so no later file position moves.
            std::fill(out.begin() + h.PointerToRawData, out.begin() + h.PointerToRawData + h.SizeOfRawData, 0);
            std::copy(tree.begin(), tree.end(), out.begin() + h.PointerToRawData);
            h.VirtualSize = static_cast<std::uint32_t>(treeSize);
            putSection(static_cast<std::size_t>(rs), h);
        } else if (lastRaw && lastVirt && h.PointerToRawData <= out.size() &&
                   alone(self, h.VirtualAddress, std::max<std::uint64_t>(treeSize, AlignUp(treeSize, l.fileAlignment)))) {
            result.Placement = TResourcePlacement::GrownLastSection;
            newRva = h.VirtualAddress;
            tree = TreeWriter(resources, newRva).Build();
            const std::uint64_t raw = AlignUp(treeSize, l.fileAlignment);
            if (h.PointerToRawData + raw > 0xFFFFFFFFull) return error = "the file would be too large", false;
            // Cuts off the old tree at the section's start before the new one is appended and
            // padded to the file alignment. The lastRaw test has made sure that the old data
            // reached the end of the section data.
            out.resize(h.PointerToRawData);
            out.insert(out.end(), tree.begin(), tree.end());
            out.resize(h.PointerToRawData + raw, 0);
            // Has to happen before SizeOfRawData is overwritten, since the total changes by the
            // difference between the two sizes: growing from 0x1000 to 0x1400 adds 0x400.
            const std::uint32_t initData = get32(initDataAt);
            put32(initDataAt, static_cast<std::uint32_t>(initData + (raw - h.SizeOfRawData)));
            h.SizeOfRawData = static_cast<std::uint32_t>(raw);
            h.VirtualSize = static_cast<std::uint32_t>(treeSize);
            putSection(static_cast<std::size_t>(rs), h);
            // SizeOfImage ends at the section alignment: address 0x5000 with a tree of 0x1234
            // bytes ends at 0x6234, giving 0x7000 for an alignment of 0x1000.
            put32(sizeOfImageAt, static_cast<std::uint32_t>(AlignUp(std::uint64_t{h.VirtualAddress} + treeSize, l.sectionAlignment)));
        }
    }
    // A built tree is never empty, so this means that neither placement above was possible.
    if (tree.empty()) {
        // A new section after the last one; its header needs room before the first section data.
        const std::uint64_t headerAt = l.sectionTable + 40ull * l.sectionCount;
        std::uint64_t firstRaw = l.sizeOfHeaders;
        for (const IMAGE_SECTION_HEADER& s : l.sections)
            if (s.SizeOfRawData && s.PointerToRawData) firstRaw = std::min<std::uint64_t>(firstRaw, s.PointerToRawData);
        // Another section would wrap a count of 0xFFFF to 0, and its 40-byte header must end
        // before the headers do and before the first section's data.
        if (l.sectionCount == 0xFFFF || headerAt + 40 > firstRaw || headerAt + 40 > out.size())
            return error = "there is no room in the headers for another section", false;
        // Bytes that are not zero may be in use, as bound import data often sits right behind the
        // section table, so they are not overwritten.
        for (std::uint64_t i = headerAt; i < headerAt + 40; ++i)
            if (out[i] != 0) return error = "there is no room in the headers for another section", false;
        // The old tree's bytes stay where they are; only the directory entry moves to the new
        // section.
        result.Placement = TResourcePlacement::NewSection;
        // Addresses continue after the highest section end: 0x7234 becomes 0x8000 with an
        // alignment of 0x1000. The raw position is rounded separately with the file alignment.
        const std::uint64_t va = AlignUp(virtEnd, l.sectionAlignment);
        const std::uint64_t rawAt = AlignUp(rawEnd, l.fileAlignment);
        const std::uint64_t raw = AlignUp(treeSize, l.fileAlignment);
        if (va + treeSize > 0xFFFFFFFFull || rawAt + raw > 0xFFFFFFFFull) return error = "the image would be too large", false;
        newRva = static_cast<std::uint32_t>(va);
        tree = TreeWriter(resources, newRva).Build();
        // Fills the gap up to the aligned position with zeros, so the tree starts exactly at the
        // PointerToRawData written below.
        out.resize(rawAt, 0);
        out.insert(out.end(), tree.begin(), tree.end());
        out.resize(rawAt + raw, 0);
        IMAGE_SECTION_HEADER h{};
        std::memcpy(h.Name, ".rsrc2", 6);
        h.VirtualSize = static_cast<std::uint32_t>(treeSize);
        h.VirtualAddress = newRva;
        h.SizeOfRawData = static_cast<std::uint32_t>(raw);
        h.PointerToRawData = static_cast<std::uint32_t>(rawAt);
        h.Characteristics = kSectionCharacteristics;
        std::memcpy(out.data() + headerAt, &h, 40);
        const std::uint16_t count = static_cast<std::uint16_t>(l.sectionCount + 1);
        // The file header follows the 4-byte signature, hence the 4.
        std::memcpy(out.data() + l.nt + 4 + offsetof(IMAGE_FILE_HEADER, NumberOfSections), &count, 2);
        put32(initDataAt, static_cast<std::uint32_t>(get32(initDataAt) + raw));
        put32(sizeOfImageAt, static_cast<std::uint32_t>(AlignUp(va + treeSize, l.sectionAlignment)));
    }

    put32(l.dataDirs + 8 * IMAGE_DIRECTORY_ENTRY_RESOURCE, newRva);
    put32(l.dataDirs + 8 * IMAGE_DIRECTORY_ENTRY_RESOURCE + 4, static_cast<std::uint32_t>(treeSize));
    // Cleared even if the table's bytes were not cut, because the entry would otherwise still
    // announce a signature that the change has made invalid.
    if (certSize) {
        put32(secDir, 0);
        put32(secDir + 4, 0);
    }
    // The overlay follows the sections; a certificate table dropped at its end is left out.
    out.insert(out.end(), overlay.begin(), overlay.end());
    if (certCut) result.CertificateTableCut = true;

    const std::uint64_t checksumAt = l.optional + offsetof(IMAGE_OPTIONAL_HEADER, CheckSum);
    // The last edit, since the PE checksum runs over the whole file, overlay included; any change
    // made after it would leave the stored value wrong.
    put32(checksumAt, 0);
    put32(checksumAt, ComputePEChecksum({out.data(), out.size()}, checksumAt));
    result.Image = std::move(out);
    result.Resources = std::move(resources);
    return true;
}

}  // namespace vestrel
