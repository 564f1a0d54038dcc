// Bytes of text a decoder copies out of the file. Hostile tables can point many entries at the
// same bytes, and each entry would keep a copy of its own, which makes the copies grow with the
// square of the file. The copies one decoder makes share a budget of twice the file plus 64 KiB;
// a well-formed file copies each text about once and stays far below it.
#pragma once

#include <cstdint>

#include "core/ByteView.h"

namespace vestrel {

class CopyBudget {
public:
    explicit CopyBudget(std::uint64_t fileSize) : left_(2 * fileSize + kSlack) {}

    // Takes `bytes` from the budget; throws EDecodeError(`what`) when fewer are left, and then
    // takes nothing.
    void Charge(std::uint64_t bytes, const char* what) {
        if (bytes > left_) throw EDecodeError(what);
        left_ -= bytes;
    }

private:
    static constexpr std::uint64_t kSlack = 64 * 1024;
    std::uint64_t left_;
};

}  // namespace vestrel
