// The whole-file pass on a thread of its own.
#include "reader/WholeFileScan.h"

namespace vestrel {

TBackgroundScan::TBackgroundScan(const FileData& file, std::uint32_t hashSet,
                                 std::optional<std::uint64_t> checksumField) {
    result_.HashSet = hashSet;
    result_.Hasher = std::make_unique<TWholeFileHasher>(hashSet);
    thread_ = std::thread([this, &file, checksumField] {
        // Nothing leaves the thread: a fault is kept for Take to throw on the reader's thread.
        try {
            std::optional<TPEChecksumSum> sum;
            if (checksumField) sum.emplace(*checksumField);
            result_.Entropy = ScanWholeFile(file, result_.Prefix, sum ? &*sum : nullptr,
                                            result_.Hasher.get(), true);
            if (sum) result_.Checksum = sum->Result();
        } catch (...) {
            error_ = std::current_exception();
        }
    });
}

TBackgroundScan::~TBackgroundScan() { Wait(); }

void TBackgroundScan::Wait() {
    if (thread_.joinable()) thread_.join();
}

TWholeFilePass TBackgroundScan::Take() {
    Wait();
    if (error_) std::rethrow_exception(error_);
    return std::move(result_);
}

}  // namespace vestrel
