// Header dumps: the DOS header, the PE file and optional headers, the NE and LE headers and the
// Rich header, as name=value rows driven by tables of {label, offset, width, format}.
#include <algorithm>
#include <cstring>

#include "Orvane_PE.h"
#include "core/Digest.h"
#include "core/Format.h"
#include "reader/HeaderTables.h"
#include "reader/Decoders.h"

namespace vestrel {

namespace {

using Kind = TRowFormat;

// One line of a dump. The offset counts from the start of the header being shown, so the same
// table serves wherever that header lies in the file.
struct Row {
    const char* label;
    std::uint32_t offset;
    std::uint8_t width;  // bytes
    Kind kind;
};

// The offset is narrowed to 16 bits for TFieldAt. The tables here reach 194 at most; a row past
// 65535 would be cut.
std::string RowText(const ByteView& v, std::uint64_t base, const Row& r) {
    return HeaderRowText(v, base, r.label, {static_cast<std::uint16_t>(r.offset), r.width}, r.kind);
}

// The index is the word's number in the DOS header, so label i belongs to offset 2 * i. Entry 30,
// at offset 60, is the exception: it labels the 32-bit e_lfanew. Reordering the labels would pair
// them with wrong values.
constexpr const char* kDosLabels[31] = {
    "Magic number", "Bytes on last page of file", "Pages in file", "Relocations",
    "Size of header in paragraphs", "Minimum extra paragraphs needed",
    "Maximum extra paragraphs needed", "Initial (relative) SS value", "Initial SP value",
    "Checksum", "Initial IP value", "Initial (relative) CS value",
    "File address of relocation table", "Overlay number", "Reserved[0]", "Reserved[1]",
    "Reserved[2]", "Reserved[3]", "OEM identifier", "OEM information", "Reserved[0]",
    "Reserved[1]", "Reserved[2]", "Reserved[3]", "Reserved[4]", "Reserved[5]", "Reserved[6]",
    "Reserved[7]", "Reserved[8]", "Reserved[9]", "File address of new exe header"};

// NE rows 2 to 24 and 26 to 30; row 1 (signature) and row 25 (target system) are special.
constexpr Row kNeRows1[] = {
    {"Linker version", 2, 1, Kind::Pair8},
    {"Offset of Entry Table", 4, 2, Kind::Hex4},
    {"Number of bytes in Entry Table", 6, 2, Kind::Dec},
    {"Checksum of whole file", 8, 4, Kind::Hex8},
    {"Program flags", 12, 1, Kind::Hex2},
    {"Application flags", 13, 1, Kind::Hex2},
    {"Automatic data segment number", 14, 1, Kind::Hex4},
    {"Initial heap allocation", 16, 2, Kind::Hex4},
    {"Initial stack allocation", 18, 2, Kind::Hex4},
    {"Initial CS:IP setting", 20, 4, Kind::Hex8},
    {"Initial SS:SP setting", 24, 4, Kind::Hex8},
    {"Count of file segments", 28, 2, Kind::Dec},
    {"Entries in Module Reference Table", 30, 2, Kind::Dec},
    {"Size of non-resident name table", 32, 2, Kind::Dec},
    {"Offset of Segment Table", 34, 2, Kind::Hex4},
    {"Offset of Resource Table", 36, 2, Kind::Hex4},
    {"Offset of resident name table", 38, 2, Kind::Hex4},
    {"Offset of Module Reference Table", 40, 2, Kind::Hex4},
    {"Offset of Imported Names Table", 42, 2, Kind::Hex4},
    {"Offset of Non-resident Names Table", 44, 4, Kind::Hex8},
    {"Count of movable entries", 48, 2, Kind::Dec},
    {"Segment alignment shift count", 50, 2, Kind::Hex4},
    {"Count of resource segments", 52, 2, Kind::Dec},
};
// Starts at byte 55 because byte 54, the target system, is shown as text between the two tables.
// PairHiLo puts the high byte first: a version word of 0x030A shows as 3.10.
constexpr Row kNeRows2[] = {
    {"Other .EXE flags", 55, 1, Kind::Hex2},
    {"Offset to return thunks", 56, 2, Kind::Hex4},
    {"Offset to segment ref. bytes", 58, 2, Kind::Hex4},
    {"Minimum code swap area size", 60, 2, Kind::Hex4},
    {"Expected Windows version number", 62, 2, Kind::PairHiLo},
};

// LE rows 4 and 7 to 46 (rows 5 and 6 are the CPU and OS texts).
constexpr Row kLeRows1[] = {{"The EXE format level", 4, 4, Kind::Dec}};
// Starts at 12, after the CPU and OS words at 8 and 10, and runs in steps of 4 without a gap up to
// byte 172, where ReadLERows adds the reserved bytes.
constexpr Row kLeRows2[] = {
    {"Module version", 12, 4, Kind::Dec},
    {"Module flags", 16, 4, Kind::Hex8},
    {"Module pages", 20, 4, Kind::Dec},
    {"Number of objects for instruction pointer", 24, 4, Kind::Dec},
    {"Extended instruction pointer", 28, 4, Kind::Hex8},
    {"Number of objects for stack pointer", 32, 4, Kind::Dec},
    {"Extended stack pointer", 36, 4, Kind::Hex8},
    {"VXD page size", 40, 4, Kind::Dec},
    {"Last page size in VXD", 44, 4, Kind::Hex4},
    {"Fixup section size", 48, 4, Kind::Dec},
    {"Fixup section checksum", 52, 4, Kind::Hex8},
    {"Loader section size", 56, 4, Kind::Dec},
    {"Loader section checksum", 60, 4, Kind::Hex8},
    {"Object table offset", 64, 4, Kind::Hex8},
    {"Number of objects in module", 68, 4, Kind::Dec},
    {"Object page map offset", 72, 4, Kind::Hex8},
    {"Object iterated data map offset", 76, 4, Kind::Hex8},
    {"Offset of Resource Table", 80, 4, Kind::Hex8},
    {"Number of resource entries", 84, 4, Kind::Dec},
    {"Offset of resident name table", 88, 4, Kind::Hex8},
    {"Offset of Entry Table", 92, 4, Kind::Hex8},
    {"Offset of Module Directive Table", 96, 4, Kind::Hex8},
    {"Number of module directives", 100, 4, Kind::Dec},
    {"Offset of Fixup Page Table", 104, 4, Kind::Hex8},
    {"Offset of Fixup Record Table", 108, 4, Kind::Hex8},
    {"Offset of Import Module Name Table", 112, 4, Kind::Hex8},
    {"Number of entries in Import Module Name Table", 116, 4, Kind::Dec},
    {"Offset of Import Procedure Name Table", 120, 4, Kind::Hex8},
    {"Offset of Per-Page Checksum Table", 124, 4, Kind::Hex8},
    {"Offset of Enumerated Data Pages", 128, 4, Kind::Hex8},
    {"Number of preload pages", 132, 4, Kind::Dec},
    {"Offset of Non-resident Names Table", 136, 4, Kind::Hex8},
    {"Size of Non-resident Name Table", 140, 4, Kind::Dec},
    {"Non-resident Name Table Checksum", 144, 4, Kind::Hex8},
    {"Number of objects for automatic data object", 148, 4, Kind::Dec},
    {"Offset of the debugging information", 152, 4, Kind::Hex8},
    {"The length of the debugging info. in bytes", 156, 4, Kind::Dec},
    {"Number of instance pages in preload section of VXD file", 160, 4, Kind::Dec},
    {"Number of instance pages in demand load section of VXD file", 164, 4, Kind::Dec},
    {"Size of heap - for 16-bit apps", 168, 4, Kind::Dec},
};
// Resumes at 184, behind the twelve reserved bytes from 172 on, and ends at 196, the end of the LE
// header.
constexpr Row kLeRows3[] = {
    {"Win res offset", 184, 4, Kind::Hex8},
    {"Win res length", 188, 4, Kind::Dec},
    {"Device ID for VxD", 192, 2, Kind::Dec},
    {"DDK version for VxD", 194, 2, Kind::PairHiLo},
};

// N is deduced from the array, so a row added to a table is shown without a count to update. Bytes
// past the end of the view read as zero, so a header cut short still yields all its rows.
template <std::size_t N>
void AddRows(NameValueList& list, const ByteView& v, std::uint64_t base, const Row (&rows)[N]) {
    for (const Row& r : rows) list.Add(RowText(v, base, r));
}

// Returns the whole row, label included, ready to be added to the list. A code without a name is
// shown as its number: 7 gives "CPU type=7".
std::string LeCpuText(std::uint16_t cpu) {
    switch (cpu) {
        case 1: return "CPU type=Intel 80286+";
        case 2: return "CPU type=Intel 80386+";
        case 3: return "CPU type=Intel 80486+";
        case 4: return "CPU type=Intel 80586+";
        case 0x20: return "CPU type=Intel i860 (N10) ";
        case 0x21: return "CPU type=Intel \"N11\"";
        case 0x40: return "CPU type=MIPS Mark I (R2000,R3000)";
        case 0x41: return "CPU type=MIPS Mark II (R6000)";
        case 0x42: return "CPU type=MIPS Mark III (R4000)";
        default: return Fmt("%s=%d", "CPU type", cpu);
    }
}

// Built like LeCpuText, with the number as fallback: 0 gives "OS type=0".
std::string LeOsText(std::uint16_t os) {
    switch (os) {
        case 1: return "OS type=OS/2";
        case 2: return "OS type=Windows";
        case 3: return "OS type=MS-DOS 4.x";
        case 4: return "OS type=Windows 386";
        default: return Fmt("%s=%d", "OS type", os);
    }
}

// Unlike the two LE texts, a code without a name gives "unknown" and its number does not appear in
// the row.
std::string NeTargetText(std::uint8_t exetyp) {
    switch (exetyp) {
        case 1: return "Target Operating system=OS/2";
        case 2: return "Target Operating system=Windows";
        case 3: return "Target Operating system=MS-DOS 4.x";
        case 4: return "Target Operating system=Windows 386";
        case 5: return "Target Operating system=Borland Operating System Services";
        default: return "Target Operating system=unknown";
    }
}

}  // namespace

namespace {

// Reads the header copied into the context, not the view. ReadHeaders calls it before its first
// return, so a plain MS-DOS program gets these rows too.
void ReadDOSRows(const TReadContext& ctx, TReaderResults& r) {
    // The DOS header is 30 words and the 32-bit e_lfanew.
    const ByteView dos = RecordBytes(ctx.Headers.Dos);
    for (std::uint32_t row = 0; row < 30; ++row)
        r.DOSRows.Add(Fmt("%s=0x%4.4X", kDosLabels[row], dos.z16(2ull * row)));
    // The cast shows the bit pattern of a negative e_lfanew: -1 appears as 0xFFFFFFFF.
    r.DOSRows.Add(Fmt("%s=0x%8.8X", kDosLabels[30],
                      static_cast<std::uint32_t>(ctx.Headers.Dos.e_lfanew)));
}

void ReadPERows(const TReadContext& ctx, TReaderResults& r) {
    const IMAGE_FILE_HEADER& fh = ctx.Headers.File;
    const std::uint32_t sig = ctx.Headers.NtSignature;
    r.FileRows.Add(Fmt("%s=0x%8.8X (%s)", "Signature", sig, ExecutableTypeName(sig)));
    r.FileRows.Add(Fmt("%s=%s", "Machine", MachineName(fh.Machine)));
    r.FileRows.Add(Fmt("%s=%d", "Number of sections", fh.NumberOfSections));
    r.FileRows.Add(Fmt("%s=%s", "Timestamp", DateTimeToText(UnixTimeToDateTime(fh.TimeDateStamp))));
    r.FileRows.Add(Fmt("%s=0x%8.8X", "Pointer to symbol table", fh.PointerToSymbolTable));
    // Shown as signed, so a count of 0xFFFFFFFF appears as -1.
    r.FileRows.Add(Fmt("%s=%d", "Number of symbols", static_cast<std::int32_t>(fh.NumberOfSymbols)));
    r.FileRows.Add(Fmt("%s=%d", "Size of optional header", fh.SizeOfOptionalHeader));
    r.FileRows.Add(Fmt("%s=0x%4.4X", "Characteristics", fh.Characteristics));
    // The table's offsets count from the start of the optional header, so the view covers just
    // that structure and the rows are read with base 0. It points into ctx and copies nothing.
    const ByteView optional =
        ctx.Is64 ? RecordBytes(ctx.Headers.Optional64) : RecordBytes(ctx.Headers.Optional32);
    for (const TOptionalHeaderRow& row : OptionalHeaderRows()) {
        const TFieldAt at = ctx.Is64 ? row.At64 : row.At32;
        // Two kinds of row are skipped: the minor half of a version, which is printed with its
        // major half, and a field the layout lacks, such as BaseOfData in PE32+.
        if (row.Label && at.Width != 0)
            r.OptionalRows.Add(HeaderRowText(optional, 0, row.Label, at,
                                             ctx.Is64 ? row.Format64 : row.Format32));
    }
}

void ReadNERows(const TReadContext& ctx, TReaderResults& r, std::uint64_t ne) {
    const ByteView v = ctx.View;
    const std::uint16_t magic = v.z16(ne);
    // The signature is a 16-bit word here but printed with eight digits like the PE one, so NE
    // shows as 0x0000454E.
    r.FileRows.Add(Fmt("%s=0x%8.8X (%s)", "Signature", magic, ExecutableTypeName(magic)));
    AddRows(r.FileRows, v, ne, kNeRows1);
    // Has to stand between the two tables to keep the rows in the order of their offsets: 2 to 52,
    // then 54, then 55 to 62.
    r.FileRows.Add(NeTargetText(v.z8(ne + 54)));
    AddRows(r.FileRows, v, ne, kNeRows2);
}

void ReadLERows(const TReadContext& ctx, TReaderResults& r, std::uint64_t le) {
    const ByteView v = ctx.View;
    const std::uint16_t magic = v.z16(le);
    r.FileRows.Add(Fmt("%s=0x%8.8X (%s)", "Signature", magic, ExecutableTypeName(magic)));
    // A zero byte means little endian and any other value is shown as big endian; the word order
    // at offset 3 is treated the same way.
    r.FileRows.Add(v.z8(le + 2) == 0 ? "Byte ordering for the VXD=Little endian"
                                     : "Byte ordering for the VXD=Big endian");
    r.FileRows.Add(v.z8(le + 3) == 0 ? "Word ordering for the VXD=Little endian"
                                     : "Word ordering for the VXD=Big endian");
    AddRows(r.FileRows, v, le, kLeRows1);
    r.FileRows.Add(LeCpuText(v.z16(le + 8)));
    r.FileRows.Add(LeOsText(v.z16(le + 10)));
    AddRows(r.FileRows, v, le, kLeRows2);
    // Covers bytes 172 to 183, the gap between kLeRows2 and kLeRows3. Each row shows a single
    // byte, so 0x7F appears as 0x0000007F.
    for (std::uint32_t i = 0; i < 12; ++i)
        r.FileRows.Add(Fmt("Reserverd[%d]=0x%8.8X", i, v.z8(le + 172 + i)));
    AddRows(r.FileRows, v, le, kLeRows3);
}

// The Rich header hash as analysts' tools define it: MD5 of the header's bytes from offset 0x80
// (where linkers put "DanS" and three copies of the key) up to the "Rich" marker, each byte
// XORed with the key. Those tools take no header that starts elsewhere: then "".
std::string RichHeaderHash(ByteView v, const TRichEntries& rich) {
    constexpr std::uint64_t kStart = 0x80;
    // At least the four opening words must fit before the marker, and the distance must be whole
    // words, because the key is applied in 4-byte steps from 0x80. The size test comes first, so
    // the subtraction cannot wrap.
    if (rich.At < kStart + 16 || (rich.At - kStart) % 4 != 0) return {};
    const std::uint32_t check = v.z32(kStart + 4);
    // The three words after "DanS" are zeros before the XOR, so in the file each of them equals
    // the key. That is why the word at 0x84 can decode the one at 0x80 and must be repeated at
    // 0x88 and 0x8C.
    if ((v.z32(kStart) ^ check) != 0x536E6144 || v.z32(kStart + 8) != check ||
        v.z32(kStart + 12) != check)
        return {};
    std::uint8_t key[4], buf[4096];
    std::memcpy(key, &rich.Key, 4);  // little-endian, as the words are XORed
    TMd5Sum sum;
    for (std::uint64_t at = kStart; at < rich.At;) {
        // Works in pieces so that a long header needs no buffer of its own size. The piece length
        // must stay a multiple of 4, as 4096 is: key[i % 4] starts again at 0 with each piece and
        // would otherwise fall out of step with the file.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, rich.At - at));
        for (std::size_t i = 0; i < n; ++i) buf[i] = static_cast<std::uint8_t>(v.z8(at + i) ^ key[i % 4]);
        sum.Add(buf, n);
        at += n;
    }
    return sum.Hex();
}

// Finds the header and stores only its position, key and entry count; RichEntry decodes the
// entries later. If there is no marker or the key is zero, it returns before touching r.
void ReadRichHeader(const TReadContext& ctx, TReaderResults& r, std::uint32_t limit) {
    // The "Rich" marker is searched byte by byte below the NT headers; the key follows it.
    const ByteView v = ctx.View;
    const std::uint64_t end = std::min<std::uint64_t>(limit, v.size());
    std::int64_t at = -1;
    // memchr jumps to the next 'R', and p moves there before the word is compared. An 'R' that
    // does not begin "Rich" costs one step, since the loop's increment goes on from the byte after
    // it.
    for (std::uint64_t p = 0; p < end; ++p) {
        const void* hit = std::memchr(v.data() + p, 'R', static_cast<std::size_t>(end - p));
        if (!hit) break;
        p = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(hit) - v.data());
        if (v.z32(p) == 0x68636952) {  // "Rich"
            at = static_cast<std::int64_t>(p);
            break;
        }
    }
    if (at < 0) return;
    const std::uint32_t key = v.z32(static_cast<std::uint64_t>(at) + 4);
    if (key == 0) return;
    // The entries stay in the file and are read on access: a hostile file can fill everything
    // below the marker with them. Entry i is the pair of words ending 8 * i bytes below the
    // marker, its count word above its ID word; the list ends at "DanS" or the file's start.
    std::uint64_t words = 0;
    // Counts the words between "DanS" and the marker, padding included. With "DanS" at 0x80, three
    // padding words, two entries from 0x90 and the marker at 0xA0, it counts 7 words. Halving
    // gives 3 and drops the odd padding word at 0x84; the loop below removes the third pair, at
    // 0x88, leaving 2.
    for (std::int64_t pos = at - 4; pos > 0; pos -= 4, ++words)
        if ((v.z32(static_cast<std::uint64_t>(pos)) ^ key) == 0x536E6144) break;  // "DanS"
    // The position and key must be stored before the trimming loop, because RichEntry decodes with
    // them.
    r.Rich.At = static_cast<std::uint64_t>(at);
    r.Rich.Key = key;
    r.Rich.Count = words / 2;
    // Entries of ID 0 and build 0 at the end of the list are padding.
    while (r.Rich.Count > 0) {
        // The highest index is the entry farthest from the marker, next to "DanS", where the
        // padding lies. Trimming stops at the first entry that is not zero, so a zero entry
        // between others is kept.
        const TRichRecord last = RichEntry(r.Rich, v, r.Rich.Count - 1);
        if (last.ID != 0 || last.Version != 0) break;
        --r.Rich.Count;
    }
    r.RichHash = RichHeaderHash(v, r.Rich);
}

}  // namespace

// Index 0 is the entry nearest the marker, so the order is the reverse of the file's. With the
// marker at 0xA0, entry 0 has its count at 0x9C and its ID word at 0x98, entry 1 at 0x94 and 0x90.
// Entries held in Detached are used instead of the file. The caller must keep k below Count: it is
// not checked here.
TRichRecord RichEntry(const TRichEntries& rich, ByteView file, std::uint64_t k) {
    if (!rich.Detached.empty()) return rich.Detached[k];
    const std::uint32_t count = file.z32(rich.At - 4 - 8 * k) ^ rich.Key;
    const std::uint32_t id = file.z32(rich.At - 8 - 8 * k) ^ rich.Key;
    // The decoded word carries two values: 0x01041234 splits into 0x0104 and 0x1234.
    return {static_cast<std::uint16_t>(id >> 16), static_cast<std::uint16_t>(id & 0xFFFF), count};
}

// Decodes the entry anew on each call. The index must be from 0 to the entry count minus 1; a
// negative one would become a huge unsigned value.
TRichRecord TPEReader::RichHeader(std::int32_t i) const {
    return RichEntry(FResults->Rich, View(), static_cast<std::uint64_t>(i));
}

// Decodes all entries into a table of its own, in RichEntry's order, so its memory grows with the
// count found in the file.
TRichTable TPEReader::RichHeader() const {
    const TRichEntries& rich = FResults->Rich;
    TRichTable out;
    out.reserve(static_cast<std::size_t>(rich.Count));
    for (std::uint64_t k = 0; k < rich.Count; ++k) out.push_back(RichEntry(rich, View(), k));
    return out;
}

// Fills the results in stages: the type name and DOS rows for any file, then, if e_lfanew points
// into the file, the entry point's section, the overlay, the Rich header and the rows of the newer
// header.
void ReadHeaders(const TReadContext& ctx, TReaderResults& r) {
    const ByteView v = ctx.View;
    switch (ctx.Signature) {
        case IMAGE_VXD_SIGNATURE: r.TypeName = "LE"; break;
        case IMAGE_OS2_SIGNATURE: r.TypeName = "NE"; break;
        case IMAGE_NT_SIGNATURE: r.TypeName = ctx.Is64 ? "PE32+" : "PE32"; break;
        case IMAGE_DOS_SIGNATURE: r.TypeName = "DOS"; break;
        default: break;
    }
    ReadDOSRows(ctx, r);

    const auto lfanew = static_cast<std::int32_t>(v.z32(0x3C));
    // The reads at e_lfanew and its casts to unsigned below rely on this range check. A file that
    // fails it keeps just its type name and DOS rows.
    if (lfanew < 0 || lfanew >= r.MappedSize) return;
    // Set before the search, so an entry point that no section holds leaves offset 0, an empty
    // name and index -1.
    r.FileOffset = 0;
    r.EPSection.clear();
    r.EPSectionIndex = -1;

    if (ctx.Signature == IMAGE_NT_SIGNATURE && ctx.NtHeaders >= 0) {
        if (ctx.NtFileHeader().Characteristics & IMAGE_FILE_DLL) r.TypeName = Fmt("%s DLL", r.TypeName);
        const std::uint32_t ep = ctx.OptionalHeader32().AddressOfEntryPoint;  // same offset in both
        const std::int32_t n = ctx.SectionCount();
        // The loop does not stop at a match, so the last matching section in table order is kept.
        // The upper bound is inclusive: with sections at 0x1000 (size 0x1000) and 0x2000, entry
        // point 0x2000 matches both and the second one stays.
        for (std::int32_t i = 0; i < n; ++i) {
            const IMAGE_SECTION_HEADER s = ctx.SectionHeader(i);
            // A section without raw data is measured by its VirtualSize, so an entry point in one
            // that is filled only at run time is still found.
            const std::uint32_t size = s.SizeOfRawData ? s.SizeOfRawData : s.VirtualSize;
            if (s.VirtualAddress <= ep && ep <= static_cast<std::uint32_t>(s.VirtualAddress + size)) {
                r.EPSectionIndex = i;
                r.EPSection = ctx.SectionName(i);
                // With PointerToRawData 0x400 and VirtualAddress 0x1000, entry point 0x1234 gives
                // file offset 0x634.
                r.FileOffset = s.PointerToRawData + ep - s.VirtualAddress;
            }
        }
        // Only the last section in table order decides where the overlay starts. If its data is at
        // 0x4C00 with size 0x400 and the file has 0x5200 bytes, the overlay starts at 0x5000. If
        // the data reaches the end of the file, OverlayStart is left as it was.
        if (n > 0) {
            const IMAGE_SECTION_HEADER last = ctx.SectionHeader(n - 1);
            // Summed in 64 bits: a wrapped 32-bit sum would put the overlay inside the section
            // (files past 4 GiB, or hostile raw pointers near the top of the range).
            const std::int64_t sectionEnd = std::int64_t{last.PointerToRawData} +
                                            std::int64_t{last.SizeOfRawData};
            if (sectionEnd < r.MappedSize) r.OverlayStart = sectionEnd;
        }
    }

    // Runs for NE and LE files too; e_lfanew is the upper limit for the start of the marker.
    ReadRichHeader(ctx, r, static_cast<std::uint32_t>(lfanew));

    // The NE and LE headers stand where the NT headers would.
    const auto hdr = static_cast<std::uint64_t>(lfanew);
    switch (ctx.Signature) {
        case IMAGE_VXD_SIGNATURE: ReadLERows(ctx, r, hdr); break;
        case IMAGE_OS2_SIGNATURE:
            r.LinkerVersion = Fmt("%d.%d", v.z8(hdr + 2), v.z8(hdr + 3));
            ReadNERows(ctx, r, hdr);
            break;
        case IMAGE_NT_SIGNATURE:
            // The signature alone is not enough: without usable NT headers no PE rows, linker
            // version or operating system are set.
            if (ctx.NtHeaders >= 0) {
                // The 32-bit layout also serves PE32+ here because the linker and operating system
                // versions have the same offsets in both. A field such as ImageBase does not, and
                // must be read through the layout that matches.
                const IMAGE_OPTIONAL_HEADER o = ctx.OptionalHeader32();  // fields shared by both layouts
                r.LinkerVersion = Fmt("%d.%d", o.MajorLinkerVersion, o.MinorLinkerVersion);
                ReadPERows(ctx, r);
                r.OperatingSystem = OperatingSystemName(o.MajorOperatingSystemVersion,
                                                        o.MinorOperatingSystemVersion);
            }
            break;
        default: break;
    }
}

}  // namespace vestrel
