// The JSON document of an analysed file. Keys are the reader's property names; every key is
// present for every file. Keys kept in files of their own are listed in JsonKeys.h.
#include <sstream>

#include "JsonKeys.h"
#include "Report.h"
#include "core/Format.h"

namespace vestrel::cli {

namespace {

void DebugEntry(JsonWriter& w, const TDebugItem& d) {
    w.BeginObject();
    w.Field("Typ", d.Typ);
    w.Field("TypeName", d.TypeName);
    w.Field("Characteristics", d.Characteristics);
    w.Field("TimeStamp", DateTimeToText(d.TimeStamp));
    w.Field("MajorVersion", d.MajorVersion);
    w.Field("MinorVersion", d.MinorVersion);
    w.Field("SizeOfData", d.SizeOfData);
    w.Field("AddressOfRawData", d.AddressOfRawData);
    w.Field("PointerToRawData", d.PointerToRawData);
    switch (d.Typ) {
        case 2: {
            const char sig[5] = {static_cast<char>(d.CodeView.Signature & 0xFF),
                                 static_cast<char>((d.CodeView.Signature >> 8) & 0xFF),
                                 static_cast<char>((d.CodeView.Signature >> 16) & 0xFF),
                                 static_cast<char>((d.CodeView.Signature >> 24) & 0xFF), 0};
            w.Key("CodeView");
            w.BeginObject();
            w.Field("Signature", AnsiToUtf8(sig));
            w.Field("GUID", GuidText(d.CodeView.GUID));
            w.Field("Age", d.CodeView.Age);
            w.Field("PDBFilename", d.CodeView.PDBFilename);
            w.EndObject();
            break;
        }
        case 4:
            w.Key("Misc");
            w.BeginObject();
            w.Field("Data", d.Misc.Data);
            w.EndObject();
            break;
        case 12:
            w.Key("VC");
            w.BeginObject();
            w.Field("PreVCCPP11", d.VC.PreVCCPP11);
            w.Field("CCPP", d.VC.CCPP);
            w.Field("GS", d.VC.GS);
            w.Field("SDL", d.VC.SDL);
            w.Field("GuardN", d.VC.GuardN);
            w.EndObject();
            break;
        case 13:
            w.Key("POGO");
            w.BeginObject();
            w.Field("Signature", d.POGO.Signature);
            w.EndObject();
            break;
        case 20: w.Field("ExtDllChars", d.ExtDllChars); break;
        default: break;
    }
    w.EndObject();
}

void PairRows(JsonWriter& w, std::string_view key, const NameValueList& list) {
    w.Rows(key, static_cast<std::size_t>(list.Count()), [&](std::size_t i) {
        const int n = static_cast<int>(i);
        w.BeginArray();
        w.Value(list.Name(n));
        w.Value(list.RowValue(n));
        w.EndArray();
    });
}

void StringRows(JsonWriter& w, std::string_view key, const std::vector<std::string>& items) {
    w.Rows(key, items.size(), [&](std::size_t i) { w.Value(items[i]); });
}

std::size_t Count(std::int32_t n) { return n < 0 ? 0 : static_cast<std::size_t>(n); }
std::int32_t At(std::size_t i) { return static_cast<std::int32_t>(i); }

}  // namespace

void WriteJsonReport(const TPEReader& r, const ReportOptions& opts, std::ostream& out) {
    JsonWriter w(out);
    w.SetOnly(&opts.only);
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
        w.BeginObject();
        w.Field("ID", rich[i].ID);
        w.Field("Version", rich[i].Version);
        w.Field("Count", rich[i].Count);
        w.EndObject();
    });

    w.Rows("Sections", Count(r.SectionCount()), [&](std::size_t i) {
        const TSectionItem s = r.Sections(At(i));
        w.BeginObject();
        w.Field("Name", s.Name);
        w.Field("VirtualAddress", s.Data.VirtualAddress);
        w.Field("VirtualSize", s.Data.VirtualSize);
        w.Field("PointerToRawData", s.Data.PointerToRawData);
        w.Field("SizeOfRawData", s.Data.SizeOfRawData);
        w.Field("Characteristics", s.Data.Characteristics);
        w.Key("Entropy");
        if (s.Data.SizeOfRawData == 0) w.Value(nullptr);
        else w.Value(r.GetDataEntropy(s.Data.PointerToRawData, s.Data.SizeOfRawData));
        w.EndObject();
    });

    const bool hasDirectories = r.Signature() == 0x4550 && r.ImageNTHeaders() >= 0;
    w.Rows("Directories", hasDirectories ? Count(r.DirectoryCount()) : 0, [&](std::size_t i) {
        const TDirectoryItem d = r.Directories(At(i));
        w.BeginObject();
        w.Field("Name", d.Name);
        w.Field("VirtualAddress", d.Data.VirtualAddress);
        w.Field("Size", d.Data.Size);
        w.Field("Section", d.Section);
        w.Field("SectionIndex", d.SectionIndex);
        w.Field("RawDataOffset", d.RawDataOffset);
        w.EndObject();
    });

    w.Rows("Exports", Count(r.ExportCount()), [&](std::size_t i) {
        const auto& e = r.Exports(At(i));
        w.BeginObject();
        w.Field("Name", e.Name);
        w.Field("ForwarderName", e.ForwarderName);
        w.Field("Ordinal", e.Ordinal);
        w.Field("Address", e.Address);
        w.Field("Forwarder", e.Forwarder);
        w.Field("Valid", e.Valid);
        w.EndObject();
    });

    w.Rows("Imports", Count(r.ImportCount()), [&](std::size_t i) {
        const auto& m = r.Imports(At(i));
        w.BeginObject();
        w.Field("Name", m.Name);
        w.Rows("Functions", m.Functions.size(), [&](std::size_t k) {
            const auto& f = m.Functions[k];
            w.BeginObject();
            w.Field("Name", f.Name);
            w.Field("Ordinal", f.Ordinal);
            w.Field("Address", f.Address);
            w.Field("Delayed", f.Delayed);
            w.EndObject();
        });
        w.EndObject();
    });

    w.Rows("Resources", Count(r.ResourceCount()), [&](std::size_t i) {
        const auto& e = r.Resources(At(i));
        w.BeginObject();
        w.Field("Typ", e.Typ);
        w.Field("TypeName", e.TypeName);
        w.Field("Name", e.Name);
        w.Field("Lang", e.Lang);
        w.Field("CodePage", e.CodePage);
        w.Field("Offset", e.Offset);
        w.Field("RawDataOffset", e.RawDataOffset);
        w.Field("RawDataSize", e.RawDataSize);
        w.Field("Entropy", e.Entropy);
        w.EndObject();
    });

    w.Rows("DebugEntries", Count(r.DebugCount()),
           [&](std::size_t i) { DebugEntry(w, r.DebugEntries(At(i))); });

    w.Rows("ExceptionEntries", Count(r.ExceptionCount()), [&](std::size_t i) {
        const auto& e = r.ExceptionEntries(At(i));
        w.BeginObject();
        w.Field("StartingAddress", e.StartingAddress);
        w.Field("EndingAddress", e.EndingAddress);
        w.Field("UnwindInfoAddress", e.UnwindInfoAddress);
        w.EndObject();
    });

    w.Rows("Certificates", Count(r.CertificateCount()), [&](std::size_t i) {
        const auto& c = r.Certificates(At(i));
        w.BeginObject();
        w.Field("Length", c.Header.dwLength);
        w.Field("Revision", c.Header.wRevision);
        w.Field("CertificateType", c.Header.wCertificateType);
        w.Field("DataSize", c.Data.size());
        w.EndObject();
    });
    JsonSecurity(w, r);

    w.Rows("MetadataStreams", Count(r.MetadataStreamCount()), [&](std::size_t i) {
        const auto& s = r.MetadataStreams(At(i));
        w.BeginObject();
        w.Field("Name", s.Name);
        w.Field("Address", s.Address);
        w.Field("DataOffset", s.DataOffset);
        w.Field("Size", s.Size);
        w.EndObject();
    });

    w.Rows("MetadataTables", Count(r.MetadataTableCount()), [&](std::size_t i) {
        const auto& t = r.MetadataTables(At(i));
        w.BeginObject();
        w.Field("Name", t.Name);
        StringRows(w, "Members", t.Members);
        w.EndObject();
    });

    w.Rows("Units", Count(r.UnitCount()), [&](std::size_t i) { w.Value(r.Units(At(i))); });
    w.Rows("Packages", Count(r.PackageCount()), [&](std::size_t i) { w.Value(r.Packages(At(i))); });
    w.Rows("Forms", Count(r.FormCount()), [&](std::size_t i) { w.Value(r.Forms(At(i))); });

    w.Rows("Classes", Count(r.ClassCount()), [&](std::size_t i) {
        w.BeginObject();
        w.Field("Address", r.Classes(At(i)).Address);
        w.Field("Name", r.Classes(At(i)).Name);
        w.EndObject();
    });

    JsonVersionInfo(w, r);

    if (opts.strings) {
        StringRows(w, "Strings", r.Strings());
        StringRows(w, "UnicodeStrings", r.UnicodeStrings());
    }
    w.EndObject();
}

std::vector<std::string> JsonReportKeys() {
    const TPEReader none;
    ReportOptions opts;
    opts.strings = true;
    const nlohmann::ordered_json doc = JsonReport(none, opts);
    std::vector<std::string> keys;
    for (const auto& item : doc.items()) keys.push_back(item.key());
    return keys;
}

nlohmann::ordered_json JsonReport(const TPEReader& r, const ReportOptions& opts) {
    std::ostringstream text;
    WriteJsonReport(r, opts, text);
    return nlohmann::ordered_json::parse(text.str());
}

}  // namespace vestrel::cli
