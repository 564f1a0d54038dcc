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

// Where the headers stand, read through the read context as the reader reads them.
struct Layout {
    TReadContext ctx;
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

    IMAGE_DATA_DIRECTORY Directory(std::uint16_t index) const {
        return index < dirCount ? ctx.GetDataDirectory(index) : IMAGE_DATA_DIRECTORY{};
    }
};

// Rounds up to a multiple of a, which need not be a power of two: 0x1234 with 0x200 gives 0x1400.
// An alignment of 0 leaves the value as it is instead of dividing by zero.
std::uint64_t AlignUp(std::uint64_t v, std::uint64_t a) { return a ? (v + a - 1) / a * a : v; }

bool ReadLayout(ByteView v, Layout& l, std::string& error) {
    if (v.z16(0) != IMAGE_DOS_SIGNATURE) return error = "not an executable (no MZ header)", false;
    const auto lfanew = static_cast<std::int32_t>(v.z32(0x3C));
    if (lfanew < 0 || !v.contains(static_cast<std::uint64_t>(lfanew), sizeof(TImageNtHeaders)))
        return error = "not a PE image", false;
    TReadContext& ctx = l.ctx;
    ctx.View = v;
    ctx.NtHeaders = lfanew;
    ctx.HeadersAddress = lfanew;
    ctx.Signature = v.z16(static_cast<std::uint64_t>(lfanew));
    ctx.ReadHeaderRecords();
    const TImageHeaders& h = ctx.Headers;
    if (h.NtSignature != IMAGE_NT_SIGNATURE) return error = "not a PE image", false;
    l.nt = static_cast<std::uint64_t>(lfanew);
    l.optional = l.nt + kOptionalHeaderOffset;
    const std::uint16_t magic = h.Optional32.Magic;
    if (magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC && magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return error = "unknown optional header", false;
    l.is64 = ctx.Is64 = magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    l.dataDirs = l.optional + DataDirectoryOffset(l.is64);
    // The fields below share their offsets in both layouts, but for NumberOfRvaAndSizes.
    l.dirCount = l.is64 ? h.Optional64.NumberOfRvaAndSizes : h.Optional32.NumberOfRvaAndSizes;
    l.sectionAlignment = h.Optional32.SectionAlignment;
    l.fileAlignment = h.Optional32.FileAlignment;
    l.sizeOfHeaders = h.Optional32.SizeOfHeaders;
    l.sectionTable = l.optional + h.File.SizeOfOptionalHeader;
    l.sectionCount = h.File.NumberOfSections;
    ctx.HeadersSize = static_cast<std::uint32_t>(l.sectionTable - l.nt);
    if (l.dirCount <= IMAGE_DIRECTORY_ENTRY_RESOURCE || l.dataDirs + 8 * 5 > l.sectionTable)
        return error = "the optional header has no resource directory entry", false;
    if (!v.contains(l.sectionTable, 40ull * l.sectionCount)) return error = "the section table lies outside the file", false;
    // The loader wants a file alignment from 512 to 64 KiB; a larger one would make the new
    // section's data that large, so such an image is left alone.
    if (l.fileAlignment == 0 || l.sectionAlignment == 0 || l.fileAlignment > 0x10000)
        return error = "the image's alignment is out of range", false;
    ctx.CacheSectionHeaders();
    l.sections = ctx.SectionTable;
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

bool SameResId(const TResId& a, const TResId& b) {
    if (a.IsName != b.IsName) return false;
    if (!a.IsName) return a.Id == b.Id;
    if (a.Name.size() != b.Name.size()) return false;
    for (std::size_t i = 0; i < a.Name.size(); ++i)
        if (Upper(a.Name[i]) != Upper(b.Name[i])) return false;
    return true;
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

bool ApplyResourceEdits(std::vector<TRawResource>& resources, const std::vector<TResourceEdit>& edits,
                        std::string& error) {
    for (const TResourceEdit& e : edits) {
        const auto same = [&](const TRawResource& r) {
            return SameResId(r.Type, e.Type) && SameResId(r.Name, e.Name) && (e.AnyLang || SameResId(r.Lang, e.Lang));
        };
        if (e.Action == TResourceEdit::TAction::Remove) {
            const auto before = resources.size();
            std::erase_if(resources, same);
            if (resources.size() == before && e.MustExist) return error = "there is no resource " + e.Label + " to remove", false;
            continue;
        }
        bool replaced = false;
        for (TRawResource& r : resources) {
            if (same(r)) {
                r.Data = e.Data;
                replaced = true;
            }
        }
        if (!replaced) resources.push_back({e.Type, e.Name, e.Lang, e.CodePage, e.Data});
    }
    return true;
}

namespace {

// ---------------------------------------------------------------- plan, apply, finish
//
// The rewrite runs in three steps over the read context's layout:
//   plan:   the new resource list, the tree's size and where it goes; what lies after the last
//           section (the tail: overlay, COFF symbol table and its string table, debug data
//           outside the sections, a certificate table) and where the tail moves;
//   apply:  the new file's bytes: the sections as they were, the tree in place, in the grown
//           last section or in a new section, then the tail;
//   finish: the headers (resource directory, section headers, SizeOfImage,
//           SizeOfInitializedData, every file offset into the tail, the certificate directory)
//           and the checksum.

// A 32-bit file offset stored in the headers or a directory (at `fieldAt`) that points at data
// outside the sections: it follows the data when the tail moves.
struct TailPointer {
    std::uint64_t fieldAt = 0;
    std::uint32_t value = 0;
};

struct Plan {
    std::vector<TRawResource> resources;
    std::uint64_t treeSize = 0;
    TResourcePlacement placement = TResourcePlacement::InPlace;
    int section = -1;               // the section that holds the tree (the new one: -1)
    std::uint32_t treeRva = 0;
    std::uint64_t treeAt = 0;       // the tree's file offset in the new file
    std::uint64_t treeRaw = 0;      // its raw size, aligned (in place: the section's raw size)
    std::uint64_t rawEnd = 0;       // where the sections' data ends in the old file
    std::uint64_t tailBegin = 0;    // where the data that moves starts (rawEnd, or earlier)
    std::uint64_t tailEnd = 0;      // where the tail ends (before a dropped certificate table)
    std::uint64_t newTailAt = 0;    // where the tail starts in the new file
    std::uint64_t newHeaderAt = 0;  // a new section's header
    bool certificate = false;       // a certificate directory entry to clear
    bool certCut = false;           // and its table cut off the end
    std::vector<TailPointer> pointers;
    std::string symbols;            // the symbol and string tables, to be found again
};

// The COFF symbol table with its string table (the 32-bit length in front of the strings
// counts itself), as [begin, end) in the file; empty when the file has none, it does not lie in
// the file, or it starts inside the headers (which every rewrite changes: no linker puts it
// there, and such a pointer leads to no table worth keeping).
std::pair<std::uint64_t, std::uint64_t> SymbolTableRange(const Layout& l) {
    const IMAGE_FILE_HEADER& f = l.ctx.Headers.File;
    const ByteView v = l.ctx.View;
    const std::uint64_t headers = std::max<std::uint64_t>(l.sectionTable + 40ull * l.sectionCount, l.sizeOfHeaders);
    if (f.PointerToSymbolTable == 0 || f.PointerToSymbolTable < headers) return {0, 0};
    const std::uint64_t begin = f.PointerToSymbolTable;
    const std::uint64_t strings = begin + 18ull * f.NumberOfSymbols;
    if (!v.contains(begin, strings - begin)) return {0, 0};
    std::uint64_t end = strings;
    if (v.contains(strings, 4)) {
        const std::uint32_t len = v.u32(strings);
        if (len >= 4 && v.contains(strings, len)) end = strings + len;
    }
    return {begin, end};
}

// The debug directory's entries with their file offsets (none when it is not in a section's
// raw data).
std::vector<std::pair<std::uint64_t, IMAGE_DEBUG_DIRECTORY>> DebugEntries(const Layout& l) {
    std::vector<std::pair<std::uint64_t, IMAGE_DEBUG_DIRECTORY>> entries;
    const IMAGE_DATA_DIRECTORY debug = l.Directory(IMAGE_DIRECTORY_ENTRY_DEBUG);
    constexpr std::uint64_t kEntry = sizeof(IMAGE_DEBUG_DIRECTORY);
    std::uint64_t at = 0;
    if (debug.Size < kEntry || !RvaToRaw(l, l.ctx.View, debug.VirtualAddress, debug.Size / kEntry * kEntry, at))
        return entries;
    for (std::uint64_t i = 0; i < debug.Size / kEntry; ++i)
        entries.emplace_back(at + kEntry * i, l.ctx.View.read<IMAGE_DEBUG_DIRECTORY>(at + kEntry * i));
    return entries;
}

// The file offsets that point past the sections' data: the symbol table, debug data that no
// section holds, the certificate table. Each gets its field's place in the file.
void FindTailPointers(const Layout& l, Plan& p) {
    const ByteView v = l.ctx.View;
    const auto add = [&](std::uint64_t fieldAt, std::uint32_t value) {
        if (value >= p.tailBegin && value < v.size()) p.pointers.push_back({fieldAt, value});
    };
    add(l.nt + 4 + offsetof(IMAGE_FILE_HEADER, PointerToSymbolTable), l.ctx.Headers.File.PointerToSymbolTable);
    // A debug directory that a hostile file maps into its headers is not followed: the headers
    // (and a new section's header after the table) are written by the rewrite itself.
    const std::uint64_t headers = std::max<std::uint64_t>(l.sectionTable + 40ull * (l.sectionCount + 1ull), l.sizeOfHeaders);
    for (const auto& [at, e] : DebugEntries(l))
        if (e.SizeOfData && at >= headers) add(at + offsetof(IMAGE_DEBUG_DIRECTORY, PointerToRawData), e.PointerToRawData);
    if (!p.certificate)
        add(l.dataDirs + 8ull * IMAGE_DIRECTORY_ENTRY_SECURITY, l.Directory(IMAGE_DIRECTORY_ENTRY_SECURITY).VirtualAddress);
}

// Data that must keep its bytes where it is: the symbol table, the debug directory and its
// data. A section holding any of it is not rewritten in place nor grown.
bool Overlaps(const Layout& l, std::uint64_t begin, std::uint64_t end) {
    const auto [sb, se] = SymbolTableRange(l);
    if (sb < se && sb < end && begin < se) return true;
    for (const auto& [at, e] : DebugEntries(l)) {
        if (at < end && begin < at + sizeof e) return true;  // the directory itself
        if (e.SizeOfData && e.PointerToRawData < end && begin < std::uint64_t{e.PointerToRawData} + e.SizeOfData)
            return true;
    }
    return false;
}

bool MakePlan(const Layout& l, const std::vector<TResourceEdit>& edits, bool dropSignature, Plan& p,
              std::string& error) {
    const ByteView image = l.ctx.View;
    const IMAGE_DATA_DIRECTORY cert = l.Directory(IMAGE_DIRECTORY_ENTRY_SECURITY);
    if (cert.Size != 0 && !dropSignature) {
        error = "the file carries an Authenticode signature that any change makes invalid; "
                "give --drop-signature to remove it with the change";
        return false;
    }
    p.certificate = cert.Size != 0;

    if (!CollectResources(image, p.resources, error)) return false;
    // A subtree shared by several entries is listed under each; the new tree holds it once.
    {
        const auto less = [](const TRawResource* a, const TRawResource* b) { return ResourceKeyLess(*a, *b); };
        std::set<const TRawResource*, decltype(less)> seen(less);
        std::vector<TRawResource> unique;
        for (TRawResource& r : p.resources)
            if (seen.insert(&r).second) unique.push_back(r);
        p.resources = std::move(unique);
    }
    if (!ApplyResourceEdits(p.resources, edits, error)) return false;

    const IMAGE_DATA_DIRECTORY old = l.Directory(IMAGE_DIRECTORY_ENTRY_RESOURCE);
    const int rs = old.Size ? SectionOf(l, old.VirtualAddress) : -1;
    std::uint64_t rawEnd = 0, virtEnd = 0;
    for (const IMAGE_SECTION_HEADER& s : l.sections) {
        if (s.SizeOfRawData) rawEnd = std::max<std::uint64_t>(rawEnd, std::uint64_t{s.PointerToRawData} + s.SizeOfRawData);
        virtEnd = std::max<std::uint64_t>(virtEnd, std::uint64_t{s.VirtualAddress} + std::max(s.VirtualSize, s.SizeOfRawData));
    }
    // The headers and the section table are never written over: the sections' data counts as
    // ending after them at the least.
    const std::uint64_t headerEnd = l.sectionTable + 40ull * l.sectionCount;
    rawEnd = std::max<std::uint64_t>(rawEnd, std::max<std::uint64_t>(headerEnd, l.sizeOfHeaders));
    rawEnd = std::min<std::uint64_t>(rawEnd, image.size());
    p.rawEnd = rawEnd;
    // No other section may claim the addresses [va, va + size): the new tree's addresses must
    // lead back to it.
    const auto alone = [&](std::size_t self, std::uint64_t va, std::uint64_t size) {
        for (std::size_t i = 0; i < l.sections.size(); ++i) {
            if (i == self) continue;
            const IMAGE_SECTION_HEADER& s = l.sections[i];
            const std::uint64_t b = s.VirtualAddress, e = b + std::max(s.VirtualSize, s.SizeOfRawData);
            if (b < va + size && va < e) return false;
        }
        return true;
    };
    // The size does not depend on the base address.
    p.treeSize = TreeWriter(p.resources, 0).Build().size();
    if (p.treeSize > 0xFFFFFFFFull) return error = "the resource tree would be too large", false;

    // The tail, without a certificate table being dropped at its end.
    p.tailEnd = image.size();
    if (p.certificate && cert.VirtualAddress >= rawEnd && std::uint64_t{cert.VirtualAddress} + cert.Size >= image.size() - 8 &&
        std::uint64_t{cert.VirtualAddress} + cert.Size <= image.size()) {
        p.tailEnd = cert.VirtualAddress;
        p.certCut = true;
    }
    const auto [symBegin, symEnd] = SymbolTableRange(l);
    if (symBegin < symEnd) p.symbols.assign(image.bytes(symBegin, symEnd - symBegin));

    // A dedicated resource section (the tree starts at its start) can take the new tree.
    if (rs >= 0) {
        const std::size_t self = static_cast<std::size_t>(rs);
        const IMAGE_SECTION_HEADER& h = l.sections[self];
        const bool dedicated = h.VirtualAddress == old.VirtualAddress && h.PointerToRawData >= headerEnd &&
                               h.PointerToRawData >= l.sizeOfHeaders &&
                               std::uint64_t{h.PointerToRawData} + h.SizeOfRawData <= rawEnd;
        // Address room: up to the next section's start.
        std::uint64_t room = UINT64_MAX;
        for (const IMAGE_SECTION_HEADER& s : l.sections)
            if (s.VirtualAddress > h.VirtualAddress) room = std::min<std::uint64_t>(room, s.VirtualAddress - h.VirtualAddress);
        const bool lastRaw = std::uint64_t{h.PointerToRawData} + h.SizeOfRawData >= rawEnd;
        const bool lastVirt = room == UINT64_MAX;
        const std::uint64_t grown = AlignUp(p.treeSize, l.fileAlignment);
        if (dedicated && p.treeSize <= h.SizeOfRawData && p.treeSize <= room && alone(self, h.VirtualAddress, p.treeSize) &&
            !Overlaps(l, h.PointerToRawData, std::uint64_t{h.PointerToRawData} + h.SizeOfRawData)) {
            p.placement = TResourcePlacement::InPlace;
            p.treeAt = h.PointerToRawData;
            p.treeRaw = h.SizeOfRawData;
        } else if (dedicated && lastRaw && lastVirt && alone(self, h.VirtualAddress, std::max(p.treeSize, grown)) &&
                   !Overlaps(l, h.PointerToRawData, rawEnd)) {
            if (h.PointerToRawData + grown > 0xFFFFFFFFull) return error = "the file would be too large", false;
            p.placement = TResourcePlacement::GrownLastSection;
            p.treeAt = h.PointerToRawData;
            p.treeRaw = grown;
        }
        if (p.treeRaw) {
            p.section = rs;
            p.treeRva = h.VirtualAddress;
        }
    }
    if (!p.treeRaw) {
        // A new section after the last one; its header needs room before the first section data.
        // The old tree stays where it was, unreferenced: the file grows by the whole new tree.
        p.newHeaderAt = headerEnd;
        std::uint64_t firstRaw = l.sizeOfHeaders;
        for (const IMAGE_SECTION_HEADER& s : l.sections)
            if (s.SizeOfRawData && s.PointerToRawData) firstRaw = std::min<std::uint64_t>(firstRaw, s.PointerToRawData);
        bool room = l.sectionCount != 0xFFFF && headerEnd + 40 <= firstRaw && image.contains(headerEnd, 40);
        for (std::uint64_t i = headerEnd; room && i < headerEnd + 40; ++i) room = image.u8(i) == 0;
        if (!room) return error = "there is no room in the headers for another section", false;
        p.placement = TResourcePlacement::NewSection;
        const std::uint64_t va = AlignUp(virtEnd, l.sectionAlignment);
        p.treeAt = AlignUp(rawEnd, l.fileAlignment);
        p.treeRaw = AlignUp(p.treeSize, l.fileAlignment);
        if (va + p.treeSize > 0xFFFFFFFFull || p.treeAt + p.treeRaw > 0xFFFFFFFFull)
            return error = "the image would be too large", false;
        p.treeRva = static_cast<std::uint32_t>(va);
    }
    p.newTailAt = p.placement == TResourcePlacement::InPlace ? rawEnd : p.treeAt + p.treeRaw;
    // Data that starts inside the sections' data and runs past its end (a symbol table that
    // a section's raw size claims in part) moves whole: the tail starts where it starts. The
    // bytes before the end stay in the section as well. In place nothing moves, and a grown
    // section never holds such data (see Overlaps).
    p.tailBegin = rawEnd;
    if (p.placement == TResourcePlacement::NewSection) {
        if (symBegin < rawEnd && symEnd > rawEnd) p.tailBegin = symBegin;
        for (const auto& [at, e] : DebugEntries(l))
            if (e.SizeOfData && e.PointerToRawData < rawEnd && std::uint64_t{e.PointerToRawData} + e.SizeOfData > rawEnd)
                p.tailBegin = std::min<std::uint64_t>(p.tailBegin, e.PointerToRawData);
    }
    FindTailPointers(l, p);
    const std::uint64_t tail = p.tailEnd > p.tailBegin ? p.tailEnd - p.tailBegin : 0;
    if (p.newTailAt + tail > 0xFFFFFFFFull) return error = "the file would be too large", false;
    return true;
}

std::vector<std::uint8_t> ApplyPlan(const Layout& l, const Plan& p) {
    const ByteView image = l.ctx.View;
    const std::vector<std::uint8_t> tree = TreeWriter(p.resources, p.treeRva).Build();
    std::vector<std::uint8_t> out(image.data(), image.data() + p.rawEnd);
    if (p.placement == TResourcePlacement::InPlace) {
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(p.treeAt),
                  out.begin() + static_cast<std::ptrdiff_t>(p.treeAt + p.treeRaw), 0);
    } else {
        out.resize(p.treeAt, 0);  // the grown section's old data goes; a new one starts aligned
        out.resize(p.treeAt + p.treeRaw, 0);
    }
    std::copy(tree.begin(), tree.end(), out.begin() + static_cast<std::ptrdiff_t>(p.treeAt));
    if (p.tailEnd > p.tailBegin) {
        const std::string_view tail = image.bytes(p.tailBegin, p.tailEnd - p.tailBegin);
        out.insert(out.end(), tail.begin(), tail.end());
    }
    return out;
}

void FinishHeaders(const Layout& l, const Plan& p, std::vector<std::uint8_t>& out) {
    const auto put16 = [&](std::uint64_t at, std::uint16_t v) { std::memcpy(out.data() + at, &v, 2); };
    const auto put32 = [&](std::uint64_t at, std::uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
    const auto get32 = [&](std::uint64_t at) { std::uint32_t v; std::memcpy(&v, out.data() + at, 4); return v; };
    const std::uint64_t sizeOfImageAt = l.optional + offsetof(IMAGE_OPTIONAL_HEADER, SizeOfImage),
                        initDataAt = l.optional + offsetof(IMAGE_OPTIONAL_HEADER, SizeOfInitializedData);
    const auto treeSize = static_cast<std::uint32_t>(p.treeSize);
    const auto raw = static_cast<std::uint32_t>(p.treeRaw);

    if (p.placement == TResourcePlacement::NewSection) {
        IMAGE_SECTION_HEADER h{};
        std::memcpy(h.Name, ".rsrc2", 6);
        h.VirtualSize = treeSize;
        h.VirtualAddress = p.treeRva;
        h.SizeOfRawData = raw;
        h.PointerToRawData = static_cast<std::uint32_t>(p.treeAt);
        h.Characteristics = kSectionCharacteristics;
        std::memcpy(out.data() + p.newHeaderAt, &h, 40);
        put16(l.nt + 4 + offsetof(IMAGE_FILE_HEADER, NumberOfSections), static_cast<std::uint16_t>(l.sectionCount + 1));
        put32(initDataAt, get32(initDataAt) + raw);
        put32(sizeOfImageAt, static_cast<std::uint32_t>(AlignUp(std::uint64_t{p.treeRva} + treeSize, l.sectionAlignment)));
    } else {
        const auto self = static_cast<std::size_t>(p.section);
        IMAGE_SECTION_HEADER h = l.sections[self];
        if (p.placement == TResourcePlacement::GrownLastSection) {
            put32(initDataAt, get32(initDataAt) + raw - h.SizeOfRawData);
            h.SizeOfRawData = raw;
            put32(sizeOfImageAt, static_cast<std::uint32_t>(AlignUp(std::uint64_t{h.VirtualAddress} + treeSize, l.sectionAlignment)));
        }
        h.VirtualSize = treeSize;
        std::memcpy(out.data() + l.sectionTable + 40 * self, &h, 40);
    }

    put32(l.dataDirs + 8 * IMAGE_DIRECTORY_ENTRY_RESOURCE, p.treeRva);
    put32(l.dataDirs + 8 * IMAGE_DIRECTORY_ENTRY_RESOURCE + 4, treeSize);
    // Whatever pointed into the tail follows it.
    for (const TailPointer& t : p.pointers)
        if (t.value < p.tailEnd) put32(t.fieldAt, static_cast<std::uint32_t>(t.value - p.tailBegin + p.newTailAt));
    if (p.certificate) {
        put32(l.dataDirs + 8 * IMAGE_DIRECTORY_ENTRY_SECURITY, 0);
        put32(l.dataDirs + 8 * IMAGE_DIRECTORY_ENTRY_SECURITY + 4, 0);
    }
    const std::uint64_t checksumAt = l.optional + offsetof(IMAGE_OPTIONAL_HEADER, CheckSum);
    put32(checksumAt, 0);
    put32(checksumAt, ComputePEChecksum({out.data(), out.size()}, checksumAt));
}

}  // namespace

bool RewriteResources(ByteView image, const std::vector<TResourceEdit>& edits, bool dropSignature,
                      TResourceRewrite& result, std::string& error) {
    Layout l;
    if (!ReadLayout(image, l, error)) return false;
    Plan p;
    if (!MakePlan(l, edits, dropSignature, p, error)) return false;
    std::vector<std::uint8_t> out = ApplyPlan(l, p);
    FinishHeaders(l, p, out);
    result.Image = std::move(out);
    result.Placement = p.placement;
    result.Resources = std::move(p.resources);
    result.CertificateTableCut = p.certCut;
    result.SymbolTable = std::move(p.symbols);
    return true;
}

bool RewriteResource(ByteView image, const TResId& type, const TResId& name, const TResId& lang,
                     std::uint32_t codePage, const std::string& data, bool dropSignature,
                     TResourceRewrite& result, std::string& error) {
    TResourceEdit e;
    e.Type = type, e.Name = name, e.Lang = lang, e.CodePage = codePage, e.Data = data;
    return RewriteResources(image, {e}, dropSignature, result, error);
}

}  // namespace vestrel
