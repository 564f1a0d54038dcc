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
#include "reader/ReadContext.h"

#include <algorithm>
#include <functional>
#include <queue>

#include "core/Text.h"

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

bool TReadContext::IsDOSImage() const { return View.z16(0) == IMAGE_DOS_SIGNATURE; }

bool TReadContext::IsPEImage() const {
    return NtHeaders >= 0 &&
           View.contains(static_cast<std::uint64_t>(NtHeaders), sizeof(TImageNtHeaders)) &&
           Headers.NtSignature == IMAGE_NT_SIGNATURE;
}

std::uint16_t TReadContext::NumberOfSections() const {
    if (NtHeaders < 0) return 0;
    return Headers.File.NumberOfSections;
}

std::int32_t TReadContext::SectionCount() const {
    return Signature == IMAGE_NT_SIGNATURE ? NumberOfSections() : 0;
}

IMAGE_SECTION_HEADER TReadContext::SectionHeader(std::int32_t Index) const {
    IMAGE_SECTION_HEADER h;
    const std::uint64_t at = static_cast<std::uint64_t>(std::max<std::int64_t>(HeadersAddress, 0)) +
                             HeadersSize + 40ull * static_cast<std::uint32_t>(Index);
    View.copyZ(at, &h, sizeof(h));
    return h;
}

std::string TReadContext::SectionName(std::int32_t Index) const {
    const IMAGE_SECTION_HEADER h = SectionHeader(Index);
    std::size_t n = 0;
    while (n < 8 && h.Name[n] != 0) ++n;
    return AnsiToUtf8({reinterpret_cast<const char*>(h.Name), n});
}

TImageHeaders ReadImageHeaders(ByteView view, std::int64_t nt) {
    TImageHeaders h;
    h.Dos = view.readZ<IMAGE_DOS_HEADER>(0);
    if (nt < 0) return h;
    const auto at = static_cast<std::uint64_t>(nt);
    h.NtSignature = view.z32(at);
    h.File = view.readZ<IMAGE_FILE_HEADER>(at + 4);
    h.Optional32 = view.readZ<IMAGE_OPTIONAL_HEADER>(at + kOptionalHeaderOffset);
    h.Optional64 = view.readZ<TImageOptionalHeader64>(at + kOptionalHeaderOffset);
    return h;
}

IMAGE_FILE_HEADER TReadContext::NtFileHeader() const { return Headers.File; }

IMAGE_OPTIONAL_HEADER TReadContext::OptionalHeader32() const { return Headers.Optional32; }

TImageOptionalHeader64 TReadContext::OptionalHeader64() const { return Headers.Optional64; }

IMAGE_DATA_DIRECTORY TReadContext::GetDataDirectory(std::uint16_t Index) const {
    if (NtHeaders < 0 || Index >= IMAGE_NUMBEROF_DIRECTORY_ENTRIES) return {};
    return Is64 ? Headers.Optional64.DataDirectory[Index] : Headers.Optional32.DataDirectory[Index];
}

std::uint64_t TReadContext::GetDirectoryData(std::uint16_t Index) const {
    return RvaToPointer(GetDataDirectory(Index).VirtualAddress, true);
}

void TReadContext::CacheSectionHeaders() {
    SectionTable.clear();
    const std::int32_t n = NumberOfSections();
    SectionTable.reserve(static_cast<std::size_t>(n));
    // The raw headers only: the names are decoded when a caller asks for a section.
    for (std::int32_t i = 0; i < n; ++i) SectionTable.push_back(SectionHeader(i));
    RvaIndex = BuildRvaIndex(SectionTable);
}

// Decoders translate once per thunk, name or leaf, and a table may hold 65,535 sections, so the
// first-wins rule is answered from the index instead of walking the table.
std::uint32_t TReadContext::RvaToOffset(std::uint32_t RVA) const {
    auto at = std::upper_bound(
        RvaIndex.begin(), RvaIndex.end(), RVA,
        [](std::uint32_t rva, const auto& range) { return rva < range.first; });
    if (at == RvaIndex.begin()) return RVA;
    --at;
    if (at->second < 0) return RVA;
    const IMAGE_SECTION_HEADER& s = SectionTable[static_cast<std::size_t>(at->second)];
    return RVA - s.VirtualAddress + s.PointerToRawData;
}

std::uint64_t TReadContext::RvaToPointer(std::uint32_t RVA, bool Translate) const {
    if (!Translate) return RVA;
    return RvaToOffset(RVA);
}

std::uint32_t TReadContext::VaToOffset(std::uint32_t VA) const {
    if (VA == 0) return 0;
    const auto ib = static_cast<std::uint32_t>(Is64 ? OptionalHeader64().ImageBase
                                                    : OptionalHeader32().ImageBase);
    if (SectionCount() == 0) return VA;
    for (const auto& s : SectionTable) {
        const std::uint32_t lo = ib + s.VirtualAddress;
        if (lo <= VA && VA < static_cast<std::uint32_t>(lo + s.VirtualSize))
            return VA - lo + s.PointerToRawData;
    }
    return VA;
}

bool TReadContext::SectionExists(std::string_view ASectionName, std::int64_t& AHeader) const {
    AHeader = HeadersAddress + HeadersSize - 40;
    const std::int32_t n = NumberOfSections();
    const std::string_view want = ASectionName.substr(0, std::min<std::size_t>(8, ASectionName.size()));
    for (std::int32_t i = 0; i < n; ++i) {
        AHeader += 40;
        const std::string name = SectionName(i);
        if (SameTextAscii(std::string_view(name).substr(0, std::min<std::size_t>(8, name.size())),
                          want))
            return true;
    }
    return false;
}

std::int32_t TReadContext::SectionAtFileOffset(std::int64_t AAddress) const {
    const std::int32_t n = std::min<std::int32_t>(SectionCount(), static_cast<std::int32_t>(SectionTable.size()));
    std::int32_t found = -1;
    for (std::int32_t i = 0; i < n; ++i) {
        const IMAGE_SECTION_HEADER& s = SectionTable[static_cast<std::size_t>(i)];
        if (s.SizeOfRawData == 0) continue;
        const std::int64_t lo = s.PointerToRawData;
        if (lo <= AAddress && AAddress <= lo + s.SizeOfRawData - 1) found = i;
    }
    return found;
}

}  // namespace vestrel
