// The section table, data directories and address translation.
//
// Each operation has its own rule for which section holds an address; they differ on purpose
// and are shown side by side to the user:
//   RvaToPointer/RvaToOffset: RVA in [VA, VA + max(VirtualSize, SizeOfRawData)), first wins
//                             (looked up in an index built with the section table)
//   VaToOffset:               VA in [IB + VA, IB + VA + VirtualSize), first wins
//   Directories/entry point:  RVA in [VA, VA + (SizeOfRawData or VirtualSize)], last wins
//   FindSecDirFromAddress:    offset in [PointerToRawData, + SizeOfRawData), last wins
//   certificate table entry:  the same (the entry holds a file offset, not an RVA)
// All sums are 32-bit, wrapping like the loader's arithmetic.
#include <algorithm>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "Orvane_PE.h"

namespace vestrel {

namespace {

// The RVAs RvaToOffset gives to a section: [Start, End), where End is the wrapping 32-bit sum.
// A section whose sum wraps to or below its start gets none.
struct TRvaSpan {
    std::uint32_t Start, End;
    bool Empty() const { return End <= Start; }
};

TRvaSpan RvaSpanOf(const IMAGE_SECTION_HEADER& s) {
    const std::uint32_t size = std::max(s.VirtualSize, s.SizeOfRawData);
    return {s.VirtualAddress, static_cast<std::uint32_t>(s.VirtualAddress + size)};
}

// Splits the address space at every section start and end and gives each piece the lowest table
// position among the sections that cover it: one sweep over the sorted boundaries, with the
// sections entered so far in a min-heap by position. A section leaves the heap only when it
// reaches the top after its end has passed; the top is always a covering section.
std::vector<std::pair<std::uint32_t, std::int32_t>> BuildRvaIndex(
    const std::vector<IMAGE_SECTION_HEADER>& sections) {
    std::vector<std::int32_t> byStart;
    std::vector<std::uint32_t> bounds;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const TRvaSpan span = RvaSpanOf(sections[i]);
        if (span.Empty()) continue;
        byStart.push_back(static_cast<std::int32_t>(i));
        bounds.push_back(span.Start);
        bounds.push_back(span.End);
    }
    const auto startOf = [&](std::int32_t i) {
        return RvaSpanOf(sections[static_cast<std::size_t>(i)]).Start;
    };
    const auto endOf = [&](std::int32_t i) {
        return RvaSpanOf(sections[static_cast<std::size_t>(i)]).End;
    };
    std::sort(byStart.begin(), byStart.end(),
              [&](std::int32_t a, std::int32_t b) { return startOf(a) < startOf(b); });
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

    std::vector<std::pair<std::uint32_t, std::int32_t>> index;
    std::priority_queue<std::int32_t, std::vector<std::int32_t>, std::greater<>> active;
    std::size_t next = 0;
    for (const std::uint32_t at : bounds) {
        while (next < byStart.size() && startOf(byStart[next]) <= at) active.push(byStart[next++]);
        while (!active.empty() && endOf(active.top()) <= at) active.pop();
        const std::int32_t owner = active.empty() ? -1 : active.top();
        if (index.empty() ? owner >= 0 : index.back().second != owner)
            index.emplace_back(at, owner);
    }
    return index;
}

}  // namespace

std::uint16_t TPEReader::NumberOfSections() const {
    if (FNtHeaders < 0) return 0;
    return View().z16(static_cast<std::uint64_t>(FNtHeaders) + 6);
}

std::int32_t TPEReader::SectionCount() const {
    return FSig == IMAGE_NT_SIGNATURE ? NumberOfSections() : 0;
}

TSectionItem TPEReader::Sections(std::int32_t Index) const {
    TSectionItem item;
    const std::uint64_t at = static_cast<std::uint64_t>(std::max<std::int64_t>(FHeadersAddress, 0)) +
                             FHeadersSize + 40ull * static_cast<std::uint32_t>(Index);
    View().copyZ(at, &item.Data, sizeof(item.Data));
    std::size_t n = 0;
    while (n < 8 && item.Data.Name[n] != 0) ++n;
    item.Name = AnsiToUtf8({reinterpret_cast<const char*>(item.Data.Name), n});
    return item;
}

IMAGE_FILE_HEADER TPEReader::NtFileHeader() const {
    if (FNtHeaders < 0) return {};
    return View().readZ<IMAGE_FILE_HEADER>(static_cast<std::uint64_t>(FNtHeaders) + 4);
}

IMAGE_OPTIONAL_HEADER TPEReader::OptionalHeader32() const {
    if (FNtHeaders < 0) return {};
    return View().readZ<IMAGE_OPTIONAL_HEADER>(static_cast<std::uint64_t>(FNtHeaders) + 24);
}

TImageOptionalHeader64 TPEReader::OptionalHeader64() const {
    if (FNtHeaders < 0) return {};
    return View().readZ<TImageOptionalHeader64>(static_cast<std::uint64_t>(FNtHeaders) + 24);
}

IMAGE_DATA_DIRECTORY TPEReader::GetDataDirectory(std::uint16_t Index) const {
    if (FNtHeaders < 0) return {};
    const std::uint64_t at = static_cast<std::uint64_t>(FNtHeaders) + 24 + (FIs64 ? 112u : 96u) +
                             8ull * Index;
    return View().readZ<IMAGE_DATA_DIRECTORY>(at);
}

std::uint64_t TPEReader::GetDirectoryData(std::uint16_t Index) const {
    return RvaToPointer(GetDataDirectory(Index).VirtualAddress, true);
}

void TPEReader::CacheSectionHeaders() {
    FSecHdr.clear();
    const std::int32_t n = NumberOfSections();
    FSecHdr.reserve(static_cast<std::size_t>(n));
    // The raw headers only: the names are decoded when a caller asks for a section.
    const std::uint64_t table =
        static_cast<std::uint64_t>(std::max<std::int64_t>(FHeadersAddress, 0)) + FHeadersSize;
    for (std::int32_t i = 0; i < n; ++i) {
        IMAGE_SECTION_HEADER h;
        View().copyZ(table + 40ull * static_cast<std::uint32_t>(i), &h, sizeof(h));
        FSecHdr.push_back(h);
    }
    FRvaIndex = BuildRvaIndex(FSecHdr);
}

// Decoders translate once per thunk, name or leaf, and a table may hold 65,535 sections, so the
// first-wins rule is answered from the index instead of walking the table.
std::uint32_t TPEReader::RvaToOffset(std::uint32_t RVA) const {
    auto at = std::upper_bound(
        FRvaIndex.begin(), FRvaIndex.end(), RVA,
        [](std::uint32_t rva, const auto& range) { return rva < range.first; });
    if (at == FRvaIndex.begin()) return RVA;
    --at;
    if (at->second < 0) return RVA;
    const IMAGE_SECTION_HEADER& s = FSecHdr[static_cast<std::size_t>(at->second)];
    return RVA - s.VirtualAddress + s.PointerToRawData;
}

std::uint64_t TPEReader::RvaToPointer(std::uint32_t RVA, bool Translate) const {
    if (!Translate) return RVA;
    return RvaToOffset(RVA);
}

std::uint32_t TPEReader::VaToOffset(std::uint32_t VA) const {
    if (VA == 0) return 0;
    const auto ib = static_cast<std::uint32_t>(FIs64 ? OptionalHeader64().ImageBase
                                                     : OptionalHeader32().ImageBase);
    if (SectionCount() == 0) return VA;
    for (const auto& s : FSecHdr) {
        const std::uint32_t lo = ib + s.VirtualAddress;
        if (lo <= VA && VA < static_cast<std::uint32_t>(lo + s.VirtualSize))
            return VA - lo + s.PointerToRawData;
    }
    return VA;
}

TDirectoryItem TPEReader::Directories(std::int32_t Index) const {
    TDirectoryItem item;
    item.Data = GetDataDirectory(static_cast<std::uint16_t>(Index));
    item.Name = DirectoryName(Index);
    item.RawDataOffset = RvaToOffset(item.Data.VirtualAddress);
    // The cached table holds what Sections() reads; only the winner's name is made.
    const std::int32_t n = std::min<std::int32_t>(SectionCount(), static_cast<std::int32_t>(FSecHdr.size()));
    std::int32_t found = -1;
    if (Index == IMAGE_DIRECTORY_ENTRY_SECURITY) {
        // The certificate table is not loaded: its entry holds a file offset, and the section
        // is the one whose raw data holds that offset (none past the last section's raw data).
        item.RawDataOffset = item.Data.VirtualAddress;
        found = SectionAtFileOffset(item.Data.VirtualAddress);
    }
    for (std::int32_t i = 0; i < n && Index != IMAGE_DIRECTORY_ENTRY_SECURITY; ++i) {
        const IMAGE_SECTION_HEADER& s = FSecHdr[static_cast<std::size_t>(i)];
        const std::uint32_t size = s.SizeOfRawData ? s.SizeOfRawData : s.VirtualSize;
        if (s.VirtualAddress <= item.Data.VirtualAddress &&
            item.Data.VirtualAddress <= static_cast<std::uint32_t>(s.VirtualAddress + size))
            found = i;
    }
    if (found >= 0) {
        item.Section = Sections(found).Name;
        item.SectionIndex = found;
    }
    return item;
}

std::int32_t TPEReader::GetSectionIndexByName(std::string_view AName) const {
    const std::int32_t n = SectionCount();
    for (std::int32_t i = 0; i < n; ++i)
        if (SameTextAscii(Sections(i).Name, AName)) return i;
    return -1;
}

TSectionItem TPEReader::GetSectionByName(std::string_view AName) const {
    const std::int32_t i = GetSectionIndexByName(AName);
    return i < 0 ? TSectionItem{} : Sections(i);
}

bool TPEReader::SectionExists(std::string_view ASectionName, std::int64_t& AHeader) const {
    AHeader = FHeadersAddress + FHeadersSize - 40;
    const std::int32_t n = NumberOfSections();
    const std::string_view want = ASectionName.substr(0, std::min<std::size_t>(8, ASectionName.size()));
    for (std::int32_t i = 0; i < n; ++i) {
        AHeader += 40;
        const std::string name = Sections(i).Name;
        if (SameTextAscii(std::string_view(name).substr(0, std::min<std::size_t>(8, name.size())),
                          want))
            return true;
    }
    return false;
}

std::int32_t TPEReader::SectionAtFileOffset(std::int64_t AAddress) const {
    const std::int32_t n = std::min<std::int32_t>(SectionCount(), static_cast<std::int32_t>(FSecHdr.size()));
    std::int32_t found = -1;
    for (std::int32_t i = 0; i < n; ++i) {
        const IMAGE_SECTION_HEADER& s = FSecHdr[static_cast<std::size_t>(i)];
        if (s.SizeOfRawData == 0) continue;
        const std::int64_t lo = s.PointerToRawData;
        if (lo <= AAddress && AAddress <= lo + s.SizeOfRawData - 1) found = i;
    }
    return found;
}

void TPEReader::FindSecDirFromAddress(std::int64_t AAddress, std::string& ASection,
                                      std::string& ADirectory) const {
    ASection.clear();
    ADirectory.clear();
    if (FNtHeaders < 0) return;
    const std::int32_t found = SectionAtFileOffset(AAddress);
    if (found >= 0) ASection = Sections(found).Name;
    for (std::int32_t d = 0; d < static_cast<std::int32_t>(IMAGE_NUMBEROF_DIRECTORY_ENTRIES); ++d) {
        const TDirectoryItem dir = Directories(d);
        if (dir.Data.Size == 0) continue;
        const std::int64_t lo = dir.RawDataOffset;
        if (lo <= AAddress && AAddress <= lo + dir.Data.Size - 1) {
            ADirectory = dir.Name;
            ASection = dir.Section;
        }
    }
}

}  // namespace vestrel
