#include <algorithm>
#include <vector>

#include "Report.h"
#include "core/Format.h"
#include "display/DebugTypes.h"
#include "display/DisplayTable.h"
#include "display/HeaderFields.h"

namespace vestrel::cli {

namespace {
// The rows of a header list; `suffix` gives the text that follows a row's value (flag names).
template <typename Suffix>
void Rows(std::ostream& out, const char* title, const NameValueList& list, Suffix&& suffix) {
    if (list.Empty()) return;
    out << "\n[" << title << "]\n";
    for (int i = 0; i < list.Count(); ++i) {
        const std::string name = list.Name(i);
        out << "  " << name << " = " << list.RowValue(i) << suffix(name) << '\n';
    }
}
void Rows(std::ostream& out, const char* title, const NameValueList& list) {
    Rows(out, title, list, [](const std::string&) { return std::string(); });
}
// " (NAME | NAME)" after a flags value; empty when no flag is set.
std::string FlagSuffix(const std::vector<std::string_view>& names) {
    return names.empty() ? std::string() : " (" + JoinFlagNames(names) + ")";
}
std::uint32_t FieldValue(const THeaderFields& fields, std::string_view name) {
    for (const THeaderField& f : fields)
        if (f.Name == name) return static_cast<std::uint32_t>(f.Values.front());
    return 0;
}
void Line(std::ostream& out, const char* name, const std::string& value) {
    out << "  " << name << " = " << value << '\n';
}

// Under the names: for each, the rule that decided it, where it was found and what was read.
void Explain(const TPEReader& r, std::ostream& out) {
    const TIdentificationEvidenceList& evidence = r.IdentificationEvidence();
    if (evidence.empty()) {
        out << "  (identification found nothing)\n";
        return;
    }
    for (const TIdentificationEvidence& e : evidence) {
        out << "    " << e.Field << " \"" << e.Value << "\": " << e.Rule;
        if (!e.Region.empty()) out << "; " << e.Region;
        if (e.Offset >= 0) out << Fmt(" at 0x%X", e.Offset);
        out << '\n';
        if (!e.Detail.empty()) out << "      " << e.Detail << '\n';
    }
}

// The summary's lines of a display table's rows: the first `first` of them (all when 0) unless
// every entry is asked for, then, indented by `indent`, how many more there are.
void Listed(std::ostream& out, const ReportOptions& opts, const TDisplayTable& table,
            const std::vector<int>& rows, std::size_t first = 0, const char* indent = "  ") {
    const std::size_t n = opts.all || first == 0 ? rows.size() : std::min(rows.size(), first);
    for (std::size_t i = 0; i < n; ++i) out << SummaryLine(table, rows[i]) << '\n';
    if (n < rows.size())
        out << Fmt("%s... %d more (--all lists every entry)\n", indent, rows.size() - n);
}
void Listed(std::ostream& out, const ReportOptions& opts, const TDisplayTable& table,
            std::size_t first = 0, const char* indent = "  ") {
    Listed(out, opts, table, SummaryRows(table), first, indent);
}
// A section of a display table: its title, its heading line when it has one, then its rows.
void TableSection(std::ostream& out, const ReportOptions& opts, const char* title,
                  const TDisplayTable& table) {
    if (table.RowCount() == 0) return;
    out << "\n[" << title << "]\n";
    if (const std::string heading = SummaryHeading(table); !heading.empty()) out << heading << '\n';
    Listed(out, opts, table);
}

// Debug entries, load configuration, TLS, exception entries and certificates.
void DirectorySections(const TPEReader& r, const ReportOptions& opts, std::ostream& out) {
    TableSection(out, opts, "Debug", *MakeDebugTable(r));
    Rows(out, "Load configuration", r.LoadConfig());
    Rows(out, "TLS", r.TLS());
    if (r.ExceptionCount() > 0) {
        const auto exceptions = MakeExceptionTable(r);
        out << "\n[Exceptions]\n";
        out << Fmt("  %d entries\n", r.ExceptionCount()) << SummaryHeading(*exceptions) << '\n';
        Listed(out, opts, *exceptions, 10);
    }
    if (r.Signed() || r.CertificateCount() > 0) {
        out << "\n[Certificates]\n";
        Line(out, "Signed", r.Signed() ? "yes" : "no");
        Listed(out, opts, *MakeCertificateTable(r));
    }
}

// Exports in slot order (empty slots left out), then each imported module with its functions.
void ExportImportSections(const TPEReader& r, const ReportOptions& opts, std::ostream& out) {
    if (r.ExportDirPresent()) {
        const auto exports = MakeExportTable(r);
        const std::vector<int> used = SummaryRows(*exports);
        out << "\n[Exports]\n";
        out << Fmt("  %d exports in %d slots\n", used.size(), r.ExportCount())
            << SummaryHeading(*exports) << '\n';
        Listed(out, opts, *exports, used, 50);
    }
    if (r.ImportCount() > 0) {
        const auto modules = MakeImportTable(r);
        out << "\n[Imports]\n";
        out << Fmt("  %d modules\n", r.ImportCount())
            << SummaryHeading(*MakeImportFunctionTable(r, 0)) << '\n';
        for (int m = 0; m < modules->RowCount(); ++m) {
            out << SummaryLine(*modules, m) << '\n';
            Listed(out, opts, *MakeImportFunctionTable(r, m), 20, "    ");
        }
    }
}
}  // namespace

void TextReport(const TPEReader& r, const ReportOptions& opts, std::ostream& out) {
    out << r.FileName() << '\n';
    Line(out, "Type", r.TypeName().empty() ? std::string("-") : r.TypeName());
    Line(out, "Size", Fmt("%d B", r.Size()));
    if (r.MappedSize() != r.Size()) Line(out, "Mapped size", Fmt("%d B", r.MappedSize()));
    Line(out, "Signature", Fmt("0x%4.4X", r.Signature()));

    Rows(out, "DOS", r.DOSHeader());
    // The " File " view: file header rows, then the summary rows. The flag values of a PE file
    // are followed by the names of their bits.
    const THeaderFields fileFields = FileHeaderFields(r), optionalFields = OptionalHeaderFields(r);
    const bool pe = !fileFields.empty();
    const auto nameFlags = [&](std::string_view row, std::string_view label,
                               std::vector<std::string_view> names) {
        return pe && row == label ? FlagSuffix(names) : std::string();
    };
    out << "\n[File]\n";
    for (int i = 0; i < r.FileHeader().Count(); ++i) {
        const std::string name = r.FileHeader().Name(i);
        out << "  " << name << " = " << r.FileHeader().RowValue(i)
            << nameFlags(name, "Characteristics",
                         FileCharacteristicsNames(FieldValue(fileFields, "Characteristics")))
            << '\n';
    }
    // With --headers-only the whole file is not read: its entropy is not computed.
    Line(out, "Entropy",
         r.ReadHeadersOnly() ? std::string("not computed") : EntropyText(r.Entropy()));
    if (!r.Installer().empty()) Line(out, "Installer", r.Installer());
    if (!r.Packer().empty()) Line(out, "Packer", r.Packer());
    if (!r.Protector().empty()) Line(out, "Protector", r.Protector());
    if (!r.Compiler().empty()) Line(out, "Compiler", r.Compiler());
    if (!r.OverlayDataType().empty()) Line(out, "Overlay data", r.OverlayDataType());
    if (opts.explain) Explain(r, out);
    ExternalSignatureLines(r, opts, out);
    Rows(out, "Optional", r.OptionalHeader(), [&](const std::string& name) {
        return nameFlags(name, "DLL characteristics",
                         DllCharacteristicsNames(FieldValue(optionalFields, "DllCharacteristics")));
    });

    if (r.HasPEHeaders()) {
        out << "\n[Image]\n";
        Line(out, "Linker version", r.LinkerVersion());
        Line(out, "Operating system", r.OperatingSystem());
        Line(out, "Entry point section", r.EPSection().empty() ? "-" : r.EPSection());
        Line(out, "Entry point file offset", Fmt("0x%8.8X", r.FileOffset()));
        Line(out, "Overlay start",
             r.OverlayStart() < 0 ? std::string("-") : Fmt("0x%8.8X", r.OverlayStart()));
        if (!r.Description().empty()) Line(out, "Description", r.Description());

        const auto sections = MakeSectionTable(r);
        out << "\n[Sections]\n" << SummaryHeading(*sections) << '\n';
        Listed(out, opts, *sections);

        out << "\n[Directories]\n";
        Listed(out, opts, *MakeDirectoryTable(r, true));
    }

    HashesSection(r, opts, out);
    TableSection(out, opts, "Rich header", *MakeRichHeaderTable(r));

    ExportImportSections(r, opts, out);

    // .NET: the CLI header, the metadata root, its streams and the tables present.
    Rows(out, "CLR", r.CLRHeader());
    Rows(out, "Metadata", r.MetadataHeader());
    TableSection(out, opts, "Metadata streams", *MakeMetadataStreamTable(r));
    TableSection(out, opts, "Metadata tables", *MakeMetadataTableTable(r));

    DirectorySections(r, opts, out);
    SecuritySections(r, out);
    DelphiSections(r, opts, out);
    VersionSection(r.VersionInfo(), out);

    YaraSection(r, opts, out);
    TableSection(out, opts, "Warnings", *MakeWarningTable(r));

    out << "\n[Counts]\n";
    out << Fmt("  sections %d, exports %d, imports %d, resources %d, debug %d, exceptions %d, "
               "certificates %d, forms %d, units %d, packages %d, classes %d\n",
               r.SectionCount(), r.ExportCount(), r.ImportCount(), r.ResourceCount(),
               r.DebugCount(), r.ExceptionCount(), r.CertificateCount(), r.FormCount(),
               r.UnitCount(), r.PackageCount(), r.ClassCount());

    if (opts.strings) {
        out << "\n[Strings]\n";
        for (std::int32_t i = 0; i < r.StringCount(); ++i) out << "  " << r.Strings(i) << '\n';
        out << "\n[Unicode strings]\n";
        for (std::int32_t i = 0; i < r.UnicodeStringCount(); ++i)
            out << "  " << r.UnicodeStrings(i) << '\n';
    }
}

}  // namespace vestrel::cli
