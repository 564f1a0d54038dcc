// The readable summary's lines for the user's rules: signature database matches under the
// identified names, and the [YARA] section.
#include "Report.h"
#include "core/Format.h"

namespace vestrel::cli {

namespace {

// Matches of one YARA rule listed before "... N more" (all with --all).
constexpr std::size_t kStringsListed = 10;

std::string WhereText(const std::string& where) {
    if (where == "EntryPoint") return "entry point";
    if (where == "SectionStart") return "section start";
    return "file";
}

}  // namespace

void ExternalSignatureLines(const TPEReader& r, const ReportOptions& opts, std::ostream& out) {
    for (const TExternalSignature& s : r.ExternalSignatures()) {
        out << "  External signature = " << s.Name << '\n';
        if (opts.explain)
            out << "    External signature \"" << s.Name << "\": " << s.Database << Fmt(" line %d; ", s.Line)
                << WhereText(s.Where) << Fmt(" at 0x%X", s.Offset) << '\n';
    }
}

void YaraSection(const TPEReader& r, const ReportOptions& opts, std::ostream& out) {
    const TYaraMatches& matches = r.YaraMatches();
    if (matches.empty()) return;
    out << "\n[YARA]\n";
    for (const TYaraMatch& m : matches) {
        out << "  " << m.Namespace << ':' << m.Rule;
        if (!m.Tags.empty()) {
            out << " [";
            for (std::size_t i = 0; i < m.Tags.size(); ++i) out << (i ? " " : "") << m.Tags[i];
            out << ']';
        }
        out << '\n';
        const std::size_t n = opts.all ? m.Strings.size() : std::min(m.Strings.size(), kStringsListed);
        for (std::size_t i = 0; i < n; ++i)
            out << "    " << m.Strings[i].Identifier
                << Fmt(" at 0x%X, %d bytes\n", m.Strings[i].Offset, m.Strings[i].Length);
        if (n < m.Strings.size())
            out << Fmt("    ... %d more (--all lists every entry)\n", m.Strings.size() - n);
    }
}

}  // namespace vestrel::cli
