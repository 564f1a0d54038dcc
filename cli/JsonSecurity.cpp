// JSON keys Security and Authenticode: the security summary and the checked signatures. One
// call writes both, so the file is hashed once for the signatures and the summary's Signed item.
#include "JsonKeys.h"
#include "security/Authenticode.h"
#include "security/Security.h"

namespace vestrel::cli {

void JsonSecurity(JsonWriter& w, const TPEReader& r) {
    const TAuthenticodeItems sigs = ReadAuthenticode(r);

    w.Key("Security");
    w.BeginObject();
    for (const TSecurityItem& item : SecuritySummary(r, &sigs)) {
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

    w.Rows("Authenticode", sigs.size(), [&](std::size_t i) {
        const TAuthenticodeItem& s = sigs[i];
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
        w.EndObject();
    });
}

}  // namespace vestrel::cli
