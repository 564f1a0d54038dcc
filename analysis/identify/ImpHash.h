// The import hash: MD5 of "module.function" for every function of the import directory (not
// the delay imports) in the order of its thunks, comma-joined. The module is its name in lower
// case less a final ".dll", ".ocx" or ".sys"; the function its name in lower case, or, for one
// imported by ordinal, the name the ordinal tables give (ImportOrdinals.h) or "ord" and the
// ordinal in decimal. This is the definition analysts' tools share; a file without imported
// functions has no import hash ("").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Digest.h"

namespace vestrel {

class TImpHashSum {
public:
    // `module` and `function` as the file spells them.
    void AddFunction(std::string_view module, std::string_view function);
    void AddOrdinal(std::string_view module, std::uint16_t ordinal);
    // The hash of the functions added; "" when there were none. Call once.
    std::string Result();

private:
    void Module(std::string_view module);
    TMd5Sum sum_;
    bool any_ = false;
    std::string module_;  // the last module as spelt, and its lower-case forms
    std::string lower_, stem_;
    std::string item_;
};

}  // namespace vestrel
