#include "Report.h"
#include "core/Format.h"

namespace vestrel::cli {

namespace {
void Rows(std::ostream& out, const char* title, const NameValueList& list) {
    if (list.Empty()) return;
    out << "\n[" << title << "]\n";
    for (int i = 0; i < list.Count(); ++i)
        out << "  " << list.Name(i) << " = " << list.RowValue(i) << '\n';
}
void Line(std::ostream& out, const char* name, const std::string& value) {
    out << "  " << name << " = " << value << '\n';
}
}  // namespace

void TextReport(const TPEReader& r, const ReportOptions& opts, std::ostream& out) {
    out << r.FileName() << '\n';
    Line(out, "Type", r.TypeName().empty() ? std::string("-") : r.TypeName());
    Line(out, "Size", Fmt("%d B", r.Size()));
    if (r.MappedSize() != r.Size()) Line(out, "Mapped size", Fmt("%d B", r.MappedSize()));
    Line(out, "Signature", Fmt("0x%4.4X", r.Signature()));

    Rows(out, "DOS", r.DOSHeader());
    // The " File " view: file header rows, then the summary rows.
    out << "\n[File]\n";
    for (int i = 0; i < r.FileHeader().Count(); ++i)
        out << "  " << r.FileHeader().Name(i) << " = " << r.FileHeader().RowValue(i) << '\n';
    Line(out, "Entropy", Fmt("%1.3f", r.Entropy()));
    if (!r.Installer().empty()) Line(out, "Installer", r.Installer());
    if (!r.Packer().empty()) Line(out, "Packer", r.Packer());
    if (!r.Protector().empty()) Line(out, "Protector", r.Protector());
    if (!r.Compiler().empty()) Line(out, "Compiler", r.Compiler());
    Rows(out, "Optional", r.OptionalHeader());

    if (r.Signature() == 0x4550 && r.ImageNTHeaders() >= 0) {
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
        for (std::int32_t i = 0; i < r.SectionCount(); ++i) {
            const TSectionItem s = r.Sections(i);
            const std::string e =
                s.Data.SizeOfRawData
                    ? Fmt("%1.3f", r.GetDataEntropy(s.Data.PointerToRawData, s.Data.SizeOfRawData))
                    : std::string("-");
            out << Fmt("  %-8s  0x%8.8X  0x%8.8X  0x%8.8X  0x%8.8X  0x%8.8X  %s\n", s.Name,
                       s.Data.VirtualAddress, s.Data.VirtualSize, s.Data.PointerToRawData,
                       s.Data.SizeOfRawData, s.Data.Characteristics, e);
        }

        out << "\n[Directories]\n";
        for (std::int32_t i = 0; i < r.DirectoryCount(); ++i) {
            const TDirectoryItem d = r.Directories(i);
            if (d.Data.VirtualAddress == 0 && d.Data.Size == 0) continue;
            out << Fmt("  %-22s  0x%8.8X  %10d  %s\n", d.Name, d.Data.VirtualAddress, d.Data.Size,
                       d.Section);
        }
    }

    if (!r.RichHeader().empty()) {
        out << "\n[Rich header]\n";
        for (const auto& e : r.RichHeader())
            out << Fmt("  ID %5d  build %5d  count %d\n", e.ID, e.Version, e.Count);
    }

    out << "\n[Counts]\n";
    out << Fmt("  sections %d, exports %d, imports %d, resources %d, debug %d, exceptions %d, "
               "certificates %d, forms %d, units %d, packages %d, classes %d\n",
               r.SectionCount(), r.ExportCount(), r.ImportCount(), r.ResourceCount(),
               r.DebugCount(), r.ExceptionCount(), r.CertificateCount(), r.FormCount(),
               r.UnitCount(), r.PackageCount(), r.ClassCount());

    if (opts.strings) {
        out << "\n[Strings]\n";
        for (const auto& s : r.Strings()) out << "  " << s << '\n';
        out << "\n[Unicode strings]\n";
        for (const auto& s : r.UnicodeStrings()) out << "  " << s << '\n';
    }
}

}  // namespace vestrel::cli
