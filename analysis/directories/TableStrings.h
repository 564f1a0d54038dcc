// Zero-terminated 8-bit strings named by the entries of a table (export names, forwarder
// strings, import hint/name entries, module names).
//
// A string counts only when its terminating zero lies inside the view; one that runs to the end
// of the view is not read. Tables may point many entries into one long stretch without a zero,
// so long scans are remembered: every byte of the view is scanned at most once in long scans,
// and a short scan costs a bounded amount, which keeps a table walk linear in its length.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>

#include "core/ByteView.h"

namespace vestrel {

class TableStrings {
public:
    explicit TableStrings(ByteView view) : view_(view) {}

    // The string at `off` without its zero; false when `off` lies outside the view or no zero
    // follows before the view ends.
    bool Read(std::uint64_t off, std::string_view& out);

private:
    // Position of the first zero at or after `off`, or the view's size when there is none.
    std::uint64_t ZeroAt(std::uint64_t off);

    static constexpr std::uint64_t kShortScan = 256;
    ByteView view_;
    // Start of a long scan -> the first zero at or after it (or the view's size).
    std::map<std::uint64_t, std::uint64_t> runs_;
};

}  // namespace vestrel
