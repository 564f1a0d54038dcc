// The [Security] and [Authenticode] sections of the readable summary.
#include "Report.h"
#include "core/Format.h"
#include "security/Authenticode.h"
#include "security/Security.h"

namespace vestrel::cli {

void SecuritySections(const TPEReader& r, std::ostream& out) {
    // Signatures are checked once for the summary and again one at a time as they are written.
    const TAuthenticodeReader sigs(r);
    TAuthenticodeTally tally;
    for (std::int32_t i = 0; i < sigs.Count(); ++i) tally.Add(sigs.Item(i));
    out << "\n[Security]\n";
    for (const TSecurityItem& item : SecuritySummary(r, tally)) {
        const char* value = item.Value == TSecurityValue::svYes   ? "yes"
                            : item.Value == TSecurityValue::svNo  ? "no"
                                                                  : "n/a";
        out << Fmt("  %-15s %-4s %s\n", item.Name, value, item.Why);
    }
    if (sigs.Count() == 0) return;

    out << "\n[Authenticode]\n";
    out << "  (" << kAuthenticodeTrustNote << ")\n";
    for (std::int32_t i = 0; i < sigs.Count(); ++i) {
        const TAuthenticodeItem s = sigs.Item(i);
        out << Fmt("  Entry %d: %s\n", i, s.Type);
        if (!s.Error.empty()) out << "    Error = " << s.Error << '\n';
        if (!s.Signer.Serial.empty()) {
            out << "    Signer = " << s.Signer.Subject << '\n';
            out << "    Issuer = " << s.Signer.Issuer << '\n';
            out << "    Serial = " << s.Signer.Serial << '\n';
        }
        if (!s.DigestAlgorithm.empty()) {
            out << "    Digest algorithm = " << s.DigestAlgorithm << '\n';
            out << "    Signed digest = " << s.SignedDigest << '\n';
            out << "    Computed digest = " << s.ComputedDigest << '\n';
            out << "    Digest matches = " << (s.DigestMatches ? "yes" : "no") << '\n';
        }
        if (s.Error.empty())
            out << "    Signature verifies = " << (s.SignatureVerifies ? "yes" : "no") << '\n';
        if (!s.SigningTime.empty()) out << "    Signing time = " << s.SigningTime << '\n';
        if (!s.Timestamp.empty())
            out << "    Timestamp = " << s.Timestamp << " (" << s.TimestampKind << ")\n";
        for (const TAuthenticodeCertificate& c : s.Certificates)
            out << Fmt("    Certificate = %s (issuer %s, serial %s, %s to %s)\n", c.Subject,
                       c.Issuer, c.Serial, c.NotBefore, c.NotAfter);
    }
    for (const TWarning& w : r.Warnings())
        if (w.Source == "Certificates")
            out << Fmt("  Warning at 0x%8.8X: %s\n", static_cast<std::uint64_t>(w.Offset), w.Text);
}

}  // namespace vestrel::cli
