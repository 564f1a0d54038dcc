#include "core/Digest.h"

#include <openssl/evp.h>

#include "core/Format.h"

namespace vestrel {

TMd5Sum::TMd5Sum() : ctx_(EVP_MD_CTX_new()) {
    if (ctx_ && EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx_);
        ctx_ = nullptr;
    }
}

TMd5Sum::~TMd5Sum() { EVP_MD_CTX_free(ctx_); }

void TMd5Sum::Add(const void* data, std::size_t len) {
    if (ctx_ && len > 0) EVP_DigestUpdate(ctx_, data, len);
}

std::string TMd5Sum::Hex() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!ctx_ || EVP_DigestFinal_ex(ctx_, md, &n) != 1) return {};
    return LowerHex(md, n);
}

}  // namespace vestrel
