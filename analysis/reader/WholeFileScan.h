// The one pass over every byte of an analysed file.
#pragma once

#include <cstdint>
#include <vector>

#include "reader/Checksum.h"
#include "reader/FileData.h"

namespace vestrel {

// Reads the whole view of `file` once and returns the entropy of its bytes. On the way it fills
// `prefix`, when empty, with the block-wise prefix histograms that the reader's range entropy
// reads, and hands the same bytes to `checksum` when one is given.
double ScanWholeFile(const FileData& file, std::vector<std::uint64_t>& prefix,
                     TPEChecksumSum* checksum);

}  // namespace vestrel
