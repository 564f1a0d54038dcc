// The readable summary's Delphi sections: packages with their flags and edition, units, forms
// and discovered classes.
#include <algorithm>

#include "Report.h"
#include "core/Format.h"
#include "delphi/Edition.h"
#include "display/DisplayTable.h"

namespace vestrel::cli {

namespace {

constexpr std::int32_t kFirst = 20;

// Lists `count` entries (each line with its indent), only the first kFirst unless every entry
// was asked for.
template <typename F>
void Entries(std::ostream& out, std::int32_t count, const ReportOptions& opts, F&& line) {
    const std::int32_t n = opts.all ? count : std::min(count, kFirst);
    for (std::int32_t i = 0; i < n; ++i) out << line(i) << '\n';
    if (n < count) out << Fmt("  ... %d more (--all lists every entry)\n", count - n);
}

}  // namespace

void DelphiSections(const TPEReader& r, const ReportOptions& opts, std::ostream& out) {
    if (r.IsPackageInfo() || r.PackageCount() > 0 || !r.PackageDescription().empty()) {
        out << "\n[Packages]\n";
        out << Fmt("  Flags = 0x%8.8X\n", static_cast<std::uint32_t>(r.PackageFlags()));
        for (const std::string& line :
             PackageFlagLines(r.PackageDescription(), r.PackageFlags(), r.GDAL()))
            out << "  " << line << '\n';
        out << Fmt("  %d required package(s)\n", r.PackageCount());
        Entries(out, r.PackageCount(), opts, [&](std::int32_t i) { return "  " + r.Packages(i); });
    }
    // The edition is shown only with package information (as on the viewer's flags page): a
    // file without it says nothing about its edition.
    if (r.UnitCount() > 0) {
        out << Fmt("\n[Units]\n  %d unit(s)\n", r.UnitCount());
        Entries(out, r.UnitCount(), opts, [&](std::int32_t i) { return "  " + r.Units(i); });
    }
    if (r.FormCount() > 0) {
        out << Fmt("\n[Forms]\n  %d form(s), %d bytes\n", r.FormCount(), r.TotalFormSize());
        Entries(out, r.FormCount(), opts, [&](std::int32_t i) { return "  " + r.Forms(i); });
    }
    if (r.ClassCount() > 0) {
        out << Fmt("\n[Classes]\n  %d class(es)\n", r.ClassCount());
        const auto classes = MakeClassTable(r);
        Entries(out, r.ClassCount(), opts, [&](std::int32_t i) { return SummaryLine(*classes, i); });
    }
}

}  // namespace vestrel::cli
