// The resource directory tree, flattened into one item per data leaf.
//
// The walk follows the stored order depth-first. A hostile tree cannot make it run away:
//   - an entry that points at the directory it is the first entry of is skipped, and so is
//     any entry that points back at a directory on the path to it (a longer cycle);
//   - the depth is bounded (real trees have three levels);
//   - a work budget linear in the file size bounds the entries visited and the name
//     characters copied, since shared subtrees and overlapping directories could otherwise
//     multiply them (the entropy of many leaves over the same bytes stays linear through
//     TPEReader::FileRangeEntropy);
//   - the leaves listed are bounded by the 24 bytes a leaf of a real tree needs (its 8-byte
//     entry and its 16-byte data entry), so shared language directories cannot list more
//     leaves than the file holds.
// Anything that would lie outside the file, or running out of the work budget, ends the walk;
// the items found so far stay.
#include <algorithm>
#include <array>
#include <vector>

#include "Orvane_PE.h"
#include "directories/ResourceNames.h"

namespace vestrel {

namespace {

constexpr std::uint32_t kNameIsString = 0x80000000u;
constexpr std::uint32_t kDataIsDirectory = 0x80000000u;
constexpr int kMaxDepth = 32;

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

namespace {

class ResourceWalker {
public:
    ResourceWalker(const TPEReader& reader, TResourceData& items, std::int64_t& total)
        : r_(reader), v_(reader.View()), items_(items), total_(total), textBudget_(v_.size()) {
        root_ = reader.GetDirectoryData(2);
        const std::uint64_t size = v_.size();
        entryBudget_ = size / 8 + 64;
        leafBudget_ = size / 24 + 64;
    }

    void WalkRoot() {
        const std::uint64_t count = EntryCount(root_);
        path_.push_back(root_);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t at = root_ + 16 + 8 * i;
            ChargeResourceBudget(entryBudget_, 1);
            const std::uint32_t name = v_.u32(at);
            const std::string typeText = EntryText(name);
            ReadDirectory(at, name, typeText, 1);
        }
    }

private:
    // The file offset of a directory, name or data entry: offsets inside the tree count from
    // the translated start of the resource directory.
    std::uint64_t Pointer(std::uint32_t offset) const { return root_ + (offset & 0x7FFFFFFFu); }

    std::uint64_t EntryCount(std::uint64_t dir) const {
        return std::uint64_t{v_.u16(dir + 12)} + v_.u16(dir + 14);
    }


    std::string EntryText(std::uint32_t name) {
        if (!(name & kNameIsString)) return std::to_string(name & 0xFFFFu);
        return ResourceNameString(v_, Pointer(name), textBudget_);
    }

    void ReadDirectory(std::uint64_t entryAt, std::uint32_t typeValue, const std::string& typeText,
                       int depth) {
        const std::string entryText = EntryText(v_.u32(entryAt));
        const std::uint64_t dir = Pointer(v_.u32(entryAt + 4));
        // An entry that is the first entry of the directory it points at.
        if (entryAt == dir + 16) return;
        if (depth > kMaxDepth) return;
        for (const std::uint64_t ancestor : path_)
            if (ancestor == dir) return;
        const std::uint64_t count = EntryCount(dir);
        path_.push_back(dir);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t at = dir + 16 + 8 * i;
            ChargeResourceBudget(entryBudget_, 1);
            const std::uint32_t childName = v_.u32(at);
            const std::uint32_t childData = v_.u32(at + 4);
            if (childData & kDataIsDirectory) {
                ReadDirectory(at, typeValue, typeText, depth + 1);
                continue;
            }
            if (typeValue == 0 || typeValue > 24) {
                if (SameTextAscii(typeText, "REGISTRY")) typeValue = 125;
                else if (SameTextAscii(typeText, "TYPELIB")) typeValue = 126;
                else if (SameTextAscii(typeText, "AVI")) typeValue = 127;
            }
            AddItem(entryText, typeValue, typeText, childName, Pointer(childData));
        }
        path_.pop_back();
    }

    void AddItem(const std::string& name, std::uint32_t typeValue, const std::string& typeText,
                 std::uint32_t langName, std::uint64_t dataEntry) {
        ChargeResourceBudget(leafBudget_, 1);
        TResourceItem item;
        item.Lang = EntryText(langName);
        const std::uint32_t rva = v_.u32(dataEntry);
        item.RawDataSize = v_.u32(dataEntry + 4);
        item.CodePage = v_.u32(dataEntry + 8);
        item.Typ = typeValue;
        item.TypeName = typeValue < 65536 ? ResourceTypeName(typeValue) : '"' + typeText + '"';
        item.Name = name;
        textBudget_.Charge(item.Name.size() + item.TypeName.size(), kResourceBudgetSpent);
        item.RawDataOffset = rva;
        item.Offset = r_.RvaToOffset(rva);
        item.RawDataAddress = r_.RvaToPointer(rva, true);
        const std::uint64_t end = std::uint64_t{item.Offset} + item.RawDataSize;
        if (end < v_.size()) item.Entropy = r_.FileRangeEntropy(item.RawDataAddress, item.RawDataSize);
        total_ += item.RawDataSize;
        items_.push_back(std::move(item));
    }

    const TPEReader& r_;
    const ByteView v_;
    TResourceData& items_;
    std::int64_t& total_;
    std::uint64_t root_ = 0;
    std::vector<std::uint64_t> path_;  // the directories from the root to the current one
    std::uint64_t entryBudget_ = 0, leafBudget_ = 0;
    CopyBudget textBudget_;
};

}  // namespace

void TPEReader::ReadResources() {
    if (GetDataDirectory(2).Size == 0) return;
    ResourceWalker(*this, FRD, FResSize).WalkRoot();
    for (const auto& item : FRD) {
        if (item.Typ == 10 && SameTextAscii(item.Name, "PACKAGEINFO")) {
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
