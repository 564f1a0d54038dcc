// JSON key IdentificationEvidence.
#include "JsonKeys.h"

namespace vestrel::cli {

// Turns each evidence record of the reader into one object, in the order of the list, so the
// sequence in which the records were stored can still be read from the report.
void JsonIdentificationEvidence(JsonWriter& w, const TPEReader& r) {
    const TIdentificationEvidenceList& evidence = r.IdentificationEvidence();
    w.Rows("IdentificationEvidence", evidence.size(), [&](std::size_t i) {
        const TIdentificationEvidence& e = evidence[i];
        w.BeginObject();
        w.Field("Field", e.Field);
        w.Field("Value", e.Value);
        w.Field("Rule", e.Rule);
        w.Field("Region", e.Region);
        w.Field("Offset", e.Offset);
        w.Field("Detail", e.Detail);
        w.EndObject();
    });
}

}  // namespace vestrel::cli
