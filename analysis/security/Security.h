// The security summary of an image: which exploit mitigations and loader restrictions it asks
// for, each with the reason it was decided that way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vestrel {

class TPEReader;
struct TAuthenticodeItem;
struct TAuthenticodeTally;

// Value of one item: the image has it, has it not, or the question does not arise.
enum class TSecurityValue { svNo, svYes, svNotApplicable };

struct TSecurityItem {
    std::string Name;  // "ASLR", "HighEntropyVA", ...
    TSecurityValue Value = TSecurityValue::svNotApplicable;
    std::string Why;   // one phrase
};
using TSecuritySummary = std::vector<TSecurityItem>;

// The item names in report order.
inline constexpr const char* kSecurityItemNames[] = {
    "ASLR", "HighEntropyVA", "DEP", "CFG", "SafeSEH", "GS", "CET",
    "ForceIntegrity", "AppContainer", "NoIsolation", "Signed"};

// The summary of the reader's open file, one item per name above, in that order. Every item is
// not applicable for a file that is not a PE image. `Signatures`, when given, are the checked
// Authenticode entries of the same file (ReadAuthenticode); "Signed" then says whether one of
// them matches the file and verifies, otherwise only whether a signature is present.
TSecuritySummary SecuritySummary(const TPEReader& Reader,
                                 const std::vector<TAuthenticodeItem>* Signatures = nullptr);
// The same, given what the checked entries say together instead of the entries themselves.
TSecuritySummary SecuritySummary(const TPEReader& Reader, const TAuthenticodeTally& Signatures);

// The load configuration fields the summary reads, each present only when it lies inside both
// the structure's own Size (its first 32 bits) and the file. Offsets are those of the published
// 32-bit and 64-bit layouts.
struct TLoadConfigSecurity {
    bool Present = false;        // data directory 10 points at a structure inside the file
    std::uint32_t Size = 0;      // the structure's own Size field
    bool HasSecurityCookie = false;
    std::uint64_t SecurityCookie = 0;
    bool HasSEHandlers = false;  // both SEHandlerTable and SEHandlerCount
    std::uint64_t SEHandlerTable = 0, SEHandlerCount = 0;
    bool HasGuardFunctions = false;  // GuardCFFunctionTable and GuardCFFunctionCount
    std::uint64_t GuardCFFunctionTable = 0, GuardCFFunctionCount = 0;
    bool HasGuardFlags = false;
    std::uint32_t GuardFlags = 0;
};
TLoadConfigSecurity ReadLoadConfigSecurity(const TPEReader& Reader);

}  // namespace vestrel
