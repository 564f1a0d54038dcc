// The reader's view of the section table and the data directories; the translations themselves
// live in the read context (reader/ReadContext.cpp, with the table of address rules).
#include <algorithm>

#include "Orvane_PE.h"
#include "reader/Decoders.h"

namespace vestrel {

// Answers questions about sections and data directories by forwarding to the read context FCtx,
// which Analyze fills and Close resets, so answers belong to the file opened last. Lookups by name
// walk the sections in table order, while DirectoryItem joins a directory entry to its file offset
// and section. FindSecDirFromAddress goes the other way, from a file offset back to names, by
// testing it against each directory's item.
std::int32_t TPEReader::SectionCount() const { return FCtx.SectionCount(); }

TSectionItem TPEReader::Sections(std::int32_t Index) const {
    TSectionItem item;
    item.Data = FCtx.SectionHeader(Index);
    item.Name = FCtx.SectionName(Index);
    return item;
}

IMAGE_FILE_HEADER TPEReader::NtFileHeader() const { return FCtx.NtFileHeader(); }

IMAGE_OPTIONAL_HEADER TPEReader::OptionalHeader32() const { return FCtx.OptionalHeader32(); }

TImageOptionalHeader64 TPEReader::OptionalHeader64() const { return FCtx.OptionalHeader64(); }

IMAGE_DATA_DIRECTORY TPEReader::GetDataDirectory(std::uint16_t Index) const {
    return FCtx.GetDataDirectory(Index);
}

std::uint64_t TPEReader::GetDirectoryData(std::uint16_t Index) const {
    return FCtx.GetDirectoryData(Index);
}

std::uint32_t TPEReader::RvaToOffset(std::uint32_t RVA) const { return FCtx.RvaToOffset(RVA); }

std::uint64_t TPEReader::RvaToPointer(std::uint32_t RVA, bool Translate) const {
    return FCtx.RvaToPointer(RVA, Translate);
}

std::uint32_t TPEReader::VaToOffset(std::uint32_t VA) const { return FCtx.VaToOffset(VA); }

TDirectoryItem TPEReader::Directories(std::int32_t Index) const { return DirectoryItem(FCtx, Index); }

// Takes the context rather than a reader, so CheckShape can use it during loading as Directories
// does afterwards.
TDirectoryItem DirectoryItem(const TReadContext& ctx, std::int32_t Index) {
    TDirectoryItem item;
    item.Data = ctx.GetDataDirectory(static_cast<std::uint16_t>(Index));
    item.Name = DirectoryName(Index);
    item.RawDataOffset = ctx.RvaToOffset(item.Data.VirtualAddress);
    // The cached table holds what Sections() reads; only the winner's name is made.
    const std::vector<IMAGE_SECTION_HEADER>& table = ctx.SectionTable;
    // Bounds the loop by the cached table as well as the declared count; DropFile clears that
    // table, so after a release the loop finds no section.
    const std::int32_t n = std::min<std::int32_t>(ctx.SectionCount(), static_cast<std::int32_t>(table.size()));
    std::int32_t found = -1;
    if (Index == IMAGE_DIRECTORY_ENTRY_SECURITY) {
        // The certificate table is not loaded: its entry holds a file offset, and the section
        // is the one whose raw data holds that offset (none past the last section's raw data).
        item.RawDataOffset = item.Data.VirtualAddress;
        found = ctx.SectionAtFileOffset(item.Data.VirtualAddress);
    }
    // No break: the last match wins. The upper bound is inclusive, so with sections of size 0x1000
    // at 0x1000 and 0x2000, address 0x2000 matches both and goes to the second.
    for (std::int32_t i = 0; i < n && Index != IMAGE_DIRECTORY_ENTRY_SECURITY; ++i) {
        const IMAGE_SECTION_HEADER& s = table[static_cast<std::size_t>(i)];
        // Raw size comes first here and VirtualSize only replaces a zero, the reverse of
        // VirtualExtent in ShapeChecks.cpp.
        const std::uint32_t size = s.SizeOfRawData ? s.SizeOfRawData : s.VirtualSize;
        if (s.VirtualAddress <= item.Data.VirtualAddress &&
            item.Data.VirtualAddress <= static_cast<std::uint32_t>(s.VirtualAddress + size))
            found = i;
    }
    if (found >= 0) {
        item.Section = ctx.SectionName(found);
        item.SectionIndex = found;
    }
    return item;
}

// Of several sections with the same name the first is returned; -1 means none.
std::int32_t TPEReader::GetSectionIndexByName(std::string_view AName) const {
    const std::int32_t n = SectionCount();
    for (std::int32_t i = 0; i < n; ++i)
        if (SameTextAscii(Sections(i).Name, AName)) return i;
    return -1;
}

// An unknown name gives a default-constructed item, not an error.
TSectionItem TPEReader::GetSectionByName(std::string_view AName) const {
    const std::int32_t i = GetSectionIndexByName(AName);
    return i < 0 ? TSectionItem{} : Sections(i);
}

bool TPEReader::SectionExists(std::string_view ASectionName, std::int64_t& AHeader) const {
    return FCtx.SectionExists(ASectionName, AHeader);
}

// AAddress is a file offset, not an RVA. Both outputs are cleared first, so they stay empty when
// there are no NT headers or nothing holds the offset.
void TPEReader::FindSecDirFromAddress(std::int64_t AAddress, std::string& ASection,
                                      std::string& ADirectory) const {
    ASection.clear();
    ADirectory.clear();
    if (FCtx.NtHeaders < 0) return;
    const std::int32_t found = FCtx.SectionAtFileOffset(AAddress);
    if (found >= 0) ASection = Sections(found).Name;
    for (std::int32_t d = 0; d < static_cast<std::int32_t>(IMAGE_NUMBEROF_DIRECTORY_ENTRIES); ++d) {
        const TDirectoryItem dir = Directories(d);
        if (dir.Data.Size == 0) continue;
        const std::int64_t lo = dir.RawDataOffset;
        // Offset 0x400 with size 0x20 covers 0x400 to 0x41F. Where directories nest, the highest
        // index wins, as with an import address table (12) inside the import directory (1).
        if (lo <= AAddress && AAddress <= lo + dir.Data.Size - 1) {
            ADirectory = dir.Name;
            // Replaces the section found by offset with the directory's own, even when that is
            // empty.
            ASection = dir.Section;
        }
    }
}

}  // namespace vestrel
