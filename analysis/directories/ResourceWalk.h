// The one walk of the resource directory tree (data directory 2), shared by the resource list,
// the package-information lookup and the version block.
//
// The walk follows the stored order depth-first and hands every data leaf to a callback. A
// hostile tree cannot make it run away:
//   - an entry that points back at a directory on the path to it (its own directory or an
//     ancestor: a cycle) is skipped. A subtree shared by several entries is listed under each,
//     as the loader would find it under each; the budgets below bound what sharing can cost;
//   - the depth is bounded (real trees have three levels);
//   - a work budget linear in the file size bounds the entries visited and the name characters
//     copied, and the leaves listed are bounded by the 24 bytes a leaf of a real tree needs (its
//     8-byte entry and its 16-byte data entry).
// Anything that would lie outside the file, or a budget running out, throws EDecodeError: the
// leaves handed on so far stay with the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/ByteView.h"

namespace vestrel {

inline constexpr const char* kResourceBudgetSpent = "resource tree exceeds its work budget";

struct TResourceLeaf {
    std::uint32_t TypeId = 0;   // the type entry's name field as stored (bit 31: a named type)
    std::string TypeName;       // its text: the decimal id, or the name
    std::uint32_t NameId = 0;   // the entry one level above the leaf, as stored
    std::string Name;
    std::uint32_t LangId = 0;   // the leaf's own entry, as stored
    std::string Lang;
    std::uint32_t DataRVA = 0;  // the data entry: RVA, size, code page
    std::uint32_t Size = 0;
    std::uint32_t CodePage = 0;
    std::uint64_t DataEntryOffset = 0;  // file offset of the 16-byte data entry
};

// Walks the tree whose root directory lies at file offset `root` of `file`. `onLeaf` returns
// false to end the walk. With `onlyType`, root entries of other types are passed over.
// Returns false when the callback ended the walk.
bool WalkResourceTree(ByteView file, std::uint64_t root,
                      const std::function<bool(const TResourceLeaf&)>& onLeaf,
                      std::optional<std::uint32_t> onlyType = std::nullopt);

}  // namespace vestrel
