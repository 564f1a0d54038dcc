// The one pass over every byte of an analysed file.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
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
// reads, and hands the same bytes to `checksum` and `hashes` when they are given. With
// `besideView` it reads them as FileData::ReadCopied does, for a pass on a second thread.
double ScanWholeFile(const FileData& file, std::vector<std::uint64_t>& prefix,
                     TPEChecksumSum* checksum, TWholeFileHasher* hashes = nullptr,
                     bool besideView = false);

// What one pass gives: the entropy, the prefix histograms, the hasher fed with every byte (its
// Finish is left to the taker) and, when a checksum field was given, the computed checksum.
struct TWholeFilePass {
    double Entropy = 0;
    std::vector<std::uint64_t> Prefix;
    std::uint32_t HashSet = 0;
    std::unique_ptr<TWholeFileHasher> Hasher;
    std::uint32_t Checksum = 0;
};

// The pass over a large file on a thread of its own, while the load pipeline reads the same
// bytes. The thread reads only the file (which must outlive it) and writes only its own
// outputs; they are handed over by Take, after the thread has ended.
class TBackgroundScan {
public:
    TBackgroundScan(const FileData& file, std::uint32_t hashSet,
                    std::optional<std::uint64_t> checksumField);
    // Waits for the pass; its outputs, and any fault, go with it.
    ~TBackgroundScan();
    TBackgroundScan(const TBackgroundScan&) = delete;
    TBackgroundScan& operator=(const TBackgroundScan&) = delete;

    // Waits for the pass and hands over its outputs; what the pass threw is thrown here.
    TWholeFilePass Take();

private:
    void Wait();
    TWholeFilePass result_;
    std::exception_ptr error_;
    std::thread thread_;  // last: started once the members above are made
};

}  // namespace vestrel
