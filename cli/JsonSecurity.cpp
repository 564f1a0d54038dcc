// JSON keys Security and Authenticode: the security summary and the checked signatures. One
// call writes both, so the file is hashed once per digest algorithm for the signatures and the
// summary's Signed item.
#include <algorithm>
#include <vector>

#include "JsonKeys.h"
#include "security/Authenticode.h"
#include "security/Security.h"

namespace vestrel::cli {

void JsonSecurity(JsonWriter& w, const TPEReader& r) {
    // The summary comes first and needs what all the signatures say together; the signatures
    // are then checked again one entry at a time as they are written, so no more than one
    // entry's are kept.
    const TAuthenticodeReader sigs(r);
    TAuthenticodeTally tally;
    std::vector<std::size_t> firstOfEntry;  // index of each entry's first signature
    std::size_t total = 0;
    for (std::int32_t i = 0; i < sigs.Count(); ++i) {
        firstOfEntry.push_back(total);
        const TAuthenticodeItems entry = sigs.Signatures(i);
        for (const TAuthenticodeItem& s : entry) tally.Add(s);
        total += entry.size();
    }

    w.Key("Security");
    w.BeginObject();
    for (const TSecurityItem& item : SecuritySummary(r, tally)) {
        w.Key(item.Name);
        w.BeginObject();
        w.Key("Value");
        if (item.Value == TSecurityValue::svNotApplicable)
            w.Value(nullptr);
        else
            w.Value(item.Value == TSecurityValue::svYes);
        w.Field("Why", item.Why);
        w.EndObject();
    }
    w.EndObject();

    // One object per signature, nested ones included, in entry order.
    TAuthenticodeItems current;
    std::size_t currentEntry = firstOfEntry.size();
    w.Rows("Authenticode", total, [&](std::size_t i) {
        const std::size_t entry = static_cast<std::size_t>(
            std::upper_bound(firstOfEntry.begin(), firstOfEntry.end(), i) - firstOfEntry.begin() - 1);
        if (entry != currentEntry) {
            current = sigs.Signatures(static_cast<std::int32_t>(entry));
            currentEntry = entry;
        }
        const TAuthenticodeItem& s = current[i - firstOfEntry[entry]];
        w.BeginObject();
        w.Field("Type", s.Type);
        w.Key("Signer");
        w.BeginObject();
        w.Field("Subject", s.Signer.Subject);
        w.Field("Issuer", s.Signer.Issuer);
        w.Field("Serial", s.Signer.Serial);
        w.EndObject();
        w.Field("DigestAlgorithm", s.DigestAlgorithm);
        w.Field("SignedDigest", s.SignedDigest);
        w.Field("ComputedDigest", s.ComputedDigest);
        w.Field("DigestMatches", s.DigestMatches);
        w.Field("SignatureVerifies", s.SignatureVerifies);
        w.Field("SigningTime", s.SigningTime);
        w.Field("Timestamp", s.Timestamp);
        w.Rows("Certificates", s.Certificates.size(), [&](std::size_t j) {
            const TAuthenticodeCertificate& c = s.Certificates[j];
            w.BeginObject();
            w.Field("Subject", c.Subject);
            w.Field("Issuer", c.Issuer);
            w.Field("Serial", c.Serial);
            w.Field("NotBefore", c.NotBefore);
            w.Field("NotAfter", c.NotAfter);
            w.EndObject();
        });
        w.Field("Error", s.Error);
        w.Field("ChainTrust", kAuthenticodeTrustNote);
        w.Field("Entry", s.Entry);
        w.Field("Nested", s.Nested);
        w.EndObject();
    });
}

}  // namespace vestrel::cli
