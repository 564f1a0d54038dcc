// The embedded-string scan with its progress: the same runs the reader's FindStrings keeps,
// handed out one by one with their file offsets, for a caller that scans in the background.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/ByteView.h"

namespace vestrel {

// Calls emit(file offset, length in characters) for each printable run of 5 to 1024 8-bit
// characters (unicode false) or 16-bit characters at even offsets (unicode true), in file
// order, at most 1,000,000 of them. Every 1 MiB or so of units asks keepGoing(bytes scanned);
// returns false when keepGoing stopped the scan.
bool ScanStrings(ByteView view, bool unicode,
                 const std::function<void(std::uint64_t offset, std::size_t length)>& emit,
                 const std::function<bool(std::uint64_t bytesDone)>& keepGoing);

}  // namespace vestrel
