// The [Security] and [Authenticode] sections of the readable summary.
#include "Report.h"
#include "core/Format.h"
#include "display/DisplayTable.h"
#include "security/Authenticode.h"
#include "security/Security.h"

namespace vestrel::cli {

void SecuritySections(const TPEReader& r, std::ostream& out) {
    // Signatures are checked once for the summary and again one entry at a time as they are
    // written.
    const TAuthenticodeReader sigs(r);
    TAuthenticodeTally tally;
    for (std::int32_t i = 0; i < sigs.Count(); ++i)
        for (const TAuthenticodeItem& s : sigs.Signatures(i)) tally.Add(s);
    out << "\n[Security]\n";
    const auto items = MakeSecurityTable(r, SecuritySummary(r, tally));
    for (int i = 0; i < items->RowCount(); ++i) out << SummaryLine(*items, i) << '\n';
    if (sigs.Count() == 0) return;

    out << "\n[Authenticode]\n";
    out << "  (" << kAuthenticodeTrustNote << ")\n";
    for (std::int32_t i = 0; i < sigs.Count(); ++i) {
        const TAuthenticodeItems entry = sigs.Signatures(i);
        const auto rows = MakeSignatureTable(r, entry);
        for (const int row : SummaryRows(*rows)) out << SummaryLine(*rows, row) << '\n';
    }
    // The certificate table's own warnings, by the entries they concern.
    const auto warnings = MakeWarningTable(r);
    for (int i = 0; i < warnings->RowCount(); ++i)
        if (warnings->Text(i, 0) == "Certificates")
            out << Fmt("  Warning at %s: %s\n", warnings->Text(i, 1), warnings->Text(i, 2));
}

}  // namespace vestrel::cli
