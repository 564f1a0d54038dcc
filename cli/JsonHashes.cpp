// JSON key Hashes, and the "[Hashes]" section of the readable summary.
#include <algorithm>

#include "JsonKeys.h"
#include "Report.h"

namespace vestrel::cli {

std::uint32_t ReaderFileHashes(const ReportOptions& opts) {
    const bool written =
        opts.only.empty() || std::find(opts.only.begin(), opts.only.end(), "Hashes") != opts.only.end();
    return written ? opts.hashes & hsWholeFile : 0;
}

void JsonHashes(JsonWriter& w, const TPEReader& r, std::uint32_t set) {
    w.Key("Hashes");
    if (w.Skipping()) set = 0;  // left out by --only: nothing worth hashing for
    w.BeginObject();
    for (const THashValue& h : FileHashValues(r, set)) w.Field(h.Name, h.Value);
    w.EndObject();
}

void HashesSection(const TPEReader& reader, const ReportOptions& opts, std::ostream& out) {
    out << "\n[Hashes]\n";
    for (const THashValue& h : FileHashValues(reader, opts.hashes))
        if (h.Computed) out << "  " << h.Name << " = " << (h.Value.empty() ? "-" : h.Value) << '\n';
}

}  // namespace vestrel::cli
