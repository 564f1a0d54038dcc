// Version resources straight from the image.
#include "versioninfo/VersionResources.h"

#include <cstdlib>

#include "Orvane_Windows.h"
#include "directories/ResourceWalk.h"

namespace vestrel {

namespace {

// The language entry's text as a number, 0 when it is not one.
std::uint32_t LangNumber(const std::string& text) {
    if (text.empty() || text.size() > 10) return 0;
    std::uint64_t v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return 0;
        v = v * 10 + static_cast<unsigned>(ch - '0');
    }
    return v > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(v);
}

}  // namespace

TVersionResources ListVersionResources(ByteView image) {
    TVersionResources list;
    std::vector<TVersionResource>& out = list.Items;
    if (image.z16(0) != IMAGE_DOS_SIGNATURE) return list;
    const auto lfanew = static_cast<std::int32_t>(image.z32(0x3C));
    if (lfanew < 0 || static_cast<std::uint64_t>(lfanew) >= image.size()) return list;
    const auto nt = static_cast<std::uint64_t>(lfanew);
    const bool is64 = image.z16(nt + 24) == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    // The section table starts right after the optional header, as the loader finds it.
    const std::uint64_t sections = nt + 24 + image.z16(nt + 20);
    const std::uint16_t count = image.z16(nt + 6);
    const std::uint64_t dir = nt + 24 + (is64 ? 112 : 96) + 8 * IMAGE_DIRECTORY_ENTRY_RESOURCE;
    const std::uint32_t rva = image.z32(dir);
    if (image.z32(dir + 4) == 0) return list;

    // An RVA inside a section (by its virtual size, the first such section) maps to its raw
    // data; any other RVA is taken as a file offset.
    const auto translate = [&](std::uint32_t a) -> std::uint64_t {
        for (std::uint16_t i = 0; i < count; ++i) {
            const auto h = image.readZ<IMAGE_SECTION_HEADER>(sections + 40ull * i);
            if (h.VirtualAddress <= a && a - h.VirtualAddress < h.VirtualSize)
                return std::uint64_t{a} - h.VirtualAddress + h.PointerToRawData;
        }
        return a;
    };
    try {
        WalkResourceTree(
            image, translate(rva),
            [&](const TResourceLeaf& leaf) {
                TVersionResource r;
                r.Item.Name = leaf.Name;
                r.Item.Lang = LangNumber(leaf.Lang);
                r.Item.CodePage = leaf.CodePage;
                r.Item.RawDataSize = leaf.Size;
                r.NameId = leaf.NameId;
                r.LangId = leaf.LangId;
                r.DataOffset = translate(leaf.DataRVA);
                out.push_back(std::move(r));
                return true;
            },
            RT_VERSION);
    } catch (const EDecodeError& e) {
        // The walk ends at the fault; the resources found so far stay, and the fault is told.
        list.Error = e.what();
        list.ErrorOffset = e.Offset();
    }
    return list;
}

int ChooseVersionResource(const std::vector<TVersionResource>& list) {
    int first = -1;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].NameId != 1) continue;
        if (list[i].LangId == 0) return static_cast<int>(i);
        if (first < 0) first = static_cast<int>(i);
    }
    return first;
}

}  // namespace vestrel
