// The whole-file hashes fed by the one pass over every byte.
#include <fuzzy.h>
#include <openssl/evp.h>
#include <tlsh.h>

#include <algorithm>
#include <array>

#include "core/Format.h"
#include "reader/WholeFileScan.h"

namespace vestrel {

// Feeds one stream of bytes to several digests at once; a digest is active while its context
// pointer is non-null. The constructor creates contexts for the requested bits, Add updates those
// that exist, and Finish writes each result, then frees and nulls its context. A second Finish
// therefore writes nothing, and the destructor frees whatever was never finished.
struct TWholeFileHasher::State {
    struct Digest {
        std::uint32_t Bit;
        const EVP_MD* (*Md)();
        std::string TFileHashes::*Out;
        EVP_MD_CTX* Ctx = nullptr;
    };
    std::array<Digest, 3> Digests{{{hsMD5, EVP_md5, &TFileHashes::MD5},
                                   {hsSHA1, EVP_sha1, &TFileHashes::SHA1},
                                   {hsSHA256, EVP_sha256, &TFileHashes::SHA256}}};
    fuzzy_state* Fuzzy = nullptr;
    std::unique_ptr<Tlsh> Tl;

    // EVP_MD_CTX_free accepts null, so digests that were not requested or are already finished
    // need no test.
    ~State() {
        for (Digest& d : Digests) EVP_MD_CTX_free(d.Ctx);
        if (Fuzzy) fuzzy_free(Fuzzy);
    }
};

TWholeFileHasher::TWholeFileHasher(std::uint32_t set) : state_(std::make_unique<State>()) {
    for (State::Digest& d : state_->Digests) {
        if (!(set & d.Bit)) continue;
        d.Ctx = EVP_MD_CTX_new();
        // A context that fails to initialise is dropped, so Add and Finish pass over it as if its
        // bit were not set.
        if (d.Ctx && EVP_DigestInit_ex(d.Ctx, d.Md(), nullptr) != 1) {
            EVP_MD_CTX_free(d.Ctx);
            d.Ctx = nullptr;
        }
    }
    if (set & hsSSDeep) state_->Fuzzy = fuzzy_new();
    if (set & hsTLSH) state_->Tl = std::make_unique<Tlsh>();
}

// Defaulted here because unique_ptr can delete State only where the type is complete.
TWholeFileHasher::~TWholeFileHasher() = default;

void TWholeFileHasher::Add(const std::uint8_t* data, std::uint64_t len) {
    for (const State::Digest& d : state_->Digests)
        if (d.Ctx) EVP_DigestUpdate(d.Ctx, data, static_cast<std::size_t>(len));
    if (state_->Fuzzy) fuzzy_update(state_->Fuzzy, data, static_cast<std::size_t>(len));
    if (state_->Tl) {
        // libtlsh takes 32-bit lengths.
        for (std::uint64_t done = 0; done < len;) {
            // Pieces of at most 1 GiB, in order: 2.5 GiB goes in as 1, 1 and 0.5 GiB.
            const auto n = static_cast<unsigned>(std::min<std::uint64_t>(len - done, 1u << 30));
            state_->Tl->update(data + done, n);
            done += n;
        }
    }
}

void TWholeFileHasher::Finish(TFileHashes& out) {
    for (State::Digest& d : state_->Digests) {
        if (!d.Ctx) continue;
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        // n receives the digest's real length, 16 bytes for MD5; a failed final step gives an
        // empty string.
        out.*d.Out = EVP_DigestFinal_ex(d.Ctx, md, &n) == 1 ? LowerHex(md, n) : std::string();
        EVP_MD_CTX_free(d.Ctx);
        d.Ctx = nullptr;
    }
    if (state_->Fuzzy) {
        char text[FUZZY_MAX_RESULT];
        out.SSDeep = fuzzy_digest(state_->Fuzzy, text, 0) == 0 ? std::string(text) : std::string();
        fuzzy_free(state_->Fuzzy);
        state_->Fuzzy = nullptr;
    }
    if (state_->Tl) {
        // A file too small or too uniform has no digest: getHash gives "".
        state_->Tl->final();
        const char* hash = state_->Tl->getHash();
        out.TLSH = hash ? hash : "";
        // The hash text lives inside the Tlsh object, so it is copied to out before this reset.
        state_->Tl.reset();
    }
}

}  // namespace vestrel
