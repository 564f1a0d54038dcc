// Authenticode signatures in the attribute certificate table: the PKCS#7 SignedData of each
// entry, its signer and certificates, and whether it matches the file and verifies.
//
// Trust is not judged: nothing here builds a chain from the signer to a root store, checks
// revocation or the certificates' validity periods. "Verifies" means only that the signer's
// signature over the signed attributes is sound and that the digest it signs is the file's.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vestrel {

class TPEReader;

struct TAuthenticodeCertificate {
    std::string Subject;
    std::string Issuer;
    std::string Serial;     // lower-case hexadecimal
    std::string NotBefore;  // "yyyy-mm-dd hh:mm:ss" UTC
    std::string NotAfter;
};

struct TAuthenticodeSigner {
    std::string Subject;
    std::string Issuer;
    std::string Serial;
};

// One entry of the certificate table.
struct TAuthenticodeItem {
    std::string Type;             // the entry's certificate type ("PKCS_SIGNED_DATA", ...)
    TAuthenticodeSigner Signer;
    std::string DigestAlgorithm;  // "sha256", "sha1", ...
    std::string SignedDigest;     // lower-case hex: the file digest the signature covers
    std::string ComputedDigest;   // lower-case hex: the same digest recomputed from the file
    bool DigestMatches = false;
    bool SignatureVerifies = false;
    std::string SigningTime;      // signed attribute, "yyyy-mm-dd hh:mm:ss" UTC, or empty
    std::string Timestamp;        // countersignature or RFC 3161 time, or empty
    std::string TimestampKind;    // "RFC 3161", "countersignature" or empty
    std::vector<TAuthenticodeCertificate> Certificates;
    std::string Error;            // empty unless the entry could not be parsed
};
using TAuthenticodeItems = std::vector<TAuthenticodeItem>;

// What the checked entries of one file say together: the security summary's "Signed" item
// needs no more than this.
struct TAuthenticodeTally {
    bool Parsed = false;   // some entry could be parsed
    bool Matches = false;  // some entry's signed digest is the file's
    bool Good = false;     // some entry matches the file and its signature verifies
    void Add(const TAuthenticodeItem& Entry);
};

// What the output says about trust, for reports that show the results.
inline constexpr const char* kAuthenticodeTrustNote =
    "certificate chain trust to a root store is not checked";

// The signatures of the reader's open file, one per entry of its certificate table (as the
// reader listed them); empty for an unsigned file or one that is not a PE image.
TAuthenticodeItems ReadAuthenticode(const TPEReader& Reader);

// The same signatures one entry at a time, for reports that write each as they go instead of
// keeping them all: Item parses its entry on every call, and hashes the file once for each
// digest algorithm the entries name. The reader must stay open while this is used.
class TAuthenticodeReader {
public:
    explicit TAuthenticodeReader(const TPEReader& Reader);
    ~TAuthenticodeReader();
    TAuthenticodeReader(const TAuthenticodeReader&) = delete;
    TAuthenticodeReader& operator=(const TAuthenticodeReader&) = delete;

    std::int32_t Count() const { return count_; }
    TAuthenticodeItem Item(std::int32_t Index) const;

private:
    const TPEReader& reader_;
    std::int32_t count_ = 0;
    mutable std::map<const void*, std::string> digests_;  // by digest algorithm
};

// The Authenticode digest of the open file with the named algorithm ("sha256", ...): every byte
// except the optional header's CheckSum field, the certificate-table directory entry and the
// certificate table itself, then zero bytes up to a multiple of 8 when the file carries no
// table. Lower-case hex; empty when the algorithm is unknown or the file is not a PE image.
std::string AuthenticodeDigest(const TPEReader& Reader, const std::string& Algorithm);

}  // namespace vestrel
