#include <cstdio>

#include "Report.h"
#include "core/Format.h"

namespace vestrel::cli {

using Json = nlohmann::ordered_json;

namespace {

Json Pairs(const NameValueList& list) {
    Json a = Json::array();
    for (int i = 0; i < list.Count(); ++i) a.push_back(Json::array({list.Name(i), list.RowValue(i)}));
    return a;
}

Json StringArray(const std::vector<std::string>& items) {
    Json a = Json::array();
    for (const auto& s : items) a.push_back(s);
    return a;
}

std::string GuidText(const std::uint8_t (&g)[16]) {
    auto le32 = [&](int o) {
        return static_cast<std::uint32_t>(g[o] | g[o + 1] << 8 | g[o + 2] << 16 |
                                          static_cast<std::uint32_t>(g[o + 3]) << 24);
    };
    auto le16 = [&](int o) { return static_cast<std::uint32_t>(g[o] | g[o + 1] << 8); };
    return Fmt("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", le32(0), le16(4), le16(6),
               g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
}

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

}  // namespace

Json JsonReport(const TPEReader& r, const ReportOptions& opts) {
    Json j;
    j["FileName"] = r.FileName();
    j["Valid"] = r.Valid();
    j["Size"] = r.Size();
    j["MappedSize"] = r.MappedSize();
    j["Signature"] = r.Signature();
    j["TypeName"] = r.TypeName();
    j["Is64bit"] = r.Is64bit();
    j["Entropy"] = r.Entropy();
    j["LinkerVersion"] = r.LinkerVersion();
    j["OperatingSystem"] = r.OperatingSystem();
    j["EPSection"] = r.EPSection();
    j["FileOffset"] = r.FileOffset();
    j["OverlayStart"] = r.OverlayStart();
    j["Compiler"] = r.Compiler();
    j["Packer"] = r.Packer();
    j["Protector"] = r.Protector();
    j["Installer"] = r.Installer();
    j["OverlayDataType"] = r.OverlayDataType();
    j["Description"] = r.Description();
    j["Signed"] = r.Signed();
    j["IsPackageInfo"] = r.IsPackageInfo();
    j["PackageDescription"] = r.PackageDescription();
    j["PackageFlags"] = r.PackageFlags();
    // -1 when the file has no recognised edition marker, as for the other "none" values.
    if (r.GDAL() == 0xFFFFFFFFu) j["GDAL"] = -1;
    else j["GDAL"] = r.GDAL();
    j["TotalFormSize"] = r.TotalFormSize();
    j["TotalResourceSize"] = r.TotalResourceSize();
    j["ExportDirPresent"] = r.ExportDirPresent();

    j["DOSHeader"] = Pairs(r.DOSHeader());
    j["FileHeader"] = Pairs(r.FileHeader());
    j["OptionalHeader"] = Pairs(r.OptionalHeader());
    j["CLRHeader"] = Pairs(r.CLRHeader());
    j["MetadataHeader"] = Pairs(r.MetadataHeader());
    j["LoadConfig"] = Pairs(r.LoadConfig());
    j["TLS"] = Pairs(r.TLS());

    Json rich = Json::array();
    for (const auto& e : r.RichHeader())
        rich.push_back({{"ID", e.ID}, {"Version", e.Version}, {"Count", e.Count}});
    j["RichHeader"] = std::move(rich);

    Json sections = Json::array();
    for (std::int32_t i = 0; i < r.SectionCount(); ++i) {
        const TSectionItem s = r.Sections(i);
        Json e = {{"Name", s.Name},
                  {"VirtualAddress", s.Data.VirtualAddress},
                  {"VirtualSize", s.Data.VirtualSize},
                  {"PointerToRawData", s.Data.PointerToRawData},
                  {"SizeOfRawData", s.Data.SizeOfRawData},
                  {"Characteristics", s.Data.Characteristics}};
        e["Entropy"] = s.Data.SizeOfRawData == 0
                           ? Json(nullptr)
                           : Json(r.GetDataEntropy(s.Data.PointerToRawData, s.Data.SizeOfRawData));
        sections.push_back(std::move(e));
    }
    j["Sections"] = std::move(sections);

    Json dirs = Json::array();
    if (r.Signature() == 0x4550 && r.ImageNTHeaders() >= 0) {
        for (std::int32_t i = 0; i < r.DirectoryCount(); ++i) {
            const TDirectoryItem d = r.Directories(i);
            dirs.push_back({{"Name", d.Name},
                            {"VirtualAddress", d.Data.VirtualAddress},
                            {"Size", d.Data.Size},
                            {"Section", d.Section},
                            {"SectionIndex", d.SectionIndex},
                            {"RawDataOffset", d.RawDataOffset}});
        }
    }
    j["Directories"] = std::move(dirs);

    Json exports = Json::array();
    for (std::int32_t i = 0; i < r.ExportCount(); ++i) {
        const auto& e = r.Exports(i);
        exports.push_back({{"Name", e.Name},
                           {"ForwarderName", e.ForwarderName},
                           {"Ordinal", e.Ordinal},
                           {"Address", e.Address},
                           {"Forwarder", e.Forwarder},
                           {"Valid", e.Valid}});
    }
    j["Exports"] = std::move(exports);

    Json imports = Json::array();
    for (std::int32_t i = 0; i < r.ImportCount(); ++i) {
        const auto& m = r.Imports(i);
        Json fns = Json::array();
        for (const auto& f : m.Functions)
            fns.push_back({{"Name", f.Name},
                           {"Ordinal", f.Ordinal},
                           {"Address", f.Address},
                           {"Delayed", f.Delayed}});
        imports.push_back({{"Name", m.Name}, {"Functions", std::move(fns)}});
    }
    j["Imports"] = std::move(imports);

    Json resources = Json::array();
    for (std::int32_t i = 0; i < r.ResourceCount(); ++i) {
        const auto& e = r.Resources(i);
        resources.push_back({{"Typ", e.Typ},
                             {"TypeName", e.TypeName},
                             {"Name", e.Name},
                             {"Lang", e.Lang},
                             {"CodePage", e.CodePage},
                             {"Offset", e.Offset},
                             {"RawDataOffset", e.RawDataOffset},
                             {"RawDataSize", e.RawDataSize},
                             {"Entropy", e.Entropy}});
    }
    j["Resources"] = std::move(resources);

    Json debug = Json::array();
    for (std::int32_t i = 0; i < r.DebugCount(); ++i) debug.push_back(DebugEntry(r.DebugEntries(i)));
    j["DebugEntries"] = std::move(debug);

    Json exc = Json::array();
    for (std::int32_t i = 0; i < r.ExceptionCount(); ++i) {
        const auto& e = r.ExceptionEntries(i);
        exc.push_back({{"StartingAddress", e.StartingAddress},
                       {"EndingAddress", e.EndingAddress},
                       {"UnwindInfoAddress", e.UnwindInfoAddress}});
    }
    j["ExceptionEntries"] = std::move(exc);

    Json certs = Json::array();
    for (std::int32_t i = 0; i < r.CertificateCount(); ++i) {
        const auto& c = r.Certificates(i);
        certs.push_back({{"Length", c.Header.dwLength},
                         {"Revision", c.Header.wRevision},
                         {"CertificateType", c.Header.wCertificateType},
                         {"DataSize", c.Data.size()}});
    }
    j["Certificates"] = std::move(certs);

    Json streams = Json::array();
    for (std::int32_t i = 0; i < r.MetadataStreamCount(); ++i) {
        const auto& s = r.MetadataStreams(i);
        streams.push_back({{"Name", s.Name},
                           {"Address", s.Address},
                           {"DataOffset", s.DataOffset},
                           {"Size", s.Size}});
    }
    j["MetadataStreams"] = std::move(streams);

    Json tables = Json::array();
    for (std::int32_t i = 0; i < r.MetadataTableCount(); ++i) {
        const auto& t = r.MetadataTables(i);
        tables.push_back({{"Name", t.Name}, {"Members", StringArray(t.Members)}});
    }
    j["MetadataTables"] = std::move(tables);

    Json units = Json::array(), packages = Json::array(), forms = Json::array();
    for (std::int32_t i = 0; i < r.UnitCount(); ++i) units.push_back(r.Units(i));
    for (std::int32_t i = 0; i < r.PackageCount(); ++i) packages.push_back(r.Packages(i));
    for (std::int32_t i = 0; i < r.FormCount(); ++i) forms.push_back(r.Forms(i));
    j["Units"] = std::move(units);
    j["Packages"] = std::move(packages);
    j["Forms"] = std::move(forms);

    Json classes = Json::array();
    for (std::int32_t i = 0; i < r.ClassCount(); ++i)
        classes.push_back({{"Address", r.Classes(i).Address}, {"Name", r.Classes(i).Name}});
    j["Classes"] = std::move(classes);

    // The version block decoder is not in the library yet: null means "no version information".
    j["VersionInfo"] = nullptr;

    if (opts.strings) {
        j["Strings"] = StringArray(r.Strings());
        j["UnicodeStrings"] = StringArray(r.UnicodeStrings());
    }
    return j;
}

}  // namespace vestrel::cli
