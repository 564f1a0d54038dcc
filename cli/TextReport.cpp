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

// Debug entries, load configuration, TLS, exception entries and certificates.
void DirectorySections(const TPEReader& r, const ReportOptions& opts, std::ostream& out) {
    if (r.DebugCount() > 0) {
        out << "\n[Debug]\n";
        for (std::int32_t i = 0; i < r.DebugCount(); ++i) {
            const TDebugItem d = r.DebugEntries(i);
            out << Fmt("  %-21s  time %s  version %d.%d  size 0x%8.8X  RVA 0x%8.8X  offset 0x%8.8X\n",
                       d.TypeName, DateTimeToText(d.TimeStamp), d.MajorVersion, d.MinorVersion,
                       d.SizeOfData, d.AddressOfRawData, d.PointerToRawData);
            if (const auto line = DebugPayload(d).Summary) out << "    " << *line << '\n';
        }
    }
    Rows(out, "Load configuration", r.LoadConfig());
    Rows(out, "TLS", r.TLS());
    if (r.ExceptionCount() > 0) {
        constexpr std::int32_t kFirst = 10;
        const std::int32_t n = opts.all ? r.ExceptionCount() : std::min(r.ExceptionCount(), kFirst);
        out << "\n[Exceptions]\n";
        out << Fmt("  %d entries\n  %-10s  %-10s  %s\n", r.ExceptionCount(), "Start", "End",
                   "Unwind info");
        for (std::int32_t i = 0; i < n; ++i) {
            const TExceptionItem e = r.ExceptionEntries(i);
            out << Fmt("  0x%8.8X  0x%8.8X  0x%8.8X\n", e.StartingAddress, e.EndingAddress,
                       e.UnwindInfoAddress);
        }
        if (n < r.ExceptionCount())
            out << Fmt("  ... %d more (--all lists every entry)\n", r.ExceptionCount() - n);
    }
    if (r.Signed() || r.CertificateCount() > 0) {
        out << "\n[Certificates]\n";
        Line(out, "Signed", r.Signed() ? "yes" : "no");
        for (std::int32_t i = 0; i < r.CertificateCount(); ++i) {
            const TCertItem c = r.Certificates(i);
            out << Fmt("  length %d  revision 0x%4.4X  type 0x%4.4X  %d data bytes\n",
                       c.Header.dwLength, c.Header.wRevision, c.Header.wCertificateType,
                       c.Data.size());
        }
    }
}

// Lists `count` rows through `row`, or the first `first` of them unless every entry is asked for.
template <typename Row>
void Listed(std::ostream& out, const ReportOptions& opts, std::int32_t count, std::int32_t first,
            const char* indent, Row&& row) {
    const std::int32_t n = opts.all ? count : std::min(count, first);
    for (std::int32_t i = 0; i < n; ++i) row(i);
    if (n < count) out << Fmt("%s... %d more (--all lists every entry)\n", indent, count - n);
}

// Exports in slot order (empty slots left out), then each imported module with its functions.
void ExportImportSections(const TPEReader& r, const ReportOptions& opts, std::ostream& out) {
    if (r.ExportDirPresent()) {
        std::vector<std::int32_t> used;
        for (std::int32_t i = 0; i < r.ExportCount(); ++i)
            if (r.Exports(i).Valid) used.push_back(i);
        out << "\n[Exports]\n";
        out << Fmt("  %d exports in %d slots\n  %7s  %-10s  %s\n", used.size(), r.ExportCount(),
                   "Ordinal", "Address", "Name");
        Listed(out, opts, static_cast<std::int32_t>(used.size()), 50, "  ", [&](std::int32_t i) {
            const TExportItem& e = r.Exports(used[static_cast<std::size_t>(i)]);
            std::string text = e.Name.empty() ? "(no name)" : e.Name;
            if (e.Forwarder)
                text += " -> " + (e.ForwarderName.empty() ? "(forwarder)" : e.ForwarderName);
            out << Fmt("  %7d  0x%8.8X  %s\n", e.Ordinal, e.Address, text);
        });
    }
    if (r.ImportCount() > 0) {
        out << "\n[Imports]\n";
        out << Fmt("  %d modules\n    %8s  %-10s  %s\n", r.ImportCount(), "Hint/Ord", "Address",
                   "Name");
        for (std::int32_t m = 0; m < r.ImportCount(); ++m) {
            const std::int32_t count = r.ImportFunctionCount(m);
            out << Fmt("  %s (%d functions)\n", r.ImportModule(m).Name, count);
            Listed(out, opts, count, 20, "    ", [&](std::int32_t i) {
                const TImportFunction f = r.ImportFunctions(m, i);
                out << Fmt("    %8d  0x%8.8X  %s%s\n", f.Ordinal, f.Address, f.Name,
                           f.Delayed ? "  (delayed)" : "");
            });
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
         r.ReadHeadersOnly() ? std::string("not computed") : Fmt("%1.3f", r.Entropy()));
    if (!r.Installer().empty()) Line(out, "Installer", r.Installer());
    if (!r.Packer().empty()) Line(out, "Packer", r.Packer());
    if (!r.Protector().empty()) Line(out, "Protector", r.Protector());
    if (!r.Compiler().empty()) Line(out, "Compiler", r.Compiler());
    if (!r.OverlayDataType().empty()) Line(out, "Overlay data", r.OverlayDataType());
    if (opts.explain) Explain(r, out);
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

        out << "\n[Sections]\n";
        out << Fmt("  %-8s  %-10s  %-10s  %-10s  %-10s  %-10s  %s\n", "Name", "VirtAddr",
                   "VirtSize", "RawOffset", "RawSize", "Flags", "Entropy");
        const auto sections = MakeSectionTable(r);
        const auto number = [&](int row, std::string_view key) {
            return std::get<std::uint64_t>(sections->Raw(row, sections->ColumnByJsonKey(key)));
        };
        const int entropy = sections->ColumnByJsonKey("Entropy");
        for (int i = 0; i < sections->RowCount(); ++i) {
            const TRawValue e = sections->Raw(i, entropy);
            const std::uint64_t flags = number(i, "Characteristics");
            out << Fmt("  %-8s  0x%8.8X  0x%8.8X  0x%8.8X  0x%8.8X  0x%8.8X  %s%s\n",
                       sections->Text(i, sections->ColumnByJsonKey("Name")),
                       number(i, "VirtualAddress"), number(i, "VirtualSize"),
                       number(i, "PointerToRawData"), number(i, "SizeOfRawData"), flags,
                       std::holds_alternative<double>(e) ? EntropyText(std::get<double>(e))
                                                         : std::string("-"),
                       FlagSuffix(SectionCharacteristicsNames(static_cast<std::uint32_t>(flags))));
        }

        out << "\n[Directories]\n";
        for (std::int32_t i = 0; i < r.DirectoryCount(); ++i) {
            const TDirectoryItem d = r.Directories(i);
            if (d.Data.VirtualAddress == 0 && d.Data.Size == 0) continue;
            out << Fmt("  %-22s  0x%8.8X  %10d  %s\n", d.Name, d.Data.VirtualAddress, d.Data.Size,
                       d.Section);
        }
    }

    if (r.RichHeaderCount() > 0) {
        out << "\n[Rich header]\n";
        for (std::int32_t i = 0; i < r.RichHeaderCount(); ++i) {
            const TRichRecord e = r.RichHeader(i);
            out << Fmt("  ID %5d  build %5d  count %d\n", e.ID, e.Version, e.Count);
        }
    }

    ExportImportSections(r, opts, out);

    // .NET: the CLI header, the metadata root, its streams and the tables present.
    Rows(out, "CLR", r.CLRHeader());
    Rows(out, "Metadata", r.MetadataHeader());
    if (r.MetadataStreamCount() > 0) {
        out << "\n[Metadata streams]\n";
        out << Fmt("  %-10s  %-10s  %-10s  %s\n", "Name", "Address", "Offset", "Size");
        for (std::int32_t i = 0; i < r.MetadataStreamCount(); ++i) {
            const TMetadataStream& s = r.MetadataStreams(i);
            out << Fmt("  %-10s  0x%8.8X  0x%8.8X  %d\n", s.Name, s.Address, s.DataOffset, s.Size);
        }
    }
    if (r.MetadataTableCount() > 0) {
        out << "\n[Metadata tables]\n";
        for (std::int32_t i = 0; i < r.MetadataTableCount(); ++i) {
            const std::string& name = r.MetadataTables(i).Name;
            out << "  " << (name.empty() ? std::string("(no name)") : name) << '\n';
        }
    }

    DirectorySections(r, opts, out);
    SecuritySections(r, out);
    DelphiSections(r, opts, out);
    VersionSection(r.VersionInfo(), out);

    if (!r.Warnings().empty()) {
        out << "\n[Warnings]\n";
        for (const TWarning& w : r.Warnings())
            out << (w.Offset < 0 ? Fmt("  %s: %s\n", w.Source, w.Text)
                                 : Fmt("  %s at 0x%8.8X: %s\n", w.Source, w.Offset, w.Text));
    }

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
