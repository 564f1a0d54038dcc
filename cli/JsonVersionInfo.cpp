// JSON key VersionInfo: null when the file has no version resource.
#include "JsonKeys.h"

namespace vestrel::cli {

namespace {

void Translation(JsonWriter& w, std::string_view key, TTranslation t) {
    w.Key(key);
    w.BeginObject();
    w.Field("Lang", t.Lang);
    w.Field("CodePage", t.CodePage);
    w.EndObject();
}

void Version(JsonWriter& w, std::string_view key, const TVersionNumber& v) {
    w.Key(key);
    w.BeginArray();
    w.Value(v.Major);
    w.Value(v.Minor);
    w.Value(v.Release);
    w.Value(v.Build);
    w.EndArray();
}

void Pairs(JsonWriter& w, const std::vector<TVersionStringValue>& values) {
    // A pair is a two-element array, not an object member, so entries keep their order and a
    // repeated name is kept.
    w.Rows("Items", values.size(), [&](std::size_t i) {
        w.BeginArray();
        w.Value(values[i].Name);
        w.Value(values[i].Value);
        w.EndArray();
    });
}

}  // namespace

void JsonVersionInfo(JsonWriter& w, const TPEReader& r) {
    const TVersionInformation* vi = r.VersionInfo();
    // A resource with a zero block size is treated like none at all: one null, with no object
    // opened.
    if (!vi || vi->BlockSize() == 0) {
        w.Field("VersionInfo", nullptr);
        return;
    }
    w.Key("VersionInfo");
    w.BeginObject();
    w.Field("Valid", vi->Valid());
    Version(w, "FileVersionNumber", vi->FileVersionNumber());
    Version(w, "ProductVersionNumber", vi->ProductVersionNumber());
    w.Key("FileFlags");
    w.BeginArray();
    // Each ordinal from 0 to 5 is tested against the set, so the names come out in enum order. No
    // flag set gives an empty array. A further enum value needs a higher bound here.
    for (unsigned i = 0; i < 6; ++i)
        if (vi->FileFlags().Contains(static_cast<TFileFlags>(i))) w.Value(FileFlagName(static_cast<TFileFlags>(i)));
    w.EndArray();
    w.Field("FileOS", vi->FileOS());
    w.Field("FileType", vi->FileType());
    Translation(w, "Translation", vi->Translation());
    Translation(w, "ResourceLanguage", vi->ResourceLanguage());
    const TStringVersionInfo& tables = vi->StringTables();
    // Without string tables an empty list is passed, so tables[0] is not touched and Items is
    // still written, as []. The temporary lives until the call ends.
    Pairs(w, tables.empty() ? std::vector<TVersionStringValue>{} : tables[0].Values);
    // Every string table with its translation; Items above is the first one's.
    w.Rows("StringTables", tables.size(), [&](std::size_t i) {
        w.BeginObject();
        Translation(w, "Translation", tables[i].Translation);
        Pairs(w, tables[i].Values);
        w.EndObject();
    });
    w.EndObject();
}

}  // namespace vestrel::cli
