// The resource directory tree, flattened into one item per data leaf (the walk and its bounds:
// directories/ResourceWalk.h), and the lookups over that list.
#include <algorithm>
#include <array>
#include <vector>

#include "Orvane_PE.h"
#include "directories/ResourceWalk.h"

namespace vestrel {

namespace {

struct TypeRow {
    std::uint32_t id;
    const char* name;
};
constexpr std::array<TypeRow, 24> kResourceTypes{{
    {1, "CURSOR"},       {2, "BITMAP"},     {3, "ICON"},        {4, "MENU"},
    {5, "DIALOG"},       {6, "STRING"},     {7, "FONTDIR"},     {8, "FONT"},
    {9, "ACCELERATOR"},  {10, "RCDATA"},    {11, "MESSAGETABLE"}, {12, "GROUP_CURSOR"},
    {14, "GROUP_ICON"},  {16, "VERSION"},   {17, "DLGINCLUDE"}, {19, "PLUGPLAY"},
    {20, "VXD"},         {21, "ANICURSOR"}, {22, "ANIICON"},    {23, "HTML"},
    {24, "MANIFEST"},    {125, "REGISTRY"}, {126, "TYPELIB"},   {127, "AVI"},
}};

}  // namespace

std::string ResourceTypeName(std::uint32_t Id) {
    for (const auto& row : kResourceTypes)
        if (row.id == Id) return row.name;
    return std::to_string(Id);
}

void TPEReader::ReadResources() {
    if (GetDataDirectory(IMAGE_DIRECTORY_ENTRY_RESOURCE).Size == 0) return;
    const ByteView v = View();
    WalkResourceTree(v, GetDirectoryData(IMAGE_DIRECTORY_ENTRY_RESOURCE), [&](const TResourceLeaf& leaf) {
        std::uint32_t typeValue = leaf.TypeId;
        if (typeValue == 0 || typeValue > 24) {
            if (SameTextAscii(leaf.TypeName, "REGISTRY")) typeValue = RT_REGISTRY;
            else if (SameTextAscii(leaf.TypeName, "TYPELIB")) typeValue = RT_TYPELIB;
            else if (SameTextAscii(leaf.TypeName, "AVI")) typeValue = RT_AVI;
        }
        TResourceItem item;
        item.Lang = leaf.Lang;
        item.RawDataSize = leaf.Size;
        item.CodePage = leaf.CodePage;
        item.Typ = typeValue;
        item.TypeName = typeValue < 65536 ? ResourceTypeName(typeValue) : '"' + leaf.TypeName + '"';
        item.Name = leaf.Name;
        item.RawDataOffset = leaf.DataRVA;
        item.Offset = RvaToOffset(leaf.DataRVA);
        item.RawDataAddress = RvaToPointer(leaf.DataRVA, true);
        const std::uint64_t end = std::uint64_t{item.Offset} + item.RawDataSize;
        if (end < v.size()) item.Entropy = FileRangeEntropy(item.RawDataAddress, item.RawDataSize);
        FResSize += item.RawDataSize;
        FRD.push_back(std::move(item));
        return true;
    });
    for (const auto& item : FRD) {
        if (item.Typ == RT_RCDATA && SameTextAscii(item.Name, "PACKAGEINFO")) {
            FIPI = true;
            break;
        }
    }
}

TResourceItem TPEReader::GetResourceByName(std::string_view AName,
                                           std::string_view ATypename) const {
    for (const auto& item : FRD)
        if (SameTextAscii(item.Name, AName) &&
            (ATypename.empty() || SameTextAscii(item.TypeName, ATypename)))
            return item;
    return {};
}

std::int32_t TPEReader::GetResourceIndexByName(std::string_view AName) const {
    for (std::size_t i = 0; i < FRD.size(); ++i)
        if (SameTextAscii(FRD[i].Name, AName)) return static_cast<std::int32_t>(i);
    return -1;
}

bool TPEReader::ResourceExists(std::string_view AName) const {
    return GetResourceIndexByName(AName) >= 0;
}

}  // namespace vestrel
