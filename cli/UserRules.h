// The user's rules for the report and the batch: signature databases and YARA rules, loaded
// once per run before any file is read.
#pragma once

#include <string>
#include <vector>

#include "Command.h"

namespace vestrel::cli {

struct UserRuleOptions {
    std::vector<std::string> signatures;  // --signatures, in order
    std::string yara;                     // --yara, empty: none
    int yaraTimeout = 60;                 // --yara-timeout, seconds (0: no limit)
};

// Loads the databases named by VESTREL_SIGNATURES (colon-separated, empty parts skipped) and
// --signatures, and compiles --yara, into `inv`. The databases' warnings go to inv.err. Returns
// kExitOk, kExitOpen for a database or rules path that cannot be read, or kExitUsage for
// rules that do not compile or a folder without rules files (each after a message).
int LoadUserRules(const UserRuleOptions& options, Invocation& inv);

}  // namespace vestrel::cli
