// Loading the user's signature databases and YARA rules for a run.
#include "UserRules.h"

#include <cstdlib>
#include <memory>

#include "identify/SignatureDatabase.h"
#include "rules/YaraRules.h"

namespace vestrel::cli {

namespace {

// Splits VESTREL_SIGNATURES at each colon; an unset variable gives an empty list. For "a::b" the
// parts end at 1, 2 and 4: "a" is kept, the empty part at 2 is skipped, "b" is kept, and `at`
// becomes 5, past the size, which ends the loop.
std::vector<std::string> EnvironmentPaths() {
    std::vector<std::string> paths;
    const char* env = std::getenv("VESTREL_SIGNATURES");
    if (!env) return paths;
    const std::string text(env);
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find(':', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) paths.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return paths;
}

}  // namespace

int LoadUserRules(const UserRuleOptions& options, Invocation& inv) {
    std::vector<std::string> paths = EnvironmentPaths();
    // Paths from the environment load before those of --signatures.
    paths.insert(paths.end(), options.signatures.begin(), options.signatures.end());
    if (!paths.empty()) {
        // Filled locally and handed to `inv` only once every path has loaded, so a failed load
        // leaves inv.signatures as it was.
        auto db = std::make_shared<TSignatureDatabase>();
        try {
            for (const std::string& p : paths) db->Load(p);
        } catch (const EPEReaderError& e) {
            inv.err << "vestrel-cli: " << e.what() << '\n';
            return kExitOpen;
        }
        for (const std::string& w : db->Warnings()) inv.err << "vestrel-cli: warning: " << w << '\n';
        inv.signatures = std::move(db);
    }
    if (!options.yara.empty()) {
        // A failure from here on returns with inv.signatures already set.
        try {
            inv.yara = TYaraRules::Compile(options.yara, options.yaraTimeout);
        } catch (const EYaraCompileError& e) {
            for (const std::string& m : e.Errors()) inv.err << "vestrel-cli: --yara: " << m << '\n';
            return kExitUsage;
        } catch (const EPEReaderError& e) {
            inv.err << "vestrel-cli: " << e.what() << '\n';
            return kExitOpen;
        }
    }
    return kExitOk;
}

void ApplyUserRules(const Invocation& inv, TPEReader& reader) {
    reader.SetSignatureDatabase(inv.signatures);
    reader.SetYaraRules(inv.yara);
}

}  // namespace vestrel::cli
