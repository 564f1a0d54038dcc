// Authenticode: the PKCS#7 SignedData of each certificate-table entry, parsed with OpenSSL.
//
// Layout of a signature (from the public Authenticode format document):
//   SignedData.contentInfo = SpcIndirectDataContent (1.3.6.1.4.1.311.2.1.4) ::= SEQUENCE {
//       data          SpcAttributeTypeAndOptionalValue,  -- says "this is a PE image"
//       messageDigest DigestInfo }                       -- the file's digest, as signed
//   signerInfos: one signer; its signed attributes hold the digest of the content's value
//   bytes (the SEQUENCE without its tag and length) and usually the signing time; its unsigned
//   attributes may hold a PKCS#9 countersignature or an RFC 3161 time-stamp token
//   (1.3.6.1.4.1.311.3.3.1), and the nested-signature attribute (1.3.6.1.4.1.311.2.4.1), whose
//   values are further ContentInfo/SignedData signatures of the same file, usually with another
//   digest algorithm (a SHA-1 signature carrying a SHA-256 one).
// The file's digest covers every byte except the CheckSum field, the certificate-table entry of
// the data directory and the certificate table. The table is appended at a multiple of 8 bytes;
// a file without one is hashed as if zero bytes padded it to that multiple.
#include "security/Authenticode.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <iterator>
#include <memory>

#include "Orvane_PE.h"
#include "core/Format.h"

namespace vestrel {

namespace {

// Tells who signed a PE file and whether its bytes still give the signed digest. Item fetches one
// certificate entry and hands it to ParseEntry, which fills in certificates, signer, times and
// digests, and returns the first error as text while the item keeps what was found before it. The
// file's own digest comes through a callback, so the reader can compute it once per algorithm for
// all entries. Parsed structures sit in Owned pointers; what is taken out of them is borrowed and
// lives no longer than they do.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
// The free function is part of the type, so no deleter has to be passed when a pointer is made,
// and unique_ptr skips the call for null.
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

using PKCS7Ptr = Owned<PKCS7, PKCS7_free>;
using SigPtr = Owned<X509_SIG, X509_SIG_free>;
using BioPtr = Owned<BIO, BIO_free_all>;
using SignerInfoPtr = Owned<PKCS7_SIGNER_INFO, PKCS7_SIGNER_INFO_free>;
using TstInfoPtr = Owned<TS_TST_INFO, TS_TST_INFO_free>;
using BnPtr = Owned<BIGNUM, BN_free>;
using MdCtxPtr = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;

constexpr const char* kSpcIndirectData = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* kRfc3161Timestamp = "1.3.6.1.4.1.311.3.3.1";
constexpr const char* kNestedSignature = "1.3.6.1.4.1.311.2.4.1";

std::string TimeText(const ASN1_TIME* t) {
    std::tm tm{};
    // The null test has to come first, because ASN1_TIME_to_tm takes null to mean the current
    // time. The result is in UTC.
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return {};
    // tm counts years from 1900 and months from 0, so 124 and 0 print as 2024-01.
    return Fmt("%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
               tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// "C=XX, O=Maker, CN=Name" in the name's own order, values in UTF-8.
std::string NameText(const X509_NAME* name) {
    if (!name) return {};
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) return {};
    // Dropping ESC_MSB keeps UTF-8 bytes as they are instead of as backslash escapes, and dropping
    // SPC_EQ gives "CN=Name" rather than "CN = Name".
    const unsigned long flags = XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB & ~XN_FLAG_SPC_EQ;
    if (X509_NAME_print_ex(bio.get(), name, 0, flags) < 0) return {};
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    // The bytes belong to the BIO and have no terminating zero, so they are copied by length
    // before it is freed.
    return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

std::string SerialText(const ASN1_INTEGER* serial) {
    if (!serial) return {};
    BnPtr bn(ASN1_INTEGER_to_BN(serial, nullptr));
    if (!bn) return {};
    // The text is allocated by OpenSSL and must go back through OPENSSL_free, hence the copy.
    char* hex = BN_bn2hex(bn.get());
    if (!hex) return {};
    std::string s(hex);
    OPENSSL_free(hex);
    // BN_bn2hex writes capitals; "0A1B" becomes "0a1b", in line with the digests.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'F' ? c + 32 : c); });
    return s;
}

std::string OidText(const ASN1_OBJECT* obj) {
    char buf[128];
    // The final 1 asks for dotted numbers even where OpenSSL knows a name, since callers compare
    // the result with the dotted constants above.
    const int n = OBJ_obj2txt(buf, sizeof buf, obj, 1);
    // The returned length is that of the full text, which can exceed the buffer; the cap keeps the
    // copy to the 127 characters that fit.
    return n > 0 ? std::string(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1))
                 : std::string();
}

// The digest name as the reports give it ("sha256"), or the OID text for one OpenSSL lacks.
std::string DigestName(const ASN1_OBJECT* obj) {
    const int nid = OBJ_obj2nid(obj);
    if (nid != NID_undef) {
        if (const char* ln = OBJ_nid2ln(nid)) return ln;
    }
    return OidText(obj);
}

std::string CertTypeName(std::uint16_t type) {
    switch (type) {
        case 1: return "WIN_CERT_TYPE_X509";
        case 2: return "WIN_CERT_TYPE_PKCS_SIGNED_DATA";
        case 3: return "WIN_CERT_TYPE_RESERVED_1";
        case 4: return "WIN_CERT_TYPE_TS_STACK_SIGNED";
        // Unknown types are padded to four digits: 5 gives "0x0005".
        default: return Fmt("0x%4.4X", type);
    }
}

// Time of a UTCTime or GeneralizedTime attribute value.
std::string AttributeTime(const ASN1_TYPE* value) {
    if (!value) return {};
    // The type tag says which member of the union is set, so it is tested before either is read.
    if (value->type == V_ASN1_UTCTIME) return TimeText(value->value.utctime);
    if (value->type == V_ASN1_GENERALIZEDTIME) return TimeText(value->value.generalizedtime);
    return {};
}

// The DER value bytes of a SEQUENCE held in an ASN1_TYPE (its tag and length skipped).
bool SequenceValue(const ASN1_TYPE* t, const unsigned char*& p, long& len) {
    if (!t || t->type != V_ASN1_SEQUENCE || !t->value.sequence) return false;
    const unsigned char* q = t->value.sequence->data;
    const long total = t->value.sequence->length;
    int tag = 0, cls = 0;
    // Moves q past the tag and length. For the bytes 30 03 02 01 05, q ends at the 02 and len is
    // 3.
    const int ret = ASN1_get_object(&q, &len, &tag, &cls, total);
    // Bit 0x80 reports an error. Requiring exactly the constructed flag also turns away the
    // indefinite-length form, which sets bit 1 and has no length to go by.
    if ((ret & 0x80) || tag != V_ASN1_SEQUENCE || ret != V_ASN1_CONSTRUCTED) return false;
    if (len < 0 || q + len > t->value.sequence->data + total) return false;
    // p is set only on success, but len may already have changed when the function returns false.
    p = q;
    return true;
}

// Tries the two forms in turn, and the first that yields a time wins. An entry with neither leaves
// both timestamp fields untouched.
void ReadTimestamp(PKCS7_SIGNER_INFO* si, TAuthenticodeItem& item) {
    // PKCS#9 countersignature: a SignerInfo whose signed attributes carry the time.
    if (const ASN1_TYPE* cs = PKCS7_get_attribute(si, NID_pkcs9_countersignature);
        cs && cs->type == V_ASN1_SEQUENCE) {
        // The d2i functions advance the pointer they are given, so they get a copy and the
        // attribute's own pointer stays put.
        const unsigned char* p = cs->value.sequence->data;
        SignerInfoPtr csi(d2i_PKCS7_SIGNER_INFO(nullptr, &p, cs->value.sequence->length));
        if (csi) {
            item.Timestamp = AttributeTime(PKCS7_get_signed_attribute(csi.get(), NID_pkcs9_signingTime));
            if (!item.Timestamp.empty()) item.TimestampKind = "countersignature";
        }
    }
    // RFC 3161 token: a SignedData over a TSTInfo whose genTime is the time.
    const STACK_OF(X509_ATTRIBUTE)* attrs = si->unauth_attr;
    // A signer without unsigned attributes has a null stack, whose count is -1, so the loop does
    // not run. It also ends once a time is found.
    for (int i = 0; item.Timestamp.empty() && i < sk_X509_ATTRIBUTE_num(attrs); ++i) {
        X509_ATTRIBUTE* attr = sk_X509_ATTRIBUTE_value(attrs, i);
        if (OidText(X509_ATTRIBUTE_get0_object(attr)) != kRfc3161Timestamp) continue;
        const ASN1_TYPE* t = X509_ATTRIBUTE_get0_type(attr, 0);
        if (!t || t->type != V_ASN1_SEQUENCE) continue;
        const unsigned char* p = t->value.sequence->data;
        PKCS7Ptr token(d2i_PKCS7(nullptr, &p, t->value.sequence->length));
        if (!token) continue;
        // Gives null when the token's content is not a TSTInfo; the search then goes on with the
        // next attribute.
        TstInfoPtr tst(PKCS7_to_TS_TST_INFO(token.get()));
        if (!tst) continue;
        item.Timestamp = TimeText(TS_TST_INFO_get_time(tst.get()));
        if (!item.Timestamp.empty()) item.TimestampKind = "RFC 3161";
    }
}

PKCS7_SIGNER_INFO* FirstSigner(PKCS7* p7) {
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7);
    return sk_PKCS7_SIGNER_INFO_num(signers) > 0 ? sk_PKCS7_SIGNER_INFO_value(signers, 0) : nullptr;
}

// Hashes the file's Authenticode ranges with `md`; empty on failure.
std::string FileDigest(const TPEReader& r, const EVP_MD* md) {
    const ByteView v = r.View();
    if (!md || r.OptionalHeaderOffset() < 0) return {};
    const std::uint64_t opt = static_cast<std::uint64_t>(r.OptionalHeaderOffset());
    const std::uint64_t checksum = opt + 64;
    const std::uint64_t certEntry = opt + (r.Is64bit() ? 112u : 96u) + 8u * 4;
    if (!v.contains(certEntry, 8)) return {};
    const IMAGE_DATA_DIRECTORY table = r.GetDataDirectory(IMAGE_DIRECTORY_ENTRY_SECURITY);
    std::uint64_t tableStart = v.size(), tableEnd = v.size();
    if (table.Size != 0 && table.VirtualAddress < v.size() && table.VirtualAddress >= certEntry + 8) {
        tableStart = table.VirtualAddress;
        tableEnd = std::min<std::uint64_t>(tableStart + table.Size, v.size());
    }
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return {};
    auto feed = [&](std::uint64_t from, std::uint64_t to) {
        if (to > from) EVP_DigestUpdate(ctx.get(), v.data() + from, static_cast<std::size_t>(to - from));
    };
    feed(0, checksum);
    feed(checksum + 4, certEntry);
    feed(certEntry + 8, tableStart);
    feed(tableEnd, v.size());
    if (tableStart == v.size() && v.size() % 8 != 0) {
        static const unsigned char zeros[8]{};
        EVP_DigestUpdate(ctx.get(), zeros, 8 - v.size() % 8);
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(ctx.get(), out, &n) != 1) return {};
    return LowerHex(out, n);
}

// Checks one PKCS#7 SignedData (DER) into `item`; returns the error text, empty on success.
// `fileDigest` gives the file's digest with an algorithm. `p7` keeps the parsed structure for
// the caller, who looks for nested signatures in it.
template <typename Digest>
std::string ReadSignedData(const unsigned char* der, long derLen, TAuthenticodeItem& item,
                           Digest& fileDigest, PKCS7Ptr& p7) {
    const unsigned char* p = der;
    p7.reset(d2i_PKCS7(nullptr, &p, derLen));
    if (!p7) return "PKCS#7 data could not be parsed";
    if (!PKCS7_type_is_signed(p7.get()) || !p7->d.sign) return "PKCS#7 data is not SignedData";
    PKCS7_SIGNED* sd = p7->d.sign;

    for (int i = 0; i < sk_X509_num(sd->cert); ++i) {
        X509* x = sk_X509_value(sd->cert, i);
        item.Certificates.push_back({NameText(X509_get_subject_name(x)), NameText(X509_get_issuer_name(x)),
                                     SerialText(X509_get0_serialNumber(x)), TimeText(X509_get0_notBefore(x)),
                                     TimeText(X509_get0_notAfter(x))});
    }

    PKCS7_SIGNER_INFO* si = FirstSigner(p7.get());
    if (!si || !si->issuer_and_serial) return "SignedData has no signer";
    X509* signer = X509_find_by_issuer_and_serial(sd->cert, si->issuer_and_serial->issuer,
                                                  si->issuer_and_serial->serial);
    item.Signer.Subject = signer ? NameText(X509_get_subject_name(signer)) : std::string();
    item.Signer.Issuer = NameText(si->issuer_and_serial->issuer);
    item.Signer.Serial = SerialText(si->issuer_and_serial->serial);
    item.SigningTime = AttributeTime(PKCS7_get_signed_attribute(si, NID_pkcs9_signingTime));
    ReadTimestamp(si, item);

    // SpcIndirectDataContent and its DigestInfo.
    PKCS7* content = sd->contents;
    if (!content || !content->type || OidText(content->type) != kSpcIndirectData)
        return "SignedData does not hold SpcIndirectDataContent";
    const unsigned char* value = nullptr;
    long valueLen = 0;
    if (!SequenceValue(content->d.other, value, valueLen)) return "SpcIndirectDataContent is malformed";
    {
        const unsigned char* q = value;
        long len = 0;
        int tag = 0, cls = 0;
        const int ret = ASN1_get_object(&q, &len, &tag, &cls, valueLen);
        if ((ret & 0x80) || tag != V_ASN1_SEQUENCE || len < 0 || q + len > value + valueLen)
            return "SpcIndirectDataContent is malformed";
        q += len;  // skip SpcAttributeTypeAndOptionalValue
        SigPtr digestInfo(d2i_X509_SIG(nullptr, &q, static_cast<long>(value + valueLen - q)));
        if (!digestInfo) return "SpcIndirectDataContent holds no DigestInfo";
        const X509_ALGOR* alg = nullptr;
        const ASN1_OCTET_STRING* digest = nullptr;
        X509_SIG_get0(digestInfo.get(), &alg, &digest);
        const ASN1_OBJECT* algObj = nullptr;
        X509_ALGOR_get0(&algObj, nullptr, nullptr, alg);
        item.DigestAlgorithm = DigestName(algObj);
        item.SignedDigest = LowerHex(ASN1_STRING_get0_data(digest), static_cast<std::size_t>(ASN1_STRING_length(digest)));
        item.ComputedDigest = fileDigest(EVP_get_digestbyobj(algObj));
        item.DigestMatches = !item.ComputedDigest.empty() && item.ComputedDigest == item.SignedDigest;
    }

    // The signer's signature over its signed attributes, whose message digest must be that of
    // the content's value bytes.
    if (signer && si->digest_alg && valueLen <= INT_MAX) {
        const EVP_MD* md = EVP_get_digestbyobj(si->digest_alg->algorithm);
        BioPtr chain(BIO_new(BIO_f_md()));
        BIO* mem = BIO_new_mem_buf(value, static_cast<int>(valueLen));
        if (md && chain && mem && BIO_set_md(chain.get(), md) == 1) {
            BIO_push(chain.get(), mem);
            mem = nullptr;
            unsigned char buf[4096];
            while (BIO_read(chain.get(), buf, sizeof buf) > 0) {
            }
            item.SignatureVerifies = PKCS7_signatureVerify(chain.get(), p7.get(), si, signer) == 1;
        }
        BIO_free(mem);
    }
    return {};
}

// Checks the signature in `der` and, depth first, those nested in its signer's unsigned
// attributes, appending each to `out` (the first of them is `proto` with its results filled).
template <typename Digest>
void ReadSignatureTree(const unsigned char* der, long derLen, TAuthenticodeItem proto, int depth,
                       const std::string& cut, Digest& fileDigest, TAuthenticodeItems& out) {
    const std::size_t at = out.size();
    out.push_back(std::move(proto));
    PKCS7Ptr p7;
    std::string error = ReadSignedData(der, derLen, out[at], fileDigest, p7);
    if (!error.empty()) out[at].Error = error + cut;
    if (!p7 || !PKCS7_type_is_signed(p7.get()) || depth >= kMaxNestingDepth) return;
    PKCS7_SIGNER_INFO* si = FirstSigner(p7.get());
    if (!si) return;
    const STACK_OF(X509_ATTRIBUTE)* attrs = si->unauth_attr;
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(attrs); ++i) {
        X509_ATTRIBUTE* attr = sk_X509_ATTRIBUTE_value(attrs, i);
        if (OidText(X509_ATTRIBUTE_get0_object(attr)) != kNestedSignature) continue;
        // Signing tools add a value to the one attribute; others add an attribute each.
        for (int k = 0; k < X509_ATTRIBUTE_count(attr); ++k) {
            if (out.size() >= kMaxSignaturesPerEntry) return;
            TAuthenticodeItem nested;
            nested.Entry = out[at].Entry;
            nested.Nested = true;
            nested.Type = out[at].Type;
            const ASN1_TYPE* t = X509_ATTRIBUTE_get0_type(attr, k);
            if (!t || t->type != V_ASN1_SEQUENCE || !t->value.sequence) {
                nested.Error = "nested signature is not a SEQUENCE";
                out.push_back(std::move(nested));
                continue;
            }
            ReadSignatureTree(t->value.sequence->data, t->value.sequence->length, std::move(nested),
                              depth + 1, std::string(), fileDigest, out);
        }
    }
}

// Appends the signatures of one certificate entry to `out`: the entry's own, then the nested
// ones. `fileDigest` gives the file's digest with an algorithm.
template <typename Digest>
void ReadEntrySignatures(const TCertItem& cert, std::int32_t entry, Digest&& fileDigest,
                         TAuthenticodeItems& out) {
    TAuthenticodeItem item;
    item.Entry = entry;
    item.Type = CertTypeName(cert.Header.wCertificateType);
    if (cert.Header.wCertificateType != 2) {
        item.Error = Fmt("certificate type 0x%4.4X is not a PKCS#7 SignedData", cert.Header.wCertificateType);
        out.push_back(std::move(item));
        return;
    }
    const std::uint64_t wanted = cert.Header.dwLength > 8 ? cert.Header.dwLength - 8u : 0;
    const std::string cut = cert.Data.size() < wanted
        ? Fmt(" (the entry is cut short by the end of the file: %u of %u bytes)",
              static_cast<std::uint64_t>(cert.Data.size()), wanted)
        : std::string();
    ReadSignatureTree(cert.Data.data(), static_cast<long>(cert.Data.size()), std::move(item), 0, cut,
                      fileDigest, out);
}

}  // namespace

std::string AuthenticodeDigest(const TPEReader& Reader, const std::string& Algorithm) {
    // An unknown algorithm name gives a null digest and so an empty result.
    const std::string digest = FileDigest(Reader, EVP_get_digestbyname(Algorithm.c_str()));
    // OpenSSL queues errors per thread; left there, they could be taken for failures of a later,
    // unrelated call.
    ERR_clear_error();
    return digest;
}

TAuthenticodeReader::TAuthenticodeReader(const TPEReader& Reader) : reader_(Reader) {
    // Without PE headers the certificates are not counted.
    if (Reader.HasPEHeaders())
        count_ = Reader.CertificateCount();
}

TAuthenticodeReader::~TAuthenticodeReader() = default;

TAuthenticodeItems TAuthenticodeReader::Signatures(std::int32_t Index) const {
    TAuthenticodeItems out;
    ReadEntrySignatures(reader_.Certificates(Index), Index, [this](const EVP_MD* md) {
        const auto known = digests_.find(md);
        if (known != digests_.end()) return known->second;
        return digests_.emplace(md, FileDigest(reader_, md)).first->second;
    }, out);
    ERR_clear_error();
    return out;
}

TAuthenticodeItems ReadAuthenticode(const TPEReader& Reader) {
    TAuthenticodeItems out;
    const TAuthenticodeReader entries(Reader);
    for (std::int32_t i = 0; i < entries.Count(); ++i) {
        TAuthenticodeItems sigs = entries.Signatures(i);
        std::move(sigs.begin(), sigs.end(), std::back_inserter(out));
    }
    return out;
}

}  // namespace vestrel
