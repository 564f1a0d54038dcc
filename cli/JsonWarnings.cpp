// JSON key Warnings.
#include "JsonKeys.h"

namespace vestrel::cli {

void JsonWarnings(JsonWriter& w, const TPEReader& r) {
    const TWarnings& warnings = r.Warnings();
    // Without warnings the key holds an empty array. Offset goes out as a number, not as formatted
    // text.
    w.Rows("Warnings", warnings.size(), [&](std::size_t i) {
        w.BeginObject();
        w.Field("Source", warnings[i].Source);
        w.Field("Offset", warnings[i].Offset);
        w.Field("Text", warnings[i].Text);
        w.EndObject();
    });
}

}  // namespace vestrel::cli
