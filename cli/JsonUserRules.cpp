// JSON keys ExternalSignatures and YaraMatches.
#include "JsonKeys.h"

namespace vestrel::cli {

// Adds two arrays to the object the caller has open. Rows writes the key even when there are no
// matches, giving "YaraMatches":[], and when the key is left out of the report it never calls the
// row lambda, so no match is formatted.
void JsonUserRules(JsonWriter& w, const TPEReader& r) {
    const TExternalSignatures& signatures = r.ExternalSignatures();
    w.Rows("ExternalSignatures", signatures.size(), [&](std::size_t i) {
        const TExternalSignature& s = signatures[i];
        w.BeginObject();
        w.Field("Name", s.Name);
        w.Field("Database", s.Database);
        w.Field("Offset", s.Offset);
        w.Field("Where", s.Where);
        w.EndObject();
    });
    const TYaraMatches& matches = r.YaraMatches();
    w.Rows("YaraMatches", matches.size(), [&](std::size_t i) {
        const TYaraMatch& m = matches[i];
        w.BeginObject();
        w.Field("Rule", m.Rule);
        w.Field("Namespace", m.Namespace);
        w.Rows("Tags", m.Tags.size(), [&](std::size_t k) { w.Value(m.Tags[k]); });
        // Name/value pairs in the rule's order, each value of its own type.
        w.Rows("Meta", m.Meta.size(), [&](std::size_t k) {
            // A pair array and not an object member, so a name that occurs twice in a rule keeps
            // both values: [["level",1],["level",3]].
            w.BeginArray();
            w.Value(m.Meta[k].Name);
            // The generic lambda picks the JsonWriter::Value overload by the held type, so each
            // alternative of the variant needs an overload or this fails to compile.
            std::visit([&w](const auto& v) { w.Value(v); }, m.Meta[k].Value);
            w.EndArray();
        });
        w.Rows("Strings", m.Strings.size(), [&](std::size_t k) {
            const TYaraString& s = m.Strings[k];
            w.BeginObject();
            w.Field("Identifier", s.Identifier);
            w.Field("Offset", s.Offset);
            w.Field("Length", s.Length);
            w.EndObject();
        });
        w.EndObject();
    });
}

}  // namespace vestrel::cli
