// JSON keys DOSHeaderFields, FileHeaderFields, OptionalHeaderFields, FileCharacteristicsNames
// and DllCharacteristicsNames.
#include "JsonKeys.h"
#include "display/HeaderFields.h"

namespace vestrel::cli {

namespace {

// Writes three headers as objects of field name and number, then the flag words of two of them as
// lists of names. JsonHeaderFields fetches the file and optional header fields once and uses the
// same lists for both, so numbers and names cannot disagree about the flag word.
void Fields(JsonWriter& w, std::string_view key, const THeaderFields& fields) {
    w.Key(key);
    w.BeginObject();
    for (const THeaderField& f : fields) {
        w.Key(f.Name);
        if (!f.IsArray) {
            // A single number is also kept in Values, which must therefore not be empty. IsArray
            // decides the form, not the count: an array of one element stays an array.
            w.Value(f.Values.front());
            continue;
        }
        w.BeginArray();
        for (const std::int64_t v : f.Values) w.Value(v);
        w.EndArray();
    }
    w.EndObject();
}

void Names(JsonWriter& w, std::string_view key, const std::vector<std::string_view>& names) {
    w.Rows(key, names.size(), [&](std::size_t i) { w.Value(names[i]); });
}

// The value of field `name`, 0 when there is none.
std::uint32_t FieldValue(const THeaderFields& fields, std::string_view name) {
    for (const THeaderField& f : fields)
        if (f.Name == name) return static_cast<std::uint32_t>(f.Values.front());
    // A missing field reads the same as a flag word with no bit set.
    return 0;
}

}  // namespace

void JsonHeaderFields(JsonWriter& w, const TPEReader& r) {
    const THeaderFields file = FileHeaderFields(r), optional = OptionalHeaderFields(r);
    Fields(w, "DOSHeaderFields", DOSHeaderFields(r));
    Fields(w, "FileHeaderFields", file);
    Fields(w, "OptionalHeaderFields", optional);
    Names(w, "FileCharacteristicsNames",
          FileCharacteristicsNames(FieldValue(file, "Characteristics")));
    Names(w, "DllCharacteristicsNames",
          DllCharacteristicsNames(FieldValue(optional, "DllCharacteristics")));
}

}  // namespace vestrel::cli
