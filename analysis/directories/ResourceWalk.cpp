// The resource-tree walk.
#include "directories/ResourceWalk.h"

#include <cstddef>
#include <vector>

#include "Orvane_Windows.h"

#include "core/ByteCursor.h"
#include "core/CopyBudget.h"

namespace vestrel {

namespace {

constexpr int kMaxDepth = 32;

void Charge(std::uint64_t& budget) {
    if (budget == 0) throw EDecodeError(kResourceBudgetSpent);
    --budget;
}

class Walker {
public:
    Walker(ByteView v, std::uint64_t root, const std::function<bool(const TResourceLeaf&)>& onLeaf)
        : v_(v), root_(root), onLeaf_(onLeaf), textBudget_(v.size()),
          entryBudget_(v.size() / 8 + 64), leafBudget_(v.size() / 24 + 64) {}

    bool Root(std::optional<std::uint32_t> onlyType) {
        onlyType_ = onlyType;
        return Entries(root_, 0, 0, {});
    }

private:
    // Offsets inside the tree count from the translated start of the resource directory.
    std::uint64_t Pointer(std::uint32_t offset) const { return root_ + (offset & 0x7FFFFFFFu); }
    std::uint64_t EntryCount(std::uint64_t dir) const {
        using D = IMAGE_RESOURCE_DIRECTORY;
        return std::uint64_t{v_.u16(dir + offsetof(D, NumberOfNamedEntries))} +
               v_.u16(dir + offsetof(D, NumberOfIdEntries));
    }

    // A 16-bit count, then that many UTF-16 units; the copy is charged in units, or in bytes of
    // UTF-8 when those are more (a unit may take up to three bytes).
    std::string EntryText(std::uint32_t name) {
        if (!(name & IMAGE_RESOURCE_NAME_IS_STRING)) return std::to_string(name & 0xFFFFu);
        const std::uint64_t at = Pointer(name);
        const std::uint16_t len = v_.u16(at);
        textBudget_.Charge(len, kResourceBudgetSpent);
        std::string text = ByteCursor(v_, at + 2, at + 2 + 2ull * len).Text16(len);
        if (text.size() > len) textBudget_.Charge(text.size() - len, kResourceBudgetSpent);
        return text;
    }

    // The entries of directory `dir` at `depth` (0: the root, whose entries are the types);
    // its leaves take the entry that led to it (`nameId`, `name`) as their name.
    bool Entries(std::uint64_t dir, int depth, std::uint32_t nameId, const std::string& name) {
        if (depth > kMaxDepth) return true;
        for (const std::uint64_t ancestor : path_)
            if (ancestor == dir) return true;
        path_.push_back(dir);
        const std::uint64_t count = EntryCount(dir);
        for (std::uint64_t i = 0; i < count; ++i) {
            using E = IMAGE_RESOURCE_DIRECTORY_ENTRY;
            const std::uint64_t at = dir + sizeof(IMAGE_RESOURCE_DIRECTORY) + sizeof(E) * i;
            Charge(entryBudget_);
            const std::uint32_t childName = v_.u32(at + offsetof(E, Name));
            if (depth == 0) {
                if (onlyType_ && childName != *onlyType_) continue;
                leaf_.TypeId = childName;
                leaf_.TypeName = EntryText(childName);
            }
            const std::uint32_t childData = v_.u32(at + offsetof(E, OffsetToData));
            // Every root entry leads to a type directory, whatever its high bit says.
            if (depth == 0 || (childData & IMAGE_RESOURCE_DATA_IS_DIRECTORY)) {
                const std::string childText = depth == 0 ? leaf_.TypeName : EntryText(childName);
                if (!Entries(Pointer(childData), depth + 1, childName, childText)) return false;
                continue;
            }
            Charge(leafBudget_);
            leaf_.NameId = nameId;
            leaf_.Name = name;
            leaf_.LangId = childName;
            leaf_.Lang = EntryText(childName);
            textBudget_.Charge(leaf_.Name.size() + leaf_.TypeName.size(), kResourceBudgetSpent);
            const std::uint64_t data = Pointer(childData);
            leaf_.DataEntryOffset = data;
            using L = IMAGE_RESOURCE_DATA_ENTRY;
            leaf_.DataRVA = v_.u32(data + offsetof(L, OffsetToData));
            leaf_.Size = v_.u32(data + offsetof(L, Size));
            leaf_.CodePage = v_.u32(data + offsetof(L, CodePage));
            if (!onLeaf_(leaf_)) return false;
        }
        path_.pop_back();
        return true;
    }

    const ByteView v_;
    const std::uint64_t root_;
    const std::function<bool(const TResourceLeaf&)>& onLeaf_;
    CopyBudget textBudget_;
    std::uint64_t entryBudget_, leafBudget_;
    std::vector<std::uint64_t> path_;  // the directories from the root to the current one
    std::optional<std::uint32_t> onlyType_;
    TResourceLeaf leaf_;
};

}  // namespace

bool WalkResourceTree(ByteView file, std::uint64_t root,
                      const std::function<bool(const TResourceLeaf&)>& onLeaf,
                      std::optional<std::uint32_t> onlyType) {
    return Walker(file, root, onLeaf).Root(onlyType);
}

}  // namespace vestrel
