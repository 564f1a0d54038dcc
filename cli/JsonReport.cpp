// The JSON document of an analysed file. Keys are the reader's property names; every key is
// present for every file. Keys kept in files of their own are listed in JsonKeys.h.
#include <sstream>

#include "JsonKeys.h"
#include "Report.h"
#include "core/Format.h"
#include "display/DebugTypes.h"
#include "display/DisplayTable.h"
#include "display/HeaderFields.h"

namespace vestrel::cli {

namespace {

// Writes the analysis of a file as one JSON object, key by key in a fixed order. WriteJsonReport
// makes the walk: single values go out as fields, name/value lists through PairRows, and display
// tables through TableRows or, where a record holds nested data, through a callback that adds to
// RowFields. JsonReport makes the same walk into a string and parses it, and JsonReportKeys does
// so for a reader without a file to learn the key names. Count turns a negative count into 0,
// which would otherwise wrap to a huge size.
std::size_t Count(std::int32_t n) { return n < 0 ? 0 : static_cast<std::size_t>(n); }
// The way back from a row index to the reader's signed type. Nothing is lost as long as i is below
// a size that came from Count, since that fits in 32 bits.
std::int32_t At(std::size_t i) { return static_cast<std::int32_t>(i); }

// Writes a cell with the type it holds, so a number stays a number in the JSON. The caller must
// have written the key or opened an array first.
void Raw(JsonWriter& w, const TRawValue& v) {
    std::visit(
        [&w](const auto& x) {
            // An empty cell becomes null, so its key still has a value. The test has to be if
            // constexpr: it keeps w.Value(x) from being compiled for std::monostate.
            if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::monostate>) w.Value(nullptr);
            else w.Value(x);
        },
        v);
}

// The JSON keys of row `row` of a display table, in the report's order.
void RowFields(JsonWriter& w, const TDisplayTable& t, int row) {
    // JsonColumns settles both which columns are written and their order; a column it does not
    // list stays out of the report.
    for (const int c : t.JsonColumns()) {
        w.Key(t.Column(c).JsonKey);
        Raw(w, t.Raw(row, c));
    }
}

// key: [one object per row of the table]
void TableRows(JsonWriter& w, std::string_view key, const TDisplayTable& t) {
    w.Rows(key, Count(t.RowCount()), [&](std::size_t i) {
        w.BeginObject();
        RowFields(w, t, At(i));
        w.EndObject();
    });
}

// The payload of a debug entry under its key: an object of its fields, or one number.
void DebugPayloadField(JsonWriter& w, const TDebugItem& d) {
    const TDebugPayload p = DebugPayload(d);
    // An entry without a payload key adds nothing, so its object has just the columns of the
    // table.
    if (p.JsonKey.empty()) return;
    w.Key(p.JsonKey);
    // A scalar payload must have at least one field, as front() on an empty list is undefined. The
    // value then stands directly under the key, without an object around it.
    if (p.JsonScalar) return Raw(w, p.Fields.front().Raw);
    w.BeginObject();
    for (const auto& f : p.Fields)
        if (!f.JsonKey.empty()) {
            w.Key(f.JsonKey);
            Raw(w, f.Raw);
        }
    w.EndObject();
}

// Writes each entry as a two-element array, [name, value]. Unlike the keys of an object, the rows
// can repeat a name and still both survive parsing.
void PairRows(JsonWriter& w, std::string_view key, const NameValueList& list) {
    w.Rows(key, static_cast<std::size_t>(list.Count()), [&](std::size_t i) {
        const int n = static_cast<int>(i);
        w.BeginArray();
        w.Value(list.Name(n));
        w.Value(list.RowValue(n));
        w.EndArray();
    });
}

// The names are views, so the text they point to must outlive the call.
void FlagNames(JsonWriter& w, std::string_view key, const std::vector<std::string_view>& names) {
    w.Rows(key, names.size(), [&](std::size_t i) { w.Value(names[i]); });
}

void StringRows(JsonWriter& w, std::string_view key, const std::vector<std::string>& items) {
    w.Rows(key, items.size(), [&](std::size_t i) { w.Value(items[i]); });
}

}  // namespace

void WriteJsonReport(const TPEReader& r, const ReportOptions& opts, std::ostream& out) {
    JsonWriter w(out);
    // SetOnly gets the address of the list, not a copy, so opts.only must stay in place while w is
    // writing.
    w.SetOnly(&opts.only);
    w.BeginObject();
    w.Field("FileName", r.FileName());
    w.Field("Valid", r.Valid());
    w.Field("Size", r.Size());
    w.Field("MappedSize", r.MappedSize());
    w.Field("Signature", r.Signature());
    w.Field("TypeName", r.TypeName());
    w.Field("Is64bit", r.Is64bit());
    // With --headers-only the whole file is not read: its entropy is not computed.
    if (r.ReadHeadersOnly()) w.Field("Entropy", nullptr);
    else w.Field("Entropy", r.Entropy());
    w.Field("LinkerVersion", r.LinkerVersion());
    w.Field("OperatingSystem", r.OperatingSystem());
    w.Field("EPSection", r.EPSection());
    w.Field("FileOffset", r.FileOffset());
    w.Field("OverlayStart", r.OverlayStart());
    w.Field("Compiler", r.Compiler());
    w.Field("Packer", r.Packer());
    w.Field("Protector", r.Protector());
    w.Field("Installer", r.Installer());
    w.Field("OverlayDataType", r.OverlayDataType());
    w.Field("Description", r.Description());
    w.Field("Signed", r.Signed());
    w.Field("IsPackageInfo", r.IsPackageInfo());
    w.Field("PackageDescription", r.PackageDescription());
    w.Field("PackageFlags", r.PackageFlags());
    // -1 when the file has no recognised edition marker, as for the other "none" values.
    if (r.GDAL() == 0xFFFFFFFFu) w.Field("GDAL", -1);
    else w.Field("GDAL", r.GDAL());
    w.Field("TotalFormSize", r.TotalFormSize());
    w.Field("TotalResourceSize", r.TotalResourceSize());
    w.Field("ExportDirPresent", r.ExportDirPresent());
    JsonHashes(w, r, opts.hashes);

    PairRows(w, "DOSHeader", r.DOSHeader());
    PairRows(w, "FileHeader", r.FileHeader());
    PairRows(w, "OptionalHeader", r.OptionalHeader());
    PairRows(w, "CLRHeader", r.CLRHeader());
    PairRows(w, "MetadataHeader", r.MetadataHeader());
    PairRows(w, "LoadConfig", r.LoadConfig());
    PairRows(w, "TLS", r.TLS());
    JsonHeaderFields(w, r);

    w.Rows("RichHeader", Count(r.RichHeaderCount()), [&](std::size_t i) {
        const TRichRecord e = r.RichHeader(At(i));
        w.BeginObject();
        w.Field("ID", e.ID);
        w.Field("Version", e.Version);
        w.Field("Count", e.Count);
        w.EndObject();
    });

    const auto sections = MakeSectionTable(r);
    // The column number is the same for every row, so it is looked up once, ahead of the loop.
    const int flags = sections->ColumnByJsonKey("Characteristics");
    w.Rows("Sections", Count(sections->RowCount()), [&](std::size_t i) {
        w.BeginObject();
        RowFields(w, *sections, At(i));
        // Adds the flag names next to the numeric field that RowFields has written. std::get
        // throws std::bad_variant_access if the cell holds anything but a 64-bit number, so the
        // column must keep that type.
        FlagNames(w, "CharacteristicsNames",
                  SectionCharacteristicsNames(static_cast<std::uint32_t>(
                      std::get<std::uint64_t>(sections->Raw(At(i), flags)))));
        w.EndObject();
    });
    TableRows(w, "Directories", *MakeDirectoryTable(r, true));
    TableRows(w, "Exports", *MakeExportTable(r));

    const auto modules = MakeImportTable(r);
    w.Rows("Imports", Count(modules->RowCount()), [&](std::size_t i) {
        w.BeginObject();
        RowFields(w, *modules, At(i));
        // The function table is built anew for each module from the row number, so row i of the
        // module table must be module i of the reader.
        TableRows(w, "Functions", *MakeImportFunctionTable(r, At(i)));
        w.EndObject();
    });

    TableRows(w, "Resources", *MakeResourceTable(r));

    const auto debug = MakeDebugTable(r);
    w.Rows("DebugEntries", Count(debug->RowCount()), [&](std::size_t i) {
        w.BeginObject();
        RowFields(w, *debug, At(i));
        // The payload comes from the reader and not from the table, so both must list the debug
        // entries in the same order.
        DebugPayloadField(w, r.DebugEntries(At(i)));
        w.EndObject();
    });

    TableRows(w, "ExceptionEntries", *MakeExceptionTable(r));
    TableRows(w, "Certificates", *MakeCertificateTable(r));
    JsonSecurity(w, r);
    TableRows(w, "MetadataStreams", *MakeMetadataStreamTable(r));

    const auto tables = MakeMetadataTableTable(r);
    w.Rows("MetadataTables", Count(tables->RowCount()), [&](std::size_t i) {
        w.BeginObject();
        RowFields(w, *tables, At(i));
        // Members is read from the reader by row number, which again needs the table's rows to be
        // in the reader's order.
        StringRows(w, "Members", r.MetadataTables(At(i)).Members);
        w.EndObject();
    });

    w.Rows("Units", Count(r.UnitCount()), [&](std::size_t i) { w.Value(r.Units(At(i))); });
    w.Rows("Packages", Count(r.PackageCount()), [&](std::size_t i) { w.Value(r.Packages(At(i))); });
    w.Rows("Forms", Count(r.FormCount()), [&](std::size_t i) { w.Value(r.Forms(At(i))); });

    TableRows(w, "Classes", *MakeClassTable(r));

    JsonVersionInfo(w, r);
    JsonWarnings(w, r);
    TableRows(w, "IdentificationEvidence", *MakeIdentificationEvidenceTable(r));
    JsonUserRules(w, r);

    // These two keys are the exception to every key being present: without opts.strings they are
    // left out altogether, not written as empty lists.
    if (opts.strings) {
        w.Rows("Strings", Count(r.StringCount()),
               [&](std::size_t i) { w.Value(r.Strings(At(i))); });
        w.Rows("UnicodeStrings", Count(r.UnicodeStringCount()),
               [&](std::size_t i) { w.Value(r.UnicodeStrings(At(i))); });
    }
    w.EndObject();
}

std::vector<std::string> JsonReportKeys() {
    // No file is opened: the keys do not depend on one, so an empty reader yields the names.
    const TPEReader none;
    ReportOptions opts;
    // Without this, Strings and UnicodeStrings would be missing from the list.
    opts.strings = true;
    // ordered_json keeps the order in which keys were written, so the names come back in report
    // order; plain json would sort them.
    const nlohmann::ordered_json doc = JsonReport(none, opts);
    std::vector<std::string> keys;
    for (const auto& item : doc.items()) keys.push_back(item.key());
    return keys;
}

// Goes through the text so that the document cannot drift from what WriteJsonReport prints. The
// whole text is held in memory beside the parsed document, and parse throws if the text is not
// valid JSON.
nlohmann::ordered_json JsonReport(const TPEReader& r, const ReportOptions& opts) {
    std::ostringstream text;
    WriteJsonReport(r, opts, text);
    return nlohmann::ordered_json::parse(text.str());
}

}  // namespace vestrel::cli
