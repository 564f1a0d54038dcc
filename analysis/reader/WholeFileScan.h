// The one pass over every byte of an analysed file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Orvane_PE.h"
#include "reader/Checksum.h"
#include "reader/FileData.h"

namespace vestrel {

// The whole-file hashes of one pass, fed the file's bytes in order (OpenSSL's EVP for MD5 and
// the SHAs, libfuzzy's streaming state for SSDeep, libtlsh for TLSH). Only the hashes of the
// set it was made with are fed.
class TWholeFileHasher {
public:
    explicit TWholeFileHasher(std::uint32_t set);
    ~TWholeFileHasher();
    TWholeFileHasher(const TWholeFileHasher&) = delete;
    TWholeFileHasher& operator=(const TWholeFileHasher&) = delete;

    void Add(const std::uint8_t* data, std::uint64_t len);
    // Writes the hashes of the set into `out` (the others are left as they are).
    void Finish(TFileHashes& out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Reads the whole view of `file` once and returns the entropy of its bytes. On the way it fills
// `prefix`, when empty, with the block-wise prefix histograms that the reader's range entropy
// reads, and hands the same bytes to `checksum` and `hashes` when they are given.
double ScanWholeFile(const FileData& file, std::vector<std::uint64_t>& prefix,
                     TPEChecksumSum* checksum, TWholeFileHasher* hashes = nullptr);

}  // namespace vestrel
