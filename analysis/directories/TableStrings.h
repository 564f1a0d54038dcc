// Zero-terminated 8-bit strings named by the entries of a table (export names, forwarder
// strings, import hint/name entries, module names).
//
// A string counts only when its terminating zero lies inside the view; one that runs to the end
// of the view is not read. Tables may point many entries into one long stretch without a zero,
// so long scans are remembered: every byte of the view is scanned at most once in long scans,
// and a short scan costs a bounded amount, which keeps a table walk linear in its length.
//
// Callers copy each string they read, so the strings read through one TableStrings share a
// CopyBudget: each string costs its length plus one, and two more for each byte above 0x7F,
// which its UTF-8 form may spell in three bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>

#include "core/ByteView.h"
#include "core/CopyBudget.h"

namespace vestrel {

class TableStrings {
public:
    explicit TableStrings(ByteView view)
        : view_(view), budget_(view.size()) {}

    // The string at `off` without its zero; false when `off` lies outside the view or no zero
    // follows before the view ends. Throws EDecodeError when the string would overrun the
    // budget; a string not read costs nothing.
    bool Read(std::uint64_t off, std::string_view& out);

private:
    // Position of the first zero at or after `off`, or the view's size when there is none.
    std::uint64_t ZeroAt(std::uint64_t off);

    static constexpr std::uint64_t kShortScan = 256;
    ByteView view_;
    CopyBudget budget_;
    // Start of a long scan -> the first zero at or after it (or the view's size).
    std::map<std::uint64_t, std::uint64_t> runs_;
};

}  // namespace vestrel
