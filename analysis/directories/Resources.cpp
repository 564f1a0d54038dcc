// The resource directory tree, flattened into one item per data leaf (the walk and its bounds:
// directories/ResourceWalk.h), and the lookups over that list.
#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "Orvane_PE.h"
#include "directories/ResourceWalk.h"
#include "reader/Decoders.h"

namespace vestrel {

namespace {

// Flattens the resource tree into a list of entries and answers lookups over it. For each leaf
// handed on by WalkResourceTree, ReadResources appends one TResourceEntry whose type, name and
// language are indices into r.ResourceTexts, not strings. ResourceItem turns such an entry back
// into text, and ResourceIndexByName scans the list from the front. The TPEReader methods forward
// to these two over FResults, so they see only what ReadResources has already stored.
struct TypeRow {
    std::uint32_t id;
    const char* name;
};
// The ids have gaps (13, 15 and 18 among them), so a row is found by comparing ids, not by
// position.
constexpr std::array<TypeRow, 24> kResourceTypes{{
    {1, "CURSOR"},       {2, "BITMAP"},     {3, "ICON"},        {4, "MENU"},
    {5, "DIALOG"},       {6, "STRING"},     {7, "FONTDIR"},     {8, "FONT"},
    {9, "ACCELERATOR"},  {10, "RCDATA"},    {11, "MESSAGETABLE"}, {12, "GROUP_CURSOR"},
    {14, "GROUP_ICON"},  {16, "VERSION"},   {17, "DLGINCLUDE"}, {19, "PLUGPLAY"},
    {20, "VXD"},         {21, "ANICURSOR"}, {22, "ANIICON"},    {23, "HTML"},
    {24, "MANIFEST"},    {125, "REGISTRY"}, {126, "TYPELIB"},   {127, "AVI"},
}};

}  // namespace

// Id 16 gives "VERSION"; an id without a row, such as 13, gives its decimal text "13".
std::string ResourceTypeName(std::uint32_t Id) {
    for (const auto& row : kResourceTypes)
        if (row.id == Id) return row.name;
    return std::to_string(Id);
}

// When the walk throws, the entries and texts added so far stay in `r`, but the PACKAGEINFO scan
// at the end is not reached.
void ReadResources(const TReadContext& ctx, TReaderResults& r, const TRangeEntropy& entropy) {
    if (ctx.GetDataDirectory(IMAGE_DIRECTORY_ENTRY_RESOURCE).Size == 0) return;
    const ByteView v = ctx.View;
    // Leaves of one name directory share their type and name, and leaves share a few languages:
    // each column stores a text once while it has seen few distinct ones, and after that again
    // only when it differs from the last one stored (a bounded table, so a hostile tree with
    // millions of distinct names costs one entry each and no more).
    struct Column {
        std::unordered_map<std::string, std::uint32_t> seen;
        std::string lastText;
        // UINT32_MAX marks a column that has stored nothing yet; without it a first text that is
        // empty would match the empty lastText and return a bogus index.
        std::uint32_t last = UINT32_MAX;
    } typeColumn, nameColumn, langColumn;
    // Returns the index of `text` in r.ResourceTexts, adding it if needed. Languages 1033, 1033,
    // 1031, 1033 add two texts: the second is caught by lastText, the fourth by the table. Columns
    // do not share tables, so a text used in two columns is stored twice.
    const auto intern = [&](Column& c, const std::string& text) {
        if (c.last != UINT32_MAX && c.lastText == text) return c.last;
        const auto it = c.seen.find(text);
        if (it != c.seen.end()) {
            c.last = it->second;
        } else {
            // Taken before the push_back, so it is the index the new text is about to get.
            c.last = static_cast<std::uint32_t>(r.ResourceTexts.size());
            r.ResourceTexts.push_back(ctx.Text->Add(text));
            if (c.seen.size() < 1024) c.seen.emplace(text, c.last);
        }
        c.lastText = text;
        return c.last;
    };
    std::string typeName;
    WalkResourceTree(v, ctx.GetDirectoryData(IMAGE_DIRECTORY_ENTRY_RESOURCE), [&](const TResourceLeaf& leaf) {
        std::uint32_t typeValue = leaf.TypeId;
        // Ids 1 to 24 are kept as they are. A named type has bit 31 set and so lands here, where
        // three known names are mapped to their numeric types.
        if (typeValue == 0 || typeValue > 24) {
            if (SameTextAscii(leaf.TypeName, "REGISTRY")) typeValue = RT_REGISTRY;
            else if (SameTextAscii(leaf.TypeName, "TYPELIB")) typeValue = RT_TYPELIB;
            else if (SameTextAscii(leaf.TypeName, "AVI")) typeValue = RT_AVI;
        }
        TResourceEntry item;
        item.Lang = intern(langColumn, leaf.Lang);
        item.RawDataSize = leaf.Size;
        item.CodePage = leaf.CodePage;
        item.Typ = typeValue;
        // A named type that was not mapped keeps bit 31, is therefore above 65535, and is shown in
        // quotes; a plain id such as 300 becomes "300".
        typeName = typeValue < 65536 ? ResourceTypeName(typeValue) : '"' + leaf.TypeName + '"';
        item.TypeName = intern(typeColumn, typeName);
        item.Name = intern(nameColumn, leaf.Name);
        // Holds the RVA from the data entry; the translated file position goes into Offset.
        item.RawDataOffset = leaf.DataRVA;
        item.Offset = ctx.RvaToOffset(leaf.DataRVA);
        // Summed in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass the size
        // test.
        const std::uint64_t end = std::uint64_t{item.Offset} + item.RawDataSize;
        if (end < v.size()) item.Entropy = entropy(item.Offset, item.RawDataSize);
        r.ResourceSize += item.RawDataSize;
        r.Resources.push_back(item);
        return true;
    });
    for (const auto& item : r.Resources) {
        if (item.Typ == RT_RCDATA && SameTextAscii(r.ResourceText(item.Name), "PACKAGEINFO")) {
            r.IsPackageInfo = true;
            break;
        }
    }
}

// `i` must be a valid index; it is not checked here, so a -1 from the lookup has to be caught
// first, as GetResourceByName does.
TResourceItem ResourceItem(const TReaderResults& r, std::int32_t i) {
    const TResourceEntry& e = r.Resources[static_cast<std::size_t>(i)];
    TResourceItem item;
    item.Typ = e.Typ;
    item.TypeName = r.ResourceText(e.TypeName);
    item.Name = r.ResourceText(e.Name);
    item.Lang = r.ResourceText(e.Lang);
    item.CodePage = e.CodePage;
    item.Offset = e.Offset;
    item.RawDataAddress = e.Offset;
    item.RawDataOffset = e.RawDataOffset;
    item.RawDataSize = e.RawDataSize;
    item.Entropy = e.Entropy;
    return item;
}

// The first match in walk order wins, and an empty ATypename accepts every type. Types are
// compared by their stored text, so an unmapped named type matches only with its quotes. Returns
// -1 when nothing matches.
std::int32_t ResourceIndexByName(const TReaderResults& r, std::string_view AName,
                                 std::string_view ATypename) {
    for (std::size_t i = 0; i < r.Resources.size(); ++i) {
        const TResourceEntry& e = r.Resources[i];
        if (SameTextAscii(r.ResourceText(e.Name), AName) &&
            (ATypename.empty() || SameTextAscii(r.ResourceText(e.TypeName), ATypename)))
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

TResourceItem TPEReader::Resources(std::int32_t i) const { return ResourceItem(*FResults, i); }

TResourceItem TPEReader::GetResourceByName(std::string_view AName,
                                           std::string_view ATypename) const {
    const std::int32_t i = GetResourceIndexByName(AName, ATypename);
    return i < 0 ? TResourceItem{} : Resources(i);
}

std::int32_t TPEReader::GetResourceIndexByName(std::string_view AName) const {
    return GetResourceIndexByName(AName, {});
}

std::int32_t TPEReader::GetResourceIndexByName(std::string_view AName,
                                               std::string_view ATypename) const {
    return ResourceIndexByName(*FResults, AName, ATypename);
}

bool TPEReader::ResourceExists(std::string_view AName) const {
    return GetResourceIndexByName(AName) >= 0;
}

}  // namespace vestrel
