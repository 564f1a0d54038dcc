// An MD5 sum taken over pieces handed in order (OpenSSL), for the hashes made of decoded
// structures: the import hash, the Rich header hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace vestrel {

class TMd5Sum {
public:
    TMd5Sum();
    ~TMd5Sum();
    TMd5Sum(const TMd5Sum&) = delete;
    TMd5Sum& operator=(const TMd5Sum&) = delete;

    void Add(const void* data, std::size_t len);
    void Add(std::string_view text) { Add(text.data(), text.size()); }
    // Lower-case hex of the sum of everything added; "" when OpenSSL fails.
    std::string Hex();

private:
    evp_md_ctx_st* ctx_ = nullptr;
};

}  // namespace vestrel
