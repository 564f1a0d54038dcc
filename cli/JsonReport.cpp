#include <cstdio>
#include <ostream>
#include <sstream>
#include <string_view>
#include <vector>

#include "Report.h"
#include "core/Format.h"

namespace vestrel::cli {

using Json = nlohmann::ordered_json;

namespace {

Json DebugEntry(const TDebugItem& d) {
    Json j = {{"Typ", d.Typ},
              {"TypeName", d.TypeName},
              {"Characteristics", d.Characteristics},
              {"TimeStamp", DateTimeToText(d.TimeStamp)},
              {"MajorVersion", d.MajorVersion},
              {"MinorVersion", d.MinorVersion},
              {"SizeOfData", d.SizeOfData},
              {"AddressOfRawData", d.AddressOfRawData},
              {"PointerToRawData", d.PointerToRawData}};
    switch (d.Typ) {
        case 2: {
            const char sig[5] = {static_cast<char>(d.CodeView.Signature & 0xFF),
                                 static_cast<char>((d.CodeView.Signature >> 8) & 0xFF),
                                 static_cast<char>((d.CodeView.Signature >> 16) & 0xFF),
                                 static_cast<char>((d.CodeView.Signature >> 24) & 0xFF), 0};
            j["CodeView"] = {{"Signature", AnsiToUtf8(sig)},
                             {"GUID", GuidText(d.CodeView.GUID)},
                             {"Age", d.CodeView.Age},
                             {"PDBFilename", d.CodeView.PDBFilename}};
            break;
        }
        case 4: j["Misc"] = {{"Data", d.Misc.Data}}; break;
        case 12:
            j["VC"] = {{"PreVCCPP11", d.VC.PreVCCPP11},
                       {"CCPP", d.VC.CCPP},
                       {"GS", d.VC.GS},
                       {"SDL", d.VC.SDL},
                       {"GuardN", d.VC.GuardN}};
            break;
        case 13: j["POGO"] = {{"Signature", d.POGO.Signature}}; break;
        case 20: j["ExtDllChars"] = d.ExtDllChars; break;
        default: break;
    }
    return j;
}

// Writes one JSON document piece by piece: each value is dumped as it is made, so the memory
// a report needs is one row at a time, not the whole document (a hostile file can list
// millions of rows). The text is the same as dumping the assembled document.
class JsonWriter {
public:
    explicit JsonWriter(std::ostream& out) : out_(out) {}

    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }
    void Key(std::string_view key) {
        Separate();
        out_ << Json(key).dump() << ':';
        afterKey_ = true;
    }
    void Value(const Json& value) {
        Separate();
        out_ << value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    void Field(std::string_view key, const Json& value) {
        Key(key);
        Value(value);
    }
    // key: [row(0), ..., row(count - 1)]
    template <class Row>
    void Rows(std::string_view key, std::size_t count, Row row) {
        Key(key);
        BeginArray();
        for (std::size_t i = 0; i < count; ++i) Value(row(i));
        EndArray();
    }

private:
    void Separate() {
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        if (!first_.empty()) {
            if (!first_.back()) out_ << ',';
            first_.back() = false;
        }
    }
    void Open(char c) {
        Separate();
        out_ << c;
        first_.push_back(true);
    }
    void Close(char c) {
        out_ << c;
        first_.pop_back();
    }

    std::ostream& out_;
    std::vector<bool> first_;  // per open object or array: nothing written into it yet
    bool afterKey_ = false;
};

void PairRows(JsonWriter& w, std::string_view key, const NameValueList& list) {
    w.Rows(key, static_cast<std::size_t>(list.Count()), [&](std::size_t i) {
        const int n = static_cast<int>(i);
        return Json::array({list.Name(n), list.RowValue(n)});
    });
}

void StringRows(JsonWriter& w, std::string_view key, const std::vector<std::string>& items) {
    w.Rows(key, items.size(), [&](std::size_t i) { return Json(items[i]); });
}

std::size_t Count(std::int32_t n) { return n < 0 ? 0 : static_cast<std::size_t>(n); }
std::int32_t At(std::size_t i) { return static_cast<std::int32_t>(i); }

}  // namespace

void WriteJsonReport(const TPEReader& r, const ReportOptions& opts, std::ostream& out) {
    JsonWriter w(out);
    w.BeginObject();
    w.Field("FileName", r.FileName());
    w.Field("Valid", r.Valid());
    w.Field("Size", r.Size());
    w.Field("MappedSize", r.MappedSize());
    w.Field("Signature", r.Signature());
    w.Field("TypeName", r.TypeName());
    w.Field("Is64bit", r.Is64bit());
    w.Field("Entropy", r.Entropy());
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

    PairRows(w, "DOSHeader", r.DOSHeader());
    PairRows(w, "FileHeader", r.FileHeader());
    PairRows(w, "OptionalHeader", r.OptionalHeader());
    PairRows(w, "CLRHeader", r.CLRHeader());
    PairRows(w, "MetadataHeader", r.MetadataHeader());
    PairRows(w, "LoadConfig", r.LoadConfig());
    PairRows(w, "TLS", r.TLS());

    const auto& rich = r.RichHeader();
    w.Rows("RichHeader", rich.size(), [&](std::size_t i) {
        return Json{{"ID", rich[i].ID}, {"Version", rich[i].Version}, {"Count", rich[i].Count}};
    });

    w.Rows("Sections", Count(r.SectionCount()), [&](std::size_t i) {
        const TSectionItem s = r.Sections(At(i));
        Json e = {{"Name", s.Name},
                  {"VirtualAddress", s.Data.VirtualAddress},
                  {"VirtualSize", s.Data.VirtualSize},
                  {"PointerToRawData", s.Data.PointerToRawData},
                  {"SizeOfRawData", s.Data.SizeOfRawData},
                  {"Characteristics", s.Data.Characteristics}};
        e["Entropy"] = s.Data.SizeOfRawData == 0
                           ? Json(nullptr)
                           : Json(r.GetDataEntropy(s.Data.PointerToRawData, s.Data.SizeOfRawData));
        return e;
    });

    const bool hasDirectories = r.Signature() == 0x4550 && r.ImageNTHeaders() >= 0;
    w.Rows("Directories", hasDirectories ? Count(r.DirectoryCount()) : 0, [&](std::size_t i) {
        const TDirectoryItem d = r.Directories(At(i));
        return Json{{"Name", d.Name},
                    {"VirtualAddress", d.Data.VirtualAddress},
                    {"Size", d.Data.Size},
                    {"Section", d.Section},
                    {"SectionIndex", d.SectionIndex},
                    {"RawDataOffset", d.RawDataOffset}};
    });

    w.Rows("Exports", Count(r.ExportCount()), [&](std::size_t i) {
        const auto& e = r.Exports(At(i));
        return Json{{"Name", e.Name},
                    {"ForwarderName", e.ForwarderName},
                    {"Ordinal", e.Ordinal},
                    {"Address", e.Address},
                    {"Forwarder", e.Forwarder},
                    {"Valid", e.Valid}};
    });

    // One module can hold millions of functions: its rows are written one by one too.
    w.Key("Imports");
    w.BeginArray();
    for (std::int32_t i = 0; i < r.ImportCount(); ++i) {
        const auto& m = r.Imports(i);
        w.BeginObject();
        w.Field("Name", m.Name);
        w.Rows("Functions", m.Functions.size(), [&](std::size_t k) {
            const auto& f = m.Functions[k];
            return Json{{"Name", f.Name},
                        {"Ordinal", f.Ordinal},
                        {"Address", f.Address},
                        {"Delayed", f.Delayed}};
        });
        w.EndObject();
    }
    w.EndArray();

    w.Rows("Resources", Count(r.ResourceCount()), [&](std::size_t i) {
        const auto& e = r.Resources(At(i));
        return Json{{"Typ", e.Typ},
                    {"TypeName", e.TypeName},
                    {"Name", e.Name},
                    {"Lang", e.Lang},
                    {"CodePage", e.CodePage},
                    {"Offset", e.Offset},
                    {"RawDataOffset", e.RawDataOffset},
                    {"RawDataSize", e.RawDataSize},
                    {"Entropy", e.Entropy}};
    });

    w.Rows("DebugEntries", Count(r.DebugCount()),
           [&](std::size_t i) { return DebugEntry(r.DebugEntries(At(i))); });

    w.Rows("ExceptionEntries", Count(r.ExceptionCount()), [&](std::size_t i) {
        const auto& e = r.ExceptionEntries(At(i));
        return Json{{"StartingAddress", e.StartingAddress},
                    {"EndingAddress", e.EndingAddress},
                    {"UnwindInfoAddress", e.UnwindInfoAddress}};
    });

    w.Rows("Certificates", Count(r.CertificateCount()), [&](std::size_t i) {
        const auto& c = r.Certificates(At(i));
        return Json{{"Length", c.Header.dwLength},
                    {"Revision", c.Header.wRevision},
                    {"CertificateType", c.Header.wCertificateType},
                    {"DataSize", c.Data.size()}};
    });

    w.Rows("MetadataStreams", Count(r.MetadataStreamCount()), [&](std::size_t i) {
        const auto& s = r.MetadataStreams(At(i));
        return Json{{"Name", s.Name},
                    {"Address", s.Address},
                    {"DataOffset", s.DataOffset},
                    {"Size", s.Size}};
    });

    w.Rows("MetadataTables", Count(r.MetadataTableCount()), [&](std::size_t i) {
        const auto& t = r.MetadataTables(At(i));
        return Json{{"Name", t.Name}, {"Members", t.Members}};
    });

    w.Rows("Units", Count(r.UnitCount()), [&](std::size_t i) { return Json(r.Units(At(i))); });
    w.Rows("Packages", Count(r.PackageCount()),
           [&](std::size_t i) { return Json(r.Packages(At(i))); });
    w.Rows("Forms", Count(r.FormCount()), [&](std::size_t i) { return Json(r.Forms(At(i))); });

    w.Rows("Classes", Count(r.ClassCount()), [&](std::size_t i) {
        return Json{{"Address", r.Classes(At(i)).Address}, {"Name", r.Classes(At(i)).Name}};
    });

    // The version block decoder is not in the library yet: null means "no version information".
    w.Field("VersionInfo", nullptr);

    if (opts.strings) {
        StringRows(w, "Strings", r.Strings());
        StringRows(w, "UnicodeStrings", r.UnicodeStrings());
    }
    w.EndObject();
}

Json JsonReport(const TPEReader& r, const ReportOptions& opts) {
    std::ostringstream text;
    WriteJsonReport(r, opts, text);
    return Json::parse(text.str());
}

}  // namespace vestrel::cli
