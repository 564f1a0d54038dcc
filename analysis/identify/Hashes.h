// The hashes analysts key and cluster files with, gathered for the reports: whole-file digests
// and fuzzy hashes from the reader's one pass over every byte, the Authenticode digest, and the
// hashes of decoded structures (imports, Rich header).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Orvane_PE.h"

namespace vestrel {

struct THashName {
    std::string_view Name;
    std::uint32_t Bit;  // THashSet
};
// Every hash in the order the reports list them.
inline constexpr THashName kHashNames[] = {
    {"MD5", hsMD5},         {"SHA1", hsSHA1},         {"SHA256", hsSHA256},
    {"Authentihash", hsAuthentihash}, {"ImpHash", hsImpHash}, {"RichHash", hsRichHash},
    {"SSDeep", hsSSDeep},   {"TLSH", hsTLSH},
};
// What a report computes when not asked for more: they cost nothing measurable.
inline constexpr std::uint32_t kDefaultHashes = hsImpHash | hsRichHash;

// The set named by `names`: each a name of kHashNames or "all", ASCII case ignored. False, with
// the offending name in `unknown`, for a name that is neither.
bool ParseHashNames(const std::vector<std::string>& names, std::uint32_t& set, std::string& unknown);

struct THashValue {
    std::string_view Name;
    bool Computed = false;  // in the set asked for
    std::string Value;      // "" when not computed or not applicable
};
// Every hash of kHashNames in its order, those of `set` computed. The whole-file ones come from
// the reader's pass (TPEReader::WholeFileHashes); Authentihash is the SHA-256 Authenticode
// digest as the signature check computes it. The reader must have the file open.
std::vector<THashValue> FileHashValues(const TPEReader& r, std::uint32_t set);

}  // namespace vestrel
