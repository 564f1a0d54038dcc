// Authenticode signatures in the attribute certificate table: the PKCS#7 SignedData of each
// entry and the signatures nested in it, their signers and certificates, and whether each
// matches the file and verifies.
//
// Trust is not judged: nothing here builds a chain from the signer to a root store, checks
// revocation or the certificates' validity periods. "Verifies" means only that the signer's
// signature over the signed attributes is sound and that the digest it signs is the file's.
#pragma once

#include <cstddef>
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

// One signature: the SignedData of a certificate-table entry, or one nested in it.
struct TAuthenticodeItem {
    std::int32_t Entry = 0;       // index of the certificate-table entry it came from
    bool Nested = false;          // held in another signature's nested-signature attribute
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
    std::string Error;            // empty unless the signature could not be parsed
};
using TAuthenticodeItems = std::vector<TAuthenticodeItem>;

// What the checked signatures of one file say together: the security summary's "Signed" item
// needs no more than this.
struct TAuthenticodeTally {
    bool Parsed = false;   // some signature could be parsed
    bool Matches = false;  // some signature's signed digest is the file's
    bool Good = false;     // some signature matches the file and verifies
    void Add(const TAuthenticodeItem& Entry);
};

// What the output says about trust, for reports that show the results.
inline constexpr const char* kAuthenticodeTrustNote =
    "certificate chain trust to a root store is not checked";

// Nested signatures are followed this deep (the outer signature is depth 0) and no further
// than this many signatures per entry; the rest of a deeper or longer chain is not listed.
inline constexpr int kMaxNestingDepth = 4;
inline constexpr std::size_t kMaxSignaturesPerEntry = 64;

// The signatures of the reader's open file, entry by entry of its certificate table (as the
// reader listed them): each entry's own signature, then those nested in it, depth first. Empty
// for an unsigned file or one that is not a PE image.
TAuthenticodeItems ReadAuthenticode(const TPEReader& Reader);

// The same signatures one entry at a time, for reports that write each as they go instead of
// keeping them all: Signatures parses its entry on every call, and hashes the file once for
// each digest algorithm the signatures name. The reader must stay open while this is used.
class TAuthenticodeReader {
public:
    explicit TAuthenticodeReader(const TPEReader& Reader);
    ~TAuthenticodeReader();
    TAuthenticodeReader(const TAuthenticodeReader&) = delete;
    TAuthenticodeReader& operator=(const TAuthenticodeReader&) = delete;

    std::int32_t Count() const { return count_; }  // certificate-table entries
    // Entry `Index`'s signatures: its own first (with Error set when the entry holds none
    // that parses), then the nested ones.
    TAuthenticodeItems Signatures(std::int32_t Index) const;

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
