#include "identify/Hashes.h"

#include <algorithm>

#include "security/Authenticode.h"

namespace vestrel {

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

bool ParseHashNames(const std::vector<std::string>& names, std::uint32_t& set, std::string& unknown) {
    for (const std::string& name : names) {
        if (SameIgnoringCase(name, "all")) {
            set |= hsAll;
            continue;
        }
        const auto hit = std::find_if(std::begin(kHashNames), std::end(kHashNames),
                                      [&](const THashName& h) { return SameIgnoringCase(h.Name, name); });
        if (hit == std::end(kHashNames)) {
            unknown = name;
            return false;
        }
        set |= hit->Bit;
    }
    return true;
}

std::vector<THashValue> FileHashValues(const TPEReader& r, std::uint32_t set) {
    const TFileHashes& whole = r.WholeFileHashes(set);
    std::vector<THashValue> out;
    for (const THashName& h : kHashNames) {
        THashValue v{h.Name, (set & h.Bit) != 0, {}};
        if (v.Computed) {
            switch (h.Bit) {
                case hsMD5: v.Value = whole.MD5; break;
                case hsSHA1: v.Value = whole.SHA1; break;
                case hsSHA256: v.Value = whole.SHA256; break;
                case hsAuthentihash: v.Value = AuthenticodeDigest(r, "sha256"); break;
                case hsImpHash: v.Value = r.ImpHash(); break;
                case hsRichHash: v.Value = r.RichHash(); break;
                case hsSSDeep: v.Value = whole.SSDeep; break;
                case hsTLSH: v.Value = whole.TLSH; break;
                default: break;
            }
        }
        out.push_back(std::move(v));
    }
    return out;
}

}  // namespace vestrel
